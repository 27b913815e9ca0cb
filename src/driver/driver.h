// The command line: which command the arguments ask for (a cut, --list,
// --put, --help, --version), the driver's own messages, and the exit status.
#ifndef D88CUT_DRIVER_DRIVER_H
#define D88CUT_DRIVER_DRIVER_H

// The whole run: checks the arguments, runs the command they name and
// returns the exit status.
int d88cutMain(int argc, char* argv[]);

// `d88cut IMAGE`: the cut of the image at `path` into the current folder,
// with the cut's own message when it cannot be opened. Returns the exit
// status. The page's cut runs it without the command line's parser.
int cutNamedImage(const char* path);

#endif
