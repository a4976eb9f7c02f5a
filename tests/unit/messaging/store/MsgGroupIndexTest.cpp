/*
 * Checks that start-up gives the group message store its indexes and that they change none of the
 * answers compared here. The fixture has already created the store, so each test first brings the
 * file into a chosen state: absent, without indexes, or lacking a table. Most then run the
 * start-up upgrade and compare the index list with the expected one. The central test replays one
 * fixed sequence of calls on two fresh files, one without and one with the indexes, and compares
 * everything the store answered and stored.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <filesystem>

#include "app/DBUpgrade.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::indexesOf;
using msgstoretest::MsgStoreTest;
using platform::Value;

// The drafts' and the service dates' indexes both read (msg_group_id,createdate).
const std::vector<std::string> kIndexes = {
    "group_info_table(msg_group_id,dest_id)", "msg_info_table(msg_group_id)",
    "msg_info_table(msg_group_id,createdate)", "msg_info_table(msg_group_id,createdate)",
    "msg_info_table(msg_group_id,msg_id)"};

// Turns the store's file into one written before the indexes existed.
void dropOwnIndexes() {
    // The names are read in full and the reading connection is closed before the first drop.
    // Automatic indexes are left out because they belong to a key and SQLite refuses to drop them.
    for (const auto& r : groupRows("select name from sqlite_master where type='index' and name "
                                   "not like 'sqlite_autoindex_%'")) {
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop index " + r[0]), SQLITE_OK);
    }
    // A fatal assertion leaves just this helper; the calling test goes on.
    ASSERT_TRUE(indexesOf(BektMsgGroupDB::filePath()).empty());
}

// One item in the form saveMsgInfoList takes: the ids are numbers, while dataSource and sendStatus
// are texts.
Value serverItem(int64_t msgId, const std::string& date, const std::string& text) {
    return Value{{"msgId", msgId},     {"fileType", 0},   {"fileId", 0},
                 {"file_duration", 0}, {"fileName", ""},  {"filePath", ""},
                 {"msgContent", text}, {"sendFlag", 2},   {"dataSource", "1"},
                 {"sendStatus", "0"},  {"sendDate", date}};
}

class MsgGroupIndexTest : public MsgStoreTest {
  protected:
    // What the store answers, and every row in storage order, after a day of use of one file:
    // messages and drafts sharing a date, ids out of order, recipients in no order, a device
    // copy replaced by the service's, a local deletion, new ids from the service.
    Value useTheStore() {
        // Most messages share d1. Ties are where an index could change the order of rows, so the
        // comparison depends on them.
        const std::string d0 = "2024-05-10 08:00:00";
        const std::string d1 = "2024-05-10 09:00:00";
        const std::string d2 = "2024-05-10 10:00:00";
        Value seen = Value::object();
        addGroup("501", "20001", "cc", d0);
        addGroup("502", "20001", "cc", d1);
        addGroup("501", "20002", "gg", d1);
        // Mixes numbers, numeric texts, a plain text and a null, with 10 given once as text and
        // once as number.
        for (const Value& dest :
             {Value(30), Value("10"), Value("abc"), Value(nullptr), Value(20), Value(10)}) {
            store().insertGroupInfoV2(Value("501"), dest);
        }
        store().insertGroupInfoV2(Value(502), Value(5));
        for (const Msg& m :
             {Msg{.msgId = "9", .content = "a", .createdate = d1},
              Msg{.msgId = "7", .content = "b", .createdate = d1},
              Msg{.msgId = "3", .content = "c", .createdate = d1},
              Msg{.msgId = "8", .content = "d", .createdate = d0},
              Msg{.msgId = "100", .content = "draft 1", .sendStatus = "3", .createdate = d2},
              Msg{.msgId = "101", .content = "draft 2", .sendStatus = "3", .createdate = d2},
              Msg{.msgId = "11", .content = "mine", .dataSource = "2", .createdate = d1},
              Msg{.groupId = "502", .msgId = "9", .content = "other", .createdate = d1}}) {
            EXPECT_TRUE(addMsg(m)) << m.msgId;
        }
        // These answers are taken before the merge, while the deletion and the service's page have
        // not yet touched the rows.
        seen["listed"] = store().getMsgInfo("501");
        seen["draft"] = store().getGroupMsgDraft(std::string("501"));
        seen["dests"] = store().getDestIdWithMsgGroupId("501");
        seen["userType"] = store().getGroupDestUserTypeById("501").value_or("<none>");
        // Message 3 is deleted here and offered again by the page below, which must not bring it
        // back.
        EXPECT_TRUE(store().deleteMsg("3", "501"));
        Value page = Value::array();
        // Id 11 meets the device's own copy and 7 a row already there; 13 and 12 are new and
        // arrive out of numeric order.
        for (const int64_t id : {11, 13, 12, 7, 3}) page.push_back(serverItem(id, d1, "page"));
        seen["merged"] = store().saveMsgInfoList("501", page);
        store().updateMsgSendStatus("501", 12, 2, 0, d1);
        // Message 13 takes the id 14 and is left with status 1, the state the next step turns into
        // a failure.
        store().updateMsgSendStatus("501", 13, 1, 14, d1);
        seen["lastServiceDate"] = store().getLastMsgDateFromMsgInfo("501");
        // Row 14 was left sending; 12 failed already.
        seen["failedLeft"] = store().failLeftSendingMsgs("501", {});
        seen["draftAfterMerge"] = store().getGroupMsgDraft(std::string("501"));
        seen["listedAfterMerge"] = store().getMsgInfo("501");
        store().delGroupMsgDraftAndUpdateGroupInfo("501");
        seen["groups"] = store().getMsgGroupInfo("20001");
        seen["listedAtLast"] = store().getMsgInfo("501");
        seen["other"] = store().getMsgInfo("502");
        // Whole tables in rowid order also reveal differences the answers above would hide, such
        // as another stored value or another order of writing.
        for (const char* table : {"msg_group_table", "group_info_table", "msg_info_table"}) {
            Value rows = Value::array();
            for (const auto& r :
                 groupRows(std::string("select * from ") + table + " order by rowid")) {
                rows.push_back(r);
            }
            seen[table] = rows;
        }
        return seen;
    }

    // Gives both runs the same starting point: an empty file with tables and indexes.
    static void startOver() {
        std::filesystem::remove(BektMsgGroupDB::filePath());
        ASSERT_TRUE(BektMsgGroupDB::createTable());
    }
};

TEST_F(MsgGroupIndexTest, NewFileHasTheIndexesAfterTheStartUpUpgrade) {
    std::filesystem::remove(BektMsgGroupDB::filePath());
    // The fixture's createTable saved version "1". With that key still set, start-up would take
    // the store as created and not make the missing file.
    defaults().remove(BektMsgGroupDB::kVersionKey);
    testsupport::LogCapture log;
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(indexesOf(BektMsgGroupDB::filePath()), kIndexes);
    EXPECT_EQ(defaults().string(BektMsgGroupDB::kVersionKey), "1");
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId, "Create Index Failed").empty());
}

TEST_F(MsgGroupIndexTest, ExistingFileWithoutThemGetsThemAndKeepsRowsAndVersion) {
    // The version stays "1" here, so the indexes must come from a step that does not depend on the
    // tables being created.
    dropOwnIndexes();
    ASSERT_TRUE(addMsg({.msgId = "5"}));
    store().insertGroupInfoV2(Value("501"), Value("7"));
    // Taken after the rows are written and before the upgrade, as the state to be kept.
    const auto messages = groupRows("select * from msg_info_table order by rowid");
    testsupport::LogCapture log;
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(indexesOf(BektMsgGroupDB::filePath()), kIndexes);
    EXPECT_EQ(defaults().string(BektMsgGroupDB::kVersionKey), "1");
    EXPECT_EQ(groupRows("select * from msg_info_table order by rowid"), messages);
    EXPECT_EQ(store().getDestIdWithMsgGroupId("501"), "7,");
    // The next start finds them and changes nothing.
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(indexesOf(BektMsgGroupDB::filePath()), kIndexes);
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId, "Create Index Failed").empty());
}

TEST_F(MsgGroupIndexTest, TheStoreAnswersAlikeWithAndWithoutTheIndexes) {
    startOver();
    dropOwnIndexes();
    const Value plain = useTheStore();
    startOver();
    // Without this check a second run that also lacked the indexes would compare equal and prove
    // nothing.
    ASSERT_EQ(indexesOf(BektMsgGroupDB::filePath()), kIndexes);
    const Value indexed = useTheStore();
    EXPECT_EQ(indexed, plain);
    // The fixture holds what it means to show: ties, drafts, a replaced and a deleted message.
    EXPECT_EQ(plain["dests"], "10,10,20,30,0,");
    EXPECT_EQ(plain["draft"]["msgId"], "101");
    EXPECT_EQ(plain["merged"], true);
    EXPECT_EQ(plain["failedLeft"], 1);
    // The fixture's drafts carry the service's source, so they date it.
    EXPECT_EQ(plain["lastServiceDate"], "2024-05-10 10:00:00");
    std::vector<int64_t> ids;
    for (const Value& m : plain["listedAtLast"]) ids.push_back(m["msgId"].get<int64_t>());
    // Message 8 has the earliest date. The others share one date and follow in the order they were
    // written: 9, 7, 11, then 14 (written as 13) and 12. The deleted 3 and the drafts 100 and 101
    // are gone.
    EXPECT_EQ(ids, (std::vector<int64_t>{8, 9, 7, 11, 14, 12}));
}

TEST_F(MsgGroupIndexTest, IndexThatCannotBeMadeIsRecordedAndTheStoreGoesOn) {
    dropOwnIndexes();
    // Takes away the table of the first expected index; the other four belong to msg_info_table
    // and must still be made.
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop table group_info_table"),
              SQLITE_OK);
    testsupport::LogCapture log;
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(indexesOf(BektMsgGroupDB::filePath()),
              (std::vector<std::string>{kIndexes[1], kIndexes[2], kIndexes[3], kIndexes[4]}));
    EXPECT_EQ(defaults().string(BektMsgGroupDB::kVersionKey), "1");
    const auto failures =
        msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Create Index Failed");
    // A single record shows that the failure neither stopped the later indexes nor was reported
    // for them.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("create index failed, sql=CREATE INDEX IF NOT EXISTS"),
              std::string::npos)
        << failures[0];
    EXPECT_NE(failures[0].find("error=no such table: main.group_info_table"), std::string::npos)
        << failures[0];
    // Saving and listing messages must keep working although the recipients' table is missing.
    EXPECT_TRUE(store().saveMsgInfoList(
        "501", Value::array({serverItem(7, "2024-05-10 09:00:00", "still stored")})));
    ASSERT_EQ(store().getMsgInfo("501").size(), 1u);
}

}  // namespace
