#include "logging/ZamLog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/GlobalSets.h"
#include "core/NSStringJSON.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamUncaughtExceptionHandler.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"

namespace fs = std::filesystem;

namespace {

const std::string kTempExtension = ".log.tmp";
const std::string kNoFile = "0";
constexpr size_t kMaxWebIdInName = 64;
constexpr int kMaxCounter = 9999;

std::mutex g_observerMutex;
ZamLog::RecordObserver& observer() {
    static auto* current = new ZamLog::RecordObserver();
    return *current;
}

platform::TimePoint farFuture() {
    return platform::timePointFromSeconds(64092211200.0);
}

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Compact JSON of a record; text that is not UTF-8 is written with replacement characters
// rather than losing the record.
std::string serialise(const platform::OrderedValue& record) {
    std::string line = StringUtil::dict2JSONString(record);
    if (!line.empty()) return line;
    try {
        return record.dump(-1, ' ', false, platform::OrderedValue::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::string();
    }
}

// What an oversized record ends with once it is cut to the file size.
const std::string kCutMark = "[cut]";

int64_t lengthOf(const std::string& text) {
    return static_cast<int64_t>(platform::text::utf16Length(text));
}

// A line of at most `maxLength` UTF-16 units (line end included): cut, with the mark, when longer.
std::string cutLine(const std::string& line, int64_t maxLength) {
    const int64_t room = maxLength - lengthOf(kCutMark) - 1;
    if (lengthOf(line) <= maxLength || room <= 0) return line;
    return platform::text::utf16Substring(line, 0, static_cast<size_t>(room)) + kCutMark + "\n";
}

// The record's line, its longest texts cut (each ending with the mark) until the line fits in
// `maxLength`, so that it stays JSON.
std::string fittedLine(platform::OrderedValue record, int64_t maxLength) {
    std::string line = serialise(record) + "\n";
    for (int round = 0; round < 8 && lengthOf(line) > maxLength; ++round) {
        platform::OrderedValue* longest = nullptr;
        int64_t longestLength = 0;
        for (auto& value : record) {
            if (!value.is_string()) continue;
            const int64_t length = lengthOf(value.get_ref<const std::string&>());
            if (length > longestLength) {
                longest = &value;
                longestLength = length;
            }
        }
        if (!longest) break;
        const int64_t keep = longestLength - (lengthOf(line) - maxLength) - lengthOf(kCutMark);
        *longest = platform::text::utf16Substring(longest->get_ref<const std::string&>(), 0,
                                                  static_cast<size_t>(std::max<int64_t>(keep, 0))) +
                   kCutMark;
        line = serialise(record) + "\n";
    }
    return line;
}

// A public address as the service should report it: IPv4 or IPv6 text, nothing else.
bool isAddressText(const platform::Value& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty() || text.size() > 45 || text.find('\0') != std::string::npos) return false;
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

std::string gb18030(const std::string& utf8) {
    if (auto bytes = platform::text::encodeGb18030(utf8)) return *bytes;
    return std::string();
}

// The whole new file, written under a temporary name and renamed into place.
bool writeWholeFile(const std::string& path, const std::string& bytes) {
    const std::string partial = path + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

// Appends to a file that must exist already: the line goes to its end or nowhere.
bool appendToFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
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

// ---- the entity ---------------------------------------------------------------------------------

ZamLog::ZamLog() {
    for (auto& output : outputs_) output = -1;
    fileNames_.fill(kNoFile);
}

ZamLog& ZamLog::LogGetLogEntity() {
    // Never destroyed: the write queue may still be writing while the process exits.
    static ZamLog* instance = new ZamLog();
    return *instance;
}

platform::SerialQueue& ZamLog::writeQueue() {
    static platform::SerialQueue& queue = platform::SerialQueue::named(kWriteQueueLabel);
    return queue;
}

void ZamLog::setRecordObserver(RecordObserver observer_) {
    std::lock_guard lock(g_observerMutex);
    observer() = std::move(observer_);
}

std::string ZamLog::locationInfo(const char* file, const char* function, int line) {
    return ClientLog::locationInfo(file, function, line);
}

std::string ZamLog::applicationDocumentsDirectory() {
    return platform::Sandbox::documents().string();
}

// ---- writers ------------------------------------------------------------------------------------

bool ZamLog::switchedOn(int logType) const {
    if (logType < 0 || logType >= kLogTypeCount) return false;
    const int32_t output = outputs_[static_cast<size_t>(logType)].load();
    // Before LogInitRes the switches are not known yet: the record is kept and judged then.
    return output == 1 || output == -1;
}

void ZamLog::queueRecord(int logType, platform::OrderedValue record) {
    writeQueue().async([this, logType, record = std::move(record)]() mutable {
        processRecord(logType, std::move(record));
    });
}

void ZamLog::ZamWriteAccessLog(const std::optional<std::string>& title,
                               const std::optional<std::string>& AccessUrl) {
    if (!switchedOn(kAccessLog)) return;
    platform::OrderedValue record = platform::OrderedValue::object();
    if (title) record["ref"] = *title;
    if (AccessUrl) record["aurl"] = getLogUrl(*AccessUrl);
    queueRecord(kAccessLog, std::move(record));
}

void ZamLog::ZamWriteClickLog(const std::optional<std::string>& clickName,
                              const std::optional<std::string>& Source,
                              const std::optional<std::string>& Url,
                              const std::optional<std::string>& Content) {
    if (!switchedOn(kClickLog)) return;
    const auto content = dealStringInJSON(Content);
    platform::OrderedValue record = platform::OrderedValue::object();
    if (Source) record["src"] = *Source;
    if (Url) record["aurl"] = getLogUrl(*Url);
    if (clickName) record["cn"] = *clickName;
    if (content) record["co"] = *content;
    queueRecord(kClickLog, std::move(record));
}

void ZamLog::ZamWriteClickLogContentDict(const std::optional<std::string>& clickName,
                                         const std::optional<std::string>& source,
                                         const std::optional<std::string>& url,
                                         const platform::OrderedValue& ContentDict) {
    ZamWriteClickLog(clickName, source, url, NSStringJSON::jsonStringWithDictionary(ContentDict));
}

void ZamLog::ZamWriteRunLog(
    const std::optional<std::string>& pageId, const std::optional<std::string>& Content,
    const std::optional<std::string>& RequestName, const std::optional<std::string>& RequestUrl,
    const std::optional<std::string>& LocationInfo, const std::optional<std::string>& BeginTime,
    const std::optional<std::string>& EndTime, const std::optional<std::string>& ReqResult,
    const std::optional<std::string>& Level) {
    const auto content = dealStringInJSON(Content);
    platform::OrderedValue record = platform::OrderedValue::object();
    if (pageId) record["aurl"] = getLogUrl(*pageId);
    if (content) record["co"] = *content;
    if (RequestName) record["rn"] = *RequestName;
    if (RequestUrl) record["ru"] = *RequestUrl;
    if (LocationInfo) record["li"] = *LocationInfo;
    if (BeginTime) record["bt"] = *BeginTime;
    if (EndTime) record["et"] = *EndTime;
    if (ReqResult) record["re"] = *ReqResult;
    if (Level) record["le"] = *Level;
    queueRecord(kRunLog, std::move(record));
}

void ZamLog::ZamWriteLocationLog(const std::optional<std::string>& latitude,
                                 const std::optional<std::string>& Source,
                                 const std::optional<std::string>& Longit,
                                 const std::optional<std::string>& Accuracy) {
    if (!switchedOn(kLocationLog)) return;
    platform::OrderedValue record = platform::OrderedValue::object();
    if (Source) record["src"] = *Source;
    if (latitude) record["la"] = *latitude;
    if (Longit) record["lo"] = *Longit;
    if (Accuracy) record["ac"] = *Accuracy;
    queueRecord(kLocationLog, std::move(record));
}

void ZamLog::ZamWriteCommonLog(const std::optional<std::string>& pageId,
                               const std::optional<std::string>& LogType,
                               const std::optional<std::string>& Content) {
    const auto content = dealStringInJSON(Content);
    platform::OrderedValue record = platform::OrderedValue::object();
    if (pageId) record["aurl"] = getLogUrl(*pageId);
    if (LogType) record["lt"] = *LogType;
    if (content) record["co"] = *content;
    queueRecord(kCommonLog, std::move(record));
}

void ZamLog::ZamWriteLog(int logType, const platform::OrderedValue& LogContent) {
    if (!switchedOn(logType)) return;
    queueRecord(logType, LogContent.is_object() ? LogContent : platform::OrderedValue::object());
}

std::string ZamLog::getLogUrl(const std::string& pageId) {
    if (platform::text::startsWith(pageId, "http://") ||
        platform::text::startsWith(pageId, "https://")) {
        return pageId;
    }
    return Settings::current().host("appDownload") + "/ios/" + pageId;
}

std::optional<std::string> ZamLog::dealStringInJSON(const std::optional<std::string>& text) {
    if (!text || text->empty()) return text;
    const auto parsed = platform::parseJson(*text);
    if (parsed && (parsed->is_object() || parsed->is_array())) return text;
    platform::OrderedValue wrapped = platform::OrderedValue::object();
    wrapped["content"] = *text;
    return serialise(wrapped);
}

// ---- the write queue ----------------------------------------------------------------------------

void ZamLog::LogWriteLog(int logType, platform::OrderedValue LogContent) {
    processRecord(logType, std::move(LogContent));
}

void ZamLog::processRecord(int logType, platform::OrderedValue record) {
    if (logType < 0 || logType >= kLogTypeCount) return;
    // A writer that looked at the switch before LogInitRes settled it.
    if (ready_ && outputs_[static_cast<size_t>(logType)].load() != 1) return;
    if (!record.is_object()) record = platform::OrderedValue::object();
    // The fixed fields go in last and win.
    const platform::OrderedValue fixed = LogGetFixedFilelds();
    for (auto it = fixed.begin(); it != fixed.end(); ++it) record[it.key()] = it.value();
    {
        std::lock_guard lock(g_observerMutex);
        if (observer()) observer()(logType, record);
    }
    if (!ready_) {
        if (early_.size() < kEarlyRecordLimit) early_.push_back({logType, std::move(record)});
        return;
    }
    writeRecordLine(logType, record);
}

void ZamLog::writeRecordLine(int logType, const platform::OrderedValue& record) {
    std::string line = serialise(record) + "\n";
    // No record outgrows a file: its longest texts are cut instead.
    if (lengthOf(line) > fileMaxSize_) line = fittedLine(record, fileMaxSize_);
    LogWriteFile(logType, line);
}

std::string ZamLog::currentIdentity() const {
    return platform::describe(platform::UserDefaults::standard().object("webId"));
}

void ZamLog::LogWriteFile(int logType, const std::string& Content) {
    if (!ready_ || logType < 0 || logType >= kLogTypeCount) return;
    const auto t = static_cast<size_t>(logType);
    const std::string identity = currentIdentity();
    // A line longer than a whole file is cut to it, never given a file of its own.
    const std::string WriteContent = cutLine(Content, fileMaxSize_);
    const auto length = lengthOf(WriteContent);

    if (fileNames_[t] == kNoFile) {
        beginFile(logType, WriteContent, identity);
        return;
    }
    if (webId_ == identity && writtenLen_[t] + length <= fileMaxSize_) {
        if (appendToFile(fileNames_[t], gb18030(WriteContent))) {
            writtenLen_[t] += length;
            return;
        }
        // The file is gone or cannot be written: the line begins a new one.
        fileNames_[t] = kNoFile;
        writtenLen_[t] = 0;
        beginFile(logType, WriteContent, identity);
        return;
    }
    webId_ = identity;
    LogMoveFileByType(logType, fileNames_[t]);
    LogResetFile(logType);
    beginFile(logType, WriteContent, identity);
}

void ZamLog::beginFile(int logType, const std::string& line, const std::string& identity) {
    const auto t = static_cast<size_t>(logType);
    webId_ = identity;
    const std::string name = LogGetFileName(logType);
    if (writeWholeFile(name, gb18030(line))) {
        fileNames_[t] = name;
        writtenLen_[t] = static_cast<int64_t>(platform::text::utf16Length(line));
    } else {
        // The next line of the type tries a new file again.
        fileNames_[t] = kNoFile;
        writtenLen_[t] = 0;
    }
}

std::string ZamLog::LogGetFileName(int logType) {
    const auto t = static_cast<size_t>(logType);
    const std::string folder = homePath_ + "/" + config_.tempPaths[t];
    const fs::path uploadFolder = homePath_ + "/" + config_.uploadPaths[t];
    const std::string stem = LogConfiguration::kKeywords[t] + "_" + LogGetCurrentTime() + "_" +
                             safeWebIdForFileName(webId_) + "_";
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

void ZamLog::LogMoveFileByType(int logType, const std::string& OrgFileName) {
    const auto name = LogGetFileNameFromFullName(OrgFileName);
    if (!name || name->size() < 4) return;
    const std::string uploadName = name->substr(0, name->size() - 4);
    const fs::path folder = homePath_ + "/" + config_.uploadPaths[static_cast<size_t>(logType)];
    const auto target = freeUploadName(folder, uploadName);
    if (!target) return;
    std::error_code ec;
    fs::rename(OrgFileName, *target, ec);
}

void ZamLog::LogResetFile(int logType) {
    const auto t = static_cast<size_t>(logType);
    fileNames_[t] = kNoFile;
    writtenLen_[t] = 0;
    std::lock_guard lock(timerMutex_);
    // The type's tick comes at the next turn of the main loop.
    if (timers_[t]) timers_[t]->setFireDate(platform::Clock::currentTime());
}

void ZamLog::LogProFileTimerMsg(int logType) {
    writeQueue().async([this, logType] {
        if (!ready_) return;
        const auto t = static_cast<size_t>(logType);
        if (writtenLen_[t] == 0) return;
        LogMoveFileByType(logType, fileNames_[t]);
        fileNames_[t] = kNoFile;
        writtenLen_[t] = 0;
    });
}

// ---- start-up -----------------------------------------------------------------------------------

void ZamLog::LogGetCfgInfo(LogConfiguration& config, platform::Value& dict) {
    dict = ConfigLogDB::configLogDBInstance().getConfigList();
    config = LogConfiguration::fromDictionary(dict);
}

void ZamLog::LogInitRes() {
    LogConfiguration config;
    platform::Value dict;
    LogGetCfgInfo(config, dict);
    setPublicIp("");

    const fs::path documents = platform::Sandbox::documents();
    // A folder that reaches outside the log folders through a link is not used.
    for (int t = 0; t < kLogTypeCount; ++t) {
        const auto i = static_cast<size_t>(t);
        if (!LogConfiguration::resolveInside(documents, config.tempPaths[i])) {
            config.tempPaths[i] = LogConfiguration::kDefaultTempPaths[i];
        }
        if (!LogConfiguration::resolveInside(documents, config.uploadPaths[i])) {
            config.uploadPaths[i] = LogConfiguration::kDefaultUploadPaths[i];
        }
    }
    {
        std::lock_guard lock(ipMutex_);
        appVersion_ = platform::Bundle::main().shortVersion();
    }

    stopTimers();
    writeQueue().sync([&] {
        config_ = config;
        dictCfg_ = dict;
        homePath_ = documents.string();
        agingTime_ = static_cast<int64_t>(config.fileAgingTime) * 86400;
        fileMaxSize_ = static_cast<int64_t>(config.fileSize) << 20;
        fileInterTime_ = static_cast<int64_t>(config.fileInterTime) * 60;
        fileNames_.fill(kNoFile);
        writtenLen_.fill(0);
        webId_.clear();
        LogCreateLogPath();
        ready_ = true;
        for (int t = 0; t < kLogTypeCount; ++t) {
            outputs_[static_cast<size_t>(t)] = config.outputs[static_cast<size_t>(t)];
        }
        // What came before the entity was ready, in its order, for the types switched on.
        std::deque<EarlyRecord> early;
        early.swap(early_);
        for (const auto& record : early) {
            if (outputs_[static_cast<size_t>(record.type)].load() == 1) {
                writeRecordLine(record.type, record.record);
            }
        }
    });
    LogStartFileTimer(static_cast<int64_t>(config.fileInterTime) * 60);
}

void ZamLog::LogCreatePath(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
}

void ZamLog::LogCreateLogPath() {
    for (size_t t = 0; t < static_cast<size_t>(kLogTypeCount); ++t) {
        LogCreatePath(homePath_ + "/" + config_.tempPaths[t]);
        LogCreatePath(homePath_ + "/" + config_.uploadPaths[t]);
    }
}

void ZamLog::LogStartFileTimer(int64_t interval) {
    if (interval <= 0) return;
    const auto period =
        std::chrono::duration_cast<platform::Duration>(std::chrono::seconds(interval));
    std::lock_guard lock(timerMutex_);
    for (int t = 0; t < kLogTypeCount; ++t) {
        auto timer = platform::Timer::create(
            platform::Clock::currentTime() + period, period, true,
            [t](platform::Timer&) { ZamLog::LogGetLogEntity().LogProFileTimerMsg(t); });
        platform::RunLoop::main().addTimer(timer, platform::kDefaultRunLoopMode);
        timers_[static_cast<size_t>(t)] = timer;
    }
}

void ZamLog::stopTimers() {
    std::lock_guard lock(timerMutex_);
    for (auto& timer : timers_) {
        if (timer) timer->invalidate();
        timer.reset();
    }
}

void ZamLog::LogStartTimer() {
    std::lock_guard lock(timerMutex_);
    for (auto& timer : timers_) {
        if (timer) timer->setFireDate(platform::Clock::currentTime());
    }
}

void ZamLog::LogDestoryTimer() {
    std::lock_guard lock(timerMutex_);
    for (auto& timer : timers_) {
        if (timer) timer->setFireDate(farFuture());
    }
}

bool ZamLog::hasRotationTimer(int logType) const {
    if (logType < 0 || logType >= kLogTypeCount) return false;
    std::lock_guard lock(timerMutex_);
    const auto& timer = timers_[static_cast<size_t>(logType)];
    return timer && timer->isValid();
}

// ---- the start-up sweep -------------------------------------------------------------------------

void ZamLog::LogScanTmpDir() {
    writeQueue().async([this] {
        for (int t = 0; t < kLogTypeCount; ++t) sweepType(t);
    });
}

void ZamLog::LogScanTmpDirByType(int logType) {
    writeQueue().async([this, logType] { sweepType(logType); });
}

bool ZamLog::isCurrentFile(const std::string& path) const {
    const fs::path normal = fs::path(path).lexically_normal();
    for (const auto& name : fileNames_) {
        if (name != kNoFile && fs::path(name).lexically_normal() == normal) return true;
    }
    return false;
}

void ZamLog::sweepType(int logType) {
    if (!ready_ || logType < 0 || logType >= kLogTypeCount) return;
    const auto t = static_cast<size_t>(logType);
    const auto folder = LogConfiguration::resolveInside(homePath_, config_.tempPaths[t]);
    if (!folder) return;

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
        if (!regular || !LogCheckFileExternName(name, kTempExtension, ".") ||
            LogCheckFileIsOutTime(name, agingTime_)) {
            fs::remove(file, removeError);
            continue;
        }
        LogMoveFileByType(logType, path);
    }
    // Sub-folders go as a whole once their files were judged; the deepest first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code removeError;
        fs::remove_all(*it, removeError);
    }
}

// ---- helpers of file names ----------------------------------------------------------------------

std::string ZamLog::LogGetCurrentTime() {
    return platform::dates::format(platform::Clock::currentTime(), "yyyyMMddHHmmss");
}

int64_t ZamLog::LogGetCertainChLastIndex(const std::string& text, char SpliStr) {
    const size_t position = text.find_last_of(SpliStr);
    if (position == std::string::npos) return -1;
    return static_cast<int64_t>(position + 1);
}

std::optional<std::string> ZamLog::LogGetFileNameFromFullName(const std::string& path) {
    const int64_t after = LogGetCertainChLastIndex(path, '/');
    if (after < 0) return std::nullopt;
    return path.substr(static_cast<size_t>(after));
}

bool ZamLog::LogCheckFileExternName(const std::string& name, const std::string& ExternName,
                                    const std::string& SplitStr) {
    const size_t first = name.find(SplitStr);
    if (first == std::string::npos) return false;
    return name.compare(first, std::string::npos, ExternName) == 0;
}

std::optional<platform::TimePoint> ZamLog::LogGetTimeFromFileName(const std::string& name) {
    const size_t first = name.find('_');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = name.find('_', first + 1);
    if (second == std::string::npos) return std::nullopt;
    return platform::dates::parse(name.substr(first + 1, second - first - 1), "yyyyMMddHHmmss");
}

bool ZamLog::LogCheckFileIsOutTime(const std::string& name, int64_t AgingTime) {
    const auto time = LogGetTimeFromFileName(name);
    if (!time) return true;
    const auto age =
        std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::currentTime() - *time);
    return age.count() >= AgingTime;
}

std::string ZamLog::safeWebIdForFileName(const std::string& identity) {
    if (identity == "(null)") return identity;
    std::string safe;
    for (const char c : identity) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (allowed && safe.size() < kMaxWebIdInName) safe += c;
    }
    if (safe.empty() && !identity.empty()) return "(null)";
    return safe;
}

// ---- fixed fields -------------------------------------------------------------------------------

std::string ZamLog::netTypeText(int code) {
    switch (code) {
        case 0:
            return "无服务";
        case 1:
            return "2G";
        case 2:
            return "3G";
        case 3:
            return "4G";
        case 4:
            return "LTE";
        case 5:
            return "Wifi";
        default:
            return "Unknown";
    }
}

std::string ZamLog::LogGetNetType() {
    // No status bar here: the type code comes from the stored reachability state (0 none,
    // 1 cellular, 2 Wi-Fi), or the platform's own while none is stored.
    int64_t status;
    if (const auto stored = platform::UserDefaults::standard().object("currentReachablityStatus")) {
        status = platform::integerValue(*stored);
    } else {
        status = static_cast<int64_t>(platform::net::Reachability::networkStatus());
    }
    switch (status) {
        case 1: {
            // Cellular: the code follows the device's radio kind; any other kind is "Unknown".
            const std::string radio = Settings::current().device.radio;
            const int code = radio == "2G"    ? 1
                             : radio == "3G"  ? 2
                             : radio == "4G"  ? 3
                             : radio == "LTE" ? 4
                                              : -1;
            return netTypeText(code);
        }
        case 2:
            return netTypeText(5);
        default:
            return netTypeText(0);
    }
}

std::optional<std::string> ZamLog::LogGetCarrierName() {
    return Settings::current().device.carrier;
}

std::optional<std::string> ZamLog::LogGetWifiName() {
    return Settings::current().device.wifiName;
}

std::string ZamLog::LogGetBssid() {
    return Settings::current().device.wifiBssid.value_or("");
}

std::string ZamLog::LogGetTerminalIp() {
    return Settings::current().device.interfaceAddress.value_or("");
}

std::string ZamLog::LogGetAccessTime() {
    return platform::dates::format(platform::Clock::currentTime(), "yyyy-MM-dd HH:mm:ss");
}

platform::OrderedValue ZamLog::LogGetFixedFilelds() {
    const auto& device = Settings::current().device;
    const std::string netType = LogGetNetType();
    const auto ceilText = [](double points) {
        return std::to_string(static_cast<int64_t>(std::ceil(points)));
    };
    std::optional<std::string> appVersion;
    {
        std::lock_guard lock(ipMutex_);
        appVersion = appVersion_;
    }
    // The bundle does not change while the process runs: read once the entity is set up.
    if (!appVersion) appVersion = platform::Bundle::main().shortVersion();

    platform::OrderedValue fields = platform::OrderedValue::object();
    fields["wid"] = platform::UserDefaults::standard().string("webId").value_or("");
    fields["tm"] = GlobalSets::getDeviceType();
    fields["tb"] = "Apple";
    fields["ti"] = LogGetTerminalIp();
    fields["ov"] = device.systemVersion;
    fields["di"] = platform::text::toUpperAscii(device.vendorId);
    fields["dh"] = ceilText(device.screenHeight);
    fields["dw"] = ceilText(device.screenWidth);
    fields["av"] = *appVersion;
    fields["op"] = LogGetCarrierName().value_or("");
    fields["wn"] = netType == "Wifi" ? LogGetWifiName().value_or("") : std::string();
    fields["nt"] = netType;
    fields["ng"] = "";
    fields["ad"] = GlobalSets::getCurrentTime();
    fields["bid"] = LogGetBssid();
    fields["sid"] = "";
    fields["pi"] = publicIp();
    fields["hid"] = 4;
    return fields;
}

// ---- the public address -------------------------------------------------------------------------

void ZamLog::setPublicIp(const std::string& ip) {
    std::lock_guard lock(ipMutex_);
    publicIp_ = ip;
}

std::string ZamLog::publicIp() const {
    std::lock_guard lock(ipMutex_);
    return publicIp_;
}

void ZamLog::getPublicIpFromServer() {
    const std::string url = Settings::current().host("mobilePages") + kPublicIpPath;
    auto request = platform::net::Request::get(url);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;

    RequestRunLog runLog(kPublicIpPageId, kPublicIpRequestName, url);
    runLog.begin(ZAM_LOCATION());
    platform::net::HttpClient::shared().send(
        std::move(request), [runLog](const platform::net::Response& response) {
            const auto reply = RequestRunLog::read(response);
            switch (reply.outcome) {
                case RequestRunLog::Outcome::ConnectFailed:
                    runLog.failed(ZAM_LOCATION(), "error=" + StringUtil::transSymbol(reply.error),
                                  "Connect Server Failed");
                    break;
                case RequestRunLog::Outcome::NotJson:
                    runLog.failed(ZAM_LOCATION(),
                                  "error=" + StringUtil::transSymbol(reply.error) +
                                      ", resString=" + StringUtil::transSymbol(reply.text),
                                  "Response Data Format Error");
                    break;
                case RequestRunLog::Outcome::ServerError:
                    runLog.failed(
                        ZAM_LOCATION(),
                        "error=返回失败, resString=" + StringUtil::transSymbol(reply.text),
                        "FAILED");
                    break;
                case RequestRunLog::Outcome::Success: {
                    const auto ip = reply.json.find("ip");
                    const bool present = ip != reply.json.end() && !ip->is_null();
                    if (present && !isAddressText(*ip)) {
                        // It goes into every later record: only an address is taken.
                        runLog.failed(ZAM_LOCATION(), "error=ip is not an IPv4 or IPv6 address",
                                      "Response Data Format Error");
                        break;
                    }
                    ZamLog::LogGetLogEntity().setPublicIp(present ? platform::describe(*ip)
                                                                  : std::string());
                    runLog.succeeded(ZAM_LOCATION(),
                                     "publicIip=" + platform::describeKey(reply.json, "ip"));
                    break;
                }
            }
        });
}

// ---- caught exceptions --------------------------------------------------------------------------

void ZamLog::saveException(const platform::Exception& exception) {
    try {
        const std::string report = ZamUncaughtExceptionHandler::reportText(
            ZamUncaughtExceptionHandler::kExceptionHeader, exception.name(), exception.reason(),
            exception.callStackSymbols());
        ZamUncaughtExceptionHandler::writeReportFile(report);
        const std::string now = GlobalSets::getCurrentTime();
        LogGetLogEntity().ZamWriteRunLog(
            std::string("exception.view"),
            ZamUncaughtExceptionHandler::recordContent("exception", report),
            std::string("IOSTivola异常"), std::string(), ZAM_LOCATION(), now, now, std::string(),
            std::string("WARNING"));
    } catch (const std::exception&) {
        // A report that cannot be made must not end the caller's recovery.
    }
}

// ---- properties ---------------------------------------------------------------------------------

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::pLogKeyWord() const {
    return LogConfiguration::kKeywords;
}

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::pLogFilePath() const {
    std::array<std::string, kLogTypeCount> paths;
    writeQueue().sync([&] { paths = config_.tempPaths; });
    return paths;
}

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::pLogUploadPath() const {
    std::array<std::string, kLogTypeCount> paths;
    writeQueue().sync([&] { paths = config_.uploadPaths; });
    return paths;
}

std::array<int32_t, ZamLog::kLogTypeCount> ZamLog::pLogIsOutPut() const {
    std::array<int32_t, kLogTypeCount> outputs{};
    for (size_t t = 0; t < outputs.size(); ++t) outputs[t] = outputs_[t].load();
    return outputs;
}

std::string ZamLog::StrHomePath() const {
    std::string home;
    writeQueue().sync([&] { home = homePath_; });
    return home;
}

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::paStrFileName() const {
    std::array<std::string, kLogTypeCount> names;
    writeQueue().sync([&] { names = fileNames_; });
    return names;
}

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::paStrWrittenLen() const {
    std::array<std::string, kLogTypeCount> lengths;
    writeQueue().sync([&] {
        for (size_t t = 0; t < lengths.size(); ++t) lengths[t] = std::to_string(writtenLen_[t]);
    });
    return lengths;
}

int64_t ZamLog::udwAgingTime() const {
    int64_t value = 0;
    writeQueue().sync([&] { value = agingTime_; });
    return value;
}

int64_t ZamLog::udwFileMaxSize() const {
    int64_t value = 0;
    writeQueue().sync([&] { value = fileMaxSize_; });
    return value;
}

int64_t ZamLog::udwFileInterTime() const {
    int64_t value = 0;
    writeQueue().sync([&] { value = fileInterTime_; });
    return value;
}

platform::Value ZamLog::pDictCfg() const {
    platform::Value value;
    writeQueue().sync([&] { value = dictCfg_; });
    return value;
}

std::string ZamLog::webId() const {
    std::string value;
    writeQueue().sync([&] { value = webId_; });
    return value;
}

// ---- tests --------------------------------------------------------------------------------------

void ZamLog::resetForTesting() {
    ZamLog& log = LogGetLogEntity();
    writeQueue().waitUntilIdle();
    log.stopTimers();
    writeQueue().sync([&log] {
        log.ready_ = false;
        log.config_ = LogConfiguration::defaults();
        log.dictCfg_ = platform::Value::object();
        log.homePath_.clear();
        log.agingTime_ = 0;
        log.fileMaxSize_ = 0;
        log.fileInterTime_ = 0;
        log.fileNames_.fill(kNoFile);
        log.writtenLen_.fill(0);
        log.webId_.clear();
        log.early_.clear();
    });
    for (auto& output : log.outputs_) output = -1;
    std::lock_guard lock(log.ipMutex_);
    log.publicIp_.clear();
    log.appVersion_.reset();
}

// --- the log of the layers below -----------------------------------------------------------------

namespace {

// Hands core's records to the log entity, made on first use as before.
class ZamClientLog final : public ClientLog {
  public:
    void ZamWriteRunLog(
        const std::optional<std::string>& pageId, const std::optional<std::string>& Content,
        const std::optional<std::string>& RequestName, const std::optional<std::string>& RequestUrl,
        const std::optional<std::string>& LocationInfo, const std::optional<std::string>& BeginTime,
        const std::optional<std::string>& EndTime, const std::optional<std::string>& ReqResult,
        const std::optional<std::string>& Level) override {
        ZamLog::LogGetLogEntity().ZamWriteRunLog(pageId, Content, RequestName, RequestUrl,
                                                 LocationInfo, BeginTime, EndTime, ReqResult,
                                                 Level);
    }
    void ZamWriteClickLog(const std::optional<std::string>& clickName,
                          const std::optional<std::string>& Source,
                          const std::optional<std::string>& Url,
                          const std::optional<std::string>& Content) override {
        ZamLog::LogGetLogEntity().ZamWriteClickLog(clickName, Source, Url, Content);
    }
    void saveException(const platform::Exception& exception) override {
        ZamLog::saveException(exception);
    }
    void getPublicIpFromServer() override { ZamLog::LogGetLogEntity().getPublicIpFromServer(); }
};

// Installed while the program starts, wherever this unit is linked in; never destroyed, so a
// record written while the process ends still finds it.
[[maybe_unused]] const bool zamClientLogInstalled = [] {
    ClientLog::install(new ZamClientLog());
    return true;
}();

}  // namespace
