/*
 * Covers the contact directory kept on the device: its four tables, writing, reading back and
 * looking up names. A write replaces whatever was stored, whichever identity wrote it. Type "0"
 * reads back headers and units, type "2" reads one pseudo-unit holding the teachers, and the other
 * type tried, "3", has no list. Small builders make units with the store's key names, and
 * outline() reduces a read list to short strings for comparison. The schema tests pass
 * directory(), the expected tables and columns, to shared checks.
 */
#include "contacts/PremissionUnitDB.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/Database.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "unit/core/SchemaTestSupport.h"

namespace unitdbtest {
namespace {

// The spellings are the real identifiers in the database, so a corrected one would no longer
// match. The integer columns matter to the reading tests as well: SQLite turns "007" into 7 there
// but keeps "<null>" as text. One test refers to a table by number, so the order of the entries
// counts.
schematest::StoreCase directory() {
    return {"PremissionUnitDB",
            &PremissionUnitDB::createTable,
            PremissionUnitDB::kPageId,
            {{"premission_unit_table",
              {{"web_id", "integer"},
               {"unit_id", "integer"},
               {"user_type", "integer"},
               {"msg_premission", "integer"},
               {"unit_poisition", "integer"}}},
             {"unit_table",
              {{"unit_id", "integer"},
               {"unit_name", "text"},
               {"unit_type", "integer"},
               {"org_id", "integer"},
               {"parent_id", "integer"},
               {"layer", "integer"},
               {"t_person_id", "integer"},
               {"leaf", "integer"},
               {"df_flag", "integer"}}},
             {"unit_tea_table",
              {{"unit_id", "integer"},
               {"tea_id", "integer"},
               {"tea_name", "text"},
               {"tea_mobile", "text"}}},
             {"unit_stu_table",
              {{"unit_id", "integer"},
               {"stu_id", "integer"},
               {"stu_num", "integer"},
               {"stu_name", "text"},
               {"con_id", "integer"},
               {"con_name", "text"},
               {"con_mobile", "text"},
               {"con_zam_flag", "integer"},
               {"con2_id", "integer"},
               {"con2_name", "text"},
               {"con2_mobile", "text"},
               {"con2_zam_flag", "integer"}}}}};
}

// Makes no tables, unlike DirectoryTest, because the schema checks are handed createTable itself.
class PremissionUnitDBTest : public testsupport::ClientTest {};

// The directory written and read, on tables made as at start-up.
class DirectoryTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_TRUE(PremissionUnitDB::createTable());
    }
    PremissionUnitDB& store() { return PremissionUnitDB::premissionUnitDBInstance(); }
};

using platform::Value;

// flag decides whether the student is shown: "1" is visible, "0" and "<null>" are hidden. Without
// a conId the contact's id is "5" put before the student's, so "11" gets "511". The second contact
// carries the texts that stand for a null and a missing value.
Value student(const std::string& id, const std::string& name, const std::string& flag = "1",
              const std::string& conId = "") {
    return {{"stuId", id},
            {"stuName", name},
            {"stuNum", "007"},
            {"conId", conId.empty() ? "5" + id : conId},
            {"conName", "家长" + name},
            {"conZamFlag", flag},
            {"con2Id", "<null>"},
            {"con2Name", "(null)"},
            {"con2ZamFlag", "<null>"}};
}

Value teacher(const std::string& id, const std::string& name) {
    return {{"teaId", id}, {"teaName", name}};
}

// Type "1" units hold students and type "2" units hold teachers. Members are written under
// "unitPerson" but come back under "unitPersonList".
Value unit(const std::string& id, const std::string& name, const std::string& type, Value people) {
    return {{"unitId", id},         {"unitName", name},
            {"unitType", type},     {"orgId", "41"},
            {"parentId", "0"},      {"layer", "3"},
            {"tPersonId", "20001"}, {"leaf", "1"},
            {"dfFlag", "0"},        {"unitPerson", std::move(people)}};
}

// The names of a read directory, members in brackets: "A[x,y]".
std::vector<std::string> outline(const std::optional<Value>& list) {
    std::vector<std::string> out;
    // A marker line keeps a missing list apart from an empty one, which gives no lines.
    if (!list) return {"(no list)"};
    for (const Value& e : *list) {
        std::string line = e["unitName"].get<std::string>();
        // Headers have no member list and print as a bare name, while a unit with an empty list
        // prints "[]".
        if (e.contains("unitPersonList")) {
            line += "[";
            bool first = true;
            for (const Value& p : e["unitPersonList"]) {
                // Student entries are recognised by their stuName key; the others are taken to be
                // teachers.
                line += (first ? "" : ",") +
                        (p.contains("stuName") ? p["stuName"] : p["teaName"]).get<std::string>();
                first = false;
            }
            line += "]";
        }
        out.push_back(line);
    }
    return out;
}

TEST_F(DirectoryTest, TeacherDirectoryIsReadBackInTheStoredShape) {
    struct Case {
        const char* name;
        Value units;
        std::vector<std::string> expected;
    };
    // A header is issued when its type first appears, before hidden students are filtered out. In
    // the second case A disappears but leaves its header, and C later gets no second one. In the
    // last case two entries with the same id give 2 x 2 = 4 units, each listing the members of
    // both.
    const std::vector<Case> cases = {
        {"headers stand before the first unit of their type; later units are not regrouped",
         Value::array({unit("1", "A", "1", Value::array({student("11", "a1")})),
                       unit("2", "B", "2", Value::array({teacher("21", "b1")})),
                       unit("3", "C", "1", Value::array({student("31", "c1")}))}),
         {"学生联系录", "A[a1]", "同事联系录", "B[b1]", "C[c1]"}},
        {"hidden students are left out; a class of only hidden students goes, its header stays",
         Value::array({unit("1", "A", "1", Value::array({student("11", "a1", "0")})),
                       unit("2", "B", "2", Value::array({teacher("21", "b1")})),
                       unit("3", "C", "1",
                            Value::array({student("31", "c1", "<null>"), student("32", "c2")}))}),
         {"学生联系录", "同事联系录", "B[b1]", "C[c2]"}},
        {"units of another type, and units without members, are dropped",
         Value::array({unit("1", "A", "7", Value::array({teacher("11", "x")})),
                       unit("2", "B", "2", Value::array()),
                       unit("3", "C", "2", Value::array({teacher("31", "c1")}))}),
         {"同事联系录", "C[c1]"}},
        {"the same unit sent twice comes back four times",
         Value::array({unit("2", "B", "2", Value::array({teacher("21", "b1")})),
                       unit("2", "B", "2", Value::array({teacher("22", "b2")}))}),
         {"同事联系录", "B[b1,b2]", "B[b1,b2]", "B[b1,b2]", "B[b1,b2]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the rows of the previous case, so the loop needs no clean-up.
        EXPECT_TRUE(store().writeUnitData("20001", "0", c.units));
        EXPECT_EQ(outline(store().getUnitData("20001", "0")), c.expected);
        EXPECT_FALSE(store().dbIsEmpty("20001", "0"));
    }
}

TEST_F(DirectoryTest, ValuesComeBackAsStoredTexts) {
    Value s = student("4101", "李小雨");
    s["stuNum"] = "007";
    // The unit id is written as "012" to show that ids pass through an integer column and return
    // as "12".
    EXPECT_TRUE(store().writeUnitData(
        "20001", "0", Value::array({unit("012", "三年级二班", "1", Value::array({s}))})));
    const auto list = store().getUnitData("20001", "0");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const Value& u = (*list)[1];
    EXPECT_EQ(u["unitId"], "12");
    // The read side uses other keys than the write side: layer returns as "lalyer" and tPersonId
    // as "personId". Code reading the list depends on these exact spellings.
    EXPECT_EQ(u["lalyer"], "3");
    EXPECT_EQ(u["personId"], "20001");
    EXPECT_FALSE(u.contains("isHeader"));
    const Value& p = u["unitPersonList"][0];
    EXPECT_EQ(p["unitId"], "12");
    EXPECT_EQ(p["stuNum"], "7");
    // Text that is no number stays text in an integer column, so the marker survives unchanged.
    EXPECT_EQ(p["con2Id"], "<null>");
    EXPECT_EQ(p["con2Name"], "(null)");
    // student() sets no mobile number, and a field left out of the write reads back as empty text.
    EXPECT_EQ(p["conMobile"], "");
}

TEST_F(DirectoryTest, ParentSeesEveryTeacherOnceInOnePseudoUnit) {
    // A parent's units need just a name and members here; no id or type is given. Teacher 20001 is
    // in both units.
    EXPECT_TRUE(store().writeUnitData(
        "30002", "2",
        Value::array({Value{{"unitName", "二年级三班"},
                            {"unitPerson", Value::array({teacher("20001", "王老师"),
                                                         teacher("20002", "赵老师")})}},
                      Value{{"unitName", "兴趣小组"},
                            {"unitPerson", Value::array({teacher("20001", "王老师"),
                                                         teacher("20003", "钱老师")})}}})));
    const auto list = store().getUnitData("30002", "2");
    // The unit names are gone and 20001 is listed once, with the teachers in order of first
    // appearance.
    EXPECT_EQ(outline(list), std::vector<std::string>{"联系老师[王老师,赵老师,钱老师]"});
    ASSERT_TRUE(list);
    // The pseudo-unit has no row of its own, so its id and type are the fixed text "0".
    EXPECT_EQ((*list)[0]["unitId"], "0");
    EXPECT_EQ((*list)[0]["unitType"], "0");
    // Here a member's unitId holds the parent's own web id, not the id of a unit.
    EXPECT_EQ((*list)[0]["unitPersonList"][0]["unitId"], "30002");
    EXPECT_FALSE(store().dbIsEmpty("30002", "2"));
    // One directory for the device: the teacher side of another identity is empty.
    EXPECT_TRUE(store().dbIsEmpty("20001", "0"));
    EXPECT_EQ(outline(store().getUnitData("20001", "0")), std::vector<std::string>{});
}

TEST_F(DirectoryTest, EmptyDirectoriesAndOtherUserTypes) {
    // A parent without teachers still gets the pseudo-unit.
    EXPECT_EQ(outline(store().getUnitData("30002", "2")), std::vector<std::string>{"联系老师[]"});
    EXPECT_TRUE(store().dbIsEmpty("30002", "2"));
    EXPECT_TRUE(store().writeUnitData(
        "20001", "0", Value::array({unit("2", "B", "2", Value::array({teacher("21", "b")}))})));
    // The store has rows now, but they belong to the teacher side, and the parent side still
    // counts as empty.
    EXPECT_TRUE(store().dbIsEmpty("30002", "2"));
    // Another user type: no list, empty, and a write leaves all tables empty.
    EXPECT_EQ(store().getUnitData("20001", "3"), std::nullopt);
    EXPECT_TRUE(store().dbIsEmpty("20001", "3"));
    // The write answers true although it keeps nothing, and it also removes the teacher directory
    // written above.
    EXPECT_TRUE(store().writeUnitData(
        "20001", "3", Value::array({unit("2", "B", "2", Value::array({teacher("21", "b")}))})));
    EXPECT_TRUE(store().dbIsEmpty("20001", "0"));
    EXPECT_EQ(store().getNameById("2", "gg", std::nullopt), PremissionUnitDB::kNotInDirectory);
}

TEST_F(DirectoryTest, NamesOfRecipientIds) {
    EXPECT_TRUE(store().writeUnitData(
        "20001", "0",
        Value::array({unit("3102", "三年级二班", "1",
                           Value::array({student("4101", "李小雨", "1", "30002")})),
                      unit("2101", "语文组", "2", Value::array({teacher("21001", "张老师")}))})));
    struct Case {
        std::string id, msgType;
        std::optional<std::string> destUserType;
        std::string name;
    };
    // "gg" looks up a unit id and gives the same name with or without a user type. "cc" with "2"
    // takes a parent's id and answers with the child's name, so 30002 gives 李小雨. With "0" it takes
    // a teacher's id, and the same id under "1" or "3" is not found. The id with a quote is
    // compared as a plain value; read as SQL, its "or 1=1" would match rows.
    const std::vector<Case> cases = {
        {"3102", "gg", std::nullopt, "三年级二班"},
        {"3102", "gg", "1", "三年级二班"},
        {"30002", "cc", "2", "李小雨"},
        {"21001", "cc", "0", "张老师"},
        {"21001", "cc", "1", "不在通讯录中"},
        {"21001", "cc", "3", "不在通讯录中"},
        {"9999", "gg", std::nullopt, "不在通讯录中"},
        {"' or 1=1 --", "cc", "0", "不在通讯录中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.msgType);
        EXPECT_EQ(store().getNameById(c.id, c.msgType, c.destUserType), c.name);
    }
    // All ids at once answer as one by one: odd forms of a number, duplicates, a unit id stored
    // twice (the first row's name), ids of another kind.
    EXPECT_TRUE(store().writeUnitData(
        "20001", "0",
        Value::array({unit("3102", "三年级二班", "1",
                           Value::array({student("4101", "李小雨", "1", "30002")})),
                      unit("2101", "语文组", "2", Value::array({teacher("21001", "张老师")})),
                      unit("3102", "后来的班", "1", Value::array())})));
    // Several entries spell 3102 in ways SQLite can treat as equal when comparing with an integer
    // column. A batch lookup that matched its results by the raw text of the id would miss them.
    const std::vector<std::string> ids = {"3102", "03102", "3102.0", " 3102", "9999",       "",
                                          "3102", "30002", "21001",  "abc",   "' or 1=1 --"};
    for (const auto& [msgType, destUserType] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"gg", std::nullopt}, {"cc", "2"}, {"cc", "0"}, {"cc", "1"}}) {
        SCOPED_TRACE(msgType + " " + destUserType.value_or("-"));
        std::vector<std::string> one;
        for (const auto& id : ids) one.push_back(store().getNameById(id, msgType, destUserType));
        // The single lookup serves as the reference, so both must change together. Answers stand
        // in the order of the ids, with one for each duplicate.
        EXPECT_EQ(store().getNamesByIds(ids, msgType, destUserType), one);
    }
    // Fixed names, because the comparison above would also pass if both lookups missed the odd
    // form.
    EXPECT_EQ(store().getNamesByIds({"3102", "03102"}, "gg", std::nullopt),
              (std::vector<std::string>{"三年级二班", "三年级二班"}));
    EXPECT_TRUE(store().getNamesByIds({}, "gg", std::nullopt).empty());
}

TEST_F(DirectoryTest, AnUnopenableFileLeavesNoListAndAnswersEmpty) {
    // A directory in the file's place makes opening fail whatever the user's permissions are. The
    // file has to go first, as create_directory does not replace it.
    std::filesystem::remove(Database::dataFilePath());
    std::filesystem::create_directory(Database::dataFilePath());
    testsupport::LogCapture log;
    // An unopenable file answers false, whereas a write for an unsupported user type answers true.
    EXPECT_FALSE(store().writeUnitData("20001", "0", Value::array()));
    EXPECT_EQ(store().getUnitData("20001", "0"), std::nullopt);
    EXPECT_TRUE(store().dbIsEmpty("20001", "0"));
    EXPECT_EQ(store().getNameById("1", "gg", std::nullopt), PremissionUnitDB::kNotInDirectory);
    EXPECT_EQ(store().getNamesByIds({"1", "2"}, "gg", std::nullopt),
              std::vector<std::string>(2, PremissionUnitDB::kNotInDirectory));
    // One record for each of the five calls above. The batch of two ids opens the file once;
    // opening it per id would make six.
    EXPECT_EQ(log.runRecords(PremissionUnitDB::kPageId, "Open Database Failed").size(), 5u);
}

TEST_F(PremissionUnitDBTest, CreateTableMakesTheFourDirectoryTables) {
    schematest::expectCreatesTables(directory());
}

TEST_F(PremissionUnitDBTest, CreateTableAgainAnswersYesAndKeepsRows) {
    // createTable runs at start-up, so a repeat on a file that already has data must succeed and
    // leave the rows alone.
    schematest::expectRepeatable(directory());
}

// All four statements run even when the first fails.
TEST_F(PremissionUnitDBTest, CreateTableFailsWhenANameIsTakenAndStillMakesTheOthers) {
    schematest::expectBlockedTableFails(directory());
}

// The record names the statement that failed, not the first one.
TEST_F(PremissionUnitDBTest, FailureRecordNamesTheFailingStatement) {
    schematest::expectBlockedTableFails(directory(), 3);
}

TEST_F(PremissionUnitDBTest, CreateTableFailsWhenTheFileCannotBeOpened) {
    // Differs from a blocked table: without an open file no statement can run, so none of the
    // tables can be made.
    schematest::expectUnopenableFileFails(directory());
}

}  // namespace
}  // namespace unitdbtest
