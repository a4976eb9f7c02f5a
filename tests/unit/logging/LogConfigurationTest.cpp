/*
 * Checks what LogConfiguration accepts from the service's configuration: folders strictly below
 * lozam/log that do not clash with one another, and numbers with their own fallback rules. The
 * first tests hand dictionaries straight to LogConfiguration and need no fixture. The
 * HostileFolderTest cases store bad folders through ConfigLogDB, let LogInitRes load them, run the
 * scan and the uploader, and then compare the names of files outside with what was put there. A
 * refused folder is replaced by that type's default, so logging goes on.
 */
#include <gtest/gtest.h>

#include "logging/UploadLogFile.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

using namespace std::chrono_literals;

TEST(LogConfigurationTest, FoldersFromTheServiceMustLieBelowTheLogFolder) {
    // The refusals have different grounds: the log folder itself is not below itself, "logx"
    // merely begins with the same letters, and dot segments, doubled or trailing slashes,
    // backslashes and line breaks are refused wherever they lead. The last entry has harmless
    // characters but is 310 long, so its length alone rules it out.
    const std::pair<std::string, bool> table[] = {
        {"lozam/log/custom/run", true},
        {"lozam/log/x", true},
        {"lozam/log", false},
        {"lozam/log/", false},
        {"lozam/logx/a", false},
        {"/etc", false},
        {"/lozam/log/a", false},
        {"../x", false},
        {"lozam/log/../../x", false},
        {"lozam/log/tmp/../../../x", false},
        {"lozam/log/./a", false},
        {"lozam/log//a", false},
        {"lozam/log/a/", false},
        {"lozam\\log\\a", false},
        {"lozam/log/a\nb", false},
        {"", false},
        {"lozam/log/" + std::string(300, 'a'), false},
    };
    for (const auto& [folder, accepted] : table) {
        EXPECT_EQ(LogConfiguration::isAcceptableFolder(folder), accepted) << folder;
    }
}

TEST(LogConfigurationTest, FoldersStayApartPerType) {
    platform::Value dict = {
        {"accessLogTempPath", "lozam/log/tmp"},           // would hold the other temp folders
        {"clickLogTempPath", "lozam/log/mine/click"},     // fine
        {"runLogTempPath", "lozam/log/mine/click"},       // taken by click
        {"locationLogTempPath", "lozam/log/upload/run"},  // another type's upload folder
        {"commonLogUploadPath", "lozam/log/mine"},        // would hold click's new folder
        {"runLogUploadPath", 7},
    };
    // Indexes run access 0, click 1, run 2, location 3, common 4. Being equal to another type's
    // folder is a clash, and so is containing one: "lozam/log/mine" is refused for common because
    // click already has "lozam/log/mine/click". The number 7 is no folder at all. In each clash
    // click keeps its folder and the other type gets its default.
    const auto config = LogConfiguration::fromDictionary(dict);
    EXPECT_EQ(config.tempPaths[0], "lozam/log/tmp/access");
    EXPECT_EQ(config.tempPaths[1], "lozam/log/mine/click");
    EXPECT_EQ(config.tempPaths[2], "lozam/log/tmp/run");
    EXPECT_EQ(config.tempPaths[3], "lozam/log/tmp/location");
    EXPECT_EQ(config.uploadPaths[4], "lozam/log/upload/common");
    EXPECT_EQ(config.uploadPaths[2], "lozam/log/upload/run");
}

TEST(LogConfigurationTest, NumbersMissingOrNotPositiveFallBackButOffSwitchesStay) {
    struct Case {
        platform::Value value;
        int32_t fileSize;
    };
    // Text that holds a number is read as one and a fraction is cut off, so "7" and 7.9 both give
    // 7. Zero, -3, "abc" and a missing key give the default 2.
    const Case cases[] = {
        {platform::Value(), 2}, {0, 2}, {-3, 2}, {"abc", 2}, {"7", 7}, {7, 7}, {7.9, 7}};
    for (const auto& c : cases) {
        platform::Value dict = platform::Value::object();
        // Null stands for an absent key here: it is left out of the dictionary and not stored as
        // null.
        if (!c.value.is_null()) dict["fileSize"] = c.value;
        EXPECT_EQ(LogConfiguration::fromDictionary(dict).fileSize, c.fileSize) << c.value.dump();
    }
    // The service's off-switches keep 0 and below; only a missing value falls back.
    struct Switch {
        platform::Value value;  // null: the key is missing
        int32_t fileInterTime, uploadInterTime, uploadFileTimes;
    };
    const Switch switches[] = {{platform::Value(), 10, 10, 3},
                               {0, 0, 0, 0},
                               {-3, -3, -3, -3},
                               {1, 1, 1, 1},
                               {"5", 5, 5, 5}};
    for (const auto& c : switches) {
        platform::Value dict = platform::Value::object();
        if (!c.value.is_null()) {
            // One value goes into both kinds of key at once. With -3 the first three must keep -3,
            // while fileSize and fileAgingTime must fall back to something above 0.
            for (const char* key : {"fileInterTime", "uploadInterTime", "uploadFileTimes",
                                    "fileSize", "fileAgingTime"}) {
                dict[key] = c.value;
            }
        }
        const auto config = LogConfiguration::fromDictionary(dict);
        EXPECT_EQ(config.fileInterTime, c.fileInterTime) << c.value.dump();
        EXPECT_EQ(config.uploadInterTime, c.uploadInterTime) << c.value.dump();
        EXPECT_EQ(config.uploadFileTimes, c.uploadFileTimes) << c.value.dump();
        EXPECT_GT(config.fileSize, 0) << c.value.dump();
        EXPECT_GT(config.fileAgingTime, 0) << c.value.dump();
    }
    const auto none = LogConfiguration::fromDictionary(platform::Value::object());
    EXPECT_EQ(none.fileInterTime, 10);
    EXPECT_EQ(none.uploadInterTime, 10);
    EXPECT_EQ(none.uploadFileTimes, 3);
    EXPECT_EQ(none.fileAgingTime, 90);
    EXPECT_EQ(none.outputs, (std::array<int32_t, 5>{1, 1, 1, 1, 1}));
    const auto off =
        LogConfiguration::fromDictionary({{"isAccessLogOutPut", 0}, {"isLocationLogOutPut", 2}});
    // The output values are not reduced to 0 and 1: the 2 for location stays 2, and types without
    // a key stay at 1.
    EXPECT_EQ(off.outputs, (std::array<int32_t, 5>{0, 1, 1, 2, 1}));
}

class HostileFolderTest : public LogTest {};

TEST_F(HostileFolderTest, FoldersThroughALinkOutsideAreNotUsed) {
    testsupport::TempDir outside;
    // The first name looks like a temp file left by an earlier run, which a scan of this folder
    // could pick up; the second is no log at all.
    writeFile(outside.path() / "run_20240509100000_1_0000.log.tmp", "victim\n");
    writeFile(outside.path() / "notes.txt", "victim\n");
    fs::create_directories(documents() / "lozam/log");
    fs::create_directory_symlink(outside.path(), documents() / "lozam/log/custom");
    // The folder's text is acceptable, as the table above shows for this same path. Only following
    // the link reveals that it leads outside.
    EXPECT_FALSE(LogConfiguration::resolveInside(documents(), "lozam/log/custom/run"));
    EXPECT_TRUE(LogConfiguration::resolveInside(documents(), "lozam/log/tmp/run"));

    storeConfig(
        {{"RunLogTempPath", "lozam/log/custom"}, {"RunLogUploadPath", "lozam/log/custom/up"}});
    // The order matters: LogInitRes loads the stored folders, the scan then goes through the temp
    // folders, and the write comes last. Draining the queue puts the line on disk before the
    // checks.
    log().LogInitRes();
    log().LogScanTmpDir();
    log().ZamWriteRunLog(std::string("x.view"), std::string("c"), std::string(""), std::string(""),
                         ZAM_LOCATION(), std::string(""), std::string(""), std::string(""),
                         std::string("INFO"));
    drain();

    EXPECT_EQ(log().pLogFilePath()[ZamLog::kRunLog], "lozam/log/tmp/run");
    EXPECT_EQ(log().pLogUploadPath()[ZamLog::kRunLog], "lozam/log/upload/run");
    // An unchanged list means that nothing was renamed, removed or added outside; the file in the
    // default run folder shows where the record went instead.
    EXPECT_EQ(names(outside.path()),
              (std::vector<std::string>{"notes.txt", "run_20240509100000_1_0000.log.tmp"}));
    EXPECT_EQ(names(tempFolder("run")).size(), 1u);
}

TEST_F(HostileFolderTest, NothingOutsideTheLogFoldersIsDeletedOrSent) {
    // The service names folders that lead out of the sandbox; the next start must ignore them.
    const fs::path victim = sandboxRoot() / "victim";
    // One name ends like a temp file, one like a finished log, and one is no log, so the scan and
    // the uploader would both find something to act on if they came here.
    writeFile(victim / "access_20240509100000_1_0000.log.tmp", "victim\n");
    writeFile(victim / "access_20240509100000_1_0000.log", "victim\n");
    writeFile(victim / "photo.jpg", "victim\n");
    // The folders try different ways out: climbing at once, climbing after an acceptable
    // beginning, and the full path with and without an extra slash in front.
    storeConfig({{"AccessLogTempPath", "../../victim"},
                 {"AccessLogUploadPath", "lozam/log/../../../victim"},
                 {"ClickLogTempPath", "/" + victim.string()},
                 {"ClickLogUploadPath", victim.string()}});

    log().LogInitRes();
    log().LogScanTmpDir();
    drain();
    auto upload = UploadLogFile::create();
    upload->uploadLogFileTimer();
    // The uploader gets ten seconds to act, and the background queues are then emptied. Checking
    // earlier could find no request merely because none had been sent yet.
    pump(10s);
    platform::waitForBackgroundQueues();

    EXPECT_EQ(names(victim),
              (std::vector<std::string>{"access_20240509100000_1_0000.log",
                                        "access_20240509100000_1_0000.log.tmp", "photo.jpg"}));
    EXPECT_TRUE(service().requestsTo(UploadLogFile::kPath).empty());
    EXPECT_EQ(log().pLogFilePath()[ZamLog::kAccessLog], "lozam/log/tmp/access");
    EXPECT_EQ(log().pLogUploadPath()[ZamLog::kClickLog], "lozam/log/upload/click");
    // Stops the timer so that it cannot fire after the test.
    upload->timer()->invalidate();
}

}  // namespace
}  // namespace logtest
