// Times two commands in turn, one run of each after the other, and prints
// the median wall time of each in milliseconds and their ratio. Taking them
// in turn exposes both to the same bursts of load on a shared machine,
// which a series of one command's runs followed by the other's does not.
//
//   interleave RUNS -- COMMAND A ... -- COMMAND B ...
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double runOnce(char* const argv[]) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(127);
        }
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "interleave: %s failed\n", argv[0]);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 6 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: interleave RUNS -- COMMAND A ... -- COMMAND B ...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    char** a = argv + 3;
    char** b = std::find_if(a, argv + argc, [](const char* word) { return std::strcmp(word, "--") == 0; });
    if (runs < 1 || b == argv + argc || b == a || b + 1 == argv + argc) {
        std::fprintf(stderr, "usage: interleave RUNS -- COMMAND A ... -- COMMAND B ...\n");
        return 2;
    }
    *b++ = nullptr;  // argv[argc] already ends B
    std::vector<double> timesA;
    std::vector<double> timesB;
    for (int i = 0; i < 10; ++i) {  // warm-up
        runOnce(a);
        runOnce(b);
    }
    for (int i = 0; i < runs; ++i) {
        timesA.push_back(runOnce(a));
        timesB.push_back(runOnce(b));
    }
    const double ma = median(timesA);
    const double mb = median(timesB);
    std::printf("%.3f %.3f %.3f\n", ma, mb, ma / mb);
    return 0;
}
