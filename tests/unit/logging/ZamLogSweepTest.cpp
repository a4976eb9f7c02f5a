/*
 * Checks the sweep that clears files of earlier runs out of the temporary folders. Leftovers are
 * planted on disk, LogInitRes loads the settings, and then LogScanTmpDir, or its variant for one
 * type, moves a usable file to the upload folder and deletes one that is aged or has the wrong
 * ending. Results are read after drain. The static helpers that judge a file by its name are
 * tested at the end.
 */
#include <gtest/gtest.h>

#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

class ZamLogSweepTest : public LogTest {};

TEST_F(ZamLogSweepTest, LeftOverFilesAreMovedAgedOrStrayOnesDeleted) {
    // Now is 2024-05-10 10:00:00; 90 days earlier is 2024-02-10 10:00:00.
    struct Case {
        std::string entry;                  // relative to the run temporary folder
        std::optional<std::string> upload;  // name in the upload folder, nothing when deleted
    };
    // The age comes from the time in the name, not from the file's date, since these files are all
    // created by the test itself. An age equal to the limit already counts as aged; one second
    // less and the file is moved. A file in a subfolder arrives in the upload folder under its
    // bare name.
    const Case cases[] = {
        {"x.log", std::nullopt},
        {"access_20160101000000_1_0000.log.tmp.bak", std::nullopt},
        {"noextension", std::nullopt},
        {"run_20240210100000_1_0000.log.tmp", std::nullopt},  // exactly 90 days
        {"run_20240210100001_1_0000.log.tmp", "run_20240210100001_1_0000.log"},
        {"run_20240509100000_1_0000.log.tmp", "run_20240509100000_1_0000.log"},
        {"run_notatime_1_0000.log.tmp", std::nullopt},
        {"run.log.tmp", std::nullopt},  // no time at all counts as aged
        {"sub/run_20240509110000_7_0000.log.tmp", "run_20240509110000_7_0000.log"},
        {"sub/deeper/stray.txt", std::nullopt},
    };
    for (const auto& c : cases) writeFile(tempFolder("run") / c.entry, "line\n");

    log().LogInitRes();
    log().LogScanTmpDir();
    drain();

    EXPECT_TRUE(names(tempFolder("run")).empty());
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        if (c.upload) expected.push_back(*c.upload);
    }
    // The table is ordered by topic, so the expected names are sorted to match the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(uploadFolder("run")), expected);
}

TEST_F(ZamLogSweepTest, TheAgingTimeComesFromTheConfiguration) {
    // The limit is one day, so the first file, exactly a day old, is deleted and the second, one
    // second younger, is moved.
    storeConfig({{"FileAgingTime", 1}});
    writeFile(tempFolder("click") / "click_20240509100000_1_0000.log.tmp", "a\n");  // one day
    writeFile(tempFolder("click") / "click_20240509100001_1_0000.log.tmp", "b\n");
    log().LogInitRes();
    log().LogScanTmpDirByType(ZamLog::kClickLog);
    drain();
    EXPECT_EQ(names(uploadFolder("click")),
              std::vector<std::string>{"click_20240509100001_1_0000.log"});
}

TEST_F(ZamLogSweepTest, ThisRunsCurrentFilesAreNotTouched) {
    log().LogInitRes();
    // The public-address request writes its first record before the sweep runs.
    log().ZamWriteRunLog(std::string("log.view"), std::string(""), std::string("获取公网IP"),
                         std::string("u"), ZAM_LOCATION(), std::string("1"), std::string(""),
                         std::string(""), std::string("INFO"));
    drain();
    const std::string current = log().paStrFileName()[ZamLog::kRunLog];
    ASSERT_TRUE(fs::exists(current));

    // The current file has a valid name and a recent time, so the sweep would move it if it did
    // not leave out the files in use.
    log().LogScanTmpDir();
    drain();
    EXPECT_TRUE(fs::exists(current));
    EXPECT_TRUE(names(uploadFolder("run")).empty());

    // Later lines still go into it.
    log().ZamWriteRunLog(std::string("log.view"), std::string("x"), std::string(""),
                         std::string(""), ZAM_LOCATION(), std::string(""), std::string(""),
                         std::string(""), std::string("INFO"));
    drain();
    // Two lines in the same file show that writing went on there and no new file was begun.
    EXPECT_EQ(lines(readLogText(current)).size(), 2u);
}

TEST_F(ZamLogSweepTest, AMoveNeverReplacesAFileWaitingForUpload) {
    writeFile(uploadFolder("common") / "common_20240509100000_1_0000.log", "waiting\n");
    // This leftover would get exactly the name of the waiting file, so the move has to raise its
    // number from 0000 to 0001.
    writeFile(tempFolder("common") / "common_20240509100000_1_0000.log.tmp", "left over\n");
    log().LogInitRes();
    log().LogScanTmpDir();
    drain();
    EXPECT_EQ(names(uploadFolder("common")),
              (std::vector<std::string>{"common_20240509100000_1_0000.log",
                                        "common_20240509100000_1_0001.log"}));
    EXPECT_EQ(readBytes(uploadFolder("common") / "common_20240509100000_1_0000.log"), "waiting\n");
}

TEST_F(ZamLogSweepTest, LinksAreRemovedWithoutTouchingWhatTheyPointAt) {
    testsupport::TempDir outside;
    writeFile(outside.path() / "run_20240509100000_1_0000.log.tmp", "secret\n");
    writeFile(outside.path() / "keep.txt", "keep\n");
    fs::create_directories(tempFolder("run"));
    // The link has the name of a good leftover, so its name alone would get it moved for upload.
    fs::create_symlink(outside.path() / "run_20240509100000_1_0000.log.tmp",
                       tempFolder("run") / "run_20240509100000_1_0000.log.tmp");
    // Following this link would bring the files outside into the sweep, where keep.txt would be
    // deleted for its ending.
    fs::create_directory_symlink(outside.path(), tempFolder("run") / "linked");

    log().LogInitRes();
    log().LogScanTmpDir();
    drain();

    EXPECT_TRUE(names(tempFolder("run")).empty());
    EXPECT_TRUE(names(uploadFolder("run")).empty());
    EXPECT_EQ(readBytes(outside.path() / "run_20240509100000_1_0000.log.tmp"), "secret\n");
    EXPECT_EQ(readBytes(outside.path() / "keep.txt"), "keep\n");
}

TEST_F(ZamLogSweepTest, FileNameHelpers) {
    EXPECT_EQ(ZamLog::LogGetCertainChLastIndex("a/b/c", '/'), 4);
    EXPECT_EQ(ZamLog::LogGetCertainChLastIndex("abc", '/'), -1);
    EXPECT_EQ(ZamLog::LogGetFileNameFromFullName("/x/y/run_1.log.tmp"), "run_1.log.tmp");
    // A name without a slash gives no result, not the name itself.
    EXPECT_EQ(ZamLog::LogGetFileNameFromFullName("run_1.log.tmp"), std::nullopt);
    EXPECT_TRUE(ZamLog::LogCheckFileExternName("a_b.log.tmp", ".log.tmp", "."));
    // The ending is taken from the first dot: "a.b.log.tmp" yields ".b.log.tmp", which is not
    // ".log.tmp". An extra dot anywhere in the name therefore makes the check fail.
    EXPECT_FALSE(ZamLog::LogCheckFileExternName("a.b.log.tmp", ".log.tmp", "."));
    EXPECT_FALSE(ZamLog::LogCheckFileExternName("a", ".log.tmp", "."));
    EXPECT_TRUE(ZamLog::LogGetTimeFromFileName("run_20240510100000_1_0000.log.tmp").has_value());
    EXPECT_FALSE(ZamLog::LogGetTimeFromFileName("run_2024_1.log.tmp").has_value());
    // Now is 10:00:00, so this name is 1 second old and under the limit of 2; the next one is 2
    // seconds old and reaches it. A name without a time counts as out of time.
    EXPECT_FALSE(ZamLog::LogCheckFileIsOutTime("run_20240510095959_1_0000.log.tmp", 2));
    EXPECT_TRUE(ZamLog::LogCheckFileIsOutTime("run_20240510095958_1_0000.log.tmp", 2));
    EXPECT_TRUE(ZamLog::LogCheckFileIsOutTime("garbage", 2));
}

}  // namespace
}  // namespace logtest
