/*
 * Checks the stored module list against a real SQLite file: how a list is written, how it is read
 * back, and when the shipped list answers instead. The fixture sets two user defaults and writes a
 * shipped list of three modules, and each test then drives the one shared store. Failures are
 * provoked from outside the store, with a trigger, a dropped table or a file that cannot be
 * opened. Reads can fall back to the shipped list, so a test that must see the table itself counts
 * rows or opens its own connection. A log capture has to exist before the call whose record it
 * checks.
 */
#include "h5/packages/ModuleInfoDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

using platform::Value;

// The key "moudleEntrance" is spelled the way the store reads it; under the usual spelling the
// value counts as missing. The sequence is ten times the id, so entry(9, "x") carries moduleSeq
// 90.
Value entry(int id, const std::string& name) {
    return {{"moduleId", id},
            {"moduleSeq", id * 10},
            {"moduleName", name},
            {"moduleDesc", "desc " + name},
            {"moduleLogoUrl", "http://img/" + std::to_string(id) + ".png"},
            {"moduleType", 1},
            {"moudleEntrance", "http://h5/" + std::to_string(id)}};
}

// Keeps the order of the records, so comparing the result checks order as well as membership.
std::vector<int64_t> ids(const Value& records) {
    std::vector<int64_t> out;
    for (const auto& record : records) out.push_back(platform::integerValue(record["moduleId"]));
    return out;
}

class ModuleInfoDBTest : public packagetest::PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        // User type "0" together with power "1" is the one combination in these tests that lets
        // all three shipped modules through, so an unfiltered fallback reads 5, 24, 27.
        defaults().setString("bektUserType", "0");
        defaults().setString("unitDataManagePower", "1");
        writeShippedModules(Value::array({{{"moduleId", 5}, {"moduleName", "作业"}},
                                          {{"moduleId", 24}, {"moduleName", "班级管理"}},
                                          {{"moduleId", 27}, {"moduleName", "家长学堂"}}}));
    }
    static ModuleInfoDB& store() { return ModuleInfoDB::moduleInfoDBInstance(); }
    // Goes through the public read, so the module filter and the fallback both apply: an empty
    // table yields the shipped ids, not an empty vector.
    static std::vector<int64_t> storedIds() { return ids(store().getAllModuleInfo("0")); }
    // Makes the insert of a module named "bad" fail inside SQLite.
    static void failInsertsNamedBad() {
        // RAISE(ABORT) undoes only the failing statement and leaves an open transaction open, so
        // undoing the earlier rows is left to the store. A failed assertion here leaves only this
        // helper, not the calling test.
        ASSERT_EQ(schematest::execShared(
                      "CREATE TRIGGER refuse BEFORE INSERT ON module_info_table "
                      "WHEN NEW.module_name = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  SQLITE_OK);
    }
};

TEST_F(ModuleInfoDBTest, AListReplacesTheStoredOneInListOrder) {
    ASSERT_TRUE(store().insertModuleInfoArray(
        Value::array({entry(1, "a"), entry(2, "b"), entry(3, "c"), entry(4, "d"), entry(5, "e")})));
    // The second list is shorter than the first, so any row left over would show. Its order 9, 7,
    // 8 follows neither the ids nor the sequences 90, 70, 80, which rules out a sorted read.
    EXPECT_TRUE(
        store().insertModuleInfoArray(Value::array({entry(9, "x"), entry(7, "y"), entry(8, "z")})));
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{9, 7, 8}));

    const Value first = store().getAllModuleInfo("0").at(0);
    // The entrance was passed as "moudleEntrance" and comes back as "moduleEntrance"; the two
    // spellings belong to input and output.
    EXPECT_EQ(first, Value({{"moduleId", 9},
                            {"moduleSeq", 90},
                            {"moduleName", "x"},
                            {"moduleDesc", "desc x"},
                            {"moduleLogoUrl", "http://img/9.png"},
                            {"moduleType", 1},
                            {"moduleEntrance", "http://h5/9"}}));
}

TEST_F(ModuleInfoDBTest, MissingKeysAreStoredAsNullText) {
    Value noSeq = entry(3, "c");
    noSeq.erase("moduleSeq");
    Value wrongSpelling = entry(4, "d");
    wrongSpelling.erase("moudleEntrance");
    wrongSpelling["moduleEntrance"] = "http://h5/4";
    ASSERT_TRUE(store().insertModuleInfoArray(Value::array({noSeq, wrongSpelling})));

    const Value records = store().getAllModuleInfo("0");
    // The column is declared integer, but SQLite keeps text that is no number as text. Reading
    // "(null)" as an integer then gives 0.
    EXPECT_EQ(records[0]["moduleSeq"], 0);
    EXPECT_EQ(records[1]["moduleEntrance"], "(null)");
    // A separate connection reads the raw column, since the store's own answer of 0 would hide the
    // text behind it.
    platform::db::Connection db;
    ASSERT_EQ(db.open(Database::dataFilePath()), SQLITE_OK);
    auto [rc, st] = db.prepare("SELECT module_seq FROM module_info_table WHERE module_id=3");
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.columnText(0), "(null)");
}

// A list is stored whole or not at all: the old list stays and the caller fetches again.
TEST_F(ModuleInfoDBTest, AFailedEntryRollsBackAndKeepsTheOldList) {
    ASSERT_TRUE(store().insertModuleInfoArray(Value::array({entry(1, "a"), entry(2, "b")})));
    failInsertsNamedBad();
    testsupport::LogCapture log;
    // Entry 7 comes before the refused one. Reading back 1 and 2 shows that neither the removal of
    // the old list nor the insert of 7 lasted.
    EXPECT_FALSE(store().insertModuleInfoArray(
        Value::array({entry(7, "x"), entry(8, "bad"), entry(9, "z")})));
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{1, 2}));
    const std::string content =
        packagetest::oneFailureRecord(log, ModuleInfoDB::kPageId, "Insert Failed");
    // Finding the text at position 0 is a prefix check; what follows "ret=" is left open.
    EXPECT_EQ(content.rfind("sqlite3_step failed, sql=insert or replace into module_info_table "
                            "(module_id,module_seq,module_name,module_desc,module_logo_url,"
                            "module_type,module_entrance) values (?,?,?,?,?,?,?), ret=",
                            0),
              0u)
        << content;
}

TEST_F(ModuleInfoDBTest, AnEntryThatIsNoDictionaryRollsBack) {
    ASSERT_TRUE(store().insertModuleInfoArray(Value::array({entry(1, "a")})));
    // The same rollback without any SQLite error: the string in the middle is refused after entry
    // 7 was already acceptable.
    EXPECT_FALSE(
        store().insertModuleInfoArray(Value::array({entry(7, "x"), "oops", entry(9, "z")})));
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{1}));
}

TEST_F(ModuleInfoDBTest, AnEmptyListEmptiesTheTableAndAnswersNo) {
    ASSERT_TRUE(store().insertModuleInfoArray(Value::array({entry(1, "a")})));
    // Here false does not mean that the old list was kept: the table is emptied all the same. The
    // rows are counted directly because a read would answer with the shipped list.
    EXPECT_FALSE(store().insertModuleInfoArray(Value::array()));
    EXPECT_EQ(schematest::countRows("module_info_table"), 0);
}

TEST_F(ModuleInfoDBTest, AnUnopenableFileAnswersNoAndReadsFallBackToTheShippedList) {
    packagetest::makeSharedFileUnopenable();
    testsupport::LogCapture log;
    EXPECT_FALSE(store().insertModuleInfoArray(Value::array({entry(1, "a")})));
    EXPECT_TRUE(log.hasRunRecord(ModuleInfoDB::kPageId, "Open Database Failed"));
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{5, 24, 27}));
    // Module 5 is in the shipped list, yet the single lookup answers an empty object: only the
    // list reads fall back.
    EXPECT_EQ(store().getModuleInfoByModuleId(5), Value::object());
}

TEST_F(ModuleInfoDBTest, AnUnreadableTableRecordsTheQueryAndFallsBack) {
    ASSERT_EQ(schematest::execShared("DROP TABLE module_info_table"), SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{5, 24, 27}));
    const auto records = log.runRecords(ModuleInfoDB::kPageId, "Query Failed");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(packagetest::contentOf(records[0])
                  .rfind("sqlite3_prepare_v2 failed, sql=select "
                         "module_id, module_seq",
                         0),
              0u);
}

TEST_F(ModuleInfoDBTest, Module24NeedsTheRightToManageClassData) {
    ASSERT_TRUE(
        store().insertModuleInfoArray(Value::array({entry(24, "班级管理"), entry(5, "作业")})));
    // The right is applied when reading, not when storing: the same two rows give 24 and 5 with
    // power "1", and only 5 with power "0".
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{24, 5}));
    defaults().setString("unitDataManagePower", "0");
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{5}));

    // Nothing left from the table: the shipped list answers, filtered by user type.
    ASSERT_TRUE(store().insertModuleInfoArray(Value::array({entry(24, "班级管理")})));
    // The only row is 24, which power "0" hides, so the filtered result is empty and the shipped
    // list takes over. The same power removes 24 there too, leaving 5 and 27.
    EXPECT_EQ(storedIds(), (std::vector<int64_t>{5, 27}));
}

TEST_F(ModuleInfoDBTest, TheShippedListIsFilteredByUserType) {
    struct Case {
        std::optional<std::string> userType;
        std::string power;
        std::vector<int64_t> expected;
    };
    // Module 5 is open to everyone, 27 needs user type "0" or "2", and 24 needs type "0" and power
    // "1" together. A missing user type gives the same result as "1".
    const std::vector<Case> cases = {
        {"0", "1", {5, 24, 27}}, {"0", "0", {5, 27}}, {"2", "1", {5, 27}},
        {"2", "0", {5, 27}},     {"1", "1", {5}},     {std::nullopt, "1", {5}},
    };
    for (const Case& c : cases) {
        if (c.userType) {
            defaults().setString("bektUserType", *c.userType);
        } else {
            // SetUp stored "0", so the key has to be removed to reach the case without a type.
            defaults().remove("bektUserType");
        }
        defaults().setString("unitDataManagePower", c.power);
        EXPECT_EQ(ids(store().getModuleInfoFromPlist()), c.expected)
            << c.userType.value_or("(none)") << "/" << c.power;
    }
}

TEST_F(ModuleInfoDBTest, NoShippedListGivesAnEmptyList) {
    std::filesystem::remove(bundle() / "homeModuleDefaults.json");
    EXPECT_EQ(store().getModuleInfoFromPlist(), Value::array());
    EXPECT_EQ(store().getAllModuleInfo("0"), Value::array());
}

TEST_F(ModuleInfoDBTest, OneModuleIsFoundByNumberOrTextAndKeepsTheKeyAsPassed) {
    ASSERT_TRUE(store().insertModuleInfoArray(Value::array({entry(5, "a"), entry(7, "b")})));
    for (const Value& key : {Value(7), Value("7")}) {
        const Value record = store().getModuleInfoByModuleId(key);
        // The record carries the caller's key in the caller's type: asking with the text "7" gives
        // back "7", although the column holds an integer.
        EXPECT_EQ(record["moduleId"], key);
        EXPECT_EQ(record["moduleName"], "b");
        EXPECT_EQ(record["moduleSeq"], 70);
    }
    EXPECT_EQ(store().getModuleInfoByModuleId(99), Value::object());
}

}  // namespace
