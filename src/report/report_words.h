// The words and quoting that the reports of several commands share
// (`--list`, `--compare`): a sector written T<track>:C<cylinder>:H<head>:
// R<sector>, a block's state and where its run stopped, the quoted last
// field of a text record, and JSON strings and sectors.
#ifndef D88CUT_REPORT_REPORT_WORDS_H
#define D88CUT_REPORT_REPORT_WORDS_H

#include <cstddef>
#include <cstdio>

#include "d88/d88_image.h"
#include "plan/plan.h"

constexpr std::size_t kSectorTextSize = 48;
void sectorText(const SectorAddress& at, char* text);

// "whole", "partial", "absent".
const char* stateName(BlockState state);
// "short" or "missing".
const char* stopName(RunStop why);

// The text between quotes and the end of the line: a quote, a backslash
// and control bytes are escaped, every other byte (Shift_JIS names too) is
// kept as it is.
void putQuoted(std::FILE* out, const char* text);

// `text` as one line of a report without quotes: every control byte as
// \xNN, as putQuoted writes it, so that a newline in a file name does not
// split the line; cut short to fit `room`.
void lineText(const char* text, char* out, std::size_t room);

// A JSON string of the tool's own words, which are ASCII; any other byte
// is written as the code point of the same value, so the document stays
// valid whatever it is given.
void putJsonString(std::FILE* out, const char* text);

// [track, cylinder, head, sector].
void putJsonSector(std::FILE* out, const SectorAddress& at);

#endif
