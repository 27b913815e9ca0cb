// The report of `d88cut --list`: what the open image holds, disk by disk
// and block by block, and the words other front ends share with it (the
// survey of a block, the not-a-D88 verdict, the problems of a disk header,
// the media names). Nothing here writes a file.
#ifndef D88CUT_LISTING_LISTING_H
#define D88CUT_LISTING_LISTING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "d88/d88_image.h"
#include "plan/plan.h"

// What the selected disk of `image` holds of a block: how far its
// run reads, where it stops, and the sectors the dump flags, as `--list`
// reports them.
struct BlockSurvey {
    BlockState state;
    std::int32_t total;   // bytes of the run: offset + length
    std::int32_t steps;   // sectors of the run as the plan lays it out
    SectorAddress first;
    SectorAddress last;
    RunEnd end;
    std::int32_t flags;   // flagged sectors among those read
    RunSector flagged[kMaxPlanSteps];
    std::uint32_t crc32;  // of the block's bytes, when it is whole
    bool crcKnown;        // false when a sector's data could not be read
    // Every sector read holds in the file the whole data size its header
    // gives, and that is at least a step: as a sound sector does.
    bool fullSectors;
};
BlockSurvey surveyBlock(D88Image& image, const FixedCut& cut);

// The media type's name (2D, 2DD, 2HD, 1D, 1DD), or its byte as 0xNN in
// `text` (8 bytes) when it is none of those.
const char* mediaName(std::int32_t type, char* text);

// A problem of a disk header (one DiskProblem bit): its code in the
// listing, and what it means in words.
void describeProblem(std::uint32_t problem, const DiskCheck& check, std::int64_t offset, std::uint32_t size,
                     const char** code, char* words, std::size_t room);
// True when the first disk of `image` cannot be a D88 disk at all, with
// the code and the words that say why.
bool notD88Image(D88Image& image, const char** code, char* words, std::size_t room);

// A header that gives the disk size 0 leaves the scan where it stands, so
// it is met again and again until the table of disks is full: a file that
// ends in zeros shows as dozens of empty disks. Such a run, which is always
// the last of the image's disks, is one padding record and no disk. The
// first disk of the run, or -1 when the image ends in none.
std::int32_t paddingStart(const D88Image& image);

// Opens `path` into `image` for a command that reports on it or reads it:
// `--list`, `--put`, `--make-patches`, `--compare`, `--mend`. When it
// cannot be opened, or is no file of a fixed length (a folder, a FIFO), says
// so in one line on `err`, "IMAGE: cannot be opened: REASON", and returns
// false. The cut keeps a message of its own.
bool openNamedImage(D88Image& image, const char* path, std::FILE* err);

// Opens `path` into `image`. Refused in one line on `err`, naming the
// file: "FILE: cannot be opened: REASON" and "FILE: not a D88 image: ..."
// (the verdict --list gives).
bool openImageOf(D88Image& image, const char* path, std::FILE* err);
// The same for an image that lies in memory (D88Image::openBytes), named
// `name` in the line that refuses it.
bool openImageBytesOf(D88Image& image, const char* name, const std::uint8_t* bytes, std::int64_t size,
                      std::FILE* err);

// Prints the report of `--list` on the open `image`: every disk and block,
// and what the dump flags, as text or (`--list --json`) as one JSON
// document of the same records, whose layout is numbered by this version.
// Returns the exit status.
enum class ListFormat : std::uint8_t { text, json };
constexpr int kListJsonVersion = 1;
int listImage(D88Image& image, std::FILE* out, ListFormat format = ListFormat::text);

#endif
