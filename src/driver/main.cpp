/*
 * Prepares the process, then returns d88cutMain's result as exit status.
 */
#include "driver/driver.h"
#include "driver/host.h"

int main(int argc, char* argv[]) {
    prepareProcess();
    return d88cutMain(argc, argv);
}
