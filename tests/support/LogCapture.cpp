/*
 * Collects the records that ZamLog hands to its observer and answers queries by type, page address
 * and result. The observer appends under a mutex, while queries wait for the write queue to go
 * idle and then copy the list. Narrower queries filter the copies made by wider ones, so results
 * keep the order of capture.
 */
#include "support/LogCapture.h"

#include "logging/ZamLog.h"
#include "platform/foundation/Dispatch.h"

namespace testsupport {

std::optional<std::string> CapturedRecord::text(const std::string& key) const {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    // Values other than strings are given as JSON text, so a number 5 can be compared as "5".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

LogCapture::LogCapture() {
    // Records queued before the capture began are not its records.
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
    // The observer holds a bare `this`, so the capture must stay at its address until the
    // destructor removes the observer.
    ZamLog::setRecordObserver([this](int type, const platform::OrderedValue& record) {
        std::lock_guard lock(mutex_);
        records_.push_back({type, record});
    });
}

LogCapture::~LogCapture() {
    // Records still queued would otherwise be missed, or reach the observer while the object is
    // going away.
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
    ZamLog::setRecordObserver(nullptr);
}

std::vector<CapturedRecord> LogCapture::records() {
    // Waits before taking the lock: the observer needs the same mutex, so waiting with it held
    // could block both sides for good.
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<CapturedRecord> LogCapture::records(int logType) {
    std::vector<CapturedRecord> matching;
    for (auto& record : records()) {
        // Moving is fine here because records() returned a copy; the stored list stays intact.
        if (record.type == logType) matching.push_back(std::move(record));
    }
    return matching;
}

std::vector<CapturedRecord> LogCapture::runRecords(const std::string& pageId) {
    const std::string address = ZamLog::getLogUrl(pageId);
    std::vector<CapturedRecord> matching;
    for (auto& record : records(ZamLog::kRunLog)) {
        if (record.text("aurl") == address) matching.push_back(std::move(record));
    }
    return matching;
}

std::vector<CapturedRecord> LogCapture::runRecords(const std::string& pageId,
                                                   const std::string& result) {
    std::vector<CapturedRecord> matching;
    for (auto& record : runRecords(pageId)) {
        // A missing field gives an empty optional, which equals no string, so a record without
        // "re" never matches.
        if (record.text("re") == result) matching.push_back(std::move(record));
    }
    return matching;
}

bool LogCapture::hasRunRecord(const std::string& pageId, const std::string& result) {
    return !runRecords(pageId, result).empty();
}

std::optional<CapturedRecord> LogCapture::lastRunRecord(const std::string& pageId) {
    auto matching = runRecords(pageId);
    if (matching.empty()) return std::nullopt;
    return matching.back();
}

std::vector<CapturedRecord> LogCapture::accessRecords(const std::string& pageId) {
    const std::string address = ZamLog::getLogUrl(pageId);
    std::vector<CapturedRecord> matching;
    for (auto& record : records(ZamLog::kAccessLog)) {
        if (record.text("aurl") == address) matching.push_back(std::move(record));
    }
    return matching;
}

void LogCapture::clear() {
    // Without the wait, records queued before the call could still arrive after the list was
    // emptied.
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace testsupport
