/*
 * These tests drive the store of currently installed packages through its singleton and check both
 * the answers and the rows left in current_h5_info_table. Most tests write rows with installed()
 * and read them back through the store's queries. Where a state can't be reached that way, the
 * test runs SQL directly: a NULL version, triggers that refuse writes, a dropped table. The
 * failure tests start a LogCapture after the damage is done and before the store calls, so the
 * records they check come from those calls.
 */
#include "h5/packages/CurrentH5PackDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/LogCapture.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

using platform::Value;

Value installed(int id, const std::string& version, const std::string& prefix = "/h5/a/") {
    return {{"moduleId", id},
            {"packVersion", version},
            {"packType", 0},
            {"packUrl", "http://pkg/" + std::to_string(id)},
            {"urlPrefix", prefix},
            {"downloadTip", 1},
            {"md5ForPack", "0123456789abcdef0123456789abcdef"}};
}

class CurrentH5PackDBTest : public packagetest::PackageTest {
  protected:
    // Fetches the singleton on every use, so a test holds no reference of its own.
    static CurrentH5PackDB& store() { return CurrentH5PackDB::currentH5PackDBInstance(); }
};

TEST_F(CurrentH5PackDBTest, ASecondInstallUpdatesTheModulesOneRow) {
    ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "1.0.0")));
    // The version and the prefix both change here, so the single row read back below must carry
    // the new values of both.
    ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "1.0.2", "/h5/b/")));
    EXPECT_EQ(schematest::countRows("current_h5_info_table"), 1);
    EXPECT_EQ(store().getCurrentPackVersionByModuleId(5), "1.0.2");
    EXPECT_EQ(store().getCurrentPackInfoByModuleId(5), Value({{"moduleId", 5},
                                                              {"packVersion", "1.0.2"},
                                                              {"packType", 0},
                                                              {"packUrl", "http://pkg/5"},
                                                              {"urlPrefix", "/h5/b/"},
                                                              {"downloadTip", 1}}));
}

// Both the single and the list query are checked, because either could expose the digest that
// installed() passes in.
TEST_F(CurrentH5PackDBTest, TheDigestIsNotStored) {
    ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "1.0.0")));
    EXPECT_FALSE(store().getCurrentPackInfoByModuleId(5).contains("md5ForPack"));
    EXPECT_FALSE(store().getAllCurrentH5PackInfo().at(0).contains("md5ForPack"));
}

TEST_F(CurrentH5PackDBTest, OneModuleIsFoundByNumberOrTextAndKeepsTheKeyAsPassed) {
    ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "1.0.0")));
    for (const Value& key : {Value(5), Value("5")}) {
        // The answer echoes the key given by the caller, not the stored column: asking with "5"
        // gives the text "5", asking with 5 gives the number.
        EXPECT_EQ(store().getCurrentPackInfoByModuleId(key)["moduleId"], key);
        EXPECT_EQ(store().getCurrentPackVersionByModuleId(key), "1.0.0");
    }
    // A module without a row gives an empty object and the version "0.0.0", never an error or
    // null.
    EXPECT_EQ(store().getCurrentPackInfoByModuleId(6), Value::object());
    EXPECT_EQ(store().getCurrentPackVersionByModuleId(6), "0.0.0");
}

TEST_F(CurrentH5PackDBTest, TheInstalledVersionsTextListsRowsInStorageOrder) {
    struct Case {
        std::vector<Value> rows;
        std::string text;
    };
    // Pairs are written id:version and joined by "$", with no trailing separator, and an empty
    // table gives an empty text. The last case tells numbers from text: 5 comes before 24, while a
    // text sort would put "24" first.
    const std::vector<Case> cases = {
        {{}, ""},
        {{installed(5, "1.0.2")}, "5:1.0.2"},
        {{installed(5, "1.0.2"), installed(7, "2.0.0")}, "5:1.0.2$7:2.0.0"},
        {{installed(5, "1.0.2"), installed(24, "2.1.0")}, "5:1.0.2$24:2.1.0"},
    };
    for (const Case& c : cases) {
        // All cases run in one test against one table, so rows of the previous case must go first.
        ASSERT_TRUE(store().clearCurrentH5PackInfo());
        for (const Value& row : c.rows) ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(row));
        EXPECT_EQ(store().getPackVersionAndModuleId(), c.text);
    }
}

TEST_F(CurrentH5PackDBTest, ANullVersionCountsAsNothingInstalled) {
    // The row goes in through SQL because installed() always supplies a version. The NULL must
    // read as "0.0.0", the same answer an absent module gives, yet the module still appears in the
    // list as "9:0.0.0".
    ASSERT_EQ(schematest::execShared(
                  "INSERT INTO current_h5_info_table (module_id, pack_version) VALUES (9, NULL)"),
              SQLITE_OK);
    EXPECT_EQ(store().getPackVersionAndModuleId(), "9:0.0.0");
    EXPECT_EQ(store().getCurrentPackVersionByModuleId(9), "0.0.0");
}

// The stored prefix text is split at ";", so module 5 gives two entries with the same version. An
// empty prefix still gives one entry with an empty prefix, so module 7 does not vanish from the
// list.
TEST_F(CurrentH5PackDBTest, EveryPrefixGivesItsOwnEntry) {
    ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "1.0.2", "/h5/a/;/api/a/")));
    ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(installed(7, "2.0.0", "")));
    EXPECT_EQ(store().getAllPrefixAndVersion(),
              Value::parse(R"([{"moduleId":5,"packVersion":"1.0.2","prefix":"/h5/a/"},
                               {"moduleId":5,"packVersion":"1.0.2","prefix":"/api/a/"},
                               {"moduleId":7,"packVersion":"2.0.0","prefix":""}])"));
}

TEST_F(CurrentH5PackDBTest, AFailedWriteKeepsThePreviousRow) {
    ASSERT_TRUE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "1.0.0")));
    // SQLite triggers fire for each affected row, so the update trigger stops the write for module
    // 5, which has a row, and the insert trigger stops the one for module 7, which has none. ABORT
    // undoes the statement, which leaves version 1.0.0 readable.
    ASSERT_EQ(schematest::execShared("CREATE TRIGGER refuse_update BEFORE UPDATE ON "
                                     "current_h5_info_table BEGIN SELECT RAISE(ABORT, 'no'); END;"
                                     "CREATE TRIGGER refuse_insert BEFORE INSERT ON "
                                     "current_h5_info_table BEGIN SELECT RAISE(ABORT, 'no'); END"),
              SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_FALSE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "2.0.0")));
    EXPECT_FALSE(store().insertOrUpdateCurrentH5PackInfo(installed(7, "1.0.0")));
    EXPECT_EQ(store().getCurrentPackVersionByModuleId(5), "1.0.0");
    // The record holds the SQL with its placeholders, not the bound values, and the uneven spacing
    // after commas is part of the compared text.
    EXPECT_EQ(packagetest::oneFailureRecord(log, CurrentH5PackDB::kPageId, "Update Failed"),
              "update table failed,sql=update current_h5_info_table set pack_version=?,"
              "pack_type=?,pack_url=?, url_prefix=?, download_tip=? where module_id=?");
    EXPECT_EQ(packagetest::oneFailureRecord(log, CurrentH5PackDB::kPageId, "Insert Failed"),
              "insert table failed,sql=insert into current_h5_info_table (module_id,pack_version,"
              "pack_type,pack_url, url_prefix, download_tip) values (?,?,?,?,?,?)");
}

TEST_F(CurrentH5PackDBTest, AnUnopenableFileGivesEmptyAnswers) {
    packagetest::makeSharedFileUnopenable();
    testsupport::LogCapture log;
    EXPECT_FALSE(store().insertOrUpdateCurrentH5PackInfo(installed(5, "1.0.0")));
    EXPECT_EQ(store().getCurrentPackVersionByModuleId(5), "0.0.0");
    EXPECT_EQ(store().getCurrentPackInfoByModuleId(5), Value::object());
    EXPECT_EQ(store().getAllCurrentH5PackInfo(), Value::array());
    EXPECT_EQ(store().getPackVersionAndModuleId(), "");
    // Five store calls were made since the capture began, and each must leave its own record. A
    // failed open is therefore tried again by the next call.
    EXPECT_EQ(log.runRecords(CurrentH5PackDB::kPageId, "Open Database Failed").size(), 5u);
}

TEST_F(CurrentH5PackDBTest, AnUnreadableTableRecordsTheQuery) {
    ASSERT_EQ(schematest::execShared("DROP TABLE current_h5_info_table"), SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_EQ(store().getCurrentPackVersionByModuleId(5), "0.0.0");
    // The 1 after "ret=" is SQLITE_ERROR, which SQLite gives for a statement that names a missing
    // table.
    EXPECT_EQ(packagetest::oneFailureRecord(log, CurrentH5PackDB::kPageId, "Query Failed"),
              "query table failed,sql=select pack_version from current_h5_info_table where "
              "module_id = ?, ret=1");
}

}  // namespace
