/*
 * Checks how lines are gathered into files and when a file is passed on. A line goes to its type's
 * current .log.tmp file in the temporary folder; a full file, a changed identity, a timer tick or
 * LogStartTimer moves that file to the upload folder under the same name without .tmp. The tests
 * follow this through the current file name and written length kept per type, both "0" while the
 * type has no file. Time moves through pump, and drain is called before the result of a tick is
 * checked.
 */
#include <gtest/gtest.h>

#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

using namespace std::chrono_literals;

// The configured FileSize counts in this unit, so a FileSize of 1 gives a limit of 1048576.
constexpr int64_t kOneMegabyte = 1 << 20;

class ZamLogRotationTest : public LogTest {
  protected:
    // Both helpers index by log type and return text, so lengths are compared as strings such as
    // "4".
    std::string current(int type) { return log().paStrFileName()[static_cast<size_t>(type)]; }
    std::string written(int type) { return log().paStrWrittenLen()[static_cast<size_t>(type)]; }
};

TEST_F(ZamLogRotationTest, FirstLineBeginsAFileNamedByTimeAndIdentity) {
    setWebId("1234567");
    log().LogInitRes();
    writeLine(ZamLog::kClickLog, "one\n");
    EXPECT_EQ(current(ZamLog::kClickLog),
              (tempFolder("click") / "click_20240510100000_1234567_0000.log.tmp").string());
    // The line end is counted too: "one" and its newline make 4.
    EXPECT_EQ(written(ZamLog::kClickLog), "4");
    EXPECT_EQ(readLogText(current(ZamLog::kClickLog)), "one\n");
    // The other types have no file yet.
    EXPECT_EQ(current(ZamLog::kRunLog), "0");
    EXPECT_EQ(written(ZamLog::kRunLog), "0");
}

TEST_F(ZamLogRotationTest, IdentityInFileNamesIsReducedToSafeCharacters) {
    // Slashes and dots are removed so an identity cannot lead out of the folder, and underscores
    // because they separate the parts of a file name. If nothing is left, as with "___", the
    // result is "(null)", while an identity that was empty from the start stays empty. Long ones
    // are cut to 64 characters.
    const std::pair<std::string, std::string> table[] = {
        {"1234567", "1234567"},
        {"(null)", "(null)"},
        {"", ""},
        {"../../etc/passwd", "etcpasswd"},
        {"a_b.c/d", "abcd"},
        {"___", "(null)"},
        {std::string(100, '7'), std::string(64, '7')},
        {"ab-12", "ab-12"},
    };
    for (const auto& [identity, safe] : table) {
        EXPECT_EQ(ZamLog::safeWebIdForFileName(identity), safe) << identity;
    }

    // No webId stored: "(null)"; a hostile one stays inside the folder.
    log().LogInitRes();
    writeLine(ZamLog::kRunLog, "a\n");
    EXPECT_EQ(fs::path(current(ZamLog::kRunLog)).filename(),
              "run_20240510100000_(null)_0000.log.tmp");
    // The stored identity is cleaned to "xy". The change also starts a new file, and its number is
    // 0000 again because the name differs from the one before.
    setWebId("../../../x_y");
    writeLine(ZamLog::kRunLog, "b\n");
    EXPECT_EQ(fs::path(current(ZamLog::kRunLog)).filename(), "run_20240510100000_xy_0000.log.tmp");
    EXPECT_EQ(fs::path(current(ZamLog::kRunLog)).parent_path(), tempFolder("run"));
}

TEST_F(ZamLogRotationTest, LinesAreAppendedUpToExactlyTheSizeLimit) {
    storeConfig({{"FileSize", 1}});
    log().LogInitRes();
    EXPECT_EQ(log().udwFileMaxSize(), kOneMegabyte);

    // Chinese text counts one unit per character, though GB 18030 writes two bytes for it.
    std::string chinese;
    for (int i = 0; i < 1000; ++i) chinese += "中";
    // This counts 1000 characters and a newline, 1001 units, but takes 2 * 1000 + 1 = 2001 bytes
    // on disk.
    writeLine(ZamLog::kRunLog, chinese + "\n");
    const std::string first = current(ZamLog::kRunLog);
    EXPECT_EQ(written(ZamLog::kRunLog), "1001");
    EXPECT_EQ(fs::file_size(first), 2001u);

    // A line that fills the file exactly is still appended.
    writeLine(ZamLog::kRunLog, std::string(kOneMegabyte - 1001 - 1, 'x') + "\n");
    EXPECT_EQ(current(ZamLog::kRunLog), first);
    EXPECT_EQ(written(ZamLog::kRunLog), std::to_string(kOneMegabyte));

    // One unit more rolls the file over into the upload folder.
    writeLine(ZamLog::kRunLog, "y\n");
    EXPECT_NE(current(ZamLog::kRunLog), first);
    EXPECT_EQ(written(ZamLog::kRunLog), "2");
    EXPECT_FALSE(fs::exists(first));
    const fs::path moved = uploadFolder("run") / "run_20240510100000_(null)_0000.log";
    ASSERT_TRUE(fs::exists(moved));
    // The moved file has 2001 + 1047575 = 1049576 bytes, more than the limit, because the limit
    // applies to units and not to bytes.
    EXPECT_EQ(fs::file_size(moved), 2001u + static_cast<uint64_t>(kOneMegabyte - 1001));
}

TEST_F(ZamLogRotationTest, ALineLongerThanTheLimitIsCutToItWithAMark) {
    storeConfig({{"FileSize", 1}});
    log().LogInitRes();
    writeLine(ZamLog::kCommonLog, "first\n");
    // A line three times the limit could not fit into any file, so it is shortened instead of
    // being split over several.
    writeLine(ZamLog::kCommonLog, std::string(3 * kOneMegabyte, 'z') + "\n");
    // The file before it is sent on as usual; the cut line fills the next file exactly.
    EXPECT_EQ(written(ZamLog::kCommonLog), std::to_string(kOneMegabyte));
    const std::string text = readLogText(current(ZamLog::kCommonLog));
    EXPECT_EQ(text.size(), static_cast<size_t>(kOneMegabyte));
    // The mark and the newline take the last 6 units, which leaves room for 1048570 units of the
    // line itself.
    EXPECT_EQ(text.substr(text.size() - 6), "[cut]\n");
    writeLine(ZamLog::kCommonLog, "next\n");
    EXPECT_EQ(written(ZamLog::kCommonLog), "5");
    // One file holds "first"; the other is the cut line, which was full and had to leave when
    // "next" arrived.
    EXPECT_EQ(names(uploadFolder("common")).size(), 2u);
}

// For a record the cut is made inside its longest value and not at the end of the line, so the
// line can still be parsed and the short fields survive whole.
TEST_F(ZamLogRotationTest, AnOversizedRecordStaysJsonWithItsLongestTextCut) {
    storeConfig({{"FileSize", 1}});
    log().LogInitRes();
    std::string content;
    // A quote in the content is escaped once for the text of co and again for the line, so it
    // takes four characters. With the Chinese character that is 5 units a pair, or 7.5 million in
    // total against a limit of 1048576.
    for (int i = 0; i < 1500000; ++i) content += "中\"";  // escaping makes the line longer still
    log().ZamWriteRunLog("big.view", content, "大", "", "", "", "", "", "WARNING");
    drain();
    const std::string text = readLogText(current(ZamLog::kRunLog));
    ASSERT_FALSE(text.empty());
    // This is an upper bound and not an exact size, unlike the plain line in the test above.
    EXPECT_LE(static_cast<int64_t>(platform::text::utf16Length(text)), kOneMegabyte);
    EXPECT_EQ(text.back(), '\n');
    // The line end is not part of the record, so it is taken off before parsing.
    const auto record = platform::parseJson(text.substr(0, text.size() - 1));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["rn"], "大");
    EXPECT_EQ((*record)["le"], "WARNING");
    const std::string co = (*record)["co"].get<std::string>();
    // The mark closes the value of co, so a cut co is no longer complete JSON by itself, although
    // the record around it is.
    EXPECT_EQ(co.substr(co.size() - 5), "[cut]");
}

// A write compares the stored identity with the one the entity holds and rolls over when they
// differ. There is one identity for all types, so the first type written after a change takes it
// over.
TEST_F(ZamLogRotationTest, ChangeOfIdentityRollsOverOnlyTheTypeWrittenNext) {
    setWebId("111");
    log().LogInitRes();
    writeLine(ZamLog::kRunLog, "r1\n");
    writeLine(ZamLog::kClickLog, "c1\n");
    const std::string click = current(ZamLog::kClickLog);

    setWebId("222");
    // The run file of 111 is moved before this line is written, so the new line lands in a file
    // named after 222.
    writeLine(ZamLog::kRunLog, "r2\n");
    EXPECT_EQ(names(uploadFolder("run")),
              std::vector<std::string>{"run_20240510100000_111_0000.log"});
    EXPECT_EQ(fs::path(current(ZamLog::kRunLog)).filename(), "run_20240510100000_222_0000.log.tmp");
    EXPECT_EQ(log().webId(), "222");

    // The entity's one identity already holds the new webId: the click file keeps growing.
    writeLine(ZamLog::kClickLog, "c2\n");
    EXPECT_EQ(current(ZamLog::kClickLog), click);
    EXPECT_EQ(readLogText(click), "c1\nc2\n");
}

TEST_F(ZamLogRotationTest, RotationTimerMovesWrittenFilesForUpload) {
    log().LogInitRes();
    EXPECT_EQ(log().udwFileInterTime(), 600);
    writeLine(ZamLog::kAccessLog, "a\n");
    const std::string access = current(ZamLog::kAccessLog);

    // One second short of the interval of 600, so the file must still be in place.
    pump(599s);
    drain();
    EXPECT_TRUE(fs::exists(access));
    pump(2s);
    drain();
    EXPECT_FALSE(fs::exists(access));
    EXPECT_EQ(names(uploadFolder("access")),
              std::vector<std::string>{"access_20240510100000_(null)_0000.log"});
    EXPECT_EQ(current(ZamLog::kAccessLog), "0");
    // Types with nothing written are left alone.
    EXPECT_TRUE(names(uploadFolder("run")).empty());

    // The next line begins another file, named by its own time.
    writeLine(ZamLog::kAccessLog, "b\n");
    // The clock stands at 599 + 2 = 601 seconds after 10:00:00, which gives 10:10:01 in the name.
    EXPECT_EQ(fs::path(current(ZamLog::kAccessLog)).filename(),
              "access_20240510101001_(null)_0000.log.tmp");
}

// A rollover also makes the timer of that type due at once, so the file it has just begun is moved
// by the next tick.
TEST_F(ZamLogRotationTest, AfterARolloverTheTypesTickComesAtOnce) {
    storeConfig({{"FileSize", 1}});
    log().LogInitRes();
    // The letters and the newline fill the file exactly, so whatever line follows causes the
    // rollover.
    writeLine(ZamLog::kRunLog, std::string(kOneMegabyte - 1, 'x') + "\n");
    writeLine(ZamLog::kRunLog, "caused the rollover\n");
    const std::string begun = current(ZamLog::kRunLog);
    ASSERT_TRUE(fs::exists(begun));

    pump(1ms);
    drain();
    // The file the rollover began leaves with its one line; it did not wait ten minutes.
    EXPECT_FALSE(fs::exists(begun));
    // The two files are the full one, moved by the rollover, and the short one, moved by the tick.
    EXPECT_EQ(names(uploadFolder("run")).size(), 2u);
    EXPECT_EQ(current(ZamLog::kRunLog), "0");
}

TEST_F(ZamLogRotationTest, ReturnToTheForegroundMovesEveryWrittenFile) {
    log().LogInitRes();
    writeLine(ZamLog::kRunLog, "r\n");
    writeLine(ZamLog::kCommonLog, "c\n");
    // Starting the timers makes their first tick due immediately, so a pump of one millisecond is
    // enough.
    log().LogStartTimer();
    pump(1ms);
    drain();
    EXPECT_EQ(names(uploadFolder("run")).size(), 1u);
    EXPECT_EQ(names(uploadFolder("common")).size(), 1u);
    EXPECT_TRUE(names(uploadFolder("click")).empty());
    EXPECT_TRUE(names(tempFolder("run")).empty());

    // Nothing written since: nothing moves.
    log().LogStartTimer();
    pump(1ms);
    drain();
    EXPECT_EQ(names(uploadFolder("run")).size(), 1u);
}

TEST_F(ZamLogRotationTest, PausedTimersDoNotRotate) {
    log().LogInitRes();
    writeLine(ZamLog::kRunLog, "r\n");
    log().LogDestoryTimer();
    // This is six times the default interval; a timer still running would have moved the file.
    pump(3600s);
    drain();
    EXPECT_TRUE(names(uploadFolder("run")).empty());
    log().LogStartTimer();
    pump(1ms);
    drain();
    EXPECT_EQ(names(uploadFolder("run")).size(), 1u);
}

TEST_F(ZamLogRotationTest, RotationsInOneSecondNeverReplaceAnUnsentFile) {
    storeConfig({{"FileSize", 1}});
    log().LogInitRes();
    // One less than the limit leaves room for the newline, so each line fills a file by itself.
    const std::string big(kOneMegabyte - 1, 'x');
    writeLine(ZamLog::kRunLog, big + "\n");
    writeLine(ZamLog::kRunLog, big + "\n");  // rolls over: 0000 goes for upload
    writeLine(ZamLog::kRunLog, big + "\n");  // rolls over again within the same second
    // Time and identity are the same for the three files, so the number at the end of the name has
    // to rise to keep them apart.
    EXPECT_EQ(names(uploadFolder("run")),
              (std::vector<std::string>{"run_20240510100000_(null)_0000.log",
                                        "run_20240510100000_(null)_0001.log"}));
    EXPECT_EQ(fs::path(current(ZamLog::kRunLog)).filename(),
              "run_20240510100000_(null)_0002.log.tmp");
    for (const auto& name : names(uploadFolder("run"))) {
        // The full size shows that neither moved file was overwritten or merged with the other.
        EXPECT_EQ(fs::file_size(uploadFolder("run") / name), static_cast<uint64_t>(kOneMegabyte));
    }
}

TEST_F(ZamLogRotationTest, AFailedNewFileLetsTheNextLineStartAgain) {
    log().LogInitRes();
    // The folder is in the way of the file: the write fails.
    fs::remove_all(tempFolder("run"));
    // A plain file in place of the folder makes any path below it invalid, so the write fails
    // whatever rights the test runs with.
    writeFile(tempFolder("run"), "not a folder");
    writeLine(ZamLog::kRunLog, "lost\n");
    // The name falls back to "0" after the failure, so the next line takes the path that begins a
    // file. The failed line is not tried again, as the content checked at the end shows.
    EXPECT_EQ(current(ZamLog::kRunLog), "0");
    EXPECT_EQ(written(ZamLog::kRunLog), "0");

    fs::remove(tempFolder("run"));
    fs::create_directories(tempFolder("run"));
    writeLine(ZamLog::kRunLog, "kept\n");
    ASSERT_NE(current(ZamLog::kRunLog), "0");
    EXPECT_EQ(readLogText(current(ZamLog::kRunLog)), "kept\n");
}

TEST_F(ZamLogRotationTest, AFileRemovedUnderneathIsBegunAgainWithTheLine) {
    log().LogInitRes();
    writeLine(ZamLog::kClickLog, "first\n");
    fs::remove(current(ZamLog::kClickLog));
    writeLine(ZamLog::kClickLog, "second\n");
    ASSERT_NE(current(ZamLog::kClickLog), "0");
    EXPECT_EQ(readLogText(current(ZamLog::kClickLog)), "second\n");
    // The count restarts with the new file: 7 for "second" and its newline, not 6 + 7 = 13.
    EXPECT_EQ(written(ZamLog::kClickLog), "7");
}

TEST_F(ZamLogRotationTest, SizeAndAgingThatAreNotPositiveFallBackToTheDefaults) {
    // The interval is given in minutes and the aging time in days. The size 0 and the text "abc"
    // are unusable, so they fall back to 2 megabytes and 90 days.
    storeConfig({{"FileSize", 0}, {"FileInterTime", 10}, {"FileAgingTime", "abc"}});
    log().LogInitRes();
    EXPECT_EQ(log().udwFileMaxSize(), 2 * kOneMegabyte);
    EXPECT_EQ(log().udwFileInterTime(), 600);
    EXPECT_EQ(log().udwAgingTime(), 90 * 86400);
    for (int t = 0; t < ZamLog::kLogTypeCount; ++t) EXPECT_TRUE(log().hasRotationTimer(t));
}

// A rotation interval of 0 or less is the service's way to switch timed rotation off: files
// leave the temporary folder only by rollover and the next start's sweep.
TEST_F(ZamLogRotationTest, ARotationIntervalOfZeroOrLessStartsNoTimer) {
    for (const int minutes : {0, -5}) {
        SCOPED_TRACE(minutes);
        storeConfig({{"FileSize", 2}, {"FileInterTime", minutes}, {"FileAgingTime", 90}});
        log().LogInitRes();
        // The value is kept as configured, so -5 minutes is stored as -300 seconds and not
        // replaced by the default.
        EXPECT_EQ(log().udwFileInterTime(), minutes * 60);
        for (int t = 0; t < ZamLog::kLogTypeCount; ++t) EXPECT_FALSE(log().hasRotationTimer(t));
        writeLine(ZamLog::kAccessLog, "a\n");
        const std::string access = current(ZamLog::kAccessLog);
        // Starting the timers must not bring a tick for a type that has none, even though this
        // call makes existing timers due at once.
        log().LogStartTimer();
        pump(3600s);
        drain();
        EXPECT_TRUE(fs::exists(access));
        EXPECT_TRUE(names(uploadFolder("access")).empty());
        // Removed so that the second pass does not find the first pass's file.
        fs::remove(access);
    }
}

TEST_F(ZamLogRotationTest, AnEmptyConfigurationTableGivesTheDefaults) {
    ConfigLogDB::configLogDBInstance().cleanConfigLogTable();
    log().LogInitRes();
    EXPECT_EQ(log().udwFileMaxSize(), 2 * kOneMegabyte);
    EXPECT_EQ(log().udwFileInterTime(), 600);
    EXPECT_EQ(log().udwAgingTime(), 90 * 86400);
    EXPECT_EQ(log().pLogFilePath(), LogConfiguration::kDefaultTempPaths);
    EXPECT_EQ(log().pLogUploadPath(), LogConfiguration::kDefaultUploadPaths);
    // The five entries are the output switches, one for each log type; without configuration they
    // are all on.
    EXPECT_EQ(log().pLogIsOutPut(), (std::array<int32_t, 5>{1, 1, 1, 1, 1}));
    for (const auto& folder : LogConfiguration::kDefaultUploadPaths) {
        EXPECT_TRUE(fs::is_directory(documents() / folder)) << folder;
    }
}

}  // namespace
}  // namespace logtest
