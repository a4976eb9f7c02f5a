/*
 * Tests how the store of conversations keeps a group's summary row in step with the messages in
 * it, through send replies, drafts and deletions, and checks the summary texts and local ids used
 * on the way. A test sets up rows with addGroup and addMsg, calls the store, and compares the rows
 * or what the getters return. The send status links the message and group tables: 0 is sent, 1 is
 * being sent, 2 has failed and 3 is a draft. Messages are found by group id and message id
 * together, because the same message id may occur in several groups.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/foundation/Random.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::MsgStoreTest;
using platform::Value;
using Row = std::vector<std::string>;

// Stands in front of the summary of a message whose status is 2. It is markup itself, so it has to
// be added after the message text has been escaped.
const std::string kRed = "<font color='red'>！</font>";

class SendStateAndDraftTest : public MsgStoreTest {
  protected:
    // summary, date, send status, unread count of the group's row(s)
    static std::vector<Row> groupSummary(const std::string& id = "501") {
        // The same group id can have a row for more than one identity, as 501 does for 20001 and
        // 30001 below, so the sort is needed for a fixed order.
        return groupRows(
            "select last_msg_content, last_msg_createdate, last_msg_send_status, new_msg_count "
            "from msg_group_table where id=? order by web_id",
            {id});
    }
    // Rows marked as deleted are returned too, since delete_flag is selected and not filtered on.
    // Sorting by rowid keeps a message in its place even after its msg_id has been replaced.
    static std::vector<Row> msgIds(const std::string& group = "501") {
        return groupRows(
            "select msg_id, msg_send_status, createdate, delete_flag from msg_info_table where "
            "msg_group_id=? order by rowid",
            {group});
    }
};

TEST_F(SendStateAndDraftTest, SendReplyStatesAndIds) {
    struct Case {
        const char* name;
        int64_t status;
        int64_t serverId;
        Row row;
    };
    // Only a positive service id replaces the local one: 0 and -5 both leave 123456. 3000000001 is
    // above 2147483647, so the id has to be carried in 64 bits. The date is taken from the reply
    // in each case, the failed one included.
    const std::vector<Case> cases = {
        {"service id replaces the local one",
         0,
         3000000001,
         {"3000000001", "0", "2024-05-10 09:05:00", "0"}},
        {"no id keeps the local one", 0, 0, {"123456", "0", "2024-05-10 09:05:00", "0"}},
        {"negative id keeps the local one", 0, -5, {"123456", "0", "2024-05-10 09:05:00", "0"}},
        {"failure", 2, 0, {"123456", "2", "2024-05-10 09:05:00", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_info_table"),
                  SQLITE_OK);
        addMsg({.msgId = "123456", .dataSource = "2", .sendStatus = "1"});
        // This message and the one in group 502 must stay as they are. The second has the same id
        // as the message being updated, so an update by message id alone would show up there.
        addMsg({.msgId = "7", .createdate = "2024-05-10 08:00:00"});
        addMsg({.groupId = "502", .msgId = "123456", .sendStatus = "1"});
        store().updateMsgSendStatus("501", 123456, c.status, c.serverId, "2024-05-10 09:05:00");
        EXPECT_EQ(msgIds(), (std::vector<Row>{c.row, {"7", "0", "2024-05-10 08:00:00", "0"}}));
        EXPECT_EQ(msgIds("502"), (std::vector<Row>{{"123456", "1", "2024-05-10 09:00:00", "0"}}));
    }
}

TEST_F(SendStateAndDraftTest, ServiceCopyMergedBeforeTheReplyIsListedTwiceUntilTheNextMerge) {
    // The local row still has the id 123456 when the service's copy 70001 is merged, so the two
    // are not recognised as one message and a second row is made. The reply then renames the local
    // row to 70001, which leaves two rows with the same id.
    addMsg({.msgId = "123456", .dataSource = "2", .sendStatus = "1"});
    const Value copy{{"msgId", 70001},
                     {"fileType", 0},
                     {"sendFlag", 1},
                     {"dataSource", "1"},
                     {"sendStatus", "0"},
                     {"msgContent", "text"},
                     {"sendDate", "2024-05-10 09:00:01"}};
    ASSERT_TRUE(store().saveMsgInfoList("501", Value::array({copy})));
    store().updateMsgSendStatus("501", 123456, 0, 70001, "2024-05-10 09:00:00");
    EXPECT_EQ(store().getMsgInfo("501").size(), 2u);
    // Merging the same copy again now finds both rows under 70001 and leaves one. Its dataSource
    // is 1, the copy's, and not the 2 of the row that was written locally.
    ASSERT_TRUE(store().saveMsgInfoList("501", Value::array({copy})));
    const Value list = store().getMsgInfo("501");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["dataSource"], 1);
}

TEST_F(SendStateAndDraftTest, LastSendStateOfAGroupLeavesTheCount) {
    addGroup("501", "20001", "cc", "2024-05-10 09:00:00", "4");
    addGroup("501", "30001", "cc", "2024-05-10 09:00:00", "1");
    // The update goes by group id alone, so the rows of both identities change, while their unread
    // counts of 4 and 1 stay.
    store().updateMsgGroupLastSendStatus("501", 1, "正在发送", "2024-05-10 09:06:00");
    EXPECT_EQ(groupSummary(), (std::vector<Row>{{"正在发送", "2024-05-10 09:06:00", "1", "4"},
                                                {"正在发送", "2024-05-10 09:06:00", "1", "1"}}));
}

TEST_F(SendStateAndDraftTest, NewestDraftIsTheOneRestored) {
    addMsg({.msgId = "1",
            .content = "old draft",
            .sendStatus = "3",
            .createdate = "2024-05-10 08:00:00"});
    addMsg({.msgId = "2",
            .fileType = "2",
            .content = "new draft",
            .sendStatus = "3",
            .createdate = "2024-05-10 09:00:00",
            .filePath = "/local/p.jpg"});
    // The newest message of all, but not a draft, so it must be passed over. Of the two drafts the
    // one of 09:00 is restored.
    addMsg({.msgId = "3", .content = "sent", .createdate = "2024-05-10 10:00:00"});
    // Numbers such as fileType and msgSendStatus come back as strings as well, so a caller has to
    // convert them.
    EXPECT_EQ(store().getGroupMsgDraft(std::string("501")),
              (Value{{"msgGroupId", "501"},
                     {"msgId", "2"},
                     {"fileType", "2"},
                     {"fileId", "0"},
                     {"fileName", ""},
                     {"filePath", "/local/p.jpg"},
                     {"fileTimeLong", "0"},
                     {"content", "new draft"},
                     {"msgFlag", "1"},
                     {"dataSource", "1"},
                     {"createdate", "2024-05-10 09:00:00"},
                     {"msgSendStatus", "3"},
                     {"msgTemplateId", ""},
                     {"msgTemplateContent", ""}}));
    EXPECT_TRUE(store().getGroupMsgDraft(std::string("502")).empty());
}

TEST_F(SendStateAndDraftTest, AbsentGroupIdDoesNotTouchTheFile) {
    // With the file blocked, any attempt to open it would leave a record. The empty result alone
    // would not prove that the call returned before the open.
    blockFile(BektMsgGroupDB::filePath());
    testsupport::LogCapture log;
    EXPECT_TRUE(store().getGroupMsgDraft(std::nullopt).empty());
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId).empty());
}

TEST_F(SendStateAndDraftTest, LeavingAConversationRecomputesAndRemovesOnlyWhenADraftWent) {
    struct Case {
        const char* name;
        std::vector<Msg> messages;
        bool groupStays;
        Row summary;  // when it stays
    };
    // Removal depends on a draft having gone: with no draft and no messages the row keeps its old
    // summary and its count of 7. Recomputing does not depend on it: the last case has no draft
    // either, yet its summary is taken from the message and the count drops from 7 to 0.
    const std::vector<Case> cases = {
        {"only a draft: the conversation goes",
         {{.msgId = "1", .content = "draft", .sendStatus = "3"}},
         false,
         {}},
        {"a draft over messages: summary from the newest listed",
         {{.msgId = "1", .content = "a<b & 'c'", .createdate = "2024-05-10 08:00:00"},
          {.msgId = "2", .content = "draft", .sendStatus = "3"}},
         true,
         {"a&lt;b &amp; &#39;c&#39;", "2024-05-10 08:00:00", "0", "0"}},
        {"a draft over a failed message",
         {{.msgId = "1",
           .content = "<i>x</i>",
           .dataSource = "2",
           .sendStatus = "2",
           .createdate = "2024-05-10 08:00:00"},
          {.msgId = "2", .content = "draft", .sendStatus = "3"}},
         true,
         {kRed + "&lt;i&gt;x&lt;/i&gt;", "2024-05-10 08:00:00", "2", "0"}},
        {"no draft and no messages: nothing changes",
         {},
         true,
         {"摘要", "2024-05-10 09:00:00", "0", "7"}},
        {"no draft over messages: summary from the newest listed",
         {{.msgId = "1", .content = "x", .createdate = "2024-05-10 08:00:00"}},
         true,
         {"x", "2024-05-10 08:00:00", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The group_info_table is emptied as well, because the destinations are checked at the end
        // and must come from this case only.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(),
                                     "delete from msg_info_table; delete from msg_group_table; "
                                     "delete from group_info_table"),
                  SQLITE_OK);
        addGroup("501", "20001", "cc", "2024-05-10 09:00:00", "7");
        store().insertGroupInfoV2("501", "11");
        for (const auto& m : c.messages) ASSERT_TRUE(addMsg(m));
        store().delGroupMsgDraftAndUpdateGroupInfo("501");
        EXPECT_TRUE(groupRows("select * from msg_info_table where msg_send_status=3").empty());
        if (c.groupStays) {
            EXPECT_EQ(groupSummary(), std::vector<Row>{c.summary});
            // The destination list is kept and removed together with the conversation. It reads
            // back with a comma after the id, so 11 becomes "11,".
            EXPECT_EQ(store().getDestIdWithMsgGroupId("501"), "11,");
        } else {
            EXPECT_TRUE(groupSummary().empty());
            EXPECT_EQ(store().getDestIdWithMsgGroupId("501"), "");
        }
    }
}

// The screen drops a picture draft whose picture cannot be loaded; leaving afterwards must not
// keep the draft marker in the list.
TEST_F(SendStateAndDraftTest, LeavingAfterAFailedPictureDraftLeavesNoDraftSummary) {
    addGroup("501", "20001", "cc", "2024-05-10 09:00:00", "0");
    ASSERT_TRUE(addMsg({.msgId = "1", .content = "hi", .createdate = "2024-05-10 08:00:00"}));
    ASSERT_TRUE(addMsg({.msgId = "2",
                        .fileType = "2",
                        .content = "",
                        .sendStatus = "3",
                        .createdate = "2024-05-10 09:00:00"}));
    // Puts the row into the state a stored picture draft leaves behind: the red marker, the
    // draft's date and status 3.
    store().updateMsgGroupTable("501", "<font color='red'>[草稿][图片]</font>",
                                "2024-05-10 09:00:00", 3, "0");
    store().delGroupMsgDraft("501");  // the picture could not be loaded
    // The draft is already gone, so this call finds none to delete. It still has to recompute from
    // message 1, or the row would go on showing the marker and status 3.
    store().delGroupMsgDraftAndUpdateGroupInfo("501");
    EXPECT_EQ(groupSummary(), (std::vector<Row>{{"hi", "2024-05-10 08:00:00", "0", "0"}}));
}

TEST_F(SendStateAndDraftTest, DeletingAMessageRecomputesTheGroup) {
    struct Case {
        const char* name;
        Msg next;  // the newest message left after the deletion
        Row summary;
    };
    // File type 1 gives [语音] and drops the content, type 2 puts [图片] before it, and status 2 puts
    // the red mark in front. A draft still counts as the newest message here, and its text is
    // shown without a draft marker; only the status 3 tells what it is.
    const std::vector<Case> cases = {
        {"failed text",
         {.msgId = "1",
          .content = "没发出去",
          .dataSource = "2",
          .sendStatus = "2",
          .createdate = "2024-05-10 08:00:00"},
         {kRed + "没发出去", "2024-05-10 08:00:00", "2", "0"}},
        {"voice",
         {.msgId = "1", .fileType = "1", .content = "ignored", .createdate = "2024-05-10 08:00:00"},
         {"[语音]", "2024-05-10 08:00:00", "0", "0"}},
        {"picture with text",
         {.msgId = "1", .fileType = "2", .content = "abc", .createdate = "2024-05-10 08:00:00"},
         {"[图片]abc", "2024-05-10 08:00:00", "0", "0"}},
        {"a draft still stored",
         {.msgId = "1",
          .content = "半句话",
          .sendStatus = "3",
          .createdate = "2024-05-10 08:00:00"},
         {"半句话", "2024-05-10 08:00:00", "3", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(),
                                     "delete from msg_info_table; delete from msg_group_table"),
                  SQLITE_OK);
        // Starts with a count of 3 while each expected row ends in 0, so the deletion has to reset
        // the count along with the summary.
        addGroup("501", "20001", "cc", "2024-05-10 09:00:00", "3");
        ASSERT_TRUE(addMsg(c.next));
        ASSERT_TRUE(
            addMsg({.msgId = "2", .content = "newest", .createdate = "2024-05-10 09:00:00"}));
        EXPECT_TRUE(store().deleteMsg("2", "501"));
        EXPECT_EQ(groupSummary(), std::vector<Row>{c.summary});
    }
}

TEST_F(SendStateAndDraftTest, DeletingTheLastMessageRemovesTheConversationButKeepsTheRow) {
    addGroup("501", "20001");
    store().insertGroupInfoV2("501", "11");
    addMsg({.msgId = "1"});
    // Same message id in another group, to show that the deletion is confined to 501.
    addMsg({.groupId = "502", .msgId = "1"});
    EXPECT_TRUE(store().deleteMsg("1", "501"));
    EXPECT_TRUE(groupSummary().empty());
    EXPECT_EQ(store().getDestIdWithMsgGroupId("501"), "");
    // Deleting sets delete_flag and keeps the row. That is what lets ckeckMsgIsDeleted still
    // answer for the message, while getLatestMsgInGroup passes over it and finds the group empty.
    EXPECT_EQ(msgIds(), (std::vector<Row>{{"1", "0", "2024-05-10 09:00:00", "1"}}));
    EXPECT_EQ(msgIds("502"), (std::vector<Row>{{"1", "0", "2024-05-10 09:00:00", "0"}}));
    // The calls below work on a connection supplied by the caller, so it has to be open before the
    // first and stay open until the last.
    platform::db::Connection db;
    ASSERT_EQ(db.open(BektMsgGroupDB::filePath()), SQLITE_OK);
    EXPECT_TRUE(store().ckeckMsgIsDeleted("501", "1", db));
    EXPECT_FALSE(store().ckeckMsgIsDeleted("502", "1", db));
    EXPECT_TRUE(store().getLatestMsgInGroup("501", db).empty());
}

TEST_F(SendStateAndDraftTest, DeletingAMessageTheGroupDoesNotHoldChangesNothing) {
    addGroup("501", "20001", "cc", "2024-05-10 09:00:00", "3");
    // Returning false has to come with no recomputing. The group holds no messages here, so a
    // recompute would treat it as emptied and remove the conversation.
    EXPECT_FALSE(store().deleteMsg("42", "501"));
    EXPECT_EQ(groupSummary(), (std::vector<Row>{{"摘要", "2024-05-10 09:00:00", "0", "3"}}));
}

TEST_F(SendStateAndDraftTest, SummaryTexts) {
    // The arguments are file type, content and send status. Only the content is escaped, and the
    // store's own markers go in front of the result: type 2, "<x>" and status 2 give the red mark,
    // then [图片], then &lt;x&gt;.
    EXPECT_EQ(BektMsgGroupDB::messageSummary(0, "<b>hi</b>", 0), "&lt;b&gt;hi&lt;/b&gt;");
    EXPECT_EQ(BektMsgGroupDB::messageSummary(0, "a\"b", 2), kRed + "a&quot;b");
    EXPECT_EQ(BektMsgGroupDB::messageSummary(2, "<x>", 2), kRed + "[图片]&lt;x&gt;");
    EXPECT_EQ(BektMsgGroupDB::messageSummary(1, "<x>", 0), "[语音]");
    EXPECT_EQ(BektMsgGroupDB::draftSummary("<font color='red'>x</font>"),
              "<font color='red'>[草稿]</font>&lt;font color=&#39;red&#39;&gt;x&lt;/font&gt;");
    EXPECT_EQ(BektMsgGroupDB::draftSummary(""), "<font color='red'>[草稿][图片]</font>");
    // Text outside ASCII passes through unchanged, the four-byte emoji included; only the
    // ampersand is rewritten.
    EXPECT_EQ(BektMsgGroupDB::escapeSummaryText("中文 & 表情😀"), "中文 &amp; 表情😀");
}

TEST_F(SendStateAndDraftTest, AliasAndName) {
    addGroup("501", "20001");
    EXPECT_EQ(store().getMsgGroupAliasNameWithMsgGroupId("501"), "");
    EXPECT_TRUE(store().updateMsgGroupAliasNameWithMsgGroupId("501", "家委会"));
    EXPECT_EQ(store().getMsgGroupAliasNameWithMsgGroupId("501"), "家委会");
    EXPECT_TRUE(store().updateMsgGroupAliasNameWithMsgGroupId("501", ""));
    EXPECT_EQ(store().getMsgGroupAliasNameWithMsgGroupId("501"), "");
    EXPECT_EQ(store().getGroupDestInfoById("501"), "收件人");
    // A NULL alias is written by raw SQL to cover rows that hold no value at all. It reads as
    // nullopt, the same as a group that does not exist, so the return value does not tell the two
    // apart.
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(),
                                 "update msg_group_table set alias_name=NULL"),
              SQLITE_OK);
    EXPECT_EQ(store().getMsgGroupAliasNameWithMsgGroupId("501"), std::nullopt);

    // Capturing starts after the NULL read, so the two records counted below belong to the two
    // look-ups of the absent group 999.
    testsupport::LogCapture log;
    EXPECT_EQ(store().getMsgGroupAliasNameWithMsgGroupId("999"), std::nullopt);
    EXPECT_EQ(store().getGroupDestInfoById("999"), "");
    const auto records = log.runRecords(BektMsgGroupDB::kPageId, "Query Failed");
    ASSERT_EQ(records.size(), 2u);
    // A missing row is logged as information and not as an error. The 101 in the text is
    // SQLITE_DONE, meaning the query ran to its end without giving a row. The texts are compared
    // whole, so their spelling has to stay as the store logs it.
    EXPECT_EQ(records[0].text("le"), "INFO");
    EXPECT_EQ(msgstoretest::contentOf(records[0]),
              "there is no data in tabel,sql=select alias_name from msg_group_table where id=?, "
              "ret=101");
    EXPECT_EQ(msgstoretest::contentOf(records[1]),
              "there is no data in tabel,sql=select dest_info from msg_group_table where id=?, "
              "ret=101");
}

TEST_F(SendStateAndDraftTest, LocalMessageIdIsDrawnAgainWhileTheGroupUsesIt) {
    // Seeding with 99 again before each call replays these two draws, so the id that newLocalMsgId
    // tries first is known in advance.
    platform::Random::shared().seed(99);
    const std::string firstDraw = BektMsgGroupDB::randomSixDigitId();
    const std::string secondDraw = BektMsgGroupDB::randomSixDigitId();
    ASSERT_NE(firstDraw, secondDraw);
    addMsg({.msgId = firstDraw, .sendStatus = "3"});
    ASSERT_TRUE(store().deleteMsg(firstDraw, "501"));  // a deleted row still holds its id
    platform::Random::shared().seed(99);
    EXPECT_EQ(store().newLocalMsgId("501"), secondDraw);
    // The call before used up both draws, so the generator is reset once more. An id is only
    // refused within its own group: 502 holds no message under the first draw and gets it at once.
    platform::Random::shared().seed(99);
    EXPECT_EQ(store().newLocalMsgId("502"), firstDraw);
}

}  // namespace
