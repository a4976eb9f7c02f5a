#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ClientLog.h"
#include "logging/LogConfiguration.h"
#include "logging/ZamLogFixedFields.h"
#include "logging/ZamLogWriter.h"
#include "logging/ZamPublicIp.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace platform {
class Exception;
class Timer;
class SerialQueue;
}  // namespace platform

// The one way the client writes logs. Every writer may be called from any thread, builds its
// record's line with the fixed fields of that moment, queues it for the serial "WriteLogQueue"
// and returns at once; none reports a failure.
//
// Each record becomes one line of compact JSON, GB 18030, in the current file of its type under
// Documents/<temporary folder>; finished files move to the type's upload folder (size limit,
// change of identity, rotation timer, return to the foreground, next start's sweep), from where
// UploadLogFile sends them. Every file operation and every change of the per-type state happens
// on the write queue, which writes the records queued meanwhile as one batch.
//
// The front of three parts: the configuration (ZamLogConfig), the files and their rotation
// (ZamLogWriter), the public address (ZamPublicIp); the fixed fields are ZamLogFixedFields.
class ZamLog {
  public:
    // Log type indexes.
    static constexpr int kAccessLog = 0;
    static constexpr int kClickLog = 1;
    static constexpr int kRunLog = 2;
    static constexpr int kLocationLog = 3;
    static constexpr int kCommonLog = 4;
    static constexpr int kLogTypeCount = LogConfiguration::kTypeCount;

    // Records handed over before LogInitRes are kept (up to this many) and written once the
    // entity is set up.
    static constexpr size_t kEarlyRecordLimit = 1000;

    static inline const std::string kWriteQueueLabel = "WriteLogQueue";
    static inline const std::string kPublicIpPageId = "log.view";
    static inline const std::string kPublicIpRequestName = "获取公网IP";
    static inline const std::string kPublicIpPath = "/util/json/ip";
    // The run record of what the bound on the log folders deleted.
    static inline const std::string kFolderBoundPageId = "log.view";
    static inline const std::string kFolderBoundResult = "Log Folders Full";

    // The shared instance, made once even under concurrent first calls.
    static ZamLog& LogGetLogEntity();

    // --- writers -------------------------------------------------------------------------------

    // Access record (only while access records are switched on).
    void ZamWriteAccessLog(const std::optional<std::string>& title,
                           const std::optional<std::string>& AccessUrl);
    // Click record (only while click records are switched on).
    void ZamWriteClickLog(const std::optional<std::string>& clickName,
                          const std::optional<std::string>& Source,
                          const std::optional<std::string>& Url,
                          const std::optional<std::string>& Content);
    // The same with the content given as a dictionary, written in its own key order.
    void ZamWriteClickLogContentDict(const std::optional<std::string>& clickName,
                                     const std::optional<std::string>& source,
                                     const std::optional<std::string>& url,
                                     const platform::OrderedValue& ContentDict);
    // Run record (always on).
    void ZamWriteRunLog(
        const std::optional<std::string>& pageId, const std::optional<std::string>& Content,
        const std::optional<std::string>& RequestName, const std::optional<std::string>& RequestUrl,
        const std::optional<std::string>& LocationInfo, const std::optional<std::string>& BeginTime,
        const std::optional<std::string>& EndTime, const std::optional<std::string>& ReqResult,
        const std::optional<std::string>& Level);
    // Location record (only while location records are switched on).
    void ZamWriteLocationLog(const std::optional<std::string>& latitude,
                             const std::optional<std::string>& Source,
                             const std::optional<std::string>& Longit,
                             const std::optional<std::string>& Accuracy);
    // Common record (always on).
    void ZamWriteCommonLog(const std::optional<std::string>& pageId,
                           const std::optional<std::string>& LogType,
                           const std::optional<std::string>& Content);
    // A ready record of a type, when that type is switched on.
    void ZamWriteLog(int logType, const platform::OrderedValue& LogContent);

    // Writes the report of a caught platform exception; the caller carries on.
    static void saveException(const platform::Exception& exception);
    // The user's documents folder.
    static std::string applicationDocumentsDirectory();

    // "FILE:%@ FUNCTION:%s LINE:%d" with the file name without its folders.
    static std::string locationInfo(const char* file, const char* function, int line);

    // --- start-up and rotation -----------------------------------------------------------------

    // Loads the configuration, sets up the five types, starts the rotation timers and creates
    // the folders; then writes the records that came earlier. Main thread.
    void LogInitRes();
    // Sweeps the five temporary folders (on the write queue): stray entries are deleted, aged
    // files deleted, the others moved for upload. This run's current files are left alone.
    void LogScanTmpDir();
    void LogScanTmpDirByType(int logType);
    // Every type with a written current file moves it to its upload folder at once.
    void LogStartTimer();
    // Pauses the rotation timers.
    void LogDestoryTimer();
    // Closes the current files (on going to the background); the next record opens its file
    // again.
    void closeCurrentFiles();

    // Writes one line into the current file of a type (write queue only).
    void LogWriteFile(int logType, const std::string& WriteContent);
    // Adds the fixed fields to a record and writes it (write queue only).
    void LogWriteLog(int logType, platform::OrderedValue LogContent);

    // --- record fields -------------------------------------------------------------------------

    // The eighteen fixed fields of every record, as a record written now takes them.
    platform::OrderedValue LogGetFixedFilelds();
    // The network type text: "无服务", "2G", "3G", "4G", "LTE", "Wifi" or "Unknown".
    std::string LogGetNetType();
    static std::string netTypeText(int code);
    std::optional<std::string> LogGetCarrierName();
    std::optional<std::string> LogGetWifiName();
    std::string LogGetBssid();
    std::string LogGetTerminalIp();
    std::string LogGetAccessTime();
    // Asks the mobile pages host for the device's public address (asynchronous, main thread).
    void getPublicIpFromServer();
    // The page address of a page id: an http:// or https:// address as it is, else the
    // app-download host + "/ios/" + the id.
    static std::string getLogUrl(const std::string& pageId);
    // A content for a record: unchanged when empty or a JSON object or array, else the compact
    // JSON text of {"content": text}.
    static std::optional<std::string> dealStringInJSON(const std::optional<std::string>& text);

    // --- inner operations, public for their tests ----------------------------------------------

    // Local now as "yyyyMMddHHmmss".
    static std::string LogGetCurrentTime();
    // The position just after the last `ch` in `text`; -1 when it does not occur.
    static int64_t LogGetCertainChLastIndex(const std::string& text, char SpliStr);
    // The part of a path after its last "/"; nothing when there is no "/".
    static std::optional<std::string> LogGetFileNameFromFullName(const std::string& path);
    // Whether the part of `name` from the first `split` onward is exactly `externName`.
    static bool LogCheckFileExternName(const std::string& name, const std::string& ExternName,
                                       const std::string& SplitStr);
    // The local time between the first and second "_" of a file name.
    static std::optional<platform::TimePoint> LogGetTimeFromFileName(const std::string& name);
    // Whether the file name's time is `agingSeconds` or more in the past (unreadable: aged).
    static bool LogCheckFileIsOutTime(const std::string& name, int64_t AgingTime);
    // The identity text as it may appear in a file name: letters, digits and "-" only, at most
    // 64 of them; "(null)" (no webId stored) stays, and so does a text with nothing left.
    static std::string safeWebIdForFileName(const std::string& identity);
    // The content of the run record of what the bound on the log folders dropped.
    static std::string folderBoundContent(const ZamLogWriter::Dropped& dropped, uint64_t total);

    // --- properties ----------------------------------------------------------------------------

    std::array<std::string, kLogTypeCount> pLogKeyWord() const;
    std::array<std::string, kLogTypeCount> pLogFilePath() const;
    std::array<std::string, kLogTypeCount> pLogUploadPath() const;
    std::array<int32_t, kLogTypeCount> pLogIsOutPut() const;
    std::string StrHomePath() const;
    // Per type the current file ("0" for none) and its written length ("0" for nothing).
    std::array<std::string, kLogTypeCount> paStrFileName() const;
    std::array<std::string, kLogTypeCount> paStrWrittenLen() const;
    int64_t udwAgingTime() const;
    int64_t udwFileMaxSize() const;
    int64_t udwFileInterTime() const;
    platform::Value pDictCfg() const;
    std::string publicIp() const;
    std::string webId() const;
    // Whether the type's rotation timer runs.
    bool hasRotationTimer(int logType) const;

    // --- tests ---------------------------------------------------------------------------------

    // Sees every record on the write queue (with the fixed fields it took when it was written),
    // also those kept before LogInitRes; nothing is passed on when a type is switched off. One
    // observer at a time; an empty function removes it.
    using RecordObserver = std::function<void(int logType, const platform::OrderedValue& record)>;
    static void setRecordObserver(RecordObserver observer);

    // Waits for the write queue, stops the timers and forgets every state, as a fresh process.
    static void resetForTesting();

    ZamLog(const ZamLog&) = delete;
    ZamLog& operator=(const ZamLog&) = delete;

  private:
    ZamLog();

    // A record on its way: its line (compact JSON and "\n"), the identity its file is chosen
    // by, and, for an observer or a line that must be cut, its fields.
    struct Record {
        int type = 0;
        std::string line;
        std::string identity;
        std::optional<platform::OrderedValue> value;
    };
    // A record in a batch: its line is the batch's text up to `end`, after the line before.
    struct Queued {
        int type = 0;
        size_t end = 0;
        std::string identity;
        std::optional<platform::OrderedValue> value;
    };
    // Records queued for the write queue, up to about kBatchBytes of lines. Their lines are kept
    // one after another in one text, and the write queue hands the emptied buffers back for
    // later batches, so a writer allocates nothing per record once they have grown.
    static constexpr size_t kBatchBytes = 128 * 1024;
    static constexpr size_t kSpareBatches = 4;
    struct Batch {
        std::string lines;
        std::vector<Queued> records;
    };
    // A field of a writer's own: key and value, absent when the argument was.
    struct Field {
        std::string_view key;
        std::optional<std::string_view> value;
    };

    static platform::SerialQueue& writeQueue();
    bool switchedOn(int logType) const;
    // Builds the record of a writer's own fields and queues it.
    void queueFields(int logType, std::initializer_list<Field> fields);
    // The record of a ready dictionary, the fixed fields merged in last.
    Record recordOf(int logType, platform::OrderedValue value);
    void queueRecord(Record record);
    void queueLine(int logType, std::string_view line, const std::string& identity,
                   std::optional<platform::OrderedValue> value);
    // Runs `work` on the write queue after the records queued so far; later records form a new
    // batch behind it.
    void onWriteQueue(std::function<void()> work);
    void drain(const std::shared_ptr<Batch>& batch);
    void processRecord(int logType, std::string_view line, const std::string& identity,
                       std::optional<platform::OrderedValue>& value);
    void writeRecord(int logType, std::string_view line, const std::string& identity,
                     const std::optional<platform::OrderedValue>& value);
    // Writes what was gathered, then the record of anything the bound on the folders dropped.
    void flushWrites();
    void LogProFileTimerMsg(int logType);
    void LogStartFileTimer(int64_t interval);
    void pokeTimer(int logType);
    void stopTimers();

    // Settled by LogInitRes, read by writers on any thread; -1 until then.
    std::array<std::atomic<int32_t>, kLogTypeCount> outputs_;

    ZamPublicIp publicIp_;
    ZamLogFixedFields fixedFields_;

    // Write queue only.
    ZamLogWriter writer_;
    std::deque<Record> early_;

    std::mutex batchMutex_;
    std::shared_ptr<Batch> openBatch_;
    // The buffers of batches written, for the next ones.
    std::vector<Batch> spares_;

    mutable std::mutex timerMutex_;
    std::array<std::shared_ptr<platform::Timer>, kLogTypeCount> timers_;
};
