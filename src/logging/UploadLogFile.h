#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/LogConfiguration.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace platform {
class DispatchGroup;
class SerialQueue;
class Timer;
}  // namespace platform

// Sends the finished log files of the five upload folders to the log service, one multipart
// request per file, oldest first, and deletes each file the service confirms. A repeating timer
// (first after 5 s, then every uploadInterTime x 61 s) starts a chain of passes on the serial
// "traversalLogFileQueue", 3 s apart, at most uploadFileTimes - 1 of them. Only regular files
// inside the configured upload folders are ever sent or deleted.
class UploadLogFile : public std::enable_shared_from_this<UploadLogFile> {
  public:
    static inline const std::string kPageId = "UploadLogFile.view";
    static inline const std::string kRequestName = "上传日志文件";
    static inline const std::string kPath = "/click/uploadlog.do";
    static inline const std::string kQueueLabel = "traversalLogFileQueue";
    // Pass order of the log types: common, run, access, click, location.
    static constexpr std::array<int, 5> kPassOrder = {4, 2, 0, 1, 3};

    // The timer keeps the instance alive.
    static std::shared_ptr<UploadLogFile> create();

    // Reads the configuration and starts the upload timer (main thread, once).
    void uploadLogFileTimer();
    // The timer's tick: begins a chain of passes, unless the previous chain still runs.
    void uploadLog();
    // Begins one pass unless the tick's passes are used up (upload queue).
    void getFilePath();
    // Lists one upload folder, oldest first, and hands it on (upload queue).
    void traversalFileAndHandle(const std::filesystem::path& folder);
    // Deletes aged and stray files and queues the uploads of the others (upload queue).
    void uploadLogFileGroup(const std::filesystem::path& folder,
                            const std::vector<std::string>& sortedPaths);
    // Sends one file and waits for the answer (upload queue).
    void doUploadFile(const std::filesystem::path& file);

    int32_t tryTimes() const { return tryTimes_.load(); }
    std::vector<std::string> pLogUploadPathArray() const;
    platform::Value pDictCfgDict() const;
    // Whether a chain of passes is under way.
    bool isUploading() const { return chainRunning_.load(); }
    std::shared_ptr<platform::Timer> timer() const { return timer_; }

    static platform::SerialQueue& queue();
    // The configuration read by uploadLogFileTimer (any thread).
    LogConfiguration configuration() const;
    // fileAgingTime (days) as a duration, saturated: a count too large for the clock never ages.
    static platform::Duration agingTimeOf(int32_t days);

    ~UploadLogFile();
    UploadLogFile(const UploadLogFile&) = delete;
    UploadLogFile& operator=(const UploadLogFile&) = delete;

  private:
    UploadLogFile();
    void endChain();

    std::atomic<int32_t> tryTimes_{0};
    std::vector<std::string> pLogUploadPathArray_;  // upload queue only
    // Written on the main thread, read on the upload queue.
    mutable std::mutex configMutex_;
    platform::Value pDictCfgDict_ = platform::Value::object();
    LogConfiguration config_;
    std::unique_ptr<platform::DispatchGroup> group_;
    std::shared_ptr<platform::Timer> timer_;
    std::atomic<bool> chainRunning_{false};
};
