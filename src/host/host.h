// The face of the host room: what the tool does differently from one host
// to another, how an output file replaces its predecessor, and how the
// process and its standard streams are prepared. Nothing in the room
// includes the commands above it.
#ifndef D88CUT_HOST_HOST_H
#define D88CUT_HOST_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A file replaced through a temporary file beside it, the one way the tool
// writes a file. One object serves every output of a run in turn: it keeps
// the file being written, the source its unedited stretches are copied
// from, and the count that names the next temporary file, so that no two
// temporary names of a process repeat. Only the temporary file's name and
// the flag that it exists stay outside it, where the signal handler that
// removes the file can reach them.
//
// The steps: begin, write any number of times, finish (the temporary file
// is then complete and closed, and can be read back under path()), then
// commit to rename it over `name`, or abandon. Each step returns 0 or the
// errno of the first failure, after which the temporary file is gone and
// only abandon may follow.
class Replacement {
public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    int begin(const char* name);
    int write(const std::uint8_t* data, std::size_t size);
    // Appends `length` bytes of the file `source` from its byte `offset` on,
    // as they stand there: the stretches of a copy that no edit touches.
    // The source is opened on the first call and closed by finish or
    // abandon; it must hold the bytes asked for (a source that ends early
    // is EIO).
    int copyFrom(const char* source, std::int64_t offset, std::int64_t length);
    int finish();
    const char* path() const;
    int commit(const char* name);
    void abandon();

private:
    static constexpr std::size_t kCopyPiece = std::size_t{1} << 18;

    void closeSource();
    bool makeTempPath(const char* name, long pid);
    std::FILE* createTemp(const char* name, int* error);

    std::FILE* out = nullptr;
    unsigned serial = 0;
    // The source of copyFrom, open from its first call to the end of the
    // replacement, and the buffer its bytes pass through where the system
    // cannot copy them itself.
    std::FILE* source = nullptr;
    std::uint8_t piece[kCopyPiece];
    // Set when the kernel refused to copy between this replacement's files:
    // the copy goes on in pieces through memory, for the rest of it.
    bool kernelCopyRefused = false;
};

// Replaces the file `name` with the `size` bytes at `data`, through the
// steps of `output`. The bytes go to a new temporary file beside it,
// created exclusively under a name no output can have; only once that file
// has been written, flushed and closed is it renamed over `name`, in one
// step. Returns 0 then; otherwise an errno value that says why, with the
// temporary file removed and any earlier file of that name as it was.
//
// The new file keeps the permission bits of the regular file it replaces;
// under a new name it gets what creating a file gives (0666 less the umask).
// A name that is a symbolic link has the link replaced, its target
// untouched. Nothing is synced to the disk: a machine that crashes may lose
// the latest files, as with any ordinary write.
int replaceFile(Replacement& output, const char* name, const std::uint8_t* data, std::size_t size);

// The error of replaceFile and Replacement::begin for a name that exists as
// a device, a FIFO or a socket, which is left as it is; writeErrorWords
// gives its words, and strerror's for an errno value.
constexpr int kNotRegularFile = -1;
const char* writeErrorWords(int error);
bool notRegularFile(const char* name);

// True when both names exist and are one file: the same name, a hard link
// or a symbolic link to it.
bool sameFile(const char* a, const char* b);

// Reads the whole file `name` into `dest` when it holds at most `capacity`
// bytes. Returns its size (which may exceed `capacity`, and then nothing
// is read), or -1 with `*error` set when it cannot be read.
std::int64_t readSmallFile(const char* name, std::uint8_t* dest, std::size_t capacity, int* error);

// Prepares the process for a run from the command line: the standard
// streams write the same bytes on every host, and SIGINT, SIGTERM and SIGHUP
// remove the temporary file being written before they end the process.
void prepareProcess();

#endif
