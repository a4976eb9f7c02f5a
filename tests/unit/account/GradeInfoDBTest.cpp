/*
 * Checks the table behind the grade catalogue, from its creation to its look-ups and its
 * replacement. The first tests hand a description of the table to shared schema checks; the later
 * ones save lists and read them back. A look-up asks the table first and turns to other sources
 * when it finds no answer there, so a caller gets a value even from an empty or unreadable
 * database. A save either replaces the catalogue or leaves it as it was, and its result tells
 * which: Saved, Unchanged or Failed. The table has to be created before the first save.
 */
#include "account/GradeInfoDB.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include "core/Database.h"
#include "platform/foundation/Bundle.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "unit/core/SchemaTestSupport.h"

namespace {

// What the schema checks compare with: the function that creates the table, the page id and the
// columns with their types. A column changed in createTable() has to change here too.
schematest::StoreCase gradeInfo() {
    return {"GradeInfoDB",
            &GradeInfoDB::createTable,
            GradeInfoDB::kPageId,
            {{"grade_info_table",
              {{"grade_id", "integer"},
               {"grade_name", "text"},
               {"book_version_id", "integer"},
               {"book_version_name", "text"}}}}};
}

class GradeInfoDBTest : public testsupport::ClientTest {};

TEST_F(GradeInfoDBTest, CreateTableMakesTheCatalogueTable) {
    schematest::expectCreatesTables(gradeInfo());
}

// The upgrade may run this step again after a failed start: an existing table is no failure.
TEST_F(GradeInfoDBTest, CreateTableAgainAnswersYesAndKeepsRows) {
    schematest::expectRepeatable(gradeInfo());
}

TEST_F(GradeInfoDBTest, CreateTableFailsWhenTheNameIsTaken) {
    schematest::expectBlockedTableFails(gradeInfo());
}

TEST_F(GradeInfoDBTest, CreateTableFailsWhenTheFileCannotBeOpened) {
    schematest::expectUnopenableFileFails(gradeInfo());
}

}  // namespace

namespace {

using platform::Value;
using Strings = std::vector<std::string>;

// Takes Values instead of typed arguments, so that a test can put a number, a text, null or an
// array into a field.
Value entry(Value gradeId, Value gradeName, Value bookVersion, Value bookVersionName) {
    return {{"gradeId", gradeId},
            {"gradeName", gradeName},
            {"bookVersion", bookVersion},
            {"bookVersionName", bookVersionName}};
}

class GradeCatalogueTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        ASSERT_TRUE(GradeInfoDB::createTable());
    }
    GradeInfoDB& db() { return GradeInfoDB::gradeInfoDBInstance(); }

    // Two editions of 七年级 (one id sent as text) and one of 八年级.
    static Value catalogue() {
        return Value::array({entry(17, "七年级", 1, "人教版"), entry("17", "七年级", 2, "北师版"),
                             entry(18, "八年级", 3, "华师版")});
    }
};

TEST_F(GradeCatalogueTest, ASavedListAnswersTheLookUpsInItsOrder) {
    ASSERT_EQ(db().saveGradeList(catalogue()), GradeInfoDB::SaveResult::Saved);
    // Three entries give three rows but two grade names. The "17" sent as text is stored under the
    // same id as the number 17, so both editions are found under that grade.
    EXPECT_EQ(schematest::countRows(GradeInfoDB::kTableName), 3);
    EXPECT_EQ(db().getGradeNameArray(), (Strings{"七年级", "八年级"}));
    EXPECT_EQ(db().getBVNameListByGradeId(17), (Strings{"人教版", "北师版"}));
    // The list look-ups answer ids as texts, the single look-ups below as numbers.
    EXPECT_EQ(db().getBVIdListByGradeId(17), (Strings{"1", "2"}));
    EXPECT_EQ(db().getBVIdListByGradeId(18), (Strings{"3"}));
    EXPECT_EQ(db().getGradeIdByName("八年级"), 18);
    EXPECT_EQ(db().getGradeNameById(17), "七年级");
    EXPECT_EQ(db().getBookVersionIdByName("北师版"), 2);
    EXPECT_EQ(db().getBookVersionNameById(3), "华师版");
    EXPECT_TRUE(db().hasRecord());
}

// With nothing in the table each look-up answers from the bundle's grade list, the edition
// table or the built-in lists.
TEST_F(GradeCatalogueTest, AnEmptyTableFallsBackToTheBuiltInAnswers) {
    EXPECT_FALSE(db().hasRecord());
    EXPECT_EQ(db().getGradeNameArray(), GradeInfoDB::builtInGradeNames());
    EXPECT_EQ(db().getGradeNameArray().front(), "三年级");
    EXPECT_EQ(db().getGradeNameArray().back(), "高一");
    EXPECT_EQ(db().getBVNameListByGradeId(17), (Strings{"通用版", "人教版", "北师版"}));
    // With no rows the grade asked for makes no difference: the unknown 99 gets the ids of the
    // same three editions as 17.
    EXPECT_EQ(db().getBVIdListByGradeId(99), (Strings{"0", "1", "2"}));
    EXPECT_EQ(db().getGradeNameById(18), "八年级");  // the bundle's list
    EXPECT_EQ(db().getGradeNameById(77), "九年级");  // nobody knows it
    EXPECT_EQ(db().getGradeIdByName("高二"), 21);
    // 鲁教版 is not among the three built-in editions; its 4 comes from the edition table.
    EXPECT_EQ(db().getBookVersionIdByName("鲁教版"), 4);
    EXPECT_EQ(db().getBookVersionNameById(0), "通用版");
}

// A single-value look-up whose row holds 0 or "" has no answer in the table either.
TEST_F(GradeCatalogueTest, ZeroIdsAndEmptyNamesInTheTableFallBack) {
    ASSERT_EQ(
        db().saveGradeList(Value::array({entry(0, "高二", 0, "人教A版"), entry(19, "", 6, "")})),
        GradeInfoDB::SaveResult::Saved);
    // 高二 and 人教A版 are both stored with the id 0. That counts as no answer, so the look-ups go on
    // to the bundle's 21 and the edition table's 14. Edition 6 has a row but no name and ends at
    // 通用版.
    EXPECT_EQ(db().getGradeIdByName("高二"), 21);
    EXPECT_EQ(db().getBookVersionIdByName("人教A版"), 14);
    EXPECT_EQ(db().getGradeNameById(19), "九年级");
    EXPECT_EQ(db().getBookVersionNameById(6), "通用版");
}

TEST_F(GradeCatalogueTest, EntriesWithoutTheirKeysAreSkipped) {
    // Of these six only the first and the last are usable. The others lack the edition, have a
    // null id, have an array as name or are no object at all. Each is dropped by itself, and the
    // save still answers Saved.
    const Value list = Value::array(
        {entry(17, "七年级", 1, "人教版"), Value{{"gradeId", 18}, {"gradeName", "八年级"}},
         entry(nullptr, "九年级", 1, "人教版"), entry(19, Value::array(), 1, "人教版"),
         Value("七年级"), entry(20, "高一", 2, "北师版")});
    ASSERT_EQ(db().saveGradeList(list), GradeInfoDB::SaveResult::Saved);
    EXPECT_EQ(db().getGradeNameArray(), (Strings{"七年级", "高一"}));
}

// A list without a usable entry is no reason to forget the stored catalogue.
TEST_F(GradeCatalogueTest, AListOfNothingUsableLeavesTheTable) {
    ASSERT_EQ(db().saveGradeList(catalogue()), GradeInfoDB::SaveResult::Saved);
    // An empty list, an entry with nothing but an id, an object and a text: none is treated as a
    // failure, and the three rows stay.
    for (const Value& list :
         {Value::array(), Value::array({Value{{"gradeId", 1}}}), Value::object(), Value("text")}) {
        SCOPED_TRACE(list.dump());
        EXPECT_EQ(db().saveGradeList(list), GradeInfoDB::SaveResult::Unchanged);
        EXPECT_EQ(schematest::countRows(GradeInfoDB::kTableName), 3);
    }
}

// An insert that fails part-way keeps the previous catalogue whole: nothing of the new list and
// nothing deleted reaches the file.
TEST_F(GradeCatalogueTest, AFailedSaveKeepsThePreviousCatalogue) {
    ASSERT_EQ(db().saveGradeList(catalogue()), GradeInfoDB::SaveResult::Saved);
    // The trigger lets 九年级 in and aborts at 高一, so the failure comes when one row of the new list
    // is already written.
    ASSERT_EQ(schematest::execShared(
                  "CREATE TRIGGER refuse_high BEFORE INSERT ON grade_info_table "
                  "WHEN NEW.grade_name = '高一' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_EQ(db().saveGradeList(
                  Value::array({entry(19, "九年级", 1, "人教版"), entry(20, "高一", 1, "人教版")})),
              GradeInfoDB::SaveResult::Failed);
    // If only the inserts were undone, the table would be empty and the built-in names would
    // appear here; if only the deletion were, 九年级 would be among the names.
    EXPECT_EQ(db().getGradeNameArray(), (Strings{"七年级", "八年级"}));
    EXPECT_TRUE(log.hasRunRecord(GradeInfoDB::kPageId, "Insert Failed"));
}

TEST_F(GradeCatalogueTest, AnUnreadableFileGivesTheFallbacksWithARecord) {
    // A directory in the place of the data file makes every attempt to open it fail. The file has
    // to go first, since a directory cannot be made over it.
    std::filesystem::remove(Database::dataFilePath());
    std::filesystem::create_directories(Database::dataFilePath());
    testsupport::LogCapture log;
    EXPECT_EQ(db().getGradeNameById(17), "七年级");
    EXPECT_EQ(db().getBVNameListByGradeId(17), GradeInfoDB::builtInBookVersionNames());
    EXPECT_EQ(db().saveGradeList(catalogue()), GradeInfoDB::SaveResult::Failed);
    const auto records = log.runRecords(GradeInfoDB::kPageId, "Open Database Failed");
    // One record for each attempt: two look-ups and one save make three.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].text("co").value_or("").find(", ret="), std::string::npos);
}

}  // namespace
