/*
 * Checks the table of the newest packages the service has announced: lists are merged into it
 * module by module, and reads can fall back to the shipped list. Tests write through the store,
 * then read back either through it or over a separate connection when the fallback would blur the
 * result. The fixture ships modules 5 and 7 with recognisable digests, so a record shows which
 * source it came from. Two kinds of failure differ: a refused row keeps the rows before it, while
 * an entry that is no dictionary undoes the whole list.
 */
#include "h5/packages/NewH5PackDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/LogCapture.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

using platform::Value;

// An entry of the service's targetH5 list.
Value announced(const Value& id, const std::string& version, int networkType = 0) {
    return {{"moduleId", id},
            {"version", version},
            {"packageType", 0},
            {"url", "http://pkg/" + platform::describe(id) + "/" + version},
            {"networkType", networkType},
            {"md5", "md5-" + version}};
}

// Reads the table without the store, so shipped entries cannot appear. Two rows for one module
// would collapse into one map entry, which is why tests about duplicates also count rows.
std::map<int64_t, std::string> versions() {
    std::map<int64_t, std::string> out;
    platform::db::Connection db;
    EXPECT_EQ(db.open(Database::dataFilePath()), SQLITE_OK);
    auto [rc, st] = db.prepare("SELECT module_id, pack_version FROM new_h5_info_table");
    while (st.step() == SQLITE_ROW) out[st.columnInt64(0)] = st.columnText(1);
    return out;
}

class NewH5PackDBTest : public packagetest::PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        // The digests "shipped5" and "shipped7" mark an answer as coming from this list; announced
        // entries have digests of the form "md5-<version>".
        writeShippedList(Value::parse(R"([
            {"moduleId": 5, "packVersion": "1.0.0", "packType": 0, "packUrl": "",
             "downloadTip": 0, "md5ForPack": "shipped5"},
            {"moduleId": 7, "packVersion": "1.0.0", "packType": 0, "packUrl": "",
             "downloadTip": 0, "md5ForPack": "shipped7"}])"));
    }
    static NewH5PackDB& store() { return NewH5PackDB::newH5PackDBInstance(); }
};

TEST_F(NewH5PackDBTest, AListUpdatesKnownModulesInsertsNewOnesAndKeepsTheRest) {
    ASSERT_TRUE(store().insertNewH5PackInfoArray(
        Value::array({announced(5, "1.0.0"), announced(7, "1.0.0")})));
    EXPECT_TRUE(store().insertNewH5PackInfoArray(
        Value::array({announced(7, "2.0.0"), announced(9, "1.0.0")})));
    EXPECT_EQ(versions(),
              (std::map<int64_t, std::string>{{5, "1.0.0"}, {7, "2.0.0"}, {9, "1.0.0"}}));
    // Module 7 was updated in place: a second row for it would make four, which the map above
    // could not show.
    EXPECT_EQ(schematest::countRows("new_h5_info_table"), 3);
}

// The lookup runs on the writing connection, so it sees the row written for the first mention.
TEST_F(NewH5PackDBTest, AModuleNamedTwiceInOneListKeepsOneRow) {
    // The first mention has the number 9 and the second the text "9"; both must match the same
    // row, and the later version wins.
    EXPECT_TRUE(store().insertNewH5PackInfoArray(
        Value::array({announced(9, "1.0.0"), announced("9", "1.1.0")})));
    EXPECT_EQ(schematest::countRows("new_h5_info_table"), 1);
    EXPECT_EQ(store().getNewPackInfoByModuleId(9)["packVersion"], "1.1.0");
}

TEST_F(NewH5PackDBTest, RecordsCarryTheServiceFieldsUnderTheirOwnKeys) {
    ASSERT_TRUE(store().insertNewH5PackInfoArray(Value::array({announced(5, "1.2.0", 0)})));
    // The id comes back as the text that was passed in, and the hint is a number here.
    EXPECT_EQ(store().getNewPackInfoByModuleId("5"), Value({{"moduleId", "5"},
                                                            {"packVersion", "1.2.0"},
                                                            {"packType", 0},
                                                            {"packUrl", "http://pkg/5/1.2.0"},
                                                            {"downloadTip", 0},
                                                            {"md5ForPack", "md5-1.2.0"}}));
    // The full list gives the hint as text.
    EXPECT_EQ(store().getAllNewH5PackInfo(), Value::parse(R"([{"moduleId": 5,
        "packVersion": "1.2.0", "packType": 0, "packUrl": "http://pkg/5/1.2.0",
        "downloadTip": "0", "md5ForPack": "md5-1.2.0"}])"));
}

TEST_F(NewH5PackDBTest, AnEmptyTableFallsBackToTheShippedList) {
    for (const Value& key : {Value(5), Value("5")}) {
        Value record = store().getNewPackInfoByModuleId(key);
        EXPECT_EQ(record["md5ForPack"], "shipped5");
        // A shipped record keeps its own numeric id even when asked for with the text "5", unlike
        // a record read from the table.
        EXPECT_EQ(record["moduleId"], 5);
    }
    EXPECT_EQ(store().getNewPackInfoByModuleId(8), Value::object());
    // This lookup reads the table alone, so it stays empty where the one above finds the shipped
    // entry.
    EXPECT_EQ(store().getNewPackInfoByModuleIdFromDB(5), Value::object());
    EXPECT_EQ(store().getAllNewH5PackInfo().size(), 2u);

    ASSERT_TRUE(store().insertNewH5PackInfoArray(Value::array({announced(9, "3.0.0")})));
    // One stored row is enough to end the fallback for the full list: it holds only module 9, not
    // the two shipped ones as well. The single lookup still falls back module by module.
    EXPECT_EQ(store().getAllNewH5PackInfo().size(), 1u);
    // A module the service has not announced still finds its shipped entry.
    EXPECT_EQ(store().getNewPackInfoByModuleId(7)["md5ForPack"], "shipped7");
}

TEST_F(NewH5PackDBTest, AnUnopenableFileAnswersEmptyWithoutFallback) {
    packagetest::makeSharedFileUnopenable();
    // Module 5 is shipped, but only a table that opens and has no match leads to the shipped list;
    // a failed open answers empty.
    EXPECT_EQ(store().getNewPackInfoByModuleId(5), Value::object());
    EXPECT_EQ(store().getAllNewH5PackInfo(), Value::array());
    EXPECT_FALSE(store().insertNewH5PackInfoArray(Value::array({announced(5, "1.0.0")})));
}

// Entries before a failing one stay written; the answer is false.
TEST_F(NewH5PackDBTest, AFailedEntryKeepsTheEntriesBeforeIt) {
    ASSERT_EQ(
        schematest::execShared("CREATE TRIGGER refuse BEFORE INSERT ON new_h5_info_table "
                               "WHEN NEW.module_id = 8 BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_FALSE(store().insertNewH5PackInfoArray(
        Value::array({announced(7, "1.0.0"), announced(8, "1.0.0"), announced(9, "1.0.0")})));
    // Module 7 was written before the refusal and stays. Module 9 comes after it and is never
    // written, because the list stops at the first failure.
    EXPECT_EQ(versions(), (std::map<int64_t, std::string>{{7, "1.0.0"}}));
    EXPECT_EQ(packagetest::oneFailureRecord(log, NewH5PackDB::kPageId, "Insert Failed"),
              "insert table failed,sql=insert or replace into new_h5_info_table (module_id,"
              "pack_version,pack_type,pack_url, download_tip, md5_for_pack) values (?,?,?,?,?, ?)");
}

TEST_F(NewH5PackDBTest, AnEntryThatIsNoDictionaryRollsBack) {
    // Unlike a refused insert, the 42 also undoes module 7, which stood before it in the list.
    EXPECT_FALSE(store().insertNewH5PackInfoArray(Value::array({announced(7, "1.0.0"), 42})));
    EXPECT_EQ(schematest::countRows("new_h5_info_table"), 0);
}

TEST_F(NewH5PackDBTest, AFailedUpdateIsRecorded) {
    ASSERT_TRUE(store().insertNewH5PackInfoArray(Value::array({announced(7, "1.0.0")})));
    // The trigger fires on updates only, and module 7 already has a row, so the second list takes
    // the update path. The final ret=19 is SQLITE_CONSTRAINT, the code that RAISE(ABORT) produces.
    ASSERT_EQ(schematest::execShared("CREATE TRIGGER refuse BEFORE UPDATE ON new_h5_info_table "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_FALSE(store().insertNewH5PackInfoArray(Value::array({announced(7, "2.0.0")})));
    EXPECT_EQ(versions(), (std::map<int64_t, std::string>{{7, "1.0.0"}}));
    EXPECT_EQ(packagetest::oneFailureRecord(log, NewH5PackDB::kPageId, "Update Failed"),
              "update table failed,sql=update new_h5_info_table set pack_version=?,pack_type=?,"
              "pack_url=?, download_tip=?, md5_for_pack=? where module_id=?, ret=19");
}

TEST_F(NewH5PackDBTest, ClearEmptiesTheTable) {
    ASSERT_TRUE(store().insertNewH5PackInfoArray(Value::array({announced(7, "1.0.0")})));
    EXPECT_TRUE(store().clearNewH5PackInfo());
    // Counted directly, because the store's own reads would answer with the shipped list once the
    // table is empty.
    EXPECT_EQ(schematest::countRows("new_h5_info_table"), 0);
}

}  // namespace
