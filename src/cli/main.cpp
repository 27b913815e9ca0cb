#include "cli/command_line.h"
#include "host/host.h"

int main(int argc, char* argv[]) {
    prepareProcess();
    // Every command's tables, in static storage: named here only, and
    // handed to the run.
    static Workspace work;
    return d88cutMain(argc, argv, work);
}
