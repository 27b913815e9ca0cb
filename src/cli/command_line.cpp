/*
 * Turns one command line into one call of the module that does the work, and hands that module's
 * result back as the exit status. The entry function compares the argument count and the option
 * word form by form; the first form that fits returns at once, so at most one command runs per
 * call. Commands that need large tables borrow them from the caller's workspace, while compare and
 * diff get just the arguments and the output streams. What fits no option and is a single argument
 * is taken as the path of an image to cut. The help text above the dispatch states the same forms
 * and exit statuses, so the two have to change together.
 */
#include <cstdio>
#include <cstring>

#include "cli/command_line.h"

#include "cut/cut.h"
#include "driver/compare.h"
#include "driver/diff.h"
#include "driver/mend.h"
#include "folder/make_patches.h"
#include "folder/put_back.h"
#include "listing/listing.h"

namespace {

// "The file cannot be opened." in Japanese, as its Shift_JIS bytes.
constexpr char kOpenErrorMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
// sizeof counts the terminating NUL, hence the minus 1: 18 bytes in the first literal, 10 more in
// the second, then the full stop and the newline make 30. A mistyped or lost escape that changes
// the length stops the build here.
static_assert(sizeof kOpenErrorMessage - 1 == 30, "the message is 30 bytes");

// Printed with fputs and not as a printf format, so a percent sign added here would need no
// doubling.
constexpr char kHelp[] =
    "Usage: d88cut d88file\n"
    "       d88cut --list [--json] d88file\n"
    "       d88cut --put d88file newfile\n"
    "       d88cut --make-patches d88file\n"
    "       d88cut --compare [--json] d88file d88file...\n"
    "       d88cut --mend d88file newfile donor...\n"
    "       d88cut --diff [--json] d88file otherfile [NAME...]\n"
    "\n"
    "Cuts the program and data blocks of one set of disks out of the D88\n"
    "floppy-disk image d88file into raw files in the current directory. The\n"
    "image may hold several disks; a disk whose boot sector carries the\n"
    "signature \"Super LaydockSys\" is the system disk, every other one a\n"
    "companion disk. A file of the same name is replaced only once its\n"
    "successor is complete, and never when it is a device, a FIFO or a socket.\n"
    "One line is printed for each file written.\n"
    "\n"
    "--list d88file writes nothing: it reports every disk of the image, every\n"
    "block of its plan (whole, partial or absent, and the sector where it\n"
    "stops, and each whole block's CRC32) and the sectors the dump flags as\n"
    "bad, deleted or doubled; with --json, as one JSON document. A d88file\n"
    "that cannot be opened is named with the reason, as --put names it.\n"
    "\n"
    "--put d88file newfile writes newfile: a copy of d88file with the files of\n"
    "the current directory put back into the blocks they were cut from. Every\n"
    "file must have its block's size; a block no disk holds whole, or two files\n"
    "that want different bytes where their blocks overlap, are refused, as is\n"
    "a d88file that is no D88 image. It names each file that changes the image\n"
    "and every other file whose block that edit changes too, and counts the\n"
    "files that change nothing. The copy is read back and checked before it\n"
    "takes the name; d88file itself is only read. A patch NAME.bps stands in\n"
    "for NAME: it is applied to the block of d88file, refused unless it was\n"
    "made from that very block, and named on its file's line.\n"
    "\n"
    "--make-patches d88file writes, for each file of the current directory that\n"
    "differs from its block, a BPS patch NAME.bps beside it: from the block as\n"
    "d88file holds it to the file. It goes back with --put into any dump whose\n"
    "block reads the same, and any BPS tool applies it to a cut file. The files\n"
    "are checked as --put checks them, two files that want different bytes\n"
    "where their blocks overlap included; a refusal writes nothing.\n"
    "\n"
    "--compare d88file d88file... writes nothing: it holds two to 16 dumps of\n"
    "one set of disks against each other. Disks pair by kind and rank (the\n"
    "system disk with the system disk, the n-th companion disk with the n-th),\n"
    "whatever file each lies in. For each block of the plan on each paired disk\n"
    "it gives each dump's reading (whole and its CRC32, flagged or not; read in\n"
    "part and the sector where it stops; absent; no such disk), the verdict\n"
    "(same, same-where-whole, differs, none-whole) and the groups of dumps that\n"
    "read it alike; a dump's disk that is not the same disk as the others' is\n"
    "said so, its readings in no group. Last, the blocks that --mend of each\n"
    "dump from the others makes whole, each dump's disks whose kind cannot be\n"
    "told, the dumps its mend leaves out, the sectors it mends outside the\n"
    "blocks (a boot sector named), and the totals. With --json, as one JSON\n"
    "document.\n"
    "\n"
    "--mend d88file newfile donor... writes newfile: a copy of d88file in which\n"
    "every sector it lacks or holds unsoundly (missing, short, or with an error\n"
    "status) is taken from the donors, one to 15 dumps of the same disks, that\n"
    "hold it soundly and agree on it byte for byte. A sector sound in d88file is\n"
    "never changed; one whose ID its track holds twice is never mended nor\n"
    "taken; where the donors disagree the sector stays and is named. It names\n"
    "each block it makes whole and each block still not whole, with the reason,\n"
    "and each donor none of whose disks pairs with one of d88file's, which it\n"
    "leaves out.\n"
    "The copy is read back and checked before it takes the name; d88file and\n"
    "the donors are only read.\n"
    "\n"
    "--diff d88file otherfile [NAME...] writes nothing: it holds two dumps\n"
    "against each other byte by byte, their disks paired as --compare pairs\n"
    "them, for every block of the plan or each NAME. A block both hold whole\n"
    "and alike is only counted in the last line, \"total ...\". A block that\n"
    "differs gets \"block KIND RANK NAME LENGTH differs bytes B stretches S\",\n"
    "then one line for each stretch of differing bytes: \"stretch KIND RANK\n"
    "NAME offset O length L at SECTOR byte K [to SECTOR byte K] bytes HEX HEX\",\n"
    "its offset and length in the block, the sector (T:C:H:R:N) and the byte\n"
    "in it where it begins and, in another sector, where it ends, and each\n"
    "dump\"s bytes (of a stretch over 32 bytes the first and last 16). A block\n"
    "not both hold whole gets \"block ... not-whole\". With --json, as one JSON\n"
    "document with every byte of each stretch.\n"
    "\n"
    "Output files:\n"
    "  system disk     PROG, PCMPRG, PCMDAT, MA000 to MA008, MB000 to MB006\n"
    "  companion disk  MA100 to MA108, MB100 to MB108\n"
    "\n"
    "Exit status:\n"
    "  0  the image was opened and every disk in it was walked; --mend:\n"
    "     newfile was written\n"
    "  1  not exactly one argument, the image cannot be opened, or a file\n"
    "     could not be written; --put, --make-patches: a file or a patch was\n"
    "     refused, nothing written; --compare: fewer than two dumps, or a dump\n"
    "     cannot be opened or is no D88 image; --mend: a refusal or nothing to\n"
    "     mend, nothing written\n"
    "  --diff: 0 every block both dumps hold whole reads alike, 1 a block\n"
    "     differs, 2 trouble: a usage error, a dump that cannot be opened or\n"
    "     is no D88 image, a NAME not in the plan\n"
    "\n"
    "A file named --help or --version is reached as ./--help or ./--version.\n"
    "The manual: man d88cut.\n";

// D88CUT_VERSION is joined to its neighbours by the preprocessor's string concatenation, so it
// must be defined as a quoted string literal; a bare number would not compile.
constexpr char kVersion[] =
    "d88cut " D88CUT_VERSION "\n"
    "Copyright (c) 2026 the d88cut authors. MIT licence: see the LICENSE file.\n";

}  // namespace

// Returns the exit status and never calls exit, so a caller can run it many times in one process,
// as the fuzz targets do. `work` is not reset here: whatever an earlier call left in it is still
// there when the next one starts. Each test looks at argc before it reads an argument, because
// argv[argc] is null and strcmp must not be given it.
int d88cutMain(int argc, char* argv[], Workspace& work) {
    // Holds only when the option stands alone. With `d88cut --help x` argc is 3, no later form
    // fits either, and the run ends in the usage line with status 1.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(kVersion, stdout);
        return 0;
    }
    // `--json` counts as an option only with a path after it: `--list --json a.d88` has argc 4.
    // `--list --json` has argc 3 and so lists a file named --json.
    const bool json = argc == 4 && std::strcmp(argv[1], "--list") == 0 && std::strcmp(argv[2], "--json") == 0;
    if ((argc == 3 && std::strcmp(argv[1], "--list") == 0) || json) {
        // The path is the last argument in both forms, argv[2] as text and argv[3] as JSON.
        // Nothing is printed here on failure, since the call is given stderr for its message.
        if (!openNamedImage(work.image, argv[argc - 1], stderr)) {
            return 1;
        }
        return listImage(work.image, stdout, json ? ListFormat::json : ListFormat::text);
    }
    if (argc == 4 && std::strcmp(argv[1], "--put") == 0) {
        // Shares the folder tables and the output state with --make-patches below; as one call
        // runs one command, the two never hold them at once.
        return putBack(work.folder, work.put, work.output, argv[2], argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--make-patches") == 0) {
        return makePatches(work.folder, work.patches, work.output, argv[2]);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--compare") == 0) {
        // Index of the first dump: 3 after `--json`, else 2. It also serves below as the record of
        // which format was asked for.
        const int first = argc >= 3 && std::strcmp(argv[2], "--json") == 0 ? 3 : 2;
        // `--compare --json a b` has argc 5 and first 3, which leaves two dumps and passes;
        // `--compare --json a` leaves one and is refused. Just the lower bound is tested here, not
        // the limit of 16 that the help gives.
        if (argc - first < 2) {
            std::fputs("Usage: d88cut --compare [--json] d88file d88file...\n", stderr);
            return 1;
        }
        return compareDumps(argv + first, argc - first, stdout, stderr,
                            first == 3 ? CompareFormat::json : CompareFormat::text);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--diff") == 0) {
        const int first = argc >= 3 && std::strcmp(argv[2], "--json") == 0 ? 3 : 2;
        if (argc - first < 2) {
            std::fputs("Usage: d88cut --diff [--json] d88file otherfile [NAME...]\n", stderr);
            // 2 and not 1 as for the other commands, because for --diff a 1 means that a block
            // differs, and a script must be able to tell the two apart.
            return 2;
        }
        // Two dumps, then the block names. `--diff a b PROG` has argc 5 and first 2, so the names
        // start at argv[4] and number 1. Without names the count is 0 and the pointer rests on
        // argv's closing null.
        return diffDumps(argv + first, argv + first + 2, argc - first - 2, stdout, stderr,
                         first == 3 ? DiffFormat::json : DiffFormat::text);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--mend") == 0) {
        // The smallest full form, `d88cut --mend image newfile donor`, has argc 5; the donors
        // start at argv[4], so argc - 4 is then 1.
        if (argc < 5) {
            std::fputs("Usage: d88cut --mend d88file newfile donor...\n", stderr);
            return 1;
        }
        return mendImage(work.output, argv[2], argv[3], argv + 4, argc - 4, stdout, stderr);
    }
    if (argc != 2) {
        // A program can be started with argc 0 or a null argv[0], and printing a null string with
        // %s is undefined, so a fixed name stands in.
        const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut";
        std::fprintf(stderr, "Usage: %s [d88file]\n", program);
        return 1;
    }
    // Any other single argument is a path, even one that begins with dashes: a lone `--list` has
    // argc 2, misses its own form above and is opened as an image of that name.
    return cutNamedImage(argv[1], work);
}

// Cuts the image at `path` into the current directory, as the files are named without a folder.
// The image is opened into `work.image`, which replaces what the workspace held there, and the cut
// then reads from it, so the opening must come first and a failed one returns before any cutting
// starts.
int cutNamedImage(const char* path, Workspace& work) {
    if (!work.image.open(path)) {
        // Written by length, without the closing NUL, so the Shift_JIS bytes go out exactly as
        // they stand in the array, whatever the locale.
        std::fwrite(kOpenErrorMessage, 1, sizeof kOpenErrorMessage - 1, stderr);
        return 1;
    }
    return cutImage(work.cut, work.output, work.image);
}
