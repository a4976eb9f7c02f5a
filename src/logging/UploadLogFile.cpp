/*
 * Runs the upload of finished log files as a chain of passes. uploadLogFileTimer loads the
 * configuration and starts the timer, whose tick calls uploadLog; from there the work moves to one
 * serial queue. getFilePath opens a pass, traversalFileAndHandle lists and sorts each folder,
 * uploadLogFileGroup discards or queues its files, and doUploadFile sends one. When the group's
 * uploads are done, the next pass is scheduled, so a file that failed is tried again while passes
 * remain. The configuration crosses threads under configMutex_, and chainRunning_ keeps chains
 * from overlapping.
 */
#include "logging/UploadLogFile.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kFirstTick = std::chrono::seconds(5);
constexpr auto kPassGap = std::chrono::seconds(3);

// When the time cannot be read, the result is the clock's zero point, which sorts the file ahead
// of those with a later stamp.
platform::TimePoint modificationTime(const fs::path& path) {
    std::error_code ec;
    const auto stamp = fs::last_write_time(path, ec);
    if (ec) return platform::TimePoint{};
    return std::chrono::time_point_cast<platform::Duration>(std::chrono::file_clock::to_sys(stamp));
}

// An empty file gives an empty text, not nothing; nothing is returned when the file does not open
// or reading it breaks off.
std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

// The text "null" anywhere in the stored id, as in "(null)", counts as no id and gives "0".
std::string formWebId() {
    const auto webId = platform::UserDefaults::standard().string("webId");
    if (!webId || webId->find("null") != std::string::npos) return "0";
    return *webId;
}

}  // namespace

platform::Duration UploadLogFile::agingTimeOf(int32_t days) {
    // Days beyond what the clock's unit can count never age a file out.
    constexpr int64_t kSecondsPerDay = 86400;
    const int64_t maxDays =
        std::chrono::duration_cast<std::chrono::seconds>(platform::Duration::max()).count() /
        kSecondsPerDay;
    // The test comes before the conversion, which could overflow. With a 64-bit nanosecond unit,
    // for example, maxDays would be 106751.
    if (days > maxDays) return platform::Duration::max();
    return std::chrono::duration_cast<platform::Duration>(
        std::chrono::seconds(static_cast<int64_t>(days) * kSecondsPerDay));
}

// Returns a copy, so a caller keeps consistent values without holding the lock.
LogConfiguration UploadLogFile::configuration() const {
    std::lock_guard lock(configMutex_);
    return config_;
}

UploadLogFile::UploadLogFile() : group_(std::make_unique<platform::DispatchGroup>()) {}

// Defined here because unique_ptr needs the complete DispatchGroup to delete it, and the header
// only declares that class.
UploadLogFile::~UploadLogFile() = default;

// make_shared cannot reach the private constructor. The object has to be owned by a shared_ptr,
// since the queued work relies on shared_from_this.
std::shared_ptr<UploadLogFile> UploadLogFile::create() {
    return std::shared_ptr<UploadLogFile>(new UploadLogFile());
}

platform::SerialQueue& UploadLogFile::queue() {
    return platform::SerialQueue::named(kQueueLabel);
}

void UploadLogFile::uploadLogFileTimer() {
    platform::Value dict = ConfigLogDB::configLogDBInstance().getConfigList();
    const LogConfiguration config = LogConfiguration::fromDictionary(dict);
    {
        std::lock_guard lock(configMutex_);
        pDictCfgDict_ = std::move(dict);
        config_ = config;
    }
    // The default of 10 gives 610 seconds. The configuration is stored before this point, so it is
    // available even when the interval switches the timer off.
    const auto interval = std::chrono::duration_cast<platform::Duration>(
        std::chrono::seconds(static_cast<int64_t>(config.uploadInterTime) * 61));
    if (interval <= platform::Duration::zero()) return;
    if (timer_) timer_->invalidate();
    auto self = shared_from_this();
    timer_ = platform::Timer::create(platform::Clock::currentTime() + kFirstTick, interval, true,
                                     [self](platform::Timer&) { self->uploadLog(); });
    platform::RunLoop::main().addTimer(timer_, platform::kDefaultRunLoopMode);
}

void UploadLogFile::uploadLog() {
    // A slow network may still hold the previous tick's chain: it carries on alone.
    if (chainRunning_.exchange(true)) return;
    auto self = shared_from_this();
    queue().async([self] {
        // Reset on the queue, directly before the first pass counts itself.
        self->tryTimes_ = 0;
        self->getFilePath();
    });
}

void UploadLogFile::endChain() {
    chainRunning_ = false;
}

void UploadLogFile::getFilePath() {
    const LogConfiguration config = configuration();
    // Counted before the test: with uploadFileTimes at 3, tries 1 and 2 run a pass and try 3 ends
    // the chain. A value of 1 or less ends it without a pass.
    const int32_t tries = ++tryTimes_;
    if (!(tries < config.uploadFileTimes)) {
        endChain();
        return;
    }
    pLogUploadPathArray_.clear();
    for (const int type : kPassOrder) {
        pLogUploadPathArray_.push_back(config.uploadPaths[static_cast<size_t>(type)]);
    }
    const fs::path documents = platform::Sandbox::documents();
    for (const auto& folder : pLogUploadPathArray_) {
        // Never a folder that leads out of the log folders.
        if (const auto inside = LogConfiguration::resolveInside(documents, folder)) {
            traversalFileAndHandle(*inside);
        }
    }
    auto self = shared_from_this();
    // The uploads sit on the same serial queue and run after this method returns. Waiting for the
    // group makes the 3 s gap count from the end of the uploads, not from the listing.
    group_->notify(queue(), [self] {
        platform::dispatchAfter(kPassGap, queue(), [self] { self->getFilePath(); });
    });
}

void UploadLogFile::traversalFileAndHandle(const fs::path& folder) {
    struct Entry {
        std::string relative;
        platform::TimePoint modified;
    };
    // The walk finishes before anything is deleted, so removals cannot disturb the iterator. Each
    // time is read once, which keeps the sort's comparisons consistent.
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        entries.push_back(
            {it->path().lexically_relative(folder).string(), modificationTime(it->path())});
    }
    // Equal times fall back to the relative path, so the order does not depend on how the file
    // system lists entries.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.relative < b.relative;
    });
    std::vector<std::string> sorted;
    sorted.reserve(entries.size());
    for (auto& entry : entries) sorted.push_back(std::move(entry.relative));
    uploadLogFileGroup(folder, sorted);
}

void UploadLogFile::uploadLogFileGroup(const fs::path& folder,
                                       const std::vector<std::string>& sortedPaths) {
    const platform::Duration aging = agingTimeOf(configuration().fileAgingTime);
    for (const auto& relative : sortedPaths) {
        const fs::path file = folder / relative;
        std::error_code ec;
        const auto status = fs::symlink_status(file, ec);
        // Subfolders are in the list as well; their files have entries of their own.
        if (ec || !fs::exists(status) || fs::is_directory(status)) continue;
        std::error_code removeError;
        // A link is removed, never followed: nothing outside the folder is sent.
        if (!fs::is_regular_file(status) ||
            !platform::text::endsWith(file.filename().string(), ".log")) {
            fs::remove(file, removeError);
            continue;
        }
        // Strictly older than the limit: a file exactly at the limit is still sent.
        if (platform::Clock::currentTime() - modificationTime(file) > aging) {
            fs::remove(file, removeError);
            continue;
        }
        auto self = shared_from_this();
        // The path is captured by value because the loop variable is gone when the upload runs.
        group_->async(queue(), [self, file] { self->doUploadFile(file); });
    }
}

void UploadLogFile::doUploadFile(const fs::path& file) {
    // The file may have gone since the pass listed it.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
    const auto content = readWhole(file);
    if (!content) return;

    const std::string fileName = file.filename().string();
    // "run_1.log" gives "run"; a name without an underscore is sent whole as the type.
    const std::string logType = fileName.substr(0, fileName.find('_'));
    const std::string url = Settings::current().host("log") + kPath;
    auto request = platform::net::Request::post(
        url,
        {{"fileName", fileName},
         {"logType", logType},
         {"deviceId", platform::text::toUpperAscii(Settings::current().device.vendorId)},
         {"webId", formWebId()}},
        platform::net::FormEncoding::GB18030);
    platform::net::FilePart part;
    part.name = "clientLogFile";
    part.filename = "clientLogFile";
    part.contentType = "text/plain";
    part.data = *content;
    request.files.push_back(std::move(part));
    request.timeout = std::chrono::seconds(30);
    request.useCookieStore = true;

    RequestRunLog runLog(kPageId, kRequestName, url);
    runLog.begin(ZAM_LOCATION(), "上传开始：fileName=" + fileName);
    // Blocks the upload queue until the reply, so files go out one at a time in the sorted order.
    const auto response = platform::net::HttpClient::shared().sendSync(std::move(request));
    const auto reply = RequestRunLog::read(response);
    // Each failure returns with the file still in place, which is what lets a later pass send it
    // again.
    switch (reply.outcome) {
        case RequestRunLog::Outcome::ConnectFailed:
            runLog.failed(ZAM_LOCATION(),
                          "请求接口失败：fileName=" + fileName +
                              ", error=" + StringUtil::transSymbol(reply.error),
                          "Connect Server Failed");
            return;
        case RequestRunLog::Outcome::NotJson:
            runLog.failed(ZAM_LOCATION(),
                          "上传失败，数据格式错误：fileName=" + fileName +
                              ", error=" + StringUtil::transSymbol(reply.error) +
                              ", resString=" + StringUtil::transSymbol(reply.text),
                          "Response Data Format Error");
            return;
        case RequestRunLog::Outcome::ServerError:
            runLog.failed(ZAM_LOCATION(),
                          "接口返回上传失败：fileName=" + fileName +
                              ", error=返回失败，resString=" + StringUtil::transSymbol(reply.text),
                          "Server Response Data Error");
            return;
        case RequestRunLog::Outcome::Success:
            break;
    }
    const auto flag = reply.json.find("succFlag");
    // A successful outcome is not enough: without a succFlag of 1 the file stays.
    if (flag == reply.json.end() || platform::intValue(*flag) != 1) return;
    if (!fs::exists(fs::symlink_status(file, ec))) return;
    std::error_code removeError;
    // Deleted only after the confirmation, so an interruption before this line leaves the file to
    // be sent again rather than lost.
    fs::remove(file, removeError);
    runLog.succeeded(ZAM_LOCATION(), "接口返回上传成功：fileName=" + fileName);
}

std::vector<std::string> UploadLogFile::pLogUploadPathArray() const {
    std::vector<std::string> paths;
    // Copies on the queue that owns the array, so the caller waits behind work already queued
    // there. It must not be called from that queue, which would wait for itself.
    queue().sync([&] { paths = pLogUploadPathArray_; });
    return paths;
}

platform::Value UploadLogFile::pDictCfgDict() const {
    std::lock_guard lock(configMutex_);
    return pDictCfgDict_;
}
