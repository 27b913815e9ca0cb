#include "driver/cut_plan.h"

int main(int argc, char* argv[]) { return d88cutMain(argc, argv); }
