/*
 * Checks what the log's write queue makes of records that are queued together: the identity each
 * one carries, its exact JSON text, and its place in the files when a size limit or a change of
 * user splits the batch. Records are created on the calling thread and written later on a serial
 * queue, so the tests drain that queue before they read files. The page name batch.view marks the
 * records a test wrote itself, apart from others in the same folders.
 */
#include <gtest/gtest.h>

#include <future>

#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

class ZamLogBatchTest : public LogTest {
  protected:
    // The request name ends up in the field "rn" and the begin time in "bt"; the tests use them to
    // carry a payload and a sequence number.
    static void runRecord(const std::string& requestName, const std::string& beginTime = "1") {
        log().ZamWriteRunLog(std::string("batch.view"), std::string(), requestName, std::string(),
                             std::string(), beginTime, std::string(), std::string(),
                             std::string("INFO"));
    }

    // The lines of this test's records in the run folders (upload, then temporary), the files
    // in name order.
    std::vector<std::string> ownLines() {
        // Draining first puts queued records on disk. The upload folder is read before the
        // temporary one because full files move there, so the result follows the order of writing.
        drain();
        std::vector<std::string> found;
        for (const fs::path& folder : {uploadFolder("run"), tempFolder("run")}) {
            for (const auto& name : names(folder)) {
                for (auto& line : lines(readLogText(folder / name))) {
                    if (line.find("/ios/batch.view\"") != std::string::npos) found.push_back(line);
                }
            }
        }
        return found;
    }
};

TEST_F(ZamLogBatchTest, FixedFieldsAreThoseOfTheMomentTheRecordIsWritten) {
    log().LogInitRes();
    setWebId("1001");
    testsupport::LogCapture capture;
    // The write queue is held while the record is written and the identity and network change.
    std::promise<void> release;
    // A shared future can be copied into the queued task, which a plain one cannot.
    auto held = release.get_future().share();
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).async([held] { held.wait(); });
    // Created while the queue is blocked. If the fixed fields were filled in at writing time, this
    // record would carry 2002 as well.
    runRecord("before");
    setWebId("2002");
    platform::UserDefaults::standard().setInteger("currentReachablityStatus", 0);
    runRecord("after");
    // Has to come before drain(), which would otherwise wait for a queue that is itself waiting
    // for this promise.
    release.set_value();
    drain();

    const auto records = capture.runRecords("batch.view");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("wid"), "1001");
    EXPECT_EQ(records[1].text("wid"), "2002");
    EXPECT_EQ(records[1].text("nt"), "无服务");
    // Each went to the file of its own identity.
    const auto moved = names(uploadFolder("run"));
    // The change of id closed the first file and moved it to the upload folder, while the current
    // file is already named after the new id.
    ASSERT_FALSE(moved.empty());
    EXPECT_NE(moved.back().find("_1001_"), std::string::npos);
    EXPECT_NE(log().paStrFileName()[ZamLog::kRunLog].find("_2002_"), std::string::npos);
}

TEST_F(ZamLogBatchTest, LinesAreTheJsonWritersTextOfTheRecord) {
    log().LogInitRes();
    // The control character case gives its length of 5 explicitly. Each text must survive a round
    // trip through the written line.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"plain", "plain"},
        {"quote and backslash", "say \"hi\" \\ bye"},
        {"short escapes", "a\bb\fc\nd\re\tf"},
        {"other control characters", std::string("\x01 \x1f \x7f", 5)},
        {"slash", "a/b"},
        {"Chinese and outside the BMP", "中文😀"},
        {"empty", ""},
    };
    for (const auto& [name, text] : texts) runRecord(text);
    const auto written = ownLines();
    ASSERT_EQ(written.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].first);
        // Parsing is set not to throw, so a malformed line fails the check for an object instead.
        // The ordered type keeps the fields in their written sequence, without which the
        // comparison of the dumped text could not hold.
        const auto record = platform::OrderedValue::parse(written[i], nullptr, false);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["rn"], texts[i].second);
        EXPECT_EQ(record.dump(), written[i]);
    }
}

TEST_F(ZamLogBatchTest, ABatchThatCrossesTheSizeLimitKeepsEveryRecordInOrder) {
    // About 1.5 MiB of records queued at once: the 1 MiB limit falls inside the batch.
    storeConfig({{"FileSize", 1}});
    log().LogInitRes();
    const std::string filler(600, 'x');
    constexpr int kCount = 1500;
    // The index travels as begin time, so that a lost, doubled or misplaced record shows up at its
    // exact position below.
    for (int i = 0; i < kCount; ++i) runRecord(filler, std::to_string(i));
    const auto written = ownLines();
    ASSERT_EQ(written.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        const auto record = platform::Value::parse(written[static_cast<size_t>(i)], nullptr, false);
        ASSERT_EQ(record.value("bt", ""), std::to_string(i));
    }
    // Proves that the limit was really crossed; with everything in one file the test would show
    // nothing about rolling over.
    ASSERT_FALSE(names(uploadFolder("run")).empty());
    // The limit counts UTF-16 units (the fixed fields hold Chinese, two bytes each on disk).
    for (const auto& name : names(uploadFolder("run"))) {
        EXPECT_LE(platform::text::utf16Length(readLogText(uploadFolder("run") / name)), 1u << 20);
    }
}

TEST_F(ZamLogBatchTest, ClosedFilesAreWrittenOnByTheNextRecord) {
    log().LogInitRes();
    runRecord("first");
    drain();
    const std::string file = log().paStrFileName()[ZamLog::kRunLog];
    log().closeCurrentFiles();
    runRecord("second");
    drain();
    // Closing only lets go of the open file. The next record continues under the same name, and
    // the first one is still there.
    EXPECT_EQ(log().paStrFileName()[ZamLog::kRunLog], file);
    const std::string text = readLogText(file);
    EXPECT_NE(text.find("\"rn\":\"first\""), std::string::npos);
    EXPECT_NE(text.find("\"rn\":\"second\""), std::string::npos);
}

TEST_F(ZamLogBatchTest, PlainContentIsWrappedWithoutBeingParsed) {
    // Only a JSON object or array passes through untouched, leading blanks or byte order mark
    // included. Text that merely begins like one is wrapped, and so are 42 and a quoted string,
    // although both are valid JSON values. Wrapping escapes the tab and the quotes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "{\"content\":\"abc\"}"},
        {"  {\"a\":1}", "  {\"a\":1}"},
        {"\xEF\xBB\xBF[1]", "\xEF\xBB\xBF[1]"},
        {"{not json", "{\"content\":\"{not json\"}"},
        {"42", "{\"content\":\"42\"}"},
        {"\t\"quoted\"", "{\"content\":\"\\t\\\"quoted\\\"\"}"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ZamLog::dealStringInJSON(text), expected);
    }
}

}  // namespace
}  // namespace logtest
