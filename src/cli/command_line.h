// The command line: which command the arguments ask for (a cut, --list,
// --put, --make-patches, --compare, --diff, --mend, --help, --version), its own
// messages (the usage, the help, the version), and the exit status.
#ifndef D88CUT_CLI_COMMAND_LINE_H
#define D88CUT_CLI_COMMAND_LINE_H

#include "cut/cut.h"
#include "d88/d88_image.h"
#include "folder/folder.h"
#include "folder/make_patches.h"
#include "folder/put_back.h"
#include "host/host.h"

// What the commands work in: the replacement every output file is written
// through, the image that the cut, --list, --put and --make-patches open,
// and each command's tables. It is large and made once
// by whoever runs the tool (main, the page, a test): one object of static
// storage duration, or one allocation, handed to every run.
struct Workspace {
    Workspace() : folder(image) {}
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    Replacement output;
    D88Image image;
    CutWork cut;
    FolderWork folder;
    PutBackWork put;
    MakePatchesWork patches;
};

// The whole run: checks the arguments, runs the command they name in `work`
// and returns the exit status.
int d88cutMain(int argc, char* argv[], Workspace& work);

// `d88cut IMAGE`: the cut of the image at `path` into the current folder,
// with the cut's own message when it cannot be opened. Returns the exit
// status. The page's cut runs it without the command line's parser.
int cutNamedImage(const char* path, Workspace& work);

#endif
