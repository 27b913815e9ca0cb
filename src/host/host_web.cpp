// The page's replacement, in place of replacement.cpp: a list of pieces,
// kept by the worker (web/worker.js), not a temporary file. The pieces are
// the bytes written, and each stretch of the source as a slice of the
// browser's File, not a byte of it copied. Finishing makes them one Blob,
// mounted to be read back; committing hands it to the page, or writes it
// into the in-memory file system (the cut's files). The rest of the host
// room is the POSIX one (host_posix.cpp), which the page's C library is.
#include <emscripten.h>

#include <cerrno>

#include "host/host.h"
#include "host/system.h"

// Each call returns 1, or 0 when it failed.
EM_JS(int, piecesBegin, (), { return Module.d88cutPieces.begin(); });
EM_JS(int, piecesWrite, (const std::uint8_t* data, std::size_t size),
      { return Module.d88cutPieces.write(HEAPU8.subarray(data, data + size)); });
EM_JS(int, piecesCopy, (const char* source, double offset, double length),
      { return Module.d88cutPieces.copy(UTF8ToString(source), offset, length); });
EM_JS(int, piecesFinish, (const char* path), { return Module.d88cutPieces.finish(UTF8ToString(path)); });
EM_JS(int, piecesCommit, (const char* name), { return Module.d88cutPieces.commit(UTF8ToString(name)); });
EM_JS(void, piecesAbandon, (), { Module.d88cutPieces.abandon(); });
constexpr char kPiecesPath[] = "/replacement/copy";

int Replacement::begin(const char* name) {
    if (hostSystem::specialFile(name)) {
        return kNotRegularFile;
    }
    return piecesBegin() != 0 ? 0 : EIO;
}

int Replacement::write(const std::uint8_t* data, std::size_t size) { return piecesWrite(data, size) != 0 ? 0 : EIO; }

int Replacement::copyFrom(const char* from, std::int64_t offset, std::int64_t length) {
    return offset >= 0 && length >= 0 &&
                   piecesCopy(from, static_cast<double>(offset), static_cast<double>(length)) != 0
               ? 0
               : EIO;
}

int Replacement::finish() { return piecesFinish(kPiecesPath) != 0 ? 0 : EIO; }

const char* Replacement::path() const { return kPiecesPath; }

int Replacement::commit(const char* name) { return piecesCommit(name) != 0 ? 0 : EIO; }

void Replacement::abandon() { piecesAbandon(); }

// No temporary file lies beside an output here, so no signal has one to
// remove: the system's own preparation is all.
void prepareProcess() { hostSystem::prepareSystem(); }
