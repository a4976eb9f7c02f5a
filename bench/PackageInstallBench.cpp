// Package install: a full package of 500 files / 20 MB from the download folder (digest of the
// archive, unpack into the staging folder, manifest and per-file digests, move into place,
// record), next to the least a C program does with the same libraries in-process: the salted
// MD5 of the archive read from its file (OpenSSL), every entry unpacked into files (minizip) and
// the salted MD5 of every file read back. Each iteration starts from a fresh sandbox, removed
// afterwards.
#include <minizip/unzip.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

// The salted MD5 of a file, read in pieces.
bool fileDigest(const std::string& path, const std::string& salt, std::vector<char>& buffer) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_md5(), nullptr);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        EVP_DigestUpdate(md, buffer.data(), n);
    }
    EVP_DigestUpdate(md, salt.data(), salt.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md, digest, &length);
    EVP_MD_CTX_free(md);
    std::fclose(in);
    return length == 16;
}

// The archive's digest, every entry unpacked under `out`, every unpacked file's digest.
bool referenceInstall(const fs::path& archive, const fs::path& out, const std::string& salt) {
    std::vector<char> buffer(256 * 1024);
    if (!fileDigest(archive.string(), salt, buffer)) return false;
    unzFile zip = unzOpen64(archive.string().c_str());
    if (!zip) return false;
    std::vector<std::string> files;
    bool ok = true;
    for (int rc = unzGoToFirstFile(zip); ok && rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            ok = false;
            break;
        }
        const fs::path target = out / name;
        if (!target.has_filename()) {
            fs::create_directories(target);
            continue;
        }
        fs::create_directories(target.parent_path());
        std::FILE* file = std::fopen(target.string().c_str(), "wb");
        if (!file || unzOpenCurrentFile(zip) != UNZ_OK) {
            if (file) std::fclose(file);
            ok = false;
            break;
        }
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) >
               0) {
            std::fwrite(buffer.data(), 1, static_cast<size_t>(n), file);
        }
        ok = n == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
        std::fclose(file);
        files.push_back(target.string());
    }
    unzClose(zip);
    for (const std::string& file : files) ok = ok && fileDigest(file, salt, buffer);
    return ok;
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
        const std::string salt = Settings::current().packageDigestSalt;
        bool referenceOk = true;
        pair.run(
            state,
            [&] {
                DealModuleAndH5Package::installH5Pack(
                    {5, "2.0.0", 0, DealModuleAndH5Package::kSourceDownloaded, s.md5});
            },
            [&] { referenceOk = referenceInstall(archive, out, salt); });
        installed = installed &&
                    CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(5) ==
                        "2.0.0";
        if (!referenceOk) {
            state.SkipWithError("the reference could not unpack the archive");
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
