/*
 * Checks the configuration table behind ConfigLogDB in a real SQLite file: the default row,
 * replacing it, a save that fails half way, and the run-log records that failures leave. The tests
 * change the table through the singleton and look at it through connections of their own on the
 * same file, so a row count shows what was committed. LogTest creates the table before a test
 * begins, so the default row is already there. Values go in under the service's keys ("FileSize")
 * and come out under the stored ones ("fileSize").
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/Database.h"
#include "platform/db/Connection.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

class ConfigLogDBTest : public LogTest {
  protected:
    static ConfigLogDB& db() { return ConfigLogDB::configLogDBInstance(); }

    // count(*) gives one result row even for an empty table, so SQLITE_ROW is expected there too.
    // The checks are EXPECT_* because ASSERT_* does not compile in a function that returns a
    // value.
    static int64_t rowCount() {
        platform::db::Connection connection;
        EXPECT_EQ(connection.open(Database::dataFilePath()), SQLITE_OK);
        auto [rc, statement] = connection.prepare("SELECT count(*) FROM config_log_table");
        EXPECT_EQ(rc, SQLITE_OK);
        EXPECT_EQ(statement.step(), SQLITE_ROW);
        return statement.columnInt64(0);
    }

    // A failed ASSERT_* leaves this helper but not the test that called it; the SQL text in the
    // message tells which statement it was.
    static void exec(const std::string& sql) {
        platform::db::Connection connection;
        ASSERT_EQ(connection.open(Database::dataFilePath()), SQLITE_OK);
        ASSERT_EQ(connection.exec(sql), SQLITE_OK) << sql;
    }
};

TEST_F(ConfigLogDBTest, AFreshTableHoldsTheDefaultRow) {
    // The whole object is compared, so an extra, missing or differently spelled key fails just
    // like a changed default.
    const platform::Value expected = {
        {"fileSize", 2},
        {"fileInterTime", 10},
        {"uploadInterTime", 10},
        {"uploadFileTimes", 3},
        {"accessLogTempPath", "lozam/log/tmp/access"},
        {"clickLogTempPath", "lozam/log/tmp/click"},
        {"runLogTempPath", "lozam/log/tmp/run"},
        {"locationLogTempPath", "lozam/log/tmp/location"},
        {"commonLogTempPath", "lozam/log/tmp/common"},
        {"accessLogUploadPath", "lozam/log/upload/access"},
        {"clickLogUploadPath", "lozam/log/upload/click"},
        {"runLogUploadPath", "lozam/log/upload/run"},
        {"locationLogUploadPath", "lozam/log/upload/location"},
        {"commonLogUploadPath", "lozam/log/upload/common"},
        {"fileAgingTime", 90},
        {"isAccessLogOutPut", 1},
        {"isClickLogOutPut", 1},
        {"isLocationLogOutPut", 1},
        {"locationLogRecordPeriord", 5},
    };
    EXPECT_EQ(db().getConfigList(), expected);
}

TEST_F(ConfigLogDBTest, CreatingAgainKeepsOneRow) {
    // 4 differs from the default 2, so the last check can tell a kept row from a newly made one.
    storeConfig({{"FileSize", 4}});
    EXPECT_TRUE(ConfigLogDB::createTable());
    EXPECT_EQ(rowCount(), 1);
    // The stored configuration is not put back to the defaults.
    EXPECT_EQ(db().getConfigList()["fileSize"], 4);
}

TEST_F(ConfigLogDBTest, SavingReplacesTheRowAndStoresDefaultsForMissingKeys) {
    // The values cover separate rules: the text "4" comes back as the number 4, 0 is a value and
    // stays 0, and null counts as missing, so fileAgingTime becomes 90. FileInterTime is not sent
    // at all and becomes 10.
    storeConfig({{"FileSize", 5},
                 {"UploadFileTimes", "4"},
                 {"RunLogTempPath", "lozam/log/t/run"},
                 {"IsClickLogOutPut", 0},
                 {"FileAgingTime", nullptr}});
    EXPECT_EQ(rowCount(), 1);
    const auto config = db().getConfigList();
    EXPECT_EQ(config["fileSize"], 5);
    EXPECT_EQ(config["uploadFileTimes"], 4);
    EXPECT_EQ(config["runLogTempPath"], "lozam/log/t/run");
    EXPECT_EQ(config["isClickLogOutPut"], 0);
    EXPECT_EQ(config["fileAgingTime"], 90);
    EXPECT_EQ(config["fileInterTime"], 10);
    EXPECT_EQ(config["commonLogUploadPath"], "lozam/log/upload/common");
}

TEST_F(ConfigLogDBTest, AListThatCannotBeStoredKeepsThePreviousRow) {
    storeConfig({{"FileSize", 6}});
    // The trigger refuses a size of 7 and lets others through. In the list below, 8 comes first
    // and is acceptable, so the failure strikes at the second entry. One row with 6 afterwards
    // means that neither the removal of the old row nor the insert of 8 was kept.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON config_log_table WHEN NEW.file_size = 7 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    testsupport::LogCapture capture;
    db().saveConfigList(platform::Value::array({{{"FileSize", 8}}, {{"FileSize", 7}}}));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(db().getConfigList()["fileSize"], 6);
    const auto failures = capture.runRecords(ConfigLogDB::kPageId, "Insert Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text("le"), "WARNING");
    // text() returns an optional, so comparing with "" asks for a field that is present and empty;
    // an absent one would fail.
    EXPECT_EQ(failures[0].text("rn"), "");
    EXPECT_EQ(failures[0].text("ru"), "");
}

TEST_F(ConfigLogDBTest, AnEmptyListChangesNothing) {
    storeConfig({{"FileSize", 6}});
    // Both empty forms, array and object, must end the save before the old row is cleared, or the
    // 6 would be lost.
    db().saveConfigList(platform::Value::array());
    db().saveConfigList(platform::Value::object());
    EXPECT_EQ(db().getConfigList()["fileSize"], 6);
}

TEST_F(ConfigLogDBTest, CleanAndInsertWorkOnTheirOwn) {
    db().cleanConfigLogTable();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(db().getConfigList().empty());
    // Unlike saveConfigList, this insert does not clear the table first, so two calls leave two
    // rows.
    db().insertWithConDict({{"FileSize", 3}});
    db().insertWithConDict({{"FileSize", 9}});
    EXPECT_EQ(rowCount(), 2);
    // With several rows the last one wins.
    EXPECT_EQ(db().getConfigList()["fileSize"], 9);
    // On a table that has rows, this call neither adds nor removes one.
    db().initConfigLogTable();
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(ConfigLogDBTest, DatabaseFailuresAreWrittenToTheRunLog) {
    testsupport::LogCapture capture;
    // Without the table the file still opens, so the failure comes from the query; the second half
    // of the test fails earlier, at opening.
    exec("DROP TABLE config_log_table");
    EXPECT_TRUE(db().getConfigList().empty());
    EXPECT_TRUE(capture.hasRunRecord(ConfigLogDB::kPageId, "Query Failed"));

    // A folder where the file should be: it does not open.
    fs::remove(Database::dataFilePath());
    // The file had to be removed first, because a folder cannot be created where a regular file
    // stands.
    fs::create_directories(Database::dataFilePath());
    EXPECT_FALSE(ConfigLogDB::createTable());
    EXPECT_TRUE(db().getConfigList().empty());
    const auto opens = capture.runRecords(ConfigLogDB::kPageId, "Open Database Failed");
    // Two calls failed to open the file, so the number of records is left open; one must exist
    // before opens[0] is read.
    ASSERT_FALSE(opens.empty());
    EXPECT_NE(opens[0].text("co")->find("open database failed, filepath="), std::string::npos);
}

}  // namespace
}  // namespace logtest
