/*
 * Covers the recipients of a message group: storing, listing, replacing and deleting the set, and
 * the type and count kept in the group's own row. The store's calls do the work, and direct SQL
 * then shows the stored values with their storage class and order. A log capture checks which
 * progress and failure records are written. Replacing a set is held to all or nothing, even when
 * the disk fills up part-way.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/SqliteFaults.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::MsgStoreTest;
using platform::Value;
using Row = std::vector<std::string>;

class RecipientsTest : public MsgStoreTest {};

TEST_F(RecipientsTest, IdsAreStoredByTheirTextForm) {
    struct Case {
        Value destId;
        Row stored;  // value and storage class
    };
    // The integer column turns the text "42" into a number, so both forms of 42 end up alike. An
    // empty text cannot be converted and stays text. 4294967297 is 2^32 + 1 and would show a cut
    // to 32 bits.
    const std::vector<Case> cases = {
        {Value(42), {"42", "integer"}},
        {Value("42"), {"42", "integer"}},
        {Value(""), {"", "text"}},
        {Value(int64_t{4294967297}), {"4294967297", "integer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destId.dump());
        // Empties the table so that the query below returns the row of this case alone.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from group_info_table"),
                  SQLITE_OK);
        EXPECT_TRUE(store().insertGroupInfoV2(Value(501), c.destId));
        EXPECT_EQ(groupRows("select dest_id, typeof(dest_id) from group_info_table"),
                  std::vector<Row>{c.stored});
    }
}

TEST_F(RecipientsTest, ASetIsRewrittenAndListedInNumericOrder) {
    store().insertGroupInfoV2("501", "5");
    // Recipient 5 must be gone from the list below, while the ids inserted afterwards stay.
    store().deleteGroupInfo("501");
    for (const char* id : {"12", "9", "10", "10"})
        EXPECT_TRUE(store().insertGroupInfoV2("501", id));
    store().insertGroupInfoV2("502", "1");
    // The same recipient twice is kept twice.
    EXPECT_EQ(store().getDestIdWithMsgGroupId("501"), "9,10,10,12,");
    EXPECT_EQ(store().getDestIdWithMsgGroupId("777"), "");
}

// The conversation screen's rewrite of a set: the delete and the inserts in one operation, with
// the delete's records.
TEST_F(RecipientsTest, ASetIsReplacedInOneOperation) {
    store().insertGroupInfoV2("501", "5");
    store().insertGroupInfoV2("502", "1");
    testsupport::LogCapture log;
    store().replaceGroupInfo("501", {"12", "9", "10", "10", "x"});
    const auto records = log.runRecords(BektMsgGroupDB::kPageId);
    // Both records belong to the delete; the five inserts add none of their own.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("re"), "");
    EXPECT_EQ(records[1].text("re"), "Delete Record Success");
    // Rows lie in the order given, duplicates included, and "x" is kept although it is no number.
    // Sorting happens only when the set is listed.
    EXPECT_EQ(groupRows("select dest_id from group_info_table where msg_group_id=501 order by "
                        "rowid"),
              (std::vector<Row>{{"12"}, {"9"}, {"10"}, {"10"}, {"x"}}));
    EXPECT_EQ(store().getDestIdWithMsgGroupId("502"), "1,");
    // An empty set is a valid replacement and leaves the group without recipients.
    store().replaceGroupInfo("501", {});
    EXPECT_EQ(store().getDestIdWithMsgGroupId("501"), "");
}

// A disk that fills up part-way makes SQLite roll the whole transaction back: the old set stays
// whole, none of the new ids after the failure is stored on its own, and the failure is
// recorded once.
TEST_F(RecipientsTest, ASetThatFillsTheDiskLeavesTheOldSetWhole) {
    store().replaceGroupInfo("501", {"5", "6"});
    store().replaceGroupInfo("502", {"1"});
    std::vector<std::string> ids;
    // Enough rows that the file has to grow within the transaction, so the failure strikes during
    // the inserts.
    for (int i = 0; i < 20000; ++i) ids.push_back(std::to_string(1000000000 + i));
    testsupport::LogCapture log;
    {
        // The full disk lasts until the end of this block, so the checks below read the file under
        // normal conditions.
        testsupport::FullDisk full(BektMsgGroupDB::filePath(), 1);
        store().replaceGroupInfo("501", ids);
    }
    EXPECT_EQ(groupRows("select msg_group_id, dest_id from group_info_table order by rowid"),
              (std::vector<Row>{{"501", "5"}, {"501", "6"}, {"502", "1"}}));
    EXPECT_EQ(msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Insert Failed").size(), 1u);
    // The delete had run before the inserts failed, but it was rolled back with them, so its
    // success must not be recorded.
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId, "Delete Record Success").empty());
}

TEST_F(RecipientsTest, DeletingASetWritesItsProgressRecords) {
    testsupport::LogCapture log;
    // The group has no recipients here, and the start and success records are written all the
    // same.
    store().deleteGroupInfo("501");
    msgstoretest::expectRecipientDeleteRecords(log.runRecords(BektMsgGroupDB::kPageId));
}

TEST_F(RecipientsTest, TypeAndCountOfAGroup) {
    ASSERT_TRUE(store().saveMsgList(Value::array({Value{{"itemType", "notexsit"},
                                                        {"groupId", "501"},
                                                        {"webId", "20001"},
                                                        {"destUserType", ""},
                                                        {"destCount", ""},
                                                        {"newMsgCount", 0}}})));
    // A second row for the same group under another web id, possible because the table's key is
    // made of both.
    addGroup("501", "30001");
    // Stored by the sync: "" kept as text, read as "" and "0".
    EXPECT_EQ(groupRows("select dest_count, typeof(dest_count) from msg_group_table where "
                        "web_id=20001"),
              (std::vector<Row>{{"", "text"}}));
    EXPECT_EQ(store().getGroupDestCountById("501"), "0");
    EXPECT_EQ(store().getGroupDestUserTypeById("501"), "1");  // the last row read
    // An unknown group gives an empty text for the count but no value at all for the type.
    EXPECT_EQ(store().getGroupDestCountById("999"), "");
    EXPECT_EQ(store().getGroupDestUserTypeById("999"), std::nullopt);

    testsupport::LogCapture log;
    // The update goes by group id alone, so it changes the rows of both web ids.
    store().updateMsgGroupDest("501", "2", "35");
    EXPECT_EQ(groupRows("select web_id, dest_user_type, dest_count from msg_group_table order by "
                        "web_id"),
              (std::vector<Row>{{"20001", "2", "35"}, {"30001", "2", "35"}}));
    EXPECT_TRUE(log.hasRunRecord(BektMsgGroupDB::kPageId, "Update Success"));
}

TEST_F(RecipientsTest, ReadsWriteOnlyAStartRecord) {
    addGroup("501", "20001");
    testsupport::LogCapture log;
    store().getGroupDestCountById("501");
    store().getGroupDestUserTypeById("501");
    const auto records = log.runRecords(BektMsgGroupDB::kPageId);
    // One record for each read: it announces the statement, and no second record reports the
    // result.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(msgstoretest::contentOf(records[0]),
              "select dest_count from msg_group_table where id=?");
    EXPECT_EQ(msgstoretest::contentOf(records[1]),
              "select dest_user_type from msg_group_table where id=?");
    for (const auto& r : records) EXPECT_EQ(r.text("rn"), "查询数据表");
}

TEST_F(RecipientsTest, FailedInsertAnswersNo) {
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop table group_info_table"),
              SQLITE_OK);
    testsupport::LogCapture log;
    // The missing table makes the insert fail at prepare, which gives ret=1 (SQLITE_ERROR); the
    // caller gets false and the failure is recorded once.
    EXPECT_FALSE(store().insertGroupInfoV2("501", "1"));
    const auto failures = msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Insert Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0],
              "insert table failed,sql=insert into group_info_table "
              "(msg_group_id,dest_id) values (?,?), ret=1");
}

}  // namespace
