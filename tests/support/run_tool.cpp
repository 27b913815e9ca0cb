#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace d88w {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool where the user nobody can start it. A build folder inside a
// folder of mode 0700 (root's home, one made by mktemp -d) is out of that
// user's reach, so the binary is copied out of it, once a test run.
std::string reachableTool() {
    static Scratch place;
    static const std::string path = [] {
        const std::string copy = place.path("d88cut");
        std::error_code error;
        std::filesystem::copy_file(toolPath(), copy, error);
        std::filesystem::permissions(place.root(), std::filesystem::perms(0755), error);
        std::filesystem::permissions(copy, std::filesystem::perms(0755), error);
        return copy;
    }();
    return path;
}

}  // namespace

std::string toolPath() {
    const char* exe = std::getenv("D88CUT_EXE");
    return exe != nullptr && *exe != '\0' ? exe : D88CUT_BINARY;
}

bool wrapped() {
    const char* wrapper = std::getenv("D88CUT_WRAPPER");
    return wrapper != nullptr && *wrapper != '\0';
}

ToolProcess::ToolProcess(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options) {
    const std::string outPath = capture.path("stdout");
    const std::string errPath = capture.path("stderr");
    std::vector<std::string> words;
    if (options.shellFileSizeBlocks >= 0) {
        words = {"bash", "-c", "ulimit -f " + std::to_string(options.shellFileSizeBlocks) + " && exec \"$@\"",
                 "bash"};
    }
    if (wrapped()) {
        words.emplace_back(std::getenv("D88CUT_WRAPPER"));
    }
#ifdef D88CUT_EMULATOR
    // A binary of another processor runs behind the emulator that runs the tests.
    words.emplace_back(D88CUT_EMULATOR);
#endif
    // The user nobody and the group nogroup, by their fixed ids: a static
    // test binary under an emulator cannot look names up.
    const bool dropRoot = options.unprivileged && geteuid() == 0;
    words.push_back(dropRoot ? reachableTool() : toolPath());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const uid_t uid = 65534;
    const gid_t gid = 65534;
    std::string terminalPath;
    if (options.streams == RunOptions::Streams::terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        const char* name = terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0 ? ptsname(terminal)
                                                                                                : nullptr;
        terminalPath = name != nullptr ? name : "";
    }

    pid = fork();
    if (pid == 0) {
        int out = -1;
        int err = -1;
        if (options.streams == RunOptions::Streams::terminal) {
            // A session of its own, whose controlling terminal is the pty.
            out = setsid() >= 0 && !terminalPath.empty() ? ::open(terminalPath.c_str(), O_RDWR) : -1;
            termios mode{};
            if (out < 0 || tcgetattr(out, &mode) != 0) {
                _exit(127);
            }
            cfmakeraw(&mode);
            err = tcsetattr(out, TCSANOW, &mode) == 0 ? out : -1;
        } else {
            out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            err = options.streams == RunOptions::Streams::joined
                      ? out
                      : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(in, 0) < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        if (options.umask >= 0) {
            umask(static_cast<mode_t>(options.umask));
        }
        if (options.shellFileSizeBlocks >= 0) {
            signal(SIGXFSZ, SIG_DFL);
        }
        if (options.fileSizeLimit >= 0) {
            // Ignored signals stay ignored across exec.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(127);
            }
        }
        if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
            _exit(127);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
}

ToolProcess::~ToolProcess() {
    if (pid > 0) {
        wait();
    }
    if (terminal >= 0) {
        ::close(terminal);
    }
}

void ToolProcess::kill(int sig) const {
    if (pid > 0) {
        ::kill(pid, sig);
    }
}

RunResult ToolProcess::wait() {
    RunResult result;
    int code = -1;
    int status = 0;
    std::string shown;
    if (terminal >= 0) {
        // Read as it comes, so that the tool never waits on a full pty; the
        // read fails once its last descriptor of the pty is closed.
        char bytes[4096];
        for (;;) {
            const ssize_t got = ::read(terminal, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            shown.append(bytes, static_cast<std::size_t>(got));
        }
        ::close(terminal);
        terminal = -1;
    }
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) {
            code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
    }
    pid = -1;
    result.out = shown.empty() ? slurp(capture.path("stdout")) : shown;
    result.err = slurp(capture.path("stderr"));
    result.status = ExitStatus(code, result.signal, result.err);
    return result;
}

void PrintTo(const ExitStatus& status, std::ostream* os) {
    *os << status.code;
    if (status.sig != 0) {
        *os << " (ended by signal " << status.sig << ")";
    }
    if (status.err.empty()) {
        *os << ", and nothing on stderr";
    } else {
        // Its last newline is left to the line GoogleTest prints next.
        const bool endsLine = status.err.back() == '\n';
        *os << ", and on stderr:\n" << status.err.substr(0, status.err.size() - (endsLine ? 1 : 0));
    }
}

RunResult runTool(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options) {
    return ToolProcess(dir, args, options).wait();
}

std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

}  // namespace d88w
