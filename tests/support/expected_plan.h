// The cut plan as the tool's users know it, for checking the tool against.
#ifndef D88CUT_TESTS_DRIVER_EXPECTED_PLAN_H
#define D88CUT_TESTS_DRIVER_EXPECTED_PLAN_H

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace d88plan {

// Keeps two constant tables of blocks, one for each kind of disk, and three helpers that read
// them. A row gives a block's name, the track, sector and byte offset where it starts, and its
// length in bytes. The helpers find one row by name, or turn a whole table into expected progress
// text or a set of names. Row order matters, because the progress text follows it.
struct PlannedCut {
    const char* name;
    // Sectors count from 1, and a block runs on from sector 16 into the next track: PCMDAT's 11264
    // bytes fill 44 sectors, from track 6 sector 11 to track 9 sector 6.
    int track, sector, offset, length;
};

// The blocks each kind of disk gives, in the order they are cut.
inline const std::vector<PlannedCut> kSystemPlan = {
    {"PROG",    0,  2,   0,  5120}, {"PCMPRG",  4, 10, 120,   256}, {"PCMDAT",  6, 11,   0, 11264},
    {"MA000",  19, 12,   0,  3584}, {"MA001",  49, 10, 208,  1536}, {"MA002",  34, 13, 252,  1280},
    {"MA003",  34, 16, 125,   768}, {"MA004",  41,  8,  15,  1792}, {"MA005",  42, 15, 188,   768},
    {"MA006",  67, 14, 169,   768}, {"MA007",  74,  7, 168,  2560}, {"MA008",  77,  1,  79,  1792},
    {"MB000",  20, 10,   0,  1792}, {"MB001",  35,  2, 254,   256}, {"MB002",  41, 15,  16,   512},
    {"MB003",  43,  2,  61,   512}, {"MB004",  68,  1,  42,   768}, {"MB005",  74, 16, 169,  1024},
    {"MB006",  77,  7, 208,  1280},
};
inline const std::vector<PlannedCut> kCompanionPlan = {
    {"MA100",   6,  1, 117,   768}, {"MA101",  12,  8,  10,  1536}, {"MA102",  19,  3,  22,  1024},
    {"MA103",  46,  7,  82,  2560}, {"MA104",  52,  4, 211,  1792}, {"MA105",  60, 11,  59,  1792},
    {"MA106",  62,  8, 207,  3840}, {"MA107",  75, 13,   0,   512}, {"MA108",  76,  2,   0,   768},
    {"MB100",   6,  3, 246,   768}, {"MB101",  12, 13, 139,  1280}, {"MB102",  19,  6,  23,   512},
    {"MB103",  46, 15, 211,  2048}, {"MB104",  52,  9, 212,  1536}, {"MB105",  60, 13, 188,   768},
    {"MB106",  61,  1, 211,  1536}, {"MB107",  65, 10,   0,  1792}, {"MB108",  75, 15,   0,   512},
};

// No name occurs twice across the tables, so the search order does not affect the result.
inline const PlannedCut& cutNamed(const std::string& name) {
    for (const auto* plan : {&kSystemPlan, &kCompanionPlan}) {
        for (const PlannedCut& c : *plan) {
            if (name == c.name) {
                return c;
            }
        }
    }
    throw std::logic_error("no such block: " + name);
}

inline std::string progress(const std::vector<PlannedCut>& plan, const std::set<std::string>& skip = {}) {
    std::string lines;
    for (const PlannedCut& cut : plan) {
        if (skip.count(cut.name) == 0) {
            lines += std::string("cutting ... ") + cut.name + "\n";
        }
    }
    return lines;
}

// The set sorts by name, so table order is lost: PROG, first in kSystemPlan, comes last.
inline std::set<std::string> names(const std::vector<PlannedCut>& plan) {
    std::set<std::string> all;
    for (const PlannedCut& cut : plan) {
        all.insert(cut.name);
    }
    return all;
}

}  // namespace d88plan

#endif
