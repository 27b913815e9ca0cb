// Runs the real d88cut binary in a folder and collects what it printed.
//
// The binary is the one the build made, or $D88CUT_EXE; $D88CUT_WRAPPER, when
// set, is put in front of it (for example an emulator for a cross build).
#ifndef D88CUT_TESTS_SUPPORT_RUN_TOOL_H
#define D88CUT_TESTS_SUPPORT_RUN_TOOL_H

#include <string>
#include <vector>

namespace d88w {

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs the tool with `args` after its name, in the folder `dir`.
RunResult runTool(const std::string& dir, const std::vector<std::string>& args);
// The program name the tool is started with.
std::string toolPath();
// True when the tool runs behind $D88CUT_WRAPPER (a build for another
// system): it then sees its own name and the system's reasons in that
// system's terms.
bool wrapped();

}  // namespace d88w

#endif
