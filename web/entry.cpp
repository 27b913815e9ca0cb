// The page's way into the tool: the same walk, plan, cutter, listing and
// put-back as the command line, run on an image that the page has mounted
// in the file system, with what became of each block written out for the
// page as JSON.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver/cut_plan.h"
#include "driver/driver.h"
#include "driver/listing.h"
#include "driver/put_back.h"

namespace {

// A JSON string of plain ASCII text (the problems' words, error texts).
void putString(std::FILE* out, const char* text) {
    std::fputc('"', out);
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            std::fprintf(out, "\\%c", c);
        } else if (c < 0x20 || c >= 0x7F) {
            std::fprintf(out, "\\u%04x", c);
        } else {
            std::fputc(c, out);
        }
    }
    std::fputc('"', out);
}

void putSector(std::FILE* out, const SectorAddress& at) {
    std::fprintf(out, "[%d,%d,%d,%d]", static_cast<int>(at.track), static_cast<int>(at.cylinder),
                 static_cast<int>(at.head), static_cast<int>(at.sector));
}

const char* stateName(BlockState state) {
    switch (state) {
        case BlockState::whole: return "whole";
        case BlockState::partial: return "partial";
        default: return "absent";
    }
}

// One block: the cut's outcome, and every sector of its run as the plan
// lays it out, read, where the run stopped, or beyond it, with its flags.
void putBlock(std::FILE* out, const FixedCut& cut, const BlockOutcome* outcome) {
    const BlockSurvey survey = surveyBlock(cut);
    const BlockState state = outcome != nullptr ? outcome->state : survey.state;
    const char* write = "none";
    if (outcome != nullptr && outcome->write == WriteResult::written) {
        write = "written";
    } else if (outcome != nullptr && outcome->write == WriteResult::failed) {
        write = "failed";
    }
    std::fprintf(out, "{\"name\":\"%s\",\"length\":%d,\"state\":\"%s\",\"read\":%d,\"total\":%d,\"write\":\"%s\",",
                 cut.name, static_cast<int>(cut.length), stateName(state), static_cast<int>(survey.end.bytes),
                 static_cast<int>(survey.total), write);
    std::fputs("\"error\":", out);
    putString(out, outcome != nullptr && outcome->writeError != 0 ? std::strerror(outcome->writeError) : "");
    std::fprintf(out, ",\"why\":\"%s\",\"stop\":",
                 survey.end.why == RunStop::complete      ? ""
                 : survey.end.why == RunStop::shortSector ? "short"
                                                          : "missing");
    putSector(out, survey.end.at);
    std::fputs(",\"sectors\":[", out);
    constexpr std::int32_t kStep = 128 << kPlanSizeCode;
    SectorAddress at = survey.first;
    for (std::int32_t step = 0; step < survey.steps; ++step) {
        const std::int32_t from = step * kStep;
        const char* where = from < survey.end.bytes ? "read" : from == survey.end.bytes ? "stop" : "beyond";
        int status = 0;
        int deleted = 0;
        int copies = 1;
        for (std::int32_t f = 0; f < survey.flags; ++f) {
            const SectorAddress& a = survey.flagged[f].at;
            if (a.track == at.track && a.sector == at.sector && a.cylinder == at.cylinder && a.head == at.head) {
                status = survey.flagged[f].status;
                deleted = survey.flagged[f].deleted;
                copies = static_cast<int>(survey.flagged[f].copies);
            }
        }
        std::fprintf(out, "%s[%d,%d,%d,%d,\"%s\",%d,%d,%d]", step == 0 ? "" : ",", static_cast<int>(at.track),
                     static_cast<int>(at.cylinder), static_cast<int>(at.head), static_cast<int>(at.sector), where,
                     status, deleted, copies);
        at = d88Image.nextAddress(at);
    }
    std::fputs("]}", out);
}

// The report of the image the latest run cut, as the page reads it.
void putReport(std::FILE* out, int status) {
    std::fprintf(out, "{\"status\":%d,\"notD88\":", status);
    char words[256];
    const char* code = "";
    if (notD88Image(&code, words, sizeof words)) {
        std::fprintf(out, "{\"code\":\"%s\",\"words\":", code);
        putString(out, words);
        std::fputs("}", out);
    } else {
        std::fputs("null", out);
    }
    std::fputs(",\"disks\":[", out);
    for (std::int32_t disk = 0; disk < d88Image.diskCount(); ++disk) {
        d88Image.selectDisk(disk);
        d88Image.setSectorRange(kSectorsFirst, kSectorsLast);
        const bool system = isSystemDisk();
        const DiskCheck check = d88Image.checkDisk();
        char media[8];
        std::fprintf(out, "%s{\"number\":%d,\"offset\":%lld,\"size\":%lld,\"media\":\"%s\",\"system\":%s,\"name\":[",
                     disk == 0 ? "" : ",", static_cast<int>(disk + 1),
                     static_cast<long long>(d88Image.selectedOffset()),
                     static_cast<long long>(d88Image.selectedSize()), mediaName(d88Image.mediaType(), media),
                     system ? "true" : "false");
        // The name's bytes as they stand: the page decodes them (Shift_JIS).
        for (const char* p = d88Image.diskName(); *p != '\0'; ++p) {
            std::fprintf(out, "%s%u", p == d88Image.diskName() ? "" : ",", static_cast<unsigned char>(*p));
        }
        std::fputs("],\"problems\":[", out);
        bool first = true;
        for (std::uint32_t problem = 1; problem != 0 && problem <= check.problems; problem <<= 1) {
            if ((check.problems & problem) != 0) {
                describeProblem(problem, check, d88Image.selectedOffset(), d88Image.selectedSize(), &code, words,
                                sizeof words);
                std::fprintf(out, "%s{\"code\":\"%s\",\"words\":", first ? "" : ",", code);
                putString(out, words);
                std::fputs("}", out);
                first = false;
            }
        }
        std::fputs("],\"blocks\":[", out);
        char name[kCutNameSize];
        FixedCut cut{};
        for (std::int32_t i = 0; plannedCut(system, i, name, &cut); ++i) {
            std::fputs(i == 0 ? "" : ",", out);
            putBlock(out, cut, disk < outcomeDiskCount() ? blockOutcome(disk, i) : nullptr);
        }
        std::fputs("]}", out);
    }
    std::fputs("]}\n", out);
}

// Every run starts as a new process does, with an empty work buffer; the
// progress lines reach the page as they are printed, as on a terminal (set
// before the first output, the only time it may be).
void startRun() {
    static const bool lineBuffered = std::setvbuf(stdout, nullptr, _IOLBF, 0) == 0;
    (void)lineBuffered;
    std::memset(workBuffer, 0, sizeof workBuffer);
}

}  // namespace

extern "C" {

// Cuts `image` into the folder `folder`, as `d88cut IMAGE` run there would,
// then writes the page's report of it to `report` and the text of `d88cut
// --list IMAGE` to `listing`. Returns the cut's exit status.
int d88cut_cut(const char* image, const char* folder, const char* report, const char* listing) {
    startRun();
    if (chdir(folder) != 0) {
        return 1;
    }
    char program[] = "d88cut";
    char path[512];
    std::snprintf(path, sizeof path, "%s", image);
    char* argv[] = {program, path, nullptr};
    const int status = d88cutMain(2, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    // An image that could not be opened has no report.
    if (d88Image.diskCount() == 0 && !d88Image.open(path)) {
        return status;
    }
    std::FILE* out = std::fopen(report, "wb");
    if (out != nullptr) {
        putReport(out, status);
        std::fclose(out);
    }
    out = std::fopen(listing, "wb");
    if (out != nullptr) {
        listImage(out);
        std::fclose(out);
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
    const int status = putBack(image, newImage);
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
