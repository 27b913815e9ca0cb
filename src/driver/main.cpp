#include "driver/cut_plan.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // The messages are the same bytes on every system: no CR before the
    // newline, and the open-error message stays its 30 Shift_JIS bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return d88cutMain(argc, argv);
}
