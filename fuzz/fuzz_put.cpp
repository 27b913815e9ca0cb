// Put-back fuzz target: any image, and any edits of the files cut from it.
//
//   byte 0      which files are edited: file i when bit (i % 8) is set
//   byte 1      bit 0: one edited file is cut one byte short
//   bytes 2-3   edit length L, u16 LE
//   bytes 4..   L bytes XORed into each edited file from its start (cycling
//               when the file is longer), then the image file
//
// The image is cut, the files edited, and put back into a new image. When
// that succeeds, a cut of the new image gives every byte that an edit
// changed as the edit made it, and the new image is as long as the old
// one; when it fails, there is no new image and no temporary file. The
// image is never changed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "cli/command_line.h"
#include "cut/cut.h"
#include "d88/d88_image.h"
#include "folder/put_back.h"
#include "fuzz_files.h"

namespace {

namespace fs = std::filesystem;
using namespace fuzzfiles;

fs::path scratch;
fs::path startDir;

// Every command's tables, made once for the run as main makes them.
Workspace& workspace() {
    static Workspace work;
    return work;
}

int cutInto(const fs::path& dir, const fs::path& image) {
    char program[] = "d88cut";
    std::string path = image.string();
    char* argv[] = {program, path.data(), nullptr};
    std::memset(workspace().cut.buffer, 0, sizeof workspace().cut.buffer);
    fs::current_path(dir);
    const int status = d88cutMain(2, argv, workspace());
    fs::current_path(startDir);
    return status;
}

std::map<std::string, Bytes> filesOf(const fs::path& dir) {
    std::map<std::string, Bytes> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        found[entry.path().filename().string()] = slurp(entry.path());
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = makeScratch("d88cut-fuzz-put");
    startDir = fs::current_path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::uint8_t which = data[0];
    const bool shorten = (data[1] & 1) != 0;
    std::size_t editSize = readU16LE(data + 2);
    editSize = editSize < size - 4 ? editSize : size - 4;
    const std::uint8_t* editBytes = data + 4;
    const std::uint8_t* imageBytes = editBytes + editSize;
    const std::size_t imageSize = size - 4 - editSize;

    std::error_code ignored;
    fs::remove_all(scratch / "cut", ignored);
    fs::remove_all(scratch / "new", ignored);
    fs::remove_all(scratch / "again", ignored);
    for (const char* dir : {"cut", "new", "again"}) {
        fs::create_directory(scratch / dir);
    }
    const fs::path image = scratch / "image.d88";
    spill(image, imageBytes, imageSize);
    check(cutInto(scratch / "cut", image) == 0, "the cut succeeds");

    std::map<std::string, Bytes> files = filesOf(scratch / "cut");
    std::map<std::string, Bytes> edited;
    bool shortened = false;
    std::size_t index = 0;
    for (auto& [name, bytes] : files) {
        if ((which >> (index++ % 8) & 1) == 0 || editSize == 0 || bytes.empty()) {
            continue;
        }
        Bytes changed = bytes;
        for (std::size_t i = 0; i < changed.size(); ++i) {
            changed[i] ^= editBytes[i % editSize];
        }
        if (shorten && !shortened) {
            changed.pop_back();
            shortened = true;
        }
        spill(scratch / "cut" / name, changed.data(), changed.size());
        if (changed != bytes) {
            edited[name] = changed;
        }
    }

    const fs::path newImage = scratch / "new" / "new.d88";
    fs::current_path(scratch / "cut");
    Workspace& work = workspace();
    const int status = putBack(work.folder, work.put, work.output, image.c_str(), newImage.c_str());
    fs::current_path(startDir);
    check(slurp(image) == Bytes(imageBytes, imageBytes + imageSize), "the image is only read");
    if (shortened) {
        check(status == 1, "a file of the wrong size is refused");
    }
    if (status != 0) {
        check(fs::is_empty(scratch / "new"), "a refusal writes nothing");
        return 0;
    }
    check(fs::file_size(newImage) == imageSize, "the new image is as long as the old");
    check(fs::is_empty(scratch / "new") == false && std::distance(fs::directory_iterator(scratch / "new"),
                                                                    fs::directory_iterator()) == 1,
          "only the new image is written");
    check(cutInto(scratch / "again", newImage) == 0, "the new image is cut");
    // Every byte an edit changed reads back as the edit made it; the bytes a
    // file left alone may have been changed by another file that shares
    // them.
    const std::map<std::string, Bytes> again = filesOf(scratch / "again");
    for (const auto& [name, bytes] : edited) {
        const auto it = again.find(name);
        check(it != again.end() && it->second.size() == bytes.size(), "an edited file is cut from the new image");
        const Bytes& before = files.at(name);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            check(bytes[i] == before[i] || it->second[i] == bytes[i], "every edited byte reads back as put back");
        }
    }
    return 0;
}
