// The primitives that differ from one system to another, behind which the
// shared steps (host.cpp, replacement.cpp) stand once: creating a file
// exclusively, keeping a file's mode, renaming over a name, removing a file,
// seeking and sizing with 64-bit positions, copying inside the kernel, the
// characters of a file name, the preparation of the process and its
// signals. The build compiles one system's file: host_posix.cpp (the page's
// build included: its C library is POSIX) or host_windows.cpp. Only the
// host room includes this header.
#ifndef D88CUT_HOST_SYSTEM_H
#define D88CUT_HOST_SYSTEM_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {
typedef void StopHandler(int sig);
}

namespace hostSystem {

inline int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// The longest path the system opens, its terminating NUL included, and the
// temporary file's path within it (that many bytes), in static storage:
// the signal handler may touch it, and the call is safe there.
std::size_t pathLimit();
char* tempPath();

long processId();

// The first `keep` bytes of `text`, or fewer, so that no character is cut
// in two: a name shortened for a temporary name stays valid in the
// system's encoding.
std::size_t characterBoundary(const char* text, std::size_t keep);

// Null with errno set when the file exists already or cannot be created.
std::FILE* openExclusive(const char* path);

// Gives the new file `file` the permission bits of the regular file
// `name`, where there is one; false with errno set when that fails.
bool keepMode(const char* name, std::FILE* file);

// True when `name` exists as a device, a FIFO or a socket (a symbolic link
// is a link, whatever it points to): no output replaces such a file.
bool specialFile(const char* name);

// Renames `from` over `to` in one step; renameError says why it failed.
bool renameOver(const char* from, const char* to);
int renameError();

// Safe in a signal handler.
void removeFile(const char* path);

// With 64-bit positions on every system; tellFile is -1 when it fails.
bool seekFile(std::FILE* file, std::int64_t offset, int whence);
std::int64_t tellFile(std::FILE* file);

// Copies what it can of the stretch of `source` from `*offset` on to the
// end of `dest` inside the kernel, moving both on by the bytes copied.
// Returns 0 when the stretch is done or the system cannot copy these files
// itself (`*refused` is then set, and the rest goes through memory), else
// an errno value. Nothing is tried once `*refused` is set.
int copyInKernel(std::FILE* source, std::FILE* dest, std::int64_t* offset, std::int64_t* length, bool* refused);

// What the process needs before a run on this system (its standard streams,
// the signals it ignores), and the handler of the signals that end a run.
void prepareSystem();
void catchStopSignals(StopHandler* handler);

}  // namespace hostSystem

#endif
