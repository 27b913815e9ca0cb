// Runs the real d88cut binary in a folder and collects what it printed.
//
// The binary is the one the build made, or $D88CUT_EXE; $D88CUT_WRAPPER, when
// set, is put in front of it (for example wine for a Windows build).
#ifndef D88CUT_TESTS_SUPPORT_RUN_TOOL_H
#define D88CUT_TESTS_SUPPORT_RUN_TOOL_H

#include <sys/types.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scratch.h"

namespace d88w {

// The tool's exit status, which reads as an int (-1 when the process did not
// exit normally). It keeps what the tool wrote on stderr, so that a failed
// expectation on the status alone, `EXPECT_EQ(result.status, 0)`, shows why
// the tool ended as it did: GoogleTest prints a value through PrintTo.
class ExitStatus {
public:
    ExitStatus() = default;
    ExitStatus(int value, int endSignal, std::string stderrText)
        : code(value), sig(endSignal), err(std::move(stderrText)) {}
    operator int() const { return code; }

    friend void PrintTo(const ExitStatus& status, std::ostream* os);

private:
    int code = -1;
    int sig = 0;
    std::string err;
};

struct RunResult {
    ExitStatus status;
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// How the tool's process is set up, beyond its folder and arguments.
struct RunOptions {
    // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored, so that a write past it
    // fails with EFBIG as on a full disk; negative for no limit.
    long long fileSizeLimit = -1;
    // When run as root: the tool runs as the user nobody, to whom access
    // rights apply.
    bool unprivileged = false;
    int umask = -1;  // negative: the test's own
    // `ulimit -f` in blocks of 1,024 bytes, set by bash before it starts the
    // tool, with SIGXFSZ at its default action, as in a user's shell; a
    // write past it must fail and be reported, not end the run. Negative
    // for none.
    long long shellFileSizeBlocks = -1;
    // Where standard output and standard error go: two files of their own;
    // one file for both, as `>out 2>&1` gives; or one terminal (a pty, set
    // raw so that its bytes are the tool's). Joined, both are in `out`.
    enum class Streams { separate, joined, terminal };
    Streams streams = Streams::separate;
};

// The tool started in the background; wait() collects it.
class ToolProcess {
public:
    ToolProcess(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    void kill(int sig) const;
    RunResult wait();

private:
    Scratch capture;
    pid_t pid = -1;
    int terminal = -1;  // the pty's master side, read until the tool ends
};

// Runs the tool with `args` after its name, in the folder `dir`.
RunResult runTool(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options = {});
// The program name the tool is started with.
std::string toolPath();
// True when the tool runs behind $D88CUT_WRAPPER (a build for another
// system): it then sees its own name and the system's reasons in that
// system's terms.
bool wrapped();

// printf's formatting into a string, for the expected lines of a report.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d88w

#endif
