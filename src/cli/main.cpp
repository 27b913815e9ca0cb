#include "cli/command_line.h"
#include "host/host.h"

int main(int argc, char* argv[]) {
    prepareProcess();
    return d88cutMain(argc, argv);
}
