/*
 * Exercises deleting a group, clearing its count and looking it up by type. Deletion and clearing
 * are checked by reading the tables back with plain SQL, the lookup by its returned value. Where
 * the log matters, the capture is opened after seeding and just before the calls under test, so
 * its records tell whether a statement failed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::MsgStoreTest;
using platform::Value;
using Row = std::vector<std::string>;

class GroupDeletionTest : public MsgStoreTest {
  protected:
    // Table and column are spliced into the SQL because SQLite binds values only, not identifiers;
    // the id is bound. A count query yields one row even when nothing matches, so [0][0] exists as
    // long as the query itself succeeds.
    static size_t countOf(const std::string& table, const std::string& column,
                          const std::string& id) {
        return std::stoul(
            groupRows("select count(*) from " + table + " where " + column + "=?", {id})[0][0]);
    }
};

TEST_F(GroupDeletionTest, DeletingAGroupRemovesItEverywhere) {
    // Group 501 has rows under two identities and shares 20001 with 502, so deleting by identity
    // instead of by group id would show up in the counts.
    addGroup("501", "20001");
    addGroup("501", "30001");
    addGroup("502", "20001");
    store().insertGroupInfoV2("501", 11);
    store().insertGroupInfoV2("502", 12);
    addMsg({.groupId = "501", .msgId = "1"});
    addMsg({.groupId = "502", .msgId = "2"});
    testsupport::LogCapture log;
    store().deleteMsgGroup("501");
    EXPECT_EQ(countOf("msg_group_table", "id", "501"), 0u);
    EXPECT_EQ(countOf("group_info_table", "msg_group_id", "501"), 0u);
    EXPECT_EQ(countOf("msg_info_table", "msg_group_id", "501"), 0u);
    EXPECT_EQ(countOf("msg_group_table", "id", "502"), 1u);
    EXPECT_EQ(countOf("group_info_table", "msg_group_id", "502"), 1u);
    EXPECT_EQ(countOf("msg_info_table", "msg_group_id", "502"), 1u);
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId).empty());
}

TEST_F(GroupDeletionTest, DeletingAnEmptyOrUnknownGroupCommitsQuietly) {
    addGroup("501", "20001");
    testsupport::LogCapture log;
    store().deleteMsgGroup("501");
    // Deleting zero rows is a success in SQLite, so neither the missing messages of 501 nor the
    // unknown 999 may leave a record.
    store().deleteMsgGroup("999");
    EXPECT_TRUE(groupRows("select * from msg_group_table").empty());
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId).empty());
}

TEST_F(GroupDeletionTest, AFailedRowDeletionDoesNotStopTheOthers) {
    addGroup("501", "20001");
    addMsg({.groupId = "501"});
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop table group_info_table"),
              SQLITE_OK);
    testsupport::LogCapture log;
    store().deleteMsgGroup("501");
    const auto failures = msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Delete Failed");
    ASSERT_EQ(failures.size(), 1u);
    // The code 1 is SQLITE_ERROR, which SQLite gives for a statement on a missing table. The
    // logged SQL keeps its placeholder, not the bound id.
    EXPECT_EQ(failures[0],
              "delete table failed,sql=delete from group_info_table where "
              "msg_group_id=?, ret=1");
    // Both other tables are emptied, so the failure neither stopped the remaining deletions nor
    // rolled them back.
    EXPECT_EQ(countOf("msg_group_table", "id", "501"), 0u);
    EXPECT_EQ(countOf("msg_info_table", "msg_group_id", "501"), 0u);
}

TEST_F(GroupDeletionTest, OpeningAConversationClearsItsCount) {
    addGroup("501", "20001", "cc", "2024-05-10 09:00:00", "5");
    addGroup("501", "30001", "cc", "2024-05-10 09:00:00", "2");
    testsupport::LogCapture log;
    store().cleanNewMsgCount("501");
    store().cleanNewMsgCount("999");
    // The cleared count must stay text, as typeof shows. Both rows are expected to be equal, so
    // the query needs no ordering.
    EXPECT_EQ(groupRows("select new_msg_count, typeof(new_msg_count) from msg_group_table"),
              (std::vector<Row>{{"0", "text"}, {"0", "text"}}));
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId).empty());
}

TEST_F(GroupDeletionTest, GroupInfoByType) {
    EXPECT_TRUE(store().getOtherGroupInfo("20001", "tj").empty());
    addGroup("601", "20001", "tj", "2024-05-09 09:00:00", "2");
    addGroup("602", "30001", "tj", "2024-05-10 09:00:00", "7");
    EXPECT_EQ(
        store().getOtherGroupInfo("20001", "tj"),
        (Value{{"id", "601"}, {"newMsgCount", "2"}, {"lastMsgCreatedate", "2024-05-09 09:00:00"}}));
    // With two rows of one identity and type the last one read counts.
    addGroup("603", "20001", "tj", "2024-05-11 09:00:00", "9");
    // The type must match as well as the identity, which the "cc" lookup below shows.
    EXPECT_EQ(store().getOtherGroupInfo("20001", "tj")["id"], "603");
    EXPECT_TRUE(store().getOtherGroupInfo("20001", "cc").empty());
}

}  // namespace
