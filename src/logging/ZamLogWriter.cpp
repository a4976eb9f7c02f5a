#include "logging/ZamLogWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "logging/LogFolderFiles.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxCounter = 9999;
// Deleting waiting files frees this part of the total beyond what the line needs, so that a
// flood lists the folders once per freed share, not once per line. No line may take it either.
constexpr uint64_t kSpareShare = 16;

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The whole new file, written under a temporary name and renamed into place.
bool writeWholeFile(const std::string& path, const std::string& bytes) {
    const std::string partial = path + ".part";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

// Whether `fd` is still the file at `path` (not removed or replaced since it was opened).
bool stillAt(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// "<stem>_NNNN.log" in `folder` not yet taken, starting from `name` itself.
std::optional<fs::path> freeUploadName(const fs::path& folder, const std::string& name) {
    if (!entryExists(folder / name)) return folder / name;
    const std::string extension = ".log";
    std::string stem = platform::text::endsWith(name, extension)
                           ? name.substr(0, name.size() - extension.size())
                           : name;
    const std::string tail = platform::text::endsWith(name, extension) ? extension : "";
    int counter = 1;
    if (stem.size() > 5 && stem[stem.size() - 5] == '_' &&
        stem.find_first_not_of("0123456789", stem.size() - 4) == std::string::npos) {
        counter = std::stoi(stem.substr(stem.size() - 4)) + 1;
        stem.resize(stem.size() - 4);
    } else {
        stem += "_";
    }
    for (; counter <= kMaxCounter; ++counter) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", counter);
        const fs::path candidate = folder / (stem + digits + tail);
        if (!entryExists(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

ZamLogWriter::ZamLogWriter(std::function<void(int)> onReset) : onReset_(std::move(onReset)) {
    fileNames_.fill(kNoFile);
}

ZamLogWriter::~ZamLogWriter() {
    for (int t = 0; t < kTypeCount; ++t) closeType(t);
}

void ZamLogWriter::start(const ZamLogConfig& config) {
    stop();
    config_ = config;
    for (int t = 0; t < kTypeCount; ++t) {
        std::error_code ec;
        fs::create_directories(config_.tempFolder(t), ec);
        fs::create_directories(config_.uploadFolder(t), ec);
    }
    folderBytes_ = LogFolderFiles::list(config_).totalBytes;
    ready_ = true;
}

void ZamLogWriter::stop() {
    for (int t = 0; t < kTypeCount; ++t) {
        closeType(t);
        open_[static_cast<size_t>(t)] = Open{};
    }
    ready_ = false;
    config_ = ZamLogConfig{};
    fileNames_.fill(kNoFile);
    writtenLen_.fill(0);
    webId_.clear();
    folderBytes_ = 0;
    dropped_ = Dropped{};
}

// ---- gathering lines ----------------------------------------------------------------------------

void ZamLogWriter::addLine(int logType, std::string_view line, const std::string& identity) {
    if (!ready_ || logType < 0 || logType >= kTypeCount) return;
    const auto t = static_cast<size_t>(logType);
    // The encoded line goes through a buffer kept between lines.
    std::string& bytes = encoded_;
    bytes.clear();
    size_t units = 0;
    if (!encoder_.append(line, bytes, units)) units = platform::text::utf16Length(line);
    auto length = static_cast<int64_t>(units);
    // A line longer than a whole file is cut to it, never given a file of its own.
    const int64_t room = config_.fileMaxSize - static_cast<int64_t>(kCutMark.size()) - 1;
    if (length > config_.fileMaxSize && room > 0) {
        const std::string cut =
            platform::text::utf16Substring(line, 0, static_cast<size_t>(room)) + kCutMark + "\n";
        bytes.clear();
        if (!encoder_.append(cut, bytes, units)) units = platform::text::utf16Length(cut);
        length = static_cast<int64_t>(units);
    }
    if (!makeRoom(logType, bytes.size())) {
        ++dropped_.lines;
        dropped_.bytes += bytes.size();
        return;
    }

    if (fileNames_[t] == kNoFile) {
        beginFile(logType, identity);
    } else if (webId_ != identity || writtenLen_[t] + length > config_.fileMaxSize) {
        // Roll over: what was gathered goes into the old file, which then goes for upload.
        webId_ = identity;
        flushType(logType);
        closeType(logType);
        moveForUpload(logType, fileNames_[t]);
        fileNames_[t] = kNoFile;
        writtenLen_[t] = 0;
        if (onReset_) onReset_(logType);
        beginFile(logType, identity);
    }
    open_[t].waiting += bytes;
    open_[t].waitingLength += length;
    writtenLen_[t] += length;
    folderBytes_ += bytes.size();
}

void ZamLogWriter::beginFile(int logType, const std::string& identity) {
    const auto t = static_cast<size_t>(logType);
    webId_ = identity;
    fileNames_[t] = newFileName(logType);
    writtenLen_[t] = 0;
    open_[t].fresh = true;
    open_[t].waiting.clear();
    open_[t].waitingLength = 0;
}

// ---- writing ------------------------------------------------------------------------------------

void ZamLogWriter::flush() {
    for (int t = 0; t < kTypeCount; ++t) flushType(t);
}

void ZamLogWriter::flushType(int logType) {
    const auto t = static_cast<size_t>(logType);
    Open& file = open_[t];
    if (file.waiting.empty() && !file.fresh) return;
    if (fileNames_[t] == kNoFile) {
        file.waiting.clear();
        file.waitingLength = 0;
        file.fresh = false;
        return;
    }
    if (file.fresh) {
        file.fresh = false;
        if (writeWholeFile(fileNames_[t], file.waiting)) {
            // Kept open for the next batches; when that fails, the next flush opens it again.
            file.fd = ::open(fileNames_[t].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        } else {
            // What was gathered is lost; the next line of the type tries a new file.
            fileNames_[t] = kNoFile;
            writtenLen_[t] = 0;
        }
        file.waiting.clear();
        file.waitingLength = 0;
        return;
    }
    if (file.fd >= 0 && !stillAt(file.fd, fileNames_[t])) closeType(logType);
    // Appends only to a file that is still there: O_CREAT is not given.
    if (file.fd < 0) file.fd = ::open(fileNames_[t].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (file.fd >= 0 && writeAll(file.fd, file.waiting)) {
        file.waiting.clear();
        file.waitingLength = 0;
        return;
    }
    restartWith(logType);
}

void ZamLogWriter::restartWith(int logType) {
    // The file is gone or cannot be written: what was gathered for it begins a new one, whose
    // length is that of the gathered lines alone.
    const auto t = static_cast<size_t>(logType);
    closeType(logType);
    std::string waiting = std::move(open_[t].waiting);
    const int64_t length = open_[t].waitingLength;
    beginFile(logType, webId_);
    open_[t].waiting = std::move(waiting);
    open_[t].waitingLength = length;
    writtenLen_[t] = length;
    flushType(logType);
}

void ZamLogWriter::closeType(int logType) {
    Open& file = open_[static_cast<size_t>(logType)];
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
}

void ZamLogWriter::closeFiles() {
    flush();
    for (int t = 0; t < kTypeCount; ++t) closeType(t);
}

// ---- moving files -------------------------------------------------------------------------------

void ZamLogWriter::rotate(int logType) {
    if (!ready_ || logType < 0 || logType >= kTypeCount) return;
    const auto t = static_cast<size_t>(logType);
    if (writtenLen_[t] == 0) return;
    flushType(logType);
    closeType(logType);
    moveForUpload(logType, fileNames_[t]);
    fileNames_[t] = kNoFile;
    writtenLen_[t] = 0;
}

std::string ZamLogWriter::newFileName(int logType) {
    const auto t = static_cast<size_t>(logType);
    const std::string folder = config_.tempFolder(logType);
    const fs::path uploadFolder = config_.uploadFolder(logType);
    const std::string stem = LogConfiguration::kKeywords[t] + "_" + ZamLog::LogGetCurrentTime() +
                             "_" + ZamLog::safeWebIdForFileName(webId_) + "_";
    // Two files begun in the same second: the counter keeps them apart, also from a file of that
    // name still waiting in the upload folder.
    for (int counter = 0; counter <= kMaxCounter; ++counter) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", counter);
        const std::string name = stem + digits;
        const std::string path = folder + "/" + name + kTempExtension;
        if (!entryExists(path) && !entryExists(uploadFolder / (name + ".log"))) return path;
    }
    return folder + "/" + stem + "0000" + kTempExtension;
}

void ZamLogWriter::moveForUpload(int logType, const std::string& path) {
    const auto name = ZamLog::LogGetFileNameFromFullName(path);
    if (!name || name->size() < 4) return;
    const std::string uploadName = name->substr(0, name->size() - 4);
    const auto target = freeUploadName(config_.uploadFolder(logType), uploadName);
    if (!target) return;
    std::error_code ec;
    fs::rename(path, *target, ec);
}

// ---- the bound on the folders -------------------------------------------------------------------

bool ZamLogWriter::fits(uint64_t bytes) const {
    return bytes <= config_.folderBytes && folderBytes_ <= config_.folderBytes - bytes;
}

bool ZamLogWriter::makeRoom(int logType, uint64_t bytes) {
    // A line that leaves less than the spare share could only be written by emptying the folders,
    // and the bound's own record of that would push it out again: it never fits, and nothing is
    // flushed, listed or deleted for it.
    const uint64_t spare = config_.folderBytes / kSpareShare;
    if (bytes > config_.folderBytes - spare) return false;
    if (fits(bytes)) return true;
    // What was gathered goes to disk first, so that the count and every file dropped are whole.
    flush();
    const LogFolderFiles listed = LogFolderFiles::list(config_);
    folderBytes_ = listed.totalBytes;
    if (fits(bytes)) return true;

    const uint64_t wanted = bytes + spare;
    for (const LogFolderFiles::File& file : listed.files) {
        if (!file.waiting || fits(wanted)) break;
        std::error_code ec;
        const bool removed = fs::remove(file.path, ec);
        if (ec) continue;
        // A file the upload removed meanwhile is gone all the same.
        folderBytes_ -= std::min(folderBytes_, file.bytes);
        if (!removed) continue;
        ++dropped_.waitingFiles;
        dropped_.bytes += file.bytes;
    }
    // Still no room: a flood inside one file's life. The flooding type's own file goes first, so
    // that the other types' records of the day stay; theirs go only when that is not enough, the
    // largest first.
    if (!fits(bytes) && fileNames_[static_cast<size_t>(logType)] != kNoFile) {
        dropCurrentFile(logType);
    }
    while (!fits(bytes)) {
        int largest = -1;
        uintmax_t largestBytes = 0;
        for (int t = 0; t < kTypeCount; ++t) {
            if (fileNames_[static_cast<size_t>(t)] == kNoFile) continue;
            std::error_code ec;
            const uintmax_t size = fs::file_size(fileNames_[static_cast<size_t>(t)], ec);
            if (largest < 0 || (!ec && size > largestBytes)) {
                largest = t;
                largestBytes = ec ? 0 : size;
            }
        }
        if (largest < 0) break;
        dropCurrentFile(largest);
    }
    return fits(bytes);
}

void ZamLogWriter::dropCurrentFile(int logType) {
    const auto t = static_cast<size_t>(logType);
    closeType(logType);
    std::error_code ec;
    const uintmax_t size = fs::file_size(fileNames_[t], ec);
    if (!ec && fs::remove(fileNames_[t], ec)) {
        folderBytes_ -= std::min<uint64_t>(folderBytes_, size);
        ++dropped_.currentFiles;
        dropped_.bytes += size;
    }
    fileNames_[t] = kNoFile;
    writtenLen_[t] = 0;
    open_[t].waiting.clear();
    open_[t].waitingLength = 0;
    open_[t].fresh = false;
}

ZamLogWriter::Dropped ZamLogWriter::takeDropped() {
    const Dropped taken = dropped_;
    dropped_ = Dropped{};
    return taken;
}

// ---- the start-up sweep -------------------------------------------------------------------------

bool ZamLogWriter::isCurrentFile(const std::string& path) const {
    const fs::path normal = fs::path(path).lexically_normal();
    for (const auto& name : fileNames_) {
        if (name != kNoFile && fs::path(name).lexically_normal() == normal) return true;
    }
    return false;
}

void ZamLogWriter::sweep(int logType) {
    if (!ready_ || logType < 0 || logType >= kTypeCount) return;
    const auto t = static_cast<size_t>(logType);
    const auto folder =
        LogConfiguration::resolveInside(config_.homePath, config_.config.tempPaths[t]);
    if (!folder) return;
    flushType(logType);
    closeType(logType);

    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::error_code ec;
    // Links to folders are not followed: a link is an entry like any other, removed itself.
    for (fs::recursive_directory_iterator
             it(*folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            folders.push_back(it->path());
        } else {
            files.push_back(it->path());
        }
    }
    for (const fs::path& file : files) {
        const std::string path = file.string();
        if (isCurrentFile(path)) continue;
        const std::string name = file.filename().string();
        std::error_code statusError;
        const bool regular = fs::is_regular_file(fs::symlink_status(file, statusError));
        std::error_code removeError;
        if (!regular || !ZamLog::LogCheckFileExternName(name, kTempExtension, ".") ||
            ZamLog::LogCheckFileIsOutTime(name, config_.agingTime)) {
            fs::remove(file, removeError);
            continue;
        }
        moveForUpload(logType, path);
    }
    // Sub-folders go as a whole once their files were judged; the deepest first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code removeError;
        fs::remove_all(*it, removeError);
    }
}
