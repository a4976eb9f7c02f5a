// Package install: a full package of 500 files / 20 MB from the download folder (digest of the
// archive, unpack, copy into the staging folder, manifest and per-file digests, move into place,
// record), next to `unzip -q` plus `md5sum` of the same archive and files in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/Settings.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/DealModuleAndH5Package.h"
#include "h5/packages/NewH5PackDB.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "standin/PackageArchive.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 500;
constexpr size_t kFileBytes = 20 * 1024 * 1024 / kFiles;

struct Setup {
    fs::path root;
    std::string archive;  // bytes
    std::string md5;
};

// One sandbox and one archive for the whole run. Half of each file is random, half text, so the
// archive compresses about as real pages and scripts do.
const Setup& setup() {
    static const Setup made = [] {
        Setup s;
        std::random_device rd;
        s.root = fs::temp_directory_path() /
                 ("tivola-packbench-" + std::to_string(rd()) + std::to_string(rd()));
        platform::Sandbox::setRoot(s.root);
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        CurrentH5PackDB::createTable();
        NewH5PackDB::createTable();

        std::mt19937 random(42);
        standin::PackageContents contents;
        contents.deflate = true;
        contents.dirs = {"/h5/bench/"};
        for (int i = 0; i < kFiles; ++i) {
            std::string bytes;
            bytes.reserve(kFileBytes);
            while (bytes.size() < kFileBytes / 2) bytes.push_back(static_cast<char>(random()));
            while (bytes.size() < kFileBytes) bytes += "function f" + std::to_string(i) + "() {}\n";
            bytes.resize(kFileBytes);
            contents
                .files["assets/" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".js"] =
                std::move(bytes);
        }
        const std::string salt = Settings::current().packageDigestSalt;
        s.archive = standin::buildPackageArchive(contents, salt);
        s.md5 = standin::saltedDigest(s.archive, salt);
        return s;
    }();
    return made;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void BM_InstallFullPackage(benchmark::State& state) {
    const Setup& s = setup();
    const fs::path download = platform::Sandbox::caches() / "5" / "2.0.0" / "5.zip";
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(download, s.archive);  // the install removes it
        state.ResumeTiming();
        DealModuleAndH5Package::installH5Pack(
            {5, "2.0.0", 0, DealModuleAndH5Package::kSourceDownloaded, s.md5});
    }
    if (CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(5) != "2.0.0") {
        state.SkipWithError("the package was not installed");
    }
    state.counters["files"] = kFiles;
    state.counters["MB"] = static_cast<double>(kFiles * kFileBytes) / (1024 * 1024);
}

void BM_UnzipAndMd5sum(benchmark::State& state) {
    const Setup& s = setup();
    const fs::path archive = s.root / "bench.zip";
    const fs::path out = s.root / "unzipped";
    writeFile(archive, s.archive);
    const std::string command = "md5sum '" + archive.string() + "' >/dev/null && unzip -q -o '" +
                                archive.string() + "' -d '" + out.string() + "' && find '" +
                                out.string() + "' -type f -exec md5sum {} + >/dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("unzip or md5sum failed");
            break;
        }
    }
}

BENCHMARK(BM_InstallFullPackage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipAndMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
