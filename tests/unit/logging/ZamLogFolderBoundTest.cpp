#include <gtest/gtest.h>

#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kTotal = 64 * 1024;

class ZamLogFolderBoundTest : public LogTest {
  protected:
    static void useFolderBytes(uint64_t bytes) {
        Settings settings = Settings::current();
        settings.limits.logFolderBytes = bytes;
        Settings::install(settings);
    }

    // A file waiting for upload, last written `age` ago.
    static fs::path plant(const std::string& type, const std::string& name, size_t bytes,
                          std::chrono::seconds age) {
        const fs::path file = uploadFolder(type) / name;
        writeFile(file, std::string(bytes, 'w'));
        setAge(file, age);
        return file;
    }

    // The bytes of every file under the log folders.
    static uint64_t folderTotal() {
        uint64_t total = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(documents() / "lozam/log", ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file()) total += it->file_size();
        }
        return total;
    }

    static std::vector<testsupport::CapturedRecord> boundRecords(testsupport::LogCapture& capture) {
        return capture.runRecords(ZamLog::kFolderBoundPageId, ZamLog::kFolderBoundResult);
    }

    static std::string line(char fill, size_t bytes) { return std::string(bytes - 1, fill) + "\n"; }

    // Whether a file still begins with `bytes`, without printing either when it does not.
    static bool stillBegins(const fs::path& file, const std::string& bytes) {
        return readBytes(file).compare(0, bytes.size(), bytes) == 0;
    }
};

TEST_F(ZamLogFolderBoundTest, ANormalDayWithinTheTotalDropsNothing) {
    useFolderBytes(kTotal);
    const fs::path waiting = plant("click", "click_20240501000000_1_0000.log", 20000, 48h);
    log().LogInitRes();
    testsupport::LogCapture capture;
    for (int i = 0; i < 30; ++i) writeLine(ZamLog::kRunLog, line('r', 1000));

    EXPECT_TRUE(fs::exists(waiting));
    EXPECT_EQ(fs::file_size(log().paStrFileName()[ZamLog::kRunLog]), 30000u);
    EXPECT_TRUE(boundRecords(capture).empty());
}

TEST_F(ZamLogFolderBoundTest, TheOldestFilesWaitingForUploadGoFirstAcrossTypes) {
    useFolderBytes(kTotal);
    const fs::path oldest = plant("click", "click_20240501000000_1_0000.log", 20000, 72h);
    const fs::path middle = plant("access", "access_20240502000000_1_0000.log", 20000, 48h);
    const fs::path newest = plant("run", "run_20240503000000_1_0000.log", 20000, 24h);
    log().LogInitRes();
    testsupport::LogCapture capture;
    writeLine(ZamLog::kCommonLog, line('c', 3000));
    const std::string current = log().paStrFileName()[ZamLog::kCommonLog];

    // 63,000 bytes and 3,000 more would pass 65,536: the oldest waiting file makes room.
    writeLine(ZamLog::kCommonLog, line('d', 3000));
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(middle));
    EXPECT_TRUE(fs::exists(newest));
    // The current file keeps both lines.
    EXPECT_EQ(log().paStrFileName()[ZamLog::kCommonLog], current);
    EXPECT_EQ(readLogText(current), line('c', 3000) + line('d', 3000));

    const auto records = boundRecords(capture);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text("le"), "WARNING");
    EXPECT_EQ(records[0].text("co"),
              ZamLog::dealStringInJSON(
                  "the log folders reached their total of 65536 bytes; deleted 1 files waiting for "
                  "upload (the oldest first) and 0 current files, dropped 0 records that did not "
                  "fit: 20000 bytes in all; the setting limits.logFolderBytes raises it"));
    EXPECT_LE(folderTotal(), kTotal);
}

TEST_F(ZamLogFolderBoundTest, AFloodAcrossRolloversStaysWithinTheTotal) {
    // Files of one megabyte, a total of three: the flood rolls over many times.
    storeConfig({{"FileSize", 1}});
    const uint64_t total = 3 * 1024 * 1024;
    useFolderBytes(total);
    const fs::path waiting = plant("run", "run_20240501000000_1_0000.log", 20000, 48h);
    log().LogInitRes();
    testsupport::LogCapture capture;
    const std::string content(900, 'p');
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 250; ++i) {
            log().ZamWriteCommonLog(std::string("video.view"), std::string("playVideo"), content);
        }
        drain();
        ASSERT_LE(folderTotal(), total) << "round " << round;
    }
    // Some ten megabytes were written; the oldest waiting file went first.
    EXPECT_FALSE(fs::exists(waiting));
    EXPECT_FALSE(boundRecords(capture).empty());
    EXPECT_FALSE(names(uploadFolder("common")).empty());
    // The last record of the flood is on disk.
    const std::string last = readLogText(log().paStrFileName()[ZamLog::kCommonLog]);
    EXPECT_NE(last.find("playVideo"), std::string::npos);
}

TEST_F(ZamLogFolderBoundTest, AFloodInsideOneFileDropsTheCurrentFileOnceNothingWaits) {
    // One file may grow to a megabyte, far beyond the total.
    storeConfig({{"FileSize", 1}});
    useFolderBytes(kTotal);
    const fs::path waiting = plant("access", "access_20240501000000_1_0000.log", 10000, 48h);
    log().LogInitRes();
    testsupport::LogCapture capture;
    for (int i = 0; i < 200; ++i) {
        writeLine(ZamLog::kCommonLog, line('f', 1000));
        ASSERT_LE(folderTotal(), kTotal) << "line " << i;
    }
    EXPECT_FALSE(fs::exists(waiting));
    // Every current file that was dropped is reported; the last lines of the flood stay.
    const auto records = boundRecords(capture);
    ASSERT_GE(records.size(), 2u);
    EXPECT_NE(records[1].text("co")->find("deleted 0 files waiting for upload (the oldest first) "
                                          "and 1 current files"),
              std::string::npos);
    const auto kept = lines(readLogText(log().paStrFileName()[ZamLog::kCommonLog]));
    EXPECT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 66u);
    EXPECT_EQ(names(uploadFolder("common")), std::vector<std::string>{});
}

TEST_F(ZamLogFolderBoundTest, AFloodOfOneTypeDropsItsOwnCurrentFileBeforeTheOthers) {
    useFolderBytes(kTotal);
    log().LogInitRes();
    testsupport::LogCapture capture;
    for (int i = 0; i < 40; ++i) writeLine(ZamLog::kRunLog, line('r', 1000));
    const std::string run = log().paStrFileName()[ZamLog::kRunLog];
    std::string day;
    for (int i = 0; i < 40; ++i) day += line('r', 1000);

    for (int i = 0; i < 60; ++i) {
        writeLine(ZamLog::kAccessLog, line('a', 1000));
        ASSERT_LE(folderTotal(), kTotal) << "line " << i;
    }
    // The day's run records stay whole; only the bound's own records follow them.
    EXPECT_EQ(log().paStrFileName()[ZamLog::kRunLog], run);
    EXPECT_TRUE(stillBegins(run, day));
    const auto records = boundRecords(capture);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(lines(readLogText(run)).size(), 40 + records.size());
    for (const auto& record : records) {
        EXPECT_NE(record.text("co")->find("deleted 0 files waiting for upload (the oldest first) "
                                          "and 1 current files, dropped 0 records"),
                  std::string::npos)
            << *record.text("co");
    }
    // The flood's last page lines are on disk.
    const auto kept = lines(readLogText(log().paStrFileName()[ZamLog::kAccessLog]));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back() + "\n", line('a', 1000));
}

TEST_F(ZamLogFolderBoundTest, OtherTypesCurrentFilesGoWhenTheOwnIsNotEnough) {
    useFolderBytes(kTotal);
    log().LogInitRes();
    testsupport::LogCapture capture;
    for (int i = 0; i < 40; ++i) writeLine(ZamLog::kRunLog, line('r', 1000));
    for (int i = 0; i < 20; ++i) writeLine(ZamLog::kClickLog, line('c', 1000));
    writeLine(ZamLog::kAccessLog, line('a', 1000));
    const std::string click = log().paStrFileName()[ZamLog::kClickLog];
    const std::string clicks = readBytes(click);

    // 61,000 bytes and 6,000 more: the page file's 1,000 are not enough, so the largest other
    // file (run) goes too; the click file stays.
    writeLine(ZamLog::kAccessLog, line('b', 6000));
    EXPECT_TRUE(readLogText(log().paStrFileName()[ZamLog::kAccessLog]) == line('b', 6000));
    EXPECT_TRUE(readBytes(click) == clicks);
    // The run file went; the bound's record begins the next one.
    const auto runLines = lines(readLogText(log().paStrFileName()[ZamLog::kRunLog]));
    ASSERT_EQ(runLines.size(), 1u);
    EXPECT_NE(runLines[0].find(ZamLog::kFolderBoundResult), std::string::npos);
    const auto records = boundRecords(capture);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text("co"),
              ZamLog::dealStringInJSON(
                  "the log folders reached their total of 65536 bytes; deleted 0 files waiting for "
                  "upload (the oldest first) and 2 current files, dropped 0 records that did not "
                  "fit: 41000 bytes in all; the setting limits.logFolderBytes raises it"));
    EXPECT_LE(folderTotal(), kTotal);
}

std::string repeated(const std::string& unit, size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// A common record that can never fit, or only once everything else were deleted: a raw line, or
// else a record of this content.
struct NeverFitsCase {
    const char* name;
    uint64_t total;
    int fileSize;  // megabytes
    std::string line;
    std::string content;
    // How the bound's record ends its count, when the record's size is known.
    const char* reported;
};

void PrintTo(const NeverFitsCase& c, std::ostream* out) {
    *out << c.name;
}

class ZamLogNeverFitsTest : public ZamLogFolderBoundTest,
                            public ::testing::WithParamInterface<NeverFitsCase> {};

TEST_P(ZamLogNeverFitsTest, IsDroppedWithoutDeletingAnyFile) {
    const NeverFitsCase& c = GetParam();
    storeConfig({{"FileSize", c.fileSize}});
    useFolderBytes(c.total);
    const fs::path waiting = plant("click", "click_20240501000000_1_0000.log", 20000, 48h);
    const std::string waitingBytes = readBytes(waiting);
    log().LogInitRes();
    testsupport::LogCapture capture;
    for (int i = 0; i < 10; ++i) writeLine(ZamLog::kRunLog, line('r', 1000));
    const std::string run = log().paStrFileName()[ZamLog::kRunLog];
    const std::string runBytes = readBytes(run);

    if (!c.line.empty()) {
        writeLine(ZamLog::kCommonLog, c.line);
    } else {
        log().ZamWriteCommonLog(std::string("video.view"), std::string("playVideo"), c.content);
        drain();
    }
    EXPECT_EQ(log().paStrFileName()[ZamLog::kCommonLog], ZamLogWriter::kNoFile);
    EXPECT_TRUE(readBytes(waiting) == waitingBytes);
    EXPECT_EQ(log().paStrFileName()[ZamLog::kRunLog], run);
    EXPECT_TRUE(stillBegins(run, runBytes));
    const auto records = boundRecords(capture);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].text("co")->find("deleted 0 files waiting for upload (the oldest first) "
                                          "and 0 current files, dropped 1 records that did not "
                                          "fit"),
              std::string::npos)
        << *records[0].text("co");
    if (c.reported) {
        EXPECT_NE(records[0].text("co")->find(c.reported), std::string::npos);
    }
    // The report itself is the run file's next line.
    const auto added = lines(readLogText(run).substr(runBytes.size()));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find(ZamLog::kFolderBoundResult), std::string::npos);

    // The next record is written as ever.
    writeLine(ZamLog::kCommonLog, line('n', 1000));
    EXPECT_EQ(readLogText(log().paStrFileName()[ZamLog::kCommonLog]), line('n', 1000));
    EXPECT_EQ(boundRecords(capture).size(), 1u);
    EXPECT_TRUE(readBytes(waiting) == waitingBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ZamLogNeverFitsTest,
    ::testing::Values(NeverFitsCase{"LineLargerThanTheTotal", kTotal, 2,
                                    std::string(69999, 'x') + "\n", "", "fit: 70000 bytes in all"},
                      // Cut to a file of 1,048,576 UTF-16 units, two bytes each: a few hundred
                      // bytes short of the total, which only emptied folders could hold.
                      NeverFitsCase{"RecordCutToTheFileSizeNearlyTheWholeTotal", 2 * 1024 * 1024, 1,
                                    "", repeated("页", 1100000), nullptr}),
    [](const ::testing::TestParamInfo<NeverFitsCase>& info) { return info.param.name; });

TEST_F(ZamLogFolderBoundTest, ATotalOfAFewBytesDropsEveryLineAndDeletesNothing) {
    useFolderBytes(16);
    const fs::path waiting = plant("click", "click_20240501000000_1_0000.log", 20000, 48h);
    log().LogInitRes();
    testsupport::LogCapture capture;
    for (int i = 0; i < 3; ++i) writeLine(ZamLog::kCommonLog, line('x', 1000));

    EXPECT_TRUE(readBytes(waiting) == std::string(20000, 'w'));
    for (const auto& name : log().paStrFileName()) EXPECT_EQ(name, ZamLogWriter::kNoFile);
    // Each batch reports what it dropped, its own report included, and deletes nothing.
    const auto records = boundRecords(capture);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        EXPECT_NE(record.text("co")->find("deleted 0 files waiting for upload (the oldest first) "
                                          "and 0 current files"),
                  std::string::npos)
            << *record.text("co");
    }
}

TEST_F(ZamLogFolderBoundTest, ARecordCutToTheFileSizeIsWrittenWhenTheCutFits) {
    storeConfig({{"FileSize", 1}});
    useFolderBytes(3 * 512 * 1024);
    log().LogInitRes();
    testsupport::LogCapture capture;
    // Larger than the total before the cut, within it after.
    writeLine(ZamLog::kCommonLog, line('x', 2 * 1024 * 1024));

    const std::string text = readLogText(log().paStrFileName()[ZamLog::kCommonLog]);
    EXPECT_EQ(text.size(), 1024u * 1024u);
    EXPECT_EQ(text.substr(text.size() - ZamLogWriter::kCutMark.size() - 1),
              ZamLogWriter::kCutMark + "\n");
    EXPECT_TRUE(boundRecords(capture).empty());
}

}  // namespace
}  // namespace logtest
