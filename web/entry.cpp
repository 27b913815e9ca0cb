// The page's way into the tool: the same walk, plan, cutter, listing,
// put-back, comparison and mend of dumps as the command line, run on images that
// the page has mounted in the file system. The page reads the reports of
// `--list --json`, `--compare --json` and `--diff --json` (with each
// block's bytes), and what the cut did with each block's file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cli/command_line.h"
#include "cut/cut.h"
#include "driver/compare.h"
#include "driver/diff.h"
#include "driver/dumps.h"
#include "driver/mend.h"
#include "folder/make_patches.h"
#include "folder/put_back.h"
#include "listing/listing.h"

namespace {

// Every command's tables, made once for the page's tool as main makes them
// for a run, and kept from one call to the next.
Workspace& workspace() {
    static Workspace work;
    return work;
}

// What the cut did with each block, disk by disk in file order and block
// by block in plan order: "written", "failed" or "none" (not whole, so not
// tried). The rest of what the page shows is the report of --list --json.
void putWrites(std::FILE* out, const CutOutcomes& outcomes) {
    std::fputs("[", out);
    for (std::int32_t disk = 0; disk < outcomes.diskCount(); ++disk) {
        std::fputs(disk == 0 ? "[" : ",[", out);
        for (std::int32_t i = 0; outcomes.block(disk, i) != nullptr; ++i) {
            const WriteResult write = outcomes.block(disk, i)->write;
            std::fprintf(out, "%s\"%s\"", i == 0 ? "" : ",",
                         write == WriteResult::written ? "written" : write == WriteResult::failed ? "failed" : "none");
        }
        std::fputs("]", out);
    }
    std::fputs("]\n", out);
}

// Every run starts as a new process does, with an empty work buffer; the
// progress lines reach the page as they are printed, as on a terminal (set
// before the first output, the only time it may be).
void startRun() {
    static const bool lineBuffered = std::setvbuf(stdout, nullptr, _IOLBF, 0) == 0;
    (void)lineBuffered;
    std::memset(workspace().cut.buffer, 0, sizeof workspace().cut.buffer);
}

// The dumps a page call names, one path a line (no file name the page
// mounts holds a newline). The first kMaxDumps are kept, each shorter
// than kPathSize; the count is of them all, so that the tool refuses too
// many in its own words. A path too long is refused on the standard
// error, and -1 returned.
constexpr std::size_t kPathSize = 512;
char dumpPathText[kMaxDumps][kPathSize];
const char* dumpPaths[kMaxDumps];

std::int32_t splitDumpPaths(const char* list) {
    std::int32_t count = 0;
    for (const char* start = list; *start != '\0'; ++count) {
        const char* end = std::strchr(start, '\n');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
        if (count < kMaxDumps) {
            if (length >= kPathSize) {
                std::fprintf(stderr, "a dump's name is longer than the page can pass: %d bytes at most\n",
                             static_cast<int>(kPathSize - 1));
                return -1;
            }
            std::memcpy(dumpPathText[count], start, length);
            dumpPathText[count][length] = '\0';
            dumpPaths[count] = dumpPathText[count];
        }
        start += end != nullptr ? length + 1 : length;
    }
    return count;
}

}  // namespace

extern "C" {

// Cuts `image` into the folder `folder`, as `d88cut IMAGE` run there would,
// then writes what became of each block's file to `writes`, the report of
// `d88cut --list --json IMAGE` to `report` and the text of `d88cut --list
// IMAGE` to `listing`. Returns the cut's exit status.
int d88cut_cut(const char* image, const char* folder, const char* writes, const char* report,
               const char* listing) {
    startRun();
    if (chdir(folder) != 0) {
        return 1;
    }
    char path[512];
    std::snprintf(path, sizeof path, "%s", image);
    Workspace& work = workspace();
    const int status = cutNamedImage(path, work);
    std::fflush(stdout);
    std::fflush(stderr);
    // An image that could not be opened has no report.
    if (work.image.diskCount() == 0 && !work.image.open(path)) {
        return status;
    }
    std::FILE* out = std::fopen(writes, "wb");
    if (out != nullptr) {
        putWrites(out, work.cut.outcomes);
        std::fclose(out);
    }
    const struct {
        const char* path;
        ListFormat format;
    } reports[] = {{report, ListFormat::json}, {listing, ListFormat::text}};
    for (const auto& r : reports) {
        out = std::fopen(r.path, "wb");
        if (out != nullptr) {
            listImage(work.image, out, r.format);
            std::fclose(out);
        }
    }
    return status;
}

// Puts the files of `folder` back into a copy of `image` written to
// `newImage`, as `d88cut --put IMAGE NEWIMAGE` run there would. Returns its
// exit status.
int d88cut_put(const char* image, const char* folder, const char* newImage) {
    startRun();
    if (chdir(folder) != 0) {
        return 1;
    }
    const int status = putBack(workspace().folder, workspace().put, workspace().output, image, newImage);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

// Writes NAME.bps beside each file of `folder` that differs from its block
// in `image`, as `d88cut --make-patches IMAGE` run there would. Returns its
// exit status.
int d88cut_make_patches(const char* image, const char* folder) {
    startRun();
    if (chdir(folder) != 0) {
        return 1;
    }
    const int status = makePatches(workspace().folder, workspace().patches, workspace().output, image);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

// Compares the dumps of `paths` (one a line), as `d88cut --compare --json`
// run in the current folder would, writing its report to `report` and the
// text of `d88cut --compare` to `text`. A refusal goes to the standard
// error, in the tool's words. Returns the exit status.
int d88cut_compare(const char* paths, const char* report, const char* text) {
    startRun();
    const std::int32_t count = splitDumpPaths(paths);
    if (count < 0) {
        return 1;
    }
    int status = 1;
    const struct {
        const char* path;
        CompareFormat format;
    } reports[] = {{report, CompareFormat::json}, {text, CompareFormat::text}};
    for (const auto& r : reports) {
        std::FILE* out = std::fopen(r.path, "wb");
        if (out == nullptr) {
            return 1;
        }
        // The text needs no second refusal.
        status = compareDumps(dumpPaths, count, out, r.format == CompareFormat::json ? stderr : out, r.format);
        std::fclose(out);
        if (status != 0) {
            break;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

// The bytes of block `name` of two dumps (`paths`, one a line) side by
// side, as `d88cut --diff --json DUMP DUMP NAME` run in the current folder
// writes them to `report`, each block with its disk in each dump, both
// sides' whole bytes and the sectors of its run beside its stretches (a
// dump held against itself gives one image's blocks). Returns the exit
// status.
int d88cut_diff(const char* paths, const char* name, const char* report) {
    startRun();
    std::FILE* out = splitDumpPaths(paths) == 2 ? std::fopen(report, "wb") : nullptr;
    if (out == nullptr) {
        return 2;
    }
    const char* names[] = {name};
    const int status = diffDumpsJson(dumpPaths, names, 1, out, stderr, DiffBytes::whole);
    std::fclose(out);
    std::fflush(stderr);
    return status;
}

// Mends `image` from the donors of `donors` (one a line) into `newImage`,
// as `d88cut --mend IMAGE NEWIMAGE DONOR...` run in the current folder
// would: its report on the standard output, a refusal on the standard
// error. Returns its exit status.
int d88cut_mend(const char* image, const char* newImage, const char* donors) {
    startRun();
    const std::int32_t count = splitDumpPaths(donors);
    if (count < 0) {
        return 1;
    }
    const int status = mendImage(workspace().output, image, newImage, dumpPaths, count, stdout, stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

// Writes the plan's files to `path` as JSON, each with its block's length
// and kind of disk, so that the page knows a file of the plan when one is
// chosen or dropped.
int d88cut_plan(const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        return 1;
    }
    std::fputc('[', out);
    bool first = true;
    for (bool system : {true, false}) {
        char name[kCutNameSize];
        FixedCut cut{};
        for (std::int32_t i = 0; plannedCut(system, i, name, &cut); ++i) {
            std::fprintf(out, "%s{\"name\":\"%s\",\"length\":%d,\"system\":%s}", first ? "" : ",", name,
                         static_cast<int>(cut.length), system ? "true" : "false");
            first = false;
        }
    }
    std::fputs("]\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
}
