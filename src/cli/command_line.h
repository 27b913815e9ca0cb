// The command line: which command the arguments ask for (a cut, --list,
// --put, --help, --version), the driver's own messages, and the exit status.
#ifndef D88CUT_CLI_COMMAND_LINE_H
#define D88CUT_CLI_COMMAND_LINE_H

// The whole run: checks the arguments, runs the command they name and
// returns the exit status.
int d88cutMain(int argc, char* argv[]);

#endif
