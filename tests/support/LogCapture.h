#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace testsupport {

// One record as ZamLog finished it: its log type index and its fields, fixed fields included.
struct CapturedRecord {
    int type = 0;
    platform::OrderedValue fields;

    // A field's text, nothing when the record lacks it.
    std::optional<std::string> text(const std::string& key) const;
};

// Sees every record that ZamLog writes while it lives (also those written before the log entity
// was set up), so a test can assert "a run record with result X was written". One at a time.
// Every query first waits for the write queue, so records written so far are all there.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records();
    // Records of one type (ZamLog::kRunLog ...).
    std::vector<CapturedRecord> records(int logType);
    // Run records of a page id (matched by its page address), in writing order.
    std::vector<CapturedRecord> runRecords(const std::string& pageId);
    // The run records of a page id with this result ("SUCCESS", "Connect Server Failed", "").
    std::vector<CapturedRecord> runRecords(const std::string& pageId, const std::string& result);
    bool hasRunRecord(const std::string& pageId, const std::string& result);
    std::optional<CapturedRecord> lastRunRecord(const std::string& pageId);
    // Access records of a page id.
    std::vector<CapturedRecord> accessRecords(const std::string& pageId);
    void clear();

  private:
    std::mutex mutex_;
    std::vector<CapturedRecord> records_;
};

}  // namespace testsupport
