// Package unpack: a downloaded archive unpacked into a fresh folder, with small limits.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/Fuzz.h"
#include "h5/packages/FileUtil.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

constexpr uint64_t kMaxBytes = 64 * 1024;
constexpr uint64_t kMaxEntries = 16;

// One folder per process: "archive.zip", the unpack folder "out" and "outside", a folder the
// link planted in "out" points to.
const fs::path& sandbox() {
    static const fs::path root =
        fs::temp_directory_path() / ("tivola-fuzz-unpack-" + std::to_string(::getpid()));
    return root;
}

struct Sandbox {
    fs::path root = sandbox();
    fs::path archive = root / "archive.zip";
    fs::path out = root / "out";
    fs::path outside = root / "outside";

    Sandbox(std::string_view bytes) {
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directories(out);
        fs::create_directories(outside);
        // An entry under "link/" would land in "outside" if the unpack followed links.
        fs::create_directory_symlink("../outside", out / "link");
        std::ofstream(archive, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

void packageUnpack(std::string_view input) {
    Sandbox box(input);
    (void)FileUtil::unZipFile(box.archive.string(), box.out.string(), kMaxBytes, kMaxEntries);

    // Nothing beside the three things the sandbox made, nothing through the link.
    size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(box.root)) {
        (void)entry;
        ++beside;
    }
    FUZZ_CHECK(beside == 3);
    FUZZ_CHECK(fs::is_empty(box.outside));

    uint64_t files = 0;
    uint64_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(box.out);
         it != fs::recursive_directory_iterator(); ++it) {
        const auto status = it->symlink_status();
        if (it->path() == box.out / "link") {
            FUZZ_CHECK(fs::is_symlink(status));
            it.disable_recursion_pending();
            continue;
        }
        // Only plain files and folders: no link, device or pipe came out of the archive.
        FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status));
        if (fs::is_regular_file(status)) {
            ++files;
            bytes += fs::file_size(it->path());
        }
    }
    FUZZ_CHECK(files <= kMaxEntries);
    FUZZ_CHECK(bytes <= kMaxBytes);
}

}  // namespace fuzz
