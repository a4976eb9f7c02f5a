// Package install: a full package of 500 files / 20 MB from the download folder (digest of the
// archive, unpack into the staging folder, manifest and per-file digests, move into place,
// record), next to `md5sum` of the archive, `unzip -q` and `md5sum` of every file, in the same
// iteration. Each iteration starts from a fresh sandbox, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BenchPairs.h"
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
    std::string archive;  // bytes
    std::string md5;
};

// One archive for the whole run. Half of each file is random, half text, so the archive
// compresses about as real pages and scripts do.
const Setup& setup() {
    static const Setup made = [] {
        Setup s;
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
    benchpairs::Pair pair;
    bool installed = true;
    for (auto _ : state) {
        benchpairs::FreshFolder folder("tivola-packbench-");
        platform::Sandbox::setRoot(folder.path());
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        (void)CurrentH5PackDB::createTable();
        (void)NewH5PackDB::createTable();
        const fs::path download = platform::Sandbox::caches() / "5" / "2.0.0" / "5.zip";
        writeFile(download, s.archive);
        const fs::path archive = folder.path() / "reference.zip";
        const fs::path out = folder.path() / "unzipped";
        writeFile(archive, s.archive);
        const std::string command = "md5sum '" + archive.string() + "' >/dev/null && unzip -q '" +
                                    archive.string() + "' -d '" + out.string() + "' && find '" +
                                    out.string() + "' -type f -exec md5sum {} + >/dev/null";
        bool referenceOk = true;
        pair.run(
            state,
            [&] {
                DealModuleAndH5Package::installH5Pack(
                    {5, "2.0.0", 0, DealModuleAndH5Package::kSourceDownloaded, s.md5});
            },
            [&] { referenceOk = std::system(command.c_str()) == 0; });
        installed = installed &&
                    CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(5) ==
                        "2.0.0";
        if (!referenceOk) {
            state.SkipWithError("unzip or md5sum failed");
            break;
        }
    }
    if (!installed) state.SkipWithError("the package was not installed");
    pair.report(state);
    state.counters["files"] = kFiles;
    state.counters["MB"] = static_cast<double>(kFiles * kFileBytes) / (1024 * 1024);
}

BENCHMARK(BM_InstallFullPackage)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
