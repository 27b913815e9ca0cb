// The words and quoting that the reports share.
#include "report/report_words.h"

// The buffer must hold kSectorTextSize bytes; snprintf cuts longer text there and still ends it
// with a zero byte.
void sectorText(const SectorAddress& at, char* text) {
    std::snprintf(text, kSectorTextSize, "T%d:C%d:H%d:R%d", static_cast<int>(at.track),
                  static_cast<int>(at.cylinder), static_cast<int>(at.head), static_cast<int>(at.sector));
}

void putQuoted(std::FILE* out, const char* text) {
    std::fputc('"', out);
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative, count as below 0x20 and be
        // escaped; the cast lets them through unchanged.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            std::fprintf(out, "\\%c", c);
        } else if (c < 0x20 || c == 0x7F) {
            std::fprintf(out, "\\x%02X", c);
        } else {
            std::fputc(c, out);
        }
    }
    std::fputs("\"\n", out);
}

void lineText(const char* text, char* out, std::size_t room) {
    std::size_t used = 0;
    // Each round needs room for the longest output, a four-byte escape, plus the final zero. With
    // a room of 8, plain text stops after 4 characters; a room of 1 to 4 gives an empty string.
    for (const char* p = text; *p != '\0' && used + 5 <= room; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(out + used, room - used, "\\x%02X", c);
            used += 4;
        } else {
            out[used++] = static_cast<char>(c);
        }
    }
    if (room > 0) {
        out[used < room ? used : room - 1] = '\0';
    }
}

void putJsonString(std::FILE* out, const char* text) {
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
    // Unlike putQuoted, this adds no newline, so the caller can continue the JSON after the
    // string.
    std::fputc('"', out);
}

void putJsonSector(std::FILE* out, const SectorAddress& at) {
    std::fprintf(out, "[%d,%d,%d,%d]", static_cast<int>(at.track), static_cast<int>(at.cylinder),
                 static_cast<int>(at.head), static_cast<int>(at.sector));
}

const char* stateName(BlockState state) {
    switch (state) {
        case BlockState::whole: return "whole";
        case BlockState::partial: return "partial";
        // Any value but the two above reads as absent.
        default: return "absent";
    }
}

const char* stopName(RunStop why) { return why == RunStop::shortSector ? "short" : "missing"; }
