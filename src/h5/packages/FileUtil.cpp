/*
 * Checks names and paths, unpacks, copies and deletes package files, computes digests, and sends a
 * download or an upload through the shared HTTP client. Path rules work in two steps: the
 * normalised text must lie inside the root, then the components on disk are tested for links. The
 * only state shared between calls is a mutex-guarded map from archive path to waiting callers. The
 * call that starts a transfer adds the entry, later calls for the same archive join it, and the
 * completion handler removes it before telling them.
 */
#include "h5/packages/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <minizip/unzip.h>
#include <openssl/evp.h>

#include "core/GlobalSets.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Crypto.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kDigestBlockSize = 256 * 1024;

// The folders strictly between `root` and `path` (and `path` itself when `includeLast`), each
// checked for being a link. Both are lexically normal, `path` inside `root`.
bool reachedThroughLink(const fs::path& root, const fs::path& path, bool includeLast) {
    // The root itself is not tested, only what lies below it. For root /a and path /a/b/c this
    // looks at /a/b, and at /a/b/c only with includeLast.
    fs::path current = root;
    const fs::path relative = path.lexically_relative(root);
    auto it = relative.begin();
    auto end = relative.end();
    for (; it != end; ++it) {
        current /= *it;
        if (!includeLast && std::next(it) == end) break;
        std::error_code ec;
        // symlink_status looks at the component itself without following it. A component that does
        // not exist yet is no link, so paths still to be created pass.
        if (fs::is_symlink(fs::symlink_status(current, ec))) return true;
    }
    return false;
}

// Works on the text alone and never touches the disk: "a/./b/../c/" becomes "a/c". Links are
// therefore not resolved, which is why reachedThroughLink is a separate test.
fs::path normal(const std::string& path) {
    fs::path p = fs::path(path).lexically_normal();
    // "a/b/" and "a/b" are the same folder.
    if (!p.empty() && p.filename().empty()) p = p.parent_path();
    return p;
}

// `inner` strictly inside `outer`, both lexically normal.
bool strictlyInside(const fs::path& inner, const fs::path& outer) {
    if (outer.empty()) return false;
    // Compares whole components, not characters: /a/bc seen from /a/b is "../bc" and is refused,
    // though it begins with the same text. Equal paths give ".", and mixing an absolute with a
    // relative path gives an empty result; both are refused.
    const fs::path relative = inner.lexically_relative(outer);
    if (relative.empty() || relative == ".") return false;
    return *relative.begin() != "..";
}

// The salted digest of whatever `read` feeds in blocks.
class SaltedDigest {
  public:
    SaltedDigest() : ctx_(EVP_MD_CTX_new()) {
        // A failed start leaves ok_ false. From then on update does nothing and finish returns
        // nothing, so callers need to check only the final result.
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1;
    }
    ~SaltedDigest() { EVP_MD_CTX_free(ctx_); }
    // A copy would free the same context a second time.
    SaltedDigest(const SaltedDigest&) = delete;
    SaltedDigest& operator=(const SaltedDigest&) = delete;

    void update(const char* data, size_t length) {
        if (ok_ && length > 0) ok_ = EVP_DigestUpdate(ctx_, data, length) == 1;
    }
    std::optional<std::string> finish() {
        const std::string& salt = Settings::current().packageDigestSalt;
        // The salt goes in last, after the whole content, and the context is closed right after,
        // so finish may be called only once.
        update(salt.data(), salt.size());
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_, out, &length) != 1) return std::nullopt;
        return platform::crypto::hexLower(
            std::string_view(reinterpret_cast<const char*>(out), length));
    }

  private:
    EVP_MD_CTX* ctx_;
    bool ok_ = false;
};

// One transfer per archive file at a time; later callers wait for the same result.
struct DownloadWaiter {
    // Kept as passed, because calls with 5 and with "5" share one archive, yet each delegate gets
    // its id back in its own form.
    platform::Value moduleId;
    std::weak_ptr<CustomDelegate> delegate;
};
std::mutex g_downloadsMutex;
// Keyed by the archive's full path. An entry exists exactly as long as a transfer for that archive
// is registered, and access needs g_downloadsMutex.
std::map<std::string, std::vector<DownloadWaiter>> g_downloads;

void tellDownload(const DownloadWaiter& waiter, bool done) {
    // The lock keeps the delegate alive for the length of the call; one that is already gone is
    // skipped.
    if (auto delegate = waiter.delegate.lock()) {
        delegate->downloadResult({{"modleId", waiter.moduleId}, {"rc", done ? "0" : "2"}});
    }
}

void writeDownloadRecord(const std::string& content, const std::string& url,
                         const std::string& location) {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(
        FileUtil::kDownloadPageId, content, FileUtil::kDownloadRequestName, url, location,
        GlobalSets::getCurrentTime(), std::string(), std::string(), std::string("INFO"));
}

// Writes one entry's data to `target`, never through a link; counts into `written`.
bool extractEntry(unzFile zip, const fs::path& target, uint64_t& written, uint64_t cap) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    // O_NOFOLLOW refuses a link only at the last component. The folders above it must have been
    // checked by the caller, as unZipFile does.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        unzCloseCurrentFile(zip);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    while (true) {
        const int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (n == 0) break;
        // Tested before the block is written and on the bytes really unpacked, whatever size the
        // entry states. `written` runs on over the whole archive: with 90 written and a cap of
        // 100, a block of 11 is refused and one of 10 passes.
        if (n < 0 || written + static_cast<uint64_t>(n) > cap) {
            ok = false;
            break;
        }
        written += static_cast<uint64_t>(n);
        // write may take only part of the block, so the rest is offered again; an interrupted call
        // is simply repeated.
        for (int off = 0; off < n;) {
            const ssize_t w = ::write(fd, buffer + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += static_cast<int>(w);
        }
        if (!ok) break;
    }
    // Some write errors show up only at close, so its result counts as well.
    if (::close(fd) != 0) ok = false;
    // A damaged entry reports itself here (CRC mismatch).
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    // Removes the incomplete file, so a failed entry leaves no truncated one behind.
    if (!ok) {
        std::error_code ec;
        fs::remove(target, ec);
    }
    return ok;
}

}  // namespace

std::string FileUtil::md5(const std::string& text) {
    return platform::crypto::hexLower(platform::crypto::md5(text));
}

std::string FileUtil::md5ForFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kNoDigest;
    SaltedDigest digest;
    // Large blocks: a package's files are read whole, a few calls per file.
    std::vector<char> block(kDigestBlockSize);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        // The last, shorter read already sets the stream's end flags, so the byte count decides
        // and not the stream state. A file of 600 KiB is fed in as 256, 256 and 88 KiB.
        if (n <= 0) break;
        digest.update(block.data(), static_cast<size_t>(n));
    }
    // Tells a real read error from the normal end of the file, which also stops the loop; a digest
    // over half the content would look valid.
    if (in.bad()) return kNoDigest;
    return digest.finish().value_or(kNoDigest);
}

bool FileUtil::isPlainPathComponent(const std::string& text) {
    if (text.empty() || text == "." || text == "..") return false;
    // The length 3 is given explicitly because the literal holds a NUL, at which the plain
    // constructor would stop.
    return text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::optional<std::string> FileUtil::moduleIdComponent(const platform::Value& moduleId) {
    // Null, booleans, objects and fractions such as 2.5 are refused before they are turned into
    // text. A negative number falls at the digit test because of its sign.
    if (!moduleId.is_string() && !moduleId.is_number_integer()) return std::nullopt;
    const std::string text = platform::describe(moduleId);
    if (text.empty() || text.size() > 20 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Digits are kept as written, so "007" and "7" name different folders.
    return text;
}

bool FileUtil::isSafeRelativePath(const std::string& relative) {
    if (relative.empty() || relative.front() == '/') return false;
    if (relative.find_first_of(std::string("\\\0", 2)) != std::string::npos) return false;
    bool named = false;
    for (const auto& part : fs::path(relative)) {
        // Any ".." is refused, even in "a/../b", which would still end inside the folder.
        if (part == "..") return false;
        // "." or "./" has no real name among its parts and would mean the folder itself, so it
        // returns false.
        if (!part.empty() && part != ".") named = true;
    }
    return named;
}

bool FileUtil::unZipFile(const std::string& archive, const std::string& toDir) {
    const auto& limits = Settings::current().limits;
    return unZipFile(archive, toDir, limits.packageUnpackedBytes, limits.packageEntries);
}

bool FileUtil::unZipFile(const std::string& archive, const std::string& toDir,
                         uint64_t maxUnpackedBytes, uint64_t maxEntries) {
    createPath(toDir);
    // The comparisons below need a normalised root.
    const fs::path root = normal(toDir);
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip) return false;
    // The central directory tells the count before anything is written.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > maxEntries) {
        unzClose(zip);
        return false;
    }
    uint64_t entries = 0;
    bool ok = true;
    uint64_t written = 0;
    int rc = unzGoToFirstFile(zip);
    while (ok && rc == UNZ_OK) {
        // The stated count can lie (zip64 fields); the entries walked are counted as well.
        if (++entries > maxEntries) {
            ok = false;
            break;
        }
        unz_file_info64 info{};
        // Called twice: first only for the length of the name, then with a buffer of that size.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        std::string name(info.size_filename, '\0');
        // The extra byte is the string's own terminator slot, where minizip puts its closing NUL.
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size() + 1),
                                    nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        name.resize(info.size_filename);
        const bool isFolder = !name.empty() && name.back() == '/';
        // Without its slash "a/" becomes "a", while an entry named just "/" becomes empty and is
        // refused below.
        const std::string relative = isFolder ? name.substr(0, name.size() - 1) : name;
        // Only plain files and folders; on a Unix-made entry the mode says which.
        const bool unixMade = (info.version >> 8) == 3;
        // The upper 16 bits hold the Unix mode, and S_IFMT keeps its type bits: mode 0120777 gives
        // 0120000, a symbolic link, and is refused. Type 0, from other systems or a mode without
        // type bits, passes and is written as a plain file or folder according to its name.
        const uint32_t type = unixMade ? ((info.external_fa >> 16) & S_IFMT) : 0;
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            ok = false;
            break;
        }
        // Has to come before the join: appending an absolute path with "/" would replace the root
        // altogether.
        if (!isSafeRelativePath(relative)) {
            ok = false;
            break;
        }
        const fs::path target = (root / relative).lexically_normal();
        // Also catches a link that was already lying in the target folder before the unpacking
        // began.
        if (!strictlyInside(normal(target.string()), root) ||
            reachedThroughLink(root, normal(target.string()), true)) {
            ok = false;
            break;
        }
        std::error_code ec;
        if (isFolder) {
            fs::create_directories(target, ec);
            if (ec) ok = false;
        } else {
            // The min keeps the unsigned subtraction from wrapping round. With a limit of 100 and
            // 70 written, a stated size of 31 is refused before a file is created and 30 goes on;
            // extractEntry then counts the real bytes.
            if (info.uncompressed_size > maxUnpackedBytes - std::min(written, maxUnpackedBytes)) {
                ok = false;
                break;
            }
            fs::create_directories(target.parent_path(), ec);
            // Looks again now that the parent folders exist, just before the file is opened.
            if (ec || reachedThroughLink(root, target, true)) {
                ok = false;
                break;
            }
            ok = extractEntry(zip, target, written, maxUnpackedBytes);
        }
        if (ok) rc = unzGoToNextFile(zip);
    }
    // Only the end-of-list code means that the walk was complete; any other code is an error met
    // on the way to the next entry.
    if (ok && rc != UNZ_END_OF_LIST_OF_FILE) ok = false;
    unzClose(zip);
    return ok;
}

bool FileUtil::deleteFile(const std::optional<std::string>& path) {
    if (!path || path->empty()) return true;
    std::error_code ec;
    // Looks at a link itself, so a link whose target is missing still counts as present and gets
    // removed.
    const auto status = fs::symlink_status(*path, ec);
    if (ec || !fs::exists(status)) return true;
    fs::remove_all(*path, ec);
    return !ec;
}

bool FileUtil::deleteFileInside(const std::string& path, const std::string& root) {
    const fs::path target = normal(path);
    const fs::path base = normal(root);
    // The target may itself be a link, since deleteFile removes just the link. A linked folder
    // above it would lead the removal out of the root: for root /c and path /c/5/1.0, only /c/5 is
    // tested.
    if (!strictlyInside(target, base) || reachedThroughLink(base, target, false)) return false;
    return deleteFile(target.string());
}

void FileUtil::createPath(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return;
    // The error is dropped; a caller notices a missing folder when its next file operation fails.
    fs::create_directories(path, ec);
}

void FileUtil::createFolder(const std::string& path) {
    createPath(path);
}

std::vector<std::string> FileUtil::getFilepathlistOfType(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return files;
    // With its default options the iterator does not enter linked folders. The order of the files
    // is unspecified.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (fs::is_regular_file(it->symlink_status(typeError))) {
            files.push_back(it->path().string());
        }
    }
    return files;
}

bool FileUtil::copyFile(const std::string& source, const std::string& toPath,
                        const std::string& filePath) {
    const fs::path from = normal(filePath);
    const fs::path base = normal(source);
    if (!strictlyInside(from, base)) return false;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(from, ec))) return false;
    // With source /s and target folder /t, /s/js/a.js goes to /t/js/a.js.
    const fs::path relative = from.lexically_relative(base);
    const fs::path target = normal(toPath) / relative;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return false;
    // Whatever stands there is removed first, a folder with its contents included. copy_file
    // without options fails on an existing target, and removing a link keeps the copy from
    // reaching the file it points to.
    if (fs::exists(fs::symlink_status(target, ec))) {
        fs::remove_all(target, ec);
        if (ec) return false;
    }
    return fs::copy_file(from, target, ec) && !ec;
}

bool FileUtil::copyFolder(const std::string& source, const std::string& toPath) {
    const auto files = getFilepathlistOfType(source);
    if (files.empty()) return false;
    for (const std::string& file : files) {
        // Files copied before a failure stay in the target; nothing is rolled back.
        if (!copyFile(source, toPath, file)) return false;
    }
    return true;
}

void FileUtil::downloadOffPkg(const std::string& url, const platform::Value& moudleId,
                              const std::string& pkgVersion,
                              const std::weak_ptr<CustomDelegate>& delegate) {
    const DownloadWaiter waiter{moudleId, delegate};
    const auto idText = moduleIdComponent(moudleId);
    // Both texts become folder names below, so they are checked before any path is built. A
    // refusal reaches the delegate before this call returns.
    if (!idText || !isPlainPathComponent(pkgVersion)) {
        tellDownload(waiter, false);
        return;
    }
    const fs::path folder = platform::Sandbox::caches() / *idText / pkgVersion;
    createPath(folder.string());
    const std::string archive = (folder / (*idText + ".zip")).string();
    const std::string partial = archive + kPartialSuffix;
    {
        std::lock_guard<std::mutex> lock(g_downloadsMutex);
        // Looking up and registering happen under one lock, or two callers could both start a
        // transfer into the same partial file. A call that joins gets the running transfer's
        // result, and its own url is not requested.
        auto running = g_downloads.find(archive);
        if (running != g_downloads.end()) {
            running->second.push_back(waiter);
            return;
        }
        g_downloads[archive].push_back(waiter);
    }
    // A complete archive from an earlier transfer is continued like a partial one: the service
    // answers the range after its end with 416, and the client then fetches it whole.
    std::error_code ec;
    // Done only after registering, when no other call works on these files. If a partial file
    // exists as well, it is the one continued, and the older archive stays until the finished file
    // replaces it.
    if (fs::exists(archive, ec) && !fs::exists(partial, ec)) fs::rename(archive, partial, ec);

    auto request = platform::net::Request::get(url);
    request.downloadDestinationPath = partial;
    request.allowResume = true;
    request.useCookieStore = true;
    request.maxBodyBytes = Settings::current().limits.packageDownloadBytes;
    request.maxBodySetting = Settings::kPackageDownloadBytesSetting;
    request.deadline = kDownloadDeadline;

    writeDownloadRecord("下载离线包开始", url, ZAM_LOCATION());
    // The handler outlives this call, so it holds copies of the paths and the url.
    platform::net::HttpClient::shared().download(
        std::move(request), [archive, partial, url](const platform::net::Response& response) {
            bool done =
                response.succeeded() && response.statusCode >= 200 && response.statusCode < 300;
            // Renaming within one folder makes the archive appear only when complete. After a
            // failure the partial file is left for the next call to resume.
            if (done) {
                std::error_code renameError;
                fs::rename(partial, archive, renameError);
                done = !renameError;
            }
            writeDownloadRecord(done ? "下载离线包成功" : "下载离线包失败", url, ZAM_LOCATION());
            std::vector<DownloadWaiter> waiting;
            {
                std::lock_guard<std::mutex> lock(g_downloadsMutex);
                auto it = g_downloads.find(archive);
                if (it != g_downloads.end()) {
                    // The waiters are taken out and the entry erased under the lock, but told
                    // after it is released. A delegate may start another download from its
                    // callback, which would lock the same non-recursive mutex. Erasing comes after
                    // the rename, so a new call finds the files in their final state.
                    waiting = std::move(it->second);
                    g_downloads.erase(it);
                }
            }
            for (const DownloadWaiter& each : waiting) tellDownload(each, done);
        });
}

void FileUtil::uploadRes(const std::string& url, const std::string& uploadRes,
                         const std::string& resKey, const platform::Value& uploadParamsInfo,
                         const std::weak_ptr<CustomDelegate>& delegate) {
    std::vector<std::pair<std::string, std::string>> fields;
    // Parameters that are no object add no text fields, and the bytes are still sent.
    if (uploadParamsInfo.is_object()) {
        for (const auto& [key, value] : uploadParamsInfo.items()) {
            fields.emplace_back(key, platform::describe(value));
        }
    }
    auto request = platform::net::Request::post(url, std::move(fields));
    request.timeout = std::chrono::seconds(90);
    request.useCookieStore = true;
    platform::net::FilePart part;
    part.name = resKey;
    part.filename = "image";
    part.contentType = "image/jpeg";
    part.data = uploadRes;
    request.files.push_back(std::move(part));
    platform::net::HttpClient::shared().send(
        std::move(request), [delegate](const platform::net::Response& response) {
            auto target = delegate.lock();
            if (!target) return;
            if (response.succeeded()) {
                target->uploadResult({{"operationResult", "1"}, {"uploadResult", response.text()}});
            } else {
                target->uploadResult({{"operationResult", "2"}, {"uploadResult", ""}});
            }
        });
}
