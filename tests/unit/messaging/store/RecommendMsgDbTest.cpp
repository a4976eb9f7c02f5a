/*
 * Exercises the store of recommended messages on a real SQLite file: writing lists with their
 * attributes, reading them back per identity, counting new ones, and what is returned and logged
 * when a commit, a query or an open fails. The two helpers build the JSON the store takes in, and
 * results are checked both through the store's own getters and by raw SQL on the same file. Tests
 * also lean on the defaults, which hold the version key and, under webId, the current identity. A
 * test that removes the version key has to call createTable again itself before it looks at the
 * tables.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <fstream>

#include "support/BuildPaths.h"
#include "support/SqliteFaults.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::MsgStoreTest;
using msgstoretest::recRows;
using platform::Value;
using Row = std::vector<std::string>;

// With value as nullopt the attrValue key is left out altogether, which is how a test hands the
// store an attribute that has no value.
Value attr(int id, const std::string& msgId, const std::string& typeId,
           const std::optional<std::string>& value) {
    Value v{{"id", std::to_string(id)}, {"recSmsId", msgId}, {"attrTypeId", typeId}};
    if (value) v["attrValue"] = *value;
    return v;
}

// The content is built from the id, so record "901" carries 内容901 and a row can be told by its
// text. Nothing ties attrs to the message here: each attr names its message in recSmsId, and the
// caller has to repeat the same id there.
Value record(const std::string& id, const std::string& date, const Value& attrs = Value::array(),
             const std::string& recType = "1") {
    return Value{{"id", id},
                 {"title", "t"},
                 {"content", "内容" + id},
                 {"createdate", date},
                 {"destInfo", "Tivola推荐"},
                 {"msgType", "tj"},
                 {"recType", recType},
                 {"recMsgAttrArray", attrs}};
}

class RecommendMsgDbTest : public MsgStoreTest {};

TEST_F(RecommendMsgDbTest, TypesComeFromTheBundleOnceOnly) {
    // Sorting by rowid checks the order of seeding as well as the rows; getAttrTypeArray is
    // expected to give the types in this same order.
    EXPECT_EQ(recRows("select id, type, rec_type from rec_msg_extend_attr_type order by rowid"),
              (std::vector<Row>{{"1", "courseId", "1"},
                                {"2", "gradeId", "3"},
                                {"3", "bookVersion", "3"},
                                {"4", "subjectId", "3"},
                                {"5", "chapterId", "3"},
                                {"6", "pid", "4"},
                                {"7", "artId", "5"}}));
    // The version key lost: the tables are created again, the types are not seeded twice.
    defaults().remove(RecommendMsgDb::kVersionKey);
    ASSERT_TRUE(RecommendMsgDb::createTable());
    EXPECT_EQ(recRows("select count(*) from rec_msg_extend_attr_type")[0][0], "7");
}

TEST_F(RecommendMsgDbTest, WithoutTheListTheVersionIsStillStored) {
    testsupport::TempDir emptyBundle;
    platform::Bundle::setResourcesPath(emptyBundle.path());
    // Both have to go: a file left in place would still hold the seven types, and a key left in
    // place could satisfy the version check below with a value stored earlier.
    std::filesystem::remove(RecommendMsgDb::filePath());
    defaults().remove(RecommendMsgDb::kVersionKey);
    ASSERT_TRUE(RecommendMsgDb::createTable());
    EXPECT_EQ(recRows("select count(*) from rec_msg_extend_attr_type")[0][0], "0");
    EXPECT_EQ(defaults().string(RecommendMsgDb::kVersionKey), "1");
    // The path was set through a static call while emptyBundle lives only as long as this test, so
    // it is pointed back at the real resources for whatever reads the bundle next.
    platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
}

TEST_F(RecommendMsgDbTest, AttributeTypesOfAKind) {
    // The argument is matched against rec_type, not against the type's id: kind 3 yields the types
    // with ids 2 to 5, and kind 2, which no seeded type has, yields an empty array.
    const Value kind3 = recStore().getAttrTypeArray("3");
    std::vector<std::string> names;
    for (const auto& t : kind3) names.push_back(t["typeName"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"gradeId", "bookVersion", "subjectId", "chapterId"}));
    EXPECT_EQ(kind3[0], (Value{{"typeId", "2"}, {"typeName", "gradeId"}}));
    EXPECT_TRUE(recStore().getAttrTypeArray("2").empty());
    EXPECT_TRUE(recStore().getAttrTypeArray("").empty());
}

TEST_F(RecommendMsgDbTest, AMessageIsWrittenOnceWithItsAttributes) {
    ASSERT_TRUE(recStore().saveRecommedMsg(
        Value::array(
            {record("901", "2024-05-09 10:00:00", Value::array({attr(41, "901", "1", "3021")})),
             record("902", "2024-05-09 11:00:00")}),
        "600001", "20001"));
    // This copy of 902 brings an attribute the first one lacked, so a message skipped whole can be
    // told from one whose attributes are merged in. 903 comes after it to show that a skip does
    // not end the write.
    ASSERT_TRUE(recStore().saveRecommedMsg(
        Value::array(
            {record("902", "2024-05-09 11:00:00", Value::array({attr(42, "902", "1", "9999")})),
             record("903", "2024-05-09 12:00:00",
                    Value::array({attr(43, "903", "6", std::nullopt)}), "4")}),
        "600001", "20001"));
    EXPECT_EQ(recRows("select web_id, id, createdate, content, msg_type, rec_type, msg_group_id "
                      "from recommend_msg_table order by rowid"),
              (std::vector<Row>{
                  {"20001", "901", "2024-05-09 10:00:00", "内容901", "tj", "1", "600001"},
                  {"20001", "902", "2024-05-09 11:00:00", "内容902", "tj", "1", "600001"},
                  {"20001", "903", "2024-05-09 12:00:00", "内容903", "tj", "4", "600001"}}));
    // The second 902 and its attribute were skipped; a missing value is stored as "".
    EXPECT_EQ(recRows("select id, rec_sms_id, attr_value, attr_type_id from rec_msg_extend_attr "
                      "order by rowid"),
              (std::vector<Row>{{"41", "901", "3021", "1"}, {"43", "903", "", "6"}}));
    EXPECT_EQ(recStore().getRecMsgAttrId(), 43);
    // The keys are type names, looked up from the stored attr_type_id: 1 gives courseId and 6
    // gives pid. The result therefore depends on the seeded type table as well as on the attribute
    // rows.
    EXPECT_EQ(recStore().getExtendAttr("901"), (Value{{"courseId", "3021"}}));
    EXPECT_EQ(recStore().getExtendAttr("903"), (Value{{"pid", ""}}));
    EXPECT_TRUE(recStore().getExtendAttr("777").empty());
}

TEST_F(RecommendMsgDbTest, ACommitThatFailsStoresNoneOfTheListAndSaysSo) {
    const Value list = Value::array(
        {record("901", "2024-05-09 10:00:00", Value::array({attr(41, "901", "1", "3021")})),
         record("902", "2024-05-09 11:00:00")});
    {
        // Commits on this file fail only while this object lives. The block ends before the second
        // attempt, which has to go through.
        testsupport::RefusedCommits refused(RecommendMsgDb::filePath());
        testsupport::LogCapture log;
        EXPECT_FALSE(recStore().saveRecommedMsg(list, "600001", "20001"));
        // One refused commit for one call: the store gives up after it and reports false instead
        // of trying again.
        EXPECT_EQ(refused.refused(), 1);
        // The filter text has to match what the store logs letter for letter, or the count would
        // be 0.
        EXPECT_EQ(
            msgstoretest::contents(log, RecommendMsgDb::kPageId, "Commit Transation Failed").size(),
            1u);
    }
    EXPECT_EQ(recRows("select count(*) from recommend_msg_table")[0][0], "0");
    EXPECT_EQ(recRows("select count(*) from rec_msg_extend_attr")[0][0], "0");
    // Nothing of it counts as stored: the same list is stored whole the next time.
    EXPECT_EQ(recStore().countNewRecommedMsg(list, "20001"), 2);
    EXPECT_TRUE(recStore().saveRecommedMsg(list, "600001", "20001"));
    EXPECT_EQ(recRows("select id from recommend_msg_table order by rowid"),
              (std::vector<Row>{{"901"}, {"902"}}));
    EXPECT_EQ(recStore().getExtendAttr("901"), (Value{{"courseId", "3021"}}));
}

TEST_F(RecommendMsgDbTest, HighestAttributeIdWhenNoneIsStored) {
    EXPECT_EQ(recStore().getRecMsgAttrId(), 0);
}

TEST_F(RecommendMsgDbTest, ListsAreOldestFirstPerIdentity) {
    // Saved newest first, so a list returned in the order of insertion would fail the checks
    // below.
    ASSERT_TRUE(recStore().saveRecommedMsg(
        Value::array({record("902", "2024-05-09 11:00:00"), record("901", "2024-05-09 10:00:00")}),
        "600001", "20001"));
    ASSERT_TRUE(recStore().saveRecommedMsg(Value::array({record("911", "2024-05-09 12:00:00")}),
                                           "600002", "30002"));
    // This identity is used when the getters get no argument. A given one takes its place, as the
    // calls for 30002 and 40000 show.
    defaults().setString("webId", "20001");
    const Value list = recStore().getRecommedMsg();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (Value{{"msgId", "901"},
                              {"createdate", "2024-05-09 10:00:00"},
                              {"content", "内容901"},
                              {"msgType", "tj"},
                              {"recType", "1"}}));
    EXPECT_EQ(list[1]["msgId"], "902");
    // The msgId is the number 902 here, while the entries of the list above carry it as a string,
    // and recType is left out. Code that takes both results has to allow for the difference.
    EXPECT_EQ(recStore().getLatestRecommedMsg(), (Value{{"msgId", 902},
                                                        {"createdate", "2024-05-09 11:00:00"},
                                                        {"content", "内容902"},
                                                        {"msgType", "tj"}}));
    EXPECT_EQ(recStore().getRecommedMsg("30002").size(), 1u);
    EXPECT_TRUE(recStore().getLatestRecommedMsg("40000").empty());
}

TEST_F(RecommendMsgDbTest, CountsOnlyMessagesNotStoredBefore) {
    ASSERT_TRUE(recStore().saveRecommedMsg(Value::array({record("901", "2024-05-09 10:00:00")}),
                                           "600001", "20001"));
    // For 20001, 901 is already stored and the two copies of 902 count once, which gives 1. For
    // 30002 nothing is stored, so the distinct ids 901 and 902 give 2.
    const Value batch =
        Value::array({record("901", "2024-05-09 10:00:00"), record("902", "2024-05-09 11:00:00"),
                      record("902", "2024-05-09 11:00:00")});
    EXPECT_EQ(recStore().countNewRecommedMsg(batch, "20001"), 1);
    EXPECT_EQ(recStore().countNewRecommedMsg(batch, "30002"), 2);
}

TEST_F(RecommendMsgDbTest, FailuresAreRecordedUnderTheStoresPage) {
    // The file itself still opens, so the calls below fail at the query and not at the open.
    ASSERT_EQ(msgstoretest::exec(RecommendMsgDb::filePath(),
                                 "drop table rec_msg_extend_attr; drop table recommend_msg_table"),
              SQLITE_OK);
    testsupport::LogCapture log;
    // A failed query gives 0, the same as a table without attributes; only the log tells the two
    // apart.
    EXPECT_EQ(recStore().getRecMsgAttrId(), 0);
    EXPECT_TRUE(recStore().getRecommedMsg("20001").empty());
    const auto failures = msgstoretest::contents(log, RecommendMsgDb::kPageId, "Query Failed");
    ASSERT_EQ(failures.size(), 2u);
    // Searching backwards from position 0 makes this a test of how the text begins, so the end of
    // the message is left open. The two texts differ in the space after the comma, and each is
    // matched as it is logged.
    EXPECT_EQ(failures[0].rfind("query table failed, sql=select id from rec_msg_extend_attr", 0),
              0u);
    EXPECT_EQ(failures[1].rfind("query table failed,sql=select id, createdate", 0), 0u);

    // From here the open itself fails. The log is cleared so that the query failures above are not
    // mixed with it.
    blockFile(RecommendMsgDb::filePath());
    log.clear();
    EXPECT_TRUE(recStore().getExtendAttr("901").empty());
    const auto open = msgstoretest::contents(log, RecommendMsgDb::kPageId, "Open Database Failed");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_NE(open[0].find(RecommendMsgDb::filePath()), std::string::npos);
}

// Written as table(columns) and compared as a whole vector, so the order has to be the one
// indexesOf returns.
const std::vector<std::string> kRecIndexes = {"rec_msg_extend_attr(rec_sms_id)",
                                              "recommend_msg_table(web_id,msg_type,id)"};

// A file of before the look-up indexes gets them at the next start, keeping its rows and version;
// a new file has them from the start.
TEST_F(RecommendMsgDbTest, TheLookUpIndexesAreMadeWhenMissing) {
    EXPECT_EQ(msgstoretest::indexesOf(RecommendMsgDb::filePath()), kRecIndexes);
    // The names matter here, while kRecIndexes compares tables and columns. A plain drop index
    // fails on an unknown name, so a renamed index stops the test instead of leaving it with
    // nothing dropped.
    for (const char* index : {"recommend_msg_identity_index", "rec_msg_attr_msg_index"}) {
        ASSERT_EQ(
            msgstoretest::exec(RecommendMsgDb::filePath(), std::string("drop index ") + index),
            SQLITE_OK);
    }
    ASSERT_TRUE(recStore().saveRecommedMsg(
        Value::array(
            {record("901", "2024-05-01 08:00:00", Value::array({attr(41, "901", "1", "3021")}))}),
        "600001", "20001"));
    const auto messages = recRows("select * from recommend_msg_table order by rowid");
    testsupport::LogCapture log;
    RecommendMsgDb::updateDB();
    EXPECT_EQ(msgstoretest::indexesOf(RecommendMsgDb::filePath()), kRecIndexes);
    EXPECT_EQ(recRows("select * from recommend_msg_table order by rowid"), messages);
    EXPECT_EQ(recStore().getExtendAttr("901"), (Value{{"courseId", "3021"}}));
    // The version reads 1 with the indexes just added, as it does for a newly made file, so the
    // key cannot be used to tell whether a file already has them.
    EXPECT_EQ(defaults().string(RecommendMsgDb::kVersionKey), "1");
    EXPECT_TRUE(log.runRecords(RecommendMsgDb::kPageId, "Create Index Failed").empty());
}

}  // namespace
