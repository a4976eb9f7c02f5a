/*
 * Turns log calls into JSON lines and brings them to per-type files through one serial write
 * queue. A writer method builds its line on the calling thread and appends it to the open batch
 * under batchMutex_; the thread that opens a batch also queues the one drain that later passes its
 * lines to writer_. Records that come before LogInitRes wait in early_ until the switches are
 * loaded. Timers on the main loop only queue rotation work, so writer_ and early_ belong to the
 * write queue, while the output switches are atomics read from both sides.
 */
#include "logging/ZamLog.h"

#include <algorithm>
#include <filesystem>

#include "core/GlobalSets.h"
#include "core/NSStringJSON.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLogLine.h"
#include "logging/ZamUncaughtExceptionHandler.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

// Counts the characters kept by safeWebIdForFileName, not those of the incoming identity.
constexpr size_t kMaxWebIdInName = 64;

// Guards observer(). g_observing is only a hint read without the lock, so that records cost
// nothing extra while nobody observes.
std::mutex g_observerMutex;
std::atomic<bool> g_observing{false};
// Allocated once and never freed, so a record processed while the process exits still finds a
// valid object.
ZamLog::RecordObserver& observer() {
    static auto* current = new ZamLog::RecordObserver();
    return *current;
}

// A fire date that parks a repeating timer without invalidating it, so that a later setFireDate
// can wake it again.
platform::TimePoint farFuture() {
    return platform::timePointFromSeconds(64092211200.0);
}

// Lengths compared with the file limit are UTF-16 units and not bytes.
int64_t lengthOf(std::string_view text) {
    return static_cast<int64_t>(platform::text::utf16Length(text));
}

// The record's line, its longest texts cut (each ending with the mark) until the line fits in
// `maxLength`, so that it stays JSON.
std::string fittedLine(platform::OrderedValue record, int64_t maxLength) {
    std::string line = ZamLogLine::serialise(record) + "\n";
    // One round is enough when the longest text can absorb the whole excess. If it is cut down to
    // the mark alone, the next round takes the next longest text. Eight rounds bound the work, and
    // a line still too long after them is returned as it stands.
    for (int round = 0; round < 8 && lengthOf(line) > maxLength; ++round) {
        platform::OrderedValue* longest = nullptr;
        int64_t longestLength = 0;
        for (auto& value : record) {
            // Only texts at the top level of the record can be cut; numbers and nested values keep
            // their size.
            if (!value.is_string()) continue;
            const int64_t length = lengthOf(value.get_ref<const std::string&>());
            if (length > longestLength) {
                longest = &value;
                longestLength = length;
            }
        }
        if (!longest) break;
        const int64_t keep =
            longestLength - (lengthOf(line) - maxLength) - lengthOf(ZamLogWriter::kCutMark);
        *longest = platform::text::utf16Substring(longest->get_ref<const std::string&>(), 0,
                                                  static_cast<size_t>(std::max<int64_t>(keep, 0))) +
                   ZamLogWriter::kCutMark;
        line = ZamLogLine::serialise(record) + "\n";
    }
    return line;
}

// The fields of a line the entity built itself (an object, else nothing).
std::optional<platform::OrderedValue> fieldsOfLine(std::string_view line) {
    // The parser throws on malformed text. That ends here as an empty result, and the callers go
    // on without fields.
    try {
        auto value = platform::OrderedValue::parse(line);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Whether a text can be a JSON object or array: its first character after a byte order mark and
// blanks is "{" or "[". Any other text is plain and is not given to the parser.
bool mayBeJsonContainer(const std::string& text) {
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
        ++i;
    }
    return i < text.size() && (text[i] == '{' || text[i] == '[');
}

}  // namespace

// ---- the entity ---------------------------------------------------------------------------------

ZamLog::ZamLog() : fixedFields_(publicIp_), writer_([this](int logType) { pokeTimer(logType); }) {
    // -1 means not settled yet. switchedOn treats it as on, so records are kept until LogInitRes
    // stores the real switches.
    for (auto& output : outputs_) output = -1;
}

ZamLog& ZamLog::LogGetLogEntity() {
    // Never destroyed: the write queue may still be writing while the process exits.
    static ZamLog* instance = new ZamLog();
    return *instance;
}

// Work on writer_ and early_ runs here one piece after another, which is why neither has a lock.
// Code that touches them must be on this queue.
platform::SerialQueue& ZamLog::writeQueue() {
    static platform::SerialQueue& queue = platform::SerialQueue::named(kWriteQueueLabel);
    return queue;
}

// An empty observer turns observing off. The observer is called with g_observerMutex held, so it
// must not call this method itself: the mutex is not recursive and the thread would block on its
// own lock.
void ZamLog::setRecordObserver(RecordObserver observer_) {
    std::lock_guard lock(g_observerMutex);
    g_observing = static_cast<bool>(observer_);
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
    // Also keeps the index into outputs_ within its bounds.
    if (logType < 0 || logType >= kLogTypeCount) return false;
    const int32_t output = outputs_[static_cast<size_t>(logType)].load();
    // Before LogInitRes the switches are not known yet: the record is kept and judged then.
    return output == 1 || output == -1;
}

// Builds the line as text straight into the buffer. A JSON value is made as well only when the
// text builder gives up or an observer wants the fields.
void ZamLog::queueFields(int logType, std::initializer_list<Field> fields) {
    const ZamLogFixedFields::Taken fixed = fixedFields_.take();
    // Each writing thread builds its lines in a buffer of its own, kept between records.
    thread_local std::string buffer;
    ZamLogLine line(buffer);
    for (const Field& field : fields) {
        // A field without a value is left out of the record, while an empty text is still added.
        if (field.value) line.add(field.key, *field.value);
    }
    const bool direct = line.valid();
    if (direct) {
        // The fixed fields follow the caller's fields, the same order as in the JSON value below.
        fixed.appendTo(line.continuation());
        line.finish();
    }
    std::optional<platform::OrderedValue> value;
    // When the direct line is good, this value serves the observer alone and the line is not
    // serialised a second time.
    if (!direct || g_observing.load(std::memory_order_relaxed)) {
        value = platform::OrderedValue::object();
        for (const Field& field : fields) {
            if (field.value) (*value)[std::string(field.key)] = std::string(*field.value);
        }
        // Assigned after the caller's fields, so a fixed field replaces a caller's field with the
        // same key.
        const platform::OrderedValue fixedValues = fixed.values();
        for (auto it = fixedValues.begin(); it != fixedValues.end(); ++it) {
            (*value)[it.key()] = it.value();
        }
        if (!direct) buffer = ZamLogLine::serialise(*value) + "\n";
    }
    // The buffer can be reused by the next record of this thread because queueLine copies the line
    // into the batch before it returns. The identity comes from the same snapshot as the line's
    // fixed fields.
    queueLine(logType, buffer, fixed.snapshot->identity, std::move(value));
}

// The route for content that is already a JSON value. Content that is not an object is replaced by
// an empty one, so the record then holds the fixed fields only.
ZamLog::Record ZamLog::recordOf(int logType, platform::OrderedValue value) {
    const ZamLogFixedFields::Taken fixed = fixedFields_.take();
    if (!value.is_object()) value = platform::OrderedValue::object();
    // The fixed fields go in last and win.
    const platform::OrderedValue fixedValues = fixed.values();
    for (auto it = fixedValues.begin(); it != fixedValues.end(); ++it) value[it.key()] = it.value();
    Record record;
    record.type = logType;
    record.identity = fixed.snapshot->identity;
    // The line must be serialised before the value is moved into the record.
    record.line = ZamLogLine::serialise(value) + "\n";
    record.value = std::move(value);
    return record;
}

void ZamLog::queueRecord(Record record) {
    queueLine(record.type, record.line, record.identity, std::move(record.value));
}

// Appends under the lock and returns without touching a file. A record that joins an open batch
// needs no queue task of its own, because the drain queued for that batch will find it.
void ZamLog::queueLine(int logType, std::string_view line, const std::string& identity,
                       std::optional<platform::OrderedValue> value) {
    std::shared_ptr<Batch> started;
    {
        std::lock_guard lock(batchMutex_);
        if (!openBatch_) {
            if (spares_.empty()) {
                openBatch_ = std::make_shared<Batch>();
                // The extra 4096 bytes let the line that fills the batch fit without a
                // reallocation, as long as that line is no longer than this.
                openBatch_->lines.reserve(kBatchBytes + 4096);
            } else {
                // A spare brings its memory along from an earlier drain, so no new reserve is
                // needed.
                openBatch_ = std::make_shared<Batch>(std::move(spares_.back()));
                spares_.pop_back();
            }
            // Set only for the thread that opened the batch, so each batch gets exactly one drain.
            started = openBatch_;
        }
        Batch& batch = *openBatch_;
        batch.lines.append(line);
        // The end offset is taken after the append. Lines of 120 and 80 bytes store 120 and 200,
        // from which drain cuts the ranges 0 to 120 and 120 to 200.
        batch.records.push_back(Queued{logType, batch.lines.size(), identity, std::move(value)});
        // A full batch goes as it is: the write queue starts on it while the next one fills.
        if (batch.lines.size() >= kBatchBytes) openBatch_.reset();
    }
    // Queued after the lock is released, so other writers are not held up. The captured pointer
    // keeps the batch alive once openBatch_ has moved on.
    if (started) writeQueue().async([this, started] { drain(started); });
}

void ZamLog::onWriteQueue(std::function<void()> work) {
    {
        // Records queued from now on go behind `work`.
        std::lock_guard lock(batchMutex_);
        // Otherwise a later record could still join a batch whose drain already stands ahead of
        // this work, and so be written before it.
        openBatch_.reset();
    }
    writeQueue().async(std::move(work));
}

// Empties a batch by swapping its contents out under the lock, so writers wait for a swap and not
// for file work.
void ZamLog::drain(const std::shared_ptr<Batch>& batch) {
    Batch taken;
    {
        std::lock_guard lock(batchMutex_);
        taken.lines.swap(batch->lines);
        taken.records.swap(batch->records);
        // The batch may have been closed already and a newer one opened, so only this one is
        // reset. If it stayed open, records added after the swap would have no drain to collect
        // them.
        if (openBatch_ == batch) openBatch_.reset();
    }
    // The views passed on below point into taken, which is local and not changed until every
    // record is processed.
    const std::string_view lines = taken.lines;
    size_t begin = 0;
    for (Queued& record : taken.records) {
        processRecord(record.type, lines.substr(begin, record.end - begin), record.identity,
                      record.value);
        begin = record.end;
    }
    // One flush for the whole batch, not one for each record.
    flushWrites();
    // A batch that outgrew its size (one long line) is not kept.
    if (taken.lines.capacity() > 2 * kBatchBytes) return;
    // Emptied before it is stored, since queueLine appends to a spare without clearing it. The
    // number of spares is bounded; a batch beyond it is freed here.
    taken.lines.clear();
    taken.records.clear();
    std::lock_guard lock(batchMutex_);
    if (spares_.size() < kSpareBatches) spares_.push_back(std::move(taken));
}

void ZamLog::ZamWriteAccessLog(const std::optional<std::string>& title,
                               const std::optional<std::string>& AccessUrl) {
    // Asked before anything is built, so a type that is switched off costs one atomic read.
    if (!switchedOn(kAccessLog)) return;
    const auto url = AccessUrl ? std::optional(getLogUrl(*AccessUrl)) : std::nullopt;
    queueFields(kAccessLog, {{"ref", title}, {"aurl", url}});
}

void ZamLog::ZamWriteClickLog(const std::optional<std::string>& clickName,
                              const std::optional<std::string>& Source,
                              const std::optional<std::string>& Url,
                              const std::optional<std::string>& Content) {
    if (!switchedOn(kClickLog)) return;
    // The content goes in as JSON text inside a string field, not as a nested object.
    const auto content = dealStringInJSON(Content);
    const auto url = Url ? std::optional(getLogUrl(*Url)) : std::nullopt;
    queueFields(kClickLog, {{"src", Source}, {"aurl", url}, {"cn", clickName}, {"co", content}});
}

void ZamLog::ZamWriteClickLogContentDict(const std::optional<std::string>& clickName,
                                         const std::optional<std::string>& source,
                                         const std::optional<std::string>& url,
                                         const platform::OrderedValue& ContentDict) {
    ZamWriteClickLog(clickName, source, url, NSStringJSON::jsonStringWithDictionary(ContentDict));
}

// The switch of this type is not asked here. It is judged later on the write queue, by
// processRecord or, for early records, by LogInitRes.
void ZamLog::ZamWriteRunLog(
    const std::optional<std::string>& pageId, const std::optional<std::string>& Content,
    const std::optional<std::string>& RequestName, const std::optional<std::string>& RequestUrl,
    const std::optional<std::string>& LocationInfo, const std::optional<std::string>& BeginTime,
    const std::optional<std::string>& EndTime, const std::optional<std::string>& ReqResult,
    const std::optional<std::string>& Level) {
    const auto content = dealStringInJSON(Content);
    const auto url = pageId ? std::optional(getLogUrl(*pageId)) : std::nullopt;
    queueFields(kRunLog, {{"aurl", url},
                          {"co", content},
                          {"rn", RequestName},
                          {"ru", RequestUrl},
                          {"li", LocationInfo},
                          {"bt", BeginTime},
                          {"et", EndTime},
                          {"re", ReqResult},
                          {"le", Level}});
}

void ZamLog::ZamWriteLocationLog(const std::optional<std::string>& latitude,
                                 const std::optional<std::string>& Source,
                                 const std::optional<std::string>& Longit,
                                 const std::optional<std::string>& Accuracy) {
    if (!switchedOn(kLocationLog)) return;
    queueFields(kLocationLog,
                {{"src", Source}, {"la", latitude}, {"lo", Longit}, {"ac", Accuracy}});
}

void ZamLog::ZamWriteCommonLog(const std::optional<std::string>& pageId,
                               const std::optional<std::string>& LogType,
                               const std::optional<std::string>& Content) {
    const auto content = dealStringInJSON(Content);
    // No page means no aurl field at all, rather than an address without a page.
    const auto url = pageId ? std::optional(getLogUrl(*pageId)) : std::nullopt;
    queueFields(kCommonLog, {{"aurl", url}, {"lt", LogType}, {"co", content}});
}

void ZamLog::ZamWriteLog(int logType, const platform::OrderedValue& LogContent) {
    if (!switchedOn(logType)) return;
    // LogContent may hold values of other kinds than text, so it takes the route over a JSON value
    // and not the one of queueFields.
    queueRecord(recordOf(logType, LogContent));
}

// Full web addresses pass unchanged. A bare page name such as exception.view is put behind the
// appDownload host as /ios/exception.view.
std::string ZamLog::getLogUrl(const std::string& pageId) {
    if (platform::text::startsWith(pageId, "http://") ||
        platform::text::startsWith(pageId, "https://")) {
        return pageId;
    }
    return Settings::current().host("appDownload") + "/ios/" + pageId;
}

// Makes sure that a non-empty content is a JSON object or array. Plain text such as hello becomes
// {"content":"hello"}, and so does a bare number like 5, although it is valid JSON by itself.
// Absent and empty texts come back as they are.
std::optional<std::string> ZamLog::dealStringInJSON(const std::optional<std::string>& text) {
    if (!text || text->empty()) return text;
    // The cheap look at the first character spares plain text the parser. The parse still decides:
    // a text such as {abc passes the first test, fails the second and is wrapped.
    if (mayBeJsonContainer(*text)) {
        const auto parsed = platform::parseJson(*text);
        if (parsed && (parsed->is_object() || parsed->is_array())) return text;
    }
    std::string wrapped = "{\"content\":";
    // If the text cannot be appended directly, the half-built string is dropped and the serialiser
    // makes the same object from a value.
    if (ZamLogLine::appendString(wrapped, *text)) return wrapped + "}";
    platform::OrderedValue value = platform::OrderedValue::object();
    value["content"] = *text;
    return ZamLogLine::serialise(value);
}

// ---- the write queue ----------------------------------------------------------------------------

void ZamLog::LogWriteLog(int logType, platform::OrderedValue LogContent) {
    // Bypasses the batches and writes at once, so it must run on the write queue, where writer_
    // and early_ may be touched.
    Record record = recordOf(logType, std::move(LogContent));
    processRecord(record.type, record.line, record.identity, record.value);
    flushWrites();
}

// Judges one record in a fixed order: type and switch first, then the observer, then the early
// list or the file. The observer therefore also sees early records whose type may turn out to be
// switched off later.
void ZamLog::processRecord(int logType, std::string_view line, const std::string& identity,
                           std::optional<platform::OrderedValue>& value) {
    // Records of an unknown type end here; the checks below use the type as an index.
    if (logType < 0 || logType >= kLogTypeCount) return;
    // A writer that looked at the switch before LogInitRes settled it.
    if (writer_.ready() && outputs_[static_cast<size_t>(logType)].load() != 1) return;
    // Without an observer no record takes the lock.
    if (g_observing.load(std::memory_order_relaxed)) {
        std::lock_guard lock(g_observerMutex);
        // Asked again under the lock, because the observer may have been removed since the flag
        // was read.
        if (observer()) {
            // The value is missing when the record was built before an observer was set, so the
            // fields are read back from the line.
            if (!value) value = fieldsOfLine(line);
            if (value) observer()(logType, *value);
        }
    }
    if (!writer_.ready()) {
        // Early records keep their order. Once the list is full, the later ones are dropped and
        // the first ones stay.
        if (early_.size() < kEarlyRecordLimit) {
            // The line is copied because the view points into a batch whose memory is reused after
            // the drain.
            early_.push_back(Record{logType, std::string(line), identity, std::move(value)});
        }
        return;
    }
    writeRecord(logType, line, identity, value);
}

void ZamLog::writeRecord(int logType, std::string_view line, const std::string& identity,
                         const std::optional<platform::OrderedValue>& value) {
    // Both lengths count the line end. For example, 400 Chinese characters take 1200 bytes but
    // only 400 units, so with a limit of 1000 they pass the byte test, are counted, and are
    // written whole.
    const int64_t maxSize = writer_.config().fileMaxSize;
    // A UTF-8 text is never longer in UTF-16 units than in bytes: most lines need no count.
    if (static_cast<int64_t>(line.size()) > maxSize && lengthOf(line) > maxSize) {
        // No record outgrows a file: its longest texts are cut instead.
        auto fields = value ? value : fieldsOfLine(line);
        // A line that cannot be read back as an object has no texts to choose from and goes to the
        // writer uncut.
        if (fields) {
            writer_.addLine(logType, fittedLine(std::move(*fields), maxSize), identity);
            return;
        }
    }
    writer_.addLine(logType, line, identity);
}

// Ends a run of addLine calls. If the writer had to delete files or drop records, it adds a run
// record that says so.
void ZamLog::flushWrites() {
    writer_.flush();
    // Asked after the flush, so that whatever the flush itself dropped is in the counts.
    const ZamLogWriter::Dropped dropped = writer_.takeDropped();
    if (!dropped.any()) return;
    // Written here and not queued: a report that itself finds no room must not start another
    // batch. What making room for it drops is reported with the next batch.
    const std::string now = GlobalSets::getCurrentTime();
    platform::OrderedValue value = platform::OrderedValue::object();
    value["aurl"] = getLogUrl(kFolderBoundPageId);
    // The message is plain text and gets wrapped under content. A text that is present always
    // yields a value, so the result can be dereferenced.
    value["co"] = *dealStringInJSON(folderBoundContent(dropped, writer_.config().folderBytes));
    value["rn"] = std::string();
    value["ru"] = std::string();
    value["li"] = ZAM_LOCATION();
    value["bt"] = now;
    value["et"] = now;
    value["re"] = kFolderBoundResult;
    value["le"] = std::string("WARNING");
    Record record = recordOf(kRunLog, std::move(value));
    // Passes the same checks as other records, so the report is not written when run logs are
    // switched off.
    processRecord(record.type, record.line, record.identity, record.value);
    writer_.flush();
}

// Both file counts and the dropped records share one byte figure. The total is the configured
// limit, not the size measured on disk.
std::string ZamLog::folderBoundContent(const ZamLogWriter::Dropped& dropped, uint64_t total) {
    return "the log folders reached their total of " + std::to_string(total) + " bytes; deleted " +
           std::to_string(dropped.waitingFiles) +
           " files waiting for upload (the oldest first) and " +
           std::to_string(dropped.currentFiles) + " current files, dropped " +
           std::to_string(dropped.lines) +
           " records that did not fit: " + std::to_string(dropped.bytes) +
           " bytes in all; the setting " + Settings::kLogFolderBytesSetting + " raises it";
}

// Hands Content over as given: no fixed fields, no line end and no look at the switch. The
// identity is read from the user defaults, as there is no snapshot to take it from. Like
// LogWriteLog, it belongs on the write queue.
void ZamLog::LogWriteFile(int logType, const std::string& Content) {
    const std::string identity =
        platform::describe(platform::UserDefaults::standard().object("webId"));
    writer_.addLine(logType, Content, identity);
    flushWrites();
}

// ---- rotation -----------------------------------------------------------------------------------

void ZamLog::pokeTimer(int logType) {
    std::lock_guard lock(timerMutex_);
    const auto t = static_cast<size_t>(logType);
    // The type's tick comes at the next turn of the main loop.
    if (timers_[t]) timers_[t]->setFireDate(platform::Clock::currentTime());
}

// Reached from the timers on the main loop. The file work moves to the write queue, behind the
// records already queued there.
void ZamLog::LogProFileTimerMsg(int logType) {
    onWriteQueue([this, logType] { writer_.rotate(logType); });
}

// Returns before the files are closed, since the closing waits its turn on the write queue.
void ZamLog::closeCurrentFiles() {
    onWriteQueue([this] { writer_.closeFiles(); });
}

// ---- start-up -----------------------------------------------------------------------------------

void ZamLog::LogInitRes() {
    const ZamLogConfig config = ZamLogConfig::load();
    // Clears an address left from before this start.
    publicIp_.set("");
    // The bundle does not change while the process runs.
    fixedFields_.setAppVersion(platform::Bundle::main().shortVersion());

    // LogStartFileTimer overwrites the slots without invalidating what they hold, so timers of an
    // earlier start have to be stopped first.
    stopTimers();
    {
        std::lock_guard lock(batchMutex_);
        // Records queued from here on open a new batch instead of joining one made before the
        // start.
        openBatch_.reset();
    }
    // Waits for the block, so the writer and the switches are settled when this method goes on. No
    // other record can be processed in between.
    writeQueue().sync([&] {
        writer_.start(config);
        for (int t = 0; t < kLogTypeCount; ++t) {
            // Must happen in the same block as start. Once the writer is ready, processRecord
            // drops every type whose switch is not 1, and that includes those still at -1.
            outputs_[static_cast<size_t>(t)] = config.config.outputs[static_cast<size_t>(t)];
        }
        // What came before the entity was ready, in its order, for the types switched on.
        std::deque<Record> early;
        // Swapped out whole, so the list ends up empty also for the types that are switched off.
        early.swap(early_);
        for (const Record& record : early) {
            if (outputs_[static_cast<size_t>(record.type)].load() == 1) {
                // Calls writeRecord and not processRecord, because the observer has already been
                // shown these records when they arrived.
                writeRecord(record.type, record.line, record.identity, record.value);
            }
        }
        flushWrites();
    });
    // Comes last, so the first tick meets a writer that has been started.
    LogStartFileTimer(config.fileInterTime);
}

void ZamLog::LogStartFileTimer(int64_t interval) {
    // An interval of zero or less means no timers, and so no rotation by time.
    if (interval <= 0) return;
    const auto period =
        std::chrono::duration_cast<platform::Duration>(std::chrono::seconds(interval));
    std::lock_guard lock(timerMutex_);
    for (int t = 0; t < kLogTypeCount; ++t) {
        // One repeating timer for each type. With an interval of 600 the first tick comes 600
        // seconds from now, not at once, and the next ones follow at the same distance.
        auto timer = platform::Timer::create(
            platform::Clock::currentTime() + period, period, true,
            [t](platform::Timer&) { ZamLog::LogGetLogEntity().LogProFileTimerMsg(t); });
        platform::RunLoop::main().addTimer(timer, platform::kDefaultRunLoopMode);
        timers_[static_cast<size_t>(t)] = timer;
    }
}

void ZamLog::stopTimers() {
    std::lock_guard lock(timerMutex_);
    // The run loop was handed each timer too, so it is invalidated before the slot lets go of it.
    for (auto& timer : timers_) {
        if (timer) timer->invalidate();
        timer.reset();
    }
}

// Makes every existing timer due now, including those parked by LogDestoryTimer. It creates none,
// so it does nothing before LogInitRes.
void ZamLog::LogStartTimer() {
    std::lock_guard lock(timerMutex_);
    for (auto& timer : timers_) {
        if (timer) timer->setFireDate(platform::Clock::currentTime());
    }
}

// Parks the timers and leaves them in their slots, in spite of the name. LogStartTimer wakes them
// all, and pokeTimer can still wake a single one.
void ZamLog::LogDestoryTimer() {
    std::lock_guard lock(timerMutex_);
    for (auto& timer : timers_) {
        if (timer) timer->setFireDate(farFuture());
    }
}

bool ZamLog::hasRotationTimer(int logType) const {
    if (logType < 0 || logType >= kLogTypeCount) return false;
    // The slots are changed by stopTimers and LogStartFileTimer, so even this read takes the lock.
    std::lock_guard lock(timerMutex_);
    const auto& timer = timers_[static_cast<size_t>(logType)];
    return timer && timer->isValid();
}

// ---- the start-up sweep -------------------------------------------------------------------------

void ZamLog::LogScanTmpDir() {
    // One task covers all types, so no other queued work runs between two of the sweeps.
    onWriteQueue([this] {
        for (int t = 0; t < kLogTypeCount; ++t) writer_.sweep(t);
    });
}

void ZamLog::LogScanTmpDirByType(int logType) {
    onWriteQueue([this, logType] { writer_.sweep(logType); });
}
// ---- helpers of file names ----------------------------------------------------------------------

std::string ZamLog::LogGetCurrentTime() {
    // The same pattern that LogGetTimeFromFileName reads back; the two have to change together.
    return platform::dates::format(platform::Clock::currentTime(), "yyyyMMddHHmmss");
}

// Gives the position after the last SpliStr, or -1 if there is none. For a/b.txt and a slash that
// is 2. It can equal the length of the text when the character stands at the end.
int64_t ZamLog::LogGetCertainChLastIndex(const std::string& text, char SpliStr) {
    const size_t position = text.find_last_of(SpliStr);
    if (position == std::string::npos) return -1;
    return static_cast<int64_t>(position + 1);
}

// For /tmp/a.log the index is 5 and the name a.log. A path that ends in a slash gives an empty
// name, and a path without a slash gives nothing.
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

// Reads the part between the first and the second underscore: in A_T_B.log that is T. Without two
// underscores there is no time.
std::optional<platform::TimePoint> ZamLog::LogGetTimeFromFileName(const std::string& name) {
    const size_t first = name.find('_');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = name.find('_', first + 1);
    if (second == std::string::npos) return std::nullopt;
    return platform::dates::parse(name.substr(first + 1, second - first - 1), "yyyyMMddHHmmss");
}

bool ZamLog::LogCheckFileIsOutTime(const std::string& name, int64_t AgingTime) {
    const auto time = LogGetTimeFromFileName(name);
    // A name whose time cannot be read counts as out of time.
    if (!time) return true;
    const auto age =
        std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::currentTime() - *time);
    // The age is cut to whole seconds and the limit itself counts. With an AgingTime of 60, an age
    // of 59.9 seconds is not yet out of time, and 60 is. A time in the future gives a negative
    // age.
    return age.count() >= AgingTime;
}

// Keeps ASCII letters, digits and hyphens, so ab_1/c becomes ab1c. Dropping the underscore matters
// because LogGetTimeFromFileName splits names at it. The text (null) passes whole, as the one
// result with brackets.
std::string ZamLog::safeWebIdForFileName(const std::string& identity) {
    if (identity == "(null)") return identity;
    std::string safe;
    for (const char c : identity) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        // Characters past the limit are skipped, which cuts a long identity to its first 64
        // allowed characters.
        if (allowed && safe.size() < kMaxWebIdInName) safe += c;
    }
    // An identity with no allowed character falls back to (null), so it stays distinct from an
    // empty one, which remains empty.
    if (safe.empty() && !identity.empty()) return "(null)";
    return safe;
}

// ---- fixed fields -------------------------------------------------------------------------------

std::string ZamLog::netTypeText(int code) {
    return ZamLogFixedFields::netTypeText(code);
}

std::string ZamLog::LogGetNetType() {
    return ZamLogFixedFields::netType(ZamLogFixedFields::networkStatus());
}

std::optional<std::string> ZamLog::LogGetCarrierName() {
    return Settings::current().device.carrier;
}

std::optional<std::string> ZamLog::LogGetWifiName() {
    return Settings::current().device.wifiName;
}

// A missing value becomes an empty text here and in LogGetTerminalIp, while the carrier and the
// Wi-Fi name stay absent.
std::string ZamLog::LogGetBssid() {
    return Settings::current().device.wifiBssid.value_or("");
}

std::string ZamLog::LogGetTerminalIp() {
    return Settings::current().device.interfaceAddress.value_or("");
}

std::string ZamLog::LogGetAccessTime() {
    return platform::dates::format(platform::Clock::currentTime(), "yyyy-MM-dd HH:mm:ss");
}

// Takes a fresh set from the same source that the records use.
platform::OrderedValue ZamLog::LogGetFixedFilelds() {
    return fixedFields_.take().values();
}

// ---- the public address -------------------------------------------------------------------------

std::string ZamLog::publicIp() const {
    return publicIp_.value();
}

void ZamLog::getPublicIpFromServer() {
    publicIp_.fetch(kPublicIpPageId, kPublicIpRequestName, kPublicIpPath);
}

// ---- caught exceptions --------------------------------------------------------------------------

void ZamLog::saveException(const platform::Exception& exception) {
    try {
        const std::string report = ZamUncaughtExceptionHandler::reportText(
            ZamUncaughtExceptionHandler::kExceptionHeader, exception.name(), exception.reason(),
            exception.callStackSymbols());
        // The report file comes before the run record. If writing it throws, the record is skipped
        // as well and the handler below ends the matter.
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
    // The writer's configuration is replaced on the write queue, so it is copied there too. The
    // caller waits until the work queued earlier is done; the other getters that use sync behave
    // the same way.
    writeQueue().sync([&] { paths = writer_.config().config.tempPaths; });
    return paths;
}

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::pLogUploadPath() const {
    std::array<std::string, kLogTypeCount> paths;
    writeQueue().sync([&] { paths = writer_.config().config.uploadPaths; });
    return paths;
}

// Reads the atomics directly and does not wait for the queue. Each switch is loaded by itself, so
// a call during LogInitRes can see old and new values side by side; before it they are -1.
std::array<int32_t, ZamLog::kLogTypeCount> ZamLog::pLogIsOutPut() const {
    std::array<int32_t, kLogTypeCount> outputs{};
    for (size_t t = 0; t < outputs.size(); ++t) outputs[t] = outputs_[t].load();
    return outputs;
}

std::string ZamLog::StrHomePath() const {
    std::string home;
    writeQueue().sync([&] { home = writer_.config().homePath; });
    return home;
}

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::paStrFileName() const {
    std::array<std::string, kLogTypeCount> names;
    writeQueue().sync([&] { names = writer_.fileNames(); });
    return names;
}

std::array<std::string, ZamLog::kLogTypeCount> ZamLog::paStrWrittenLen() const {
    std::array<std::string, kLogTypeCount> lengths;
    writeQueue().sync([&] {
        // Runs on the write queue, so the lengths all belong to the same moment between two tasks.
        for (size_t t = 0; t < lengths.size(); ++t)
            lengths[t] = std::to_string(writer_.writtenLengths()[t]);
    });
    return lengths;
}

int64_t ZamLog::udwAgingTime() const {
    int64_t value = 0;
    writeQueue().sync([&] { value = writer_.config().agingTime; });
    return value;
}

int64_t ZamLog::udwFileMaxSize() const {
    int64_t value = 0;
    writeQueue().sync([&] { value = writer_.config().fileMaxSize; });
    return value;
}

int64_t ZamLog::udwFileInterTime() const {
    int64_t value = 0;
    writeQueue().sync([&] { value = writer_.config().fileInterTime; });
    return value;
}

platform::Value ZamLog::pDictCfg() const {
    platform::Value value;
    writeQueue().sync([&] { value = writer_.config().dict; });
    return value;
}

std::string ZamLog::webId() const {
    std::string value;
    writeQueue().sync([&] { value = writer_.webId(); });
    return value;
}

// ---- tests --------------------------------------------------------------------------------------

void ZamLog::resetForTesting() {
    ZamLog& log = LogGetLogEntity();
    // Lets the queued batches finish first, so that their records do not turn up in the state
    // prepared for the next test.
    writeQueue().waitUntilIdle();
    log.stopTimers();
    writeQueue().sync([&log] {
        log.writer_.stop();
        log.early_.clear();
    });
    // Back to unsettled, so records are again kept as early ones until the next LogInitRes. An
    // observer that was set stays in place.
    for (auto& output : log.outputs_) output = -1;
    log.publicIp_.set("");
    log.fixedFields_.setAppVersion(std::nullopt);
}

// --- the log of the layers below -----------------------------------------------------------------

namespace {

// Hands core's records to the log entity, made on first use as before.
class ZamClientLog final : public ClientLog {
  public:
    // Passes the texts on unchanged; wrapping the content and completing the page address happen
    // in the entity.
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
        // The static method catches standard exceptions itself, so a failed report does not reach
        // the layer that called.
        ZamLog::saveException(exception);
    }
    void getPublicIpFromServer() override { ZamLog::LogGetLogEntity().getPublicIpFromServer(); }
};

// Installed while the program starts, wherever this unit is linked in; never destroyed, so a
// record written while the process ends still finds it.
[[maybe_unused]] const bool zamClientLogInstalled = [] {
    // Only the small adapter is made at this point. The entity waits for the first call, so it is
    // not built here, while static objects of other units may still be uninitialised.
    ClientLog::install(new ZamClientLog());
    return true;
}();

}  // namespace
