// A logged-in identity syncs its conversation list and recommended messages from the stand-in
// service into "msg_group.db" and "rec_msg.db", and a second sync with no news changes nothing.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/DBUpgrade.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/DealMsgGroup.h"
#include "messaging/store/RecommendMsgDb.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "support/BuildPaths.h"
#include "support/ClientTest.h"
#include "support/LoggedInIdentity.h"
#include "support/RealLoginChain.h"

namespace {

using platform::Value;
using Rows = std::vector<std::vector<std::string>>;

// Every row of every table of a file, by table.
std::map<std::string, Rows> dump(const std::string& file) {
    // Used to compare a database before and after a sync. A file that cannot be opened gives an
    // empty map, while a table without rows still gets an entry, so a table that appears or
    // vanishes also shows as a difference.
    std::map<std::string, Rows> tables;
    platform::db::Connection db;
    if (db.open(file, SQLITE_OPEN_READONLY) != SQLITE_OK) return tables;
    std::vector<std::string> names;
    {
        // The names are collected first and the statement ends with this block, before the tables
        // are read one by one.
        auto [rc, st] = db.prepare("select name from sqlite_master where type='table'");
        while (rc == SQLITE_OK && st.step() == SQLITE_ROW) names.push_back(st.columnText(0));
    }
    for (const auto& name : names) {
        // The fixed order by rowid keeps two dumps of unchanged data equal; without it SQL
        // promises no row order.
        auto [rc, st] = db.prepare("select * from " + name + " order by rowid");
        Rows& rows = tables[name];
        while (rc == SQLITE_OK && st.step() == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < st.columnCount(); ++c) row.push_back(st.columnText(c));
            rows.push_back(std::move(row));
        }
    }
    return tables;
}

// Opens its own read-only connection, so the check sees what is in the file and cannot change it.
// A failed open or prepare gives no rows, the same as an empty result.
Rows query(const std::string& file, const std::string& sql) {
    Rows rows;
    platform::db::Connection db;
    if (db.open(file, SQLITE_OPEN_READONLY) != SQLITE_OK) return rows;
    auto [rc, st] = db.prepare(sql);
    while (rc == SQLITE_OK && st.step() == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < st.columnCount(); ++c) row.push_back(st.columnText(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each sync ends in one notification whose object is the status; the fixture collects these and
// the tests compare them. Stores are read directly from their files, apart from the application's
// own connections.
class MessageSyncTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        // The start-up sequence creates the stores before anything else.
        DBUpgrade::dealDBUpgrade();
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            DealMsgGroup::kNotificationName, nullptr,
            [this](const platform::Notification& n) { posted_.push_back(n.object); });
    }

    // One sync run as the conversation list starts it; answers the notification's status.
    Value sync(const std::string& webId) {
        // Statuses pile up over a test, so the wait is for one more than before. If none comes,
        // the expectation fails and the last known status, or an empty value, is answered.
        const size_t before = posted_.size();
        DealMsgGroup::create()->dealMsgGroupInfo(webId);
        EXPECT_TRUE(pumpUntil([&] { return posted_.size() > before; }));
        return posted_.empty() ? Value() : posted_.back();
    }

    // Reads both sync positions of an identity. A missing key becomes "(absent)", so a cursor that
    // was never stored differs from one stored as an empty string.
    std::map<std::string, std::string> cursors(const std::string& webId) {
        std::map<std::string, std::string> out;
        for (const auto& key :
             {DealMsgGroup::kGroupCursorPrefix + webId, DealMsgGroup::kRecCursorPrefix + webId}) {
            out[key] = defaults().string(key).value_or("(absent)");
        }
        return out;
    }

    std::vector<Value> posted_;
    platform::ObserverToken observer_;
};

TEST_F(MessageSyncTest, SyncStoresTheServicesListsAndASecondRunWithoutNewsChangesNothing) {
    const std::string webId = "20001";
    // The client's own login chain against the stand-in's account of one identity.
    ASSERT_TRUE(testsupport::RealLoginChain::logIn("teacher", "123456"));
    ASSERT_EQ(defaults().string("webId"), webId);

    // 5 is the status of a run that brought recommended messages as well; the later runs without
    // new ones answer 3.
    EXPECT_EQ(sync(webId), Value(5));

    const std::string groups = BektMsgGroupDB::filePath();
    EXPECT_EQ(
        query(groups,
              "select id, web_id, dest_info, msg_type, last_msg_content, "
              "last_msg_createdate, last_msg_send_status, new_msg_count from "
              "msg_group_table where msg_type != 'tj' order by id"),
        (Rows{
            {"501", webId, "三年级二班家长", "gg", "明天上午九点开家长会，请准时参加",
             "2024-05-09 18:20:00", "0", "2"},
            {"502", webId, "张老师,刘老师", "cc", "收到，谢谢", "2024-05-10 08:05:00", "0", "0"},
            {"503", webId, "课后练习", "zok", "本周练习已发布", "2024-05-08 16:00:00", "0", "1"}}));
    // The recommendation row is read apart from the others because its id is not known beforehand.
    // It is taken from the result and then expected as the group id of each recommended message.
    const Rows tj = query(groups,
                          "select id, web_id, dest_info, last_msg_content, last_msg_createdate, "
                          "new_msg_count from msg_group_table where msg_type = 'tj'");
    ASSERT_EQ(tj.size(), 1u);
    const std::string tjId = tj[0][0];
    // The row sums up the five messages checked below: the text and date are those of message 901,
    // and the count is 5.
    EXPECT_EQ(tj[0], (std::vector<std::string>{tjId, webId, "Tivola推荐", "《分数的初步认识》微课",
                                               "2024-05-09 10:00:00", "5"}));

    const std::string recs = RecommendMsgDb::filePath();
    EXPECT_EQ(
        query(recs,
              "select id, msg_group_id, web_id, msg_type, content, rec_type, createdate "
              "from recommend_msg_table order by rowid"),
        (Rows{{"901", tjId, webId, "tj", "《分数的初步认识》微课", "1", "2024-05-09 10:00:00"},
              {"902", tjId, webId, "tj", "三年级数学同步练习", "3", "2024-05-09 11:00:00"},
              {"903", tjId, webId, "tj",
               "家长会资料见 http://mobilepages.localhost/h5/read/index.html 咨询电话 010-62345678",
               "0", "2024-05-09 12:00:00"},
              {"904", tjId, webId, "tj", "本周数学答疑精选", "4", "2024-05-09 13:00:00"},
              {"905", tjId, webId, "tj", "如何培养孩子的阅读习惯", "5", "2024-05-09 14:00:00"}}));
    EXPECT_EQ(
        RecommendMsgDb::recommendMsgDbInstance().getExtendAttr("902"),
        (Value{{"gradeId", "X3"}, {"bookVersion", "RJ"}, {"subjectId", "2"}, {"chapterId", "15"}}));
    // The cursors differ in form. The first is the date of the newest conversation, 502. The
    // second is in milliseconds: 1715234400000 is 06:00 UTC on 2024-05-09, which is 14:00 at
    // UTC+8, the date of the newest message, 905.
    EXPECT_EQ(cursors(webId),
              (std::map<std::string, std::string>{{"msg_executeDate_20001", "2024-05-10 08:05:00"},
                                                  {"rec_executeDate_20001", "1715234400000"}}));

    // The conversation list reads them back newest first (one identity: no other-identity row).
    const Value list = BektMsgGroupDB::getBektDBInstance().getMsgGroupInfo(webId);
    // Three conversations and the recommendation row. By date they run 05-10 08:05, 05-09 18:20,
    // 05-09 10:00 and 05-08 16:00, which gives 502, 501, the recommendation row and 503.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["msgGroupId"], "502");
    EXPECT_EQ(list[1]["msgGroupId"], "501");
    EXPECT_EQ(list[2]["msgGroupId"], tjId);
    EXPECT_EQ(list[3]["msgGroupId"], "503");

    // No news: the service sends empty lists from the cursors, and nothing changes.
    const auto groupsBefore = dump(groups);
    const auto recsBefore = dump(recs);
    const auto cursorsBefore = cursors(webId);
    EXPECT_EQ(sync(webId), Value(3));
    EXPECT_EQ(dump(groups), groupsBefore);
    EXPECT_EQ(dump(recs), recsBefore);
    EXPECT_EQ(cursors(webId), cursorsBefore);
    const auto lastGroupRequest = service().lastRequestTo(DealMsgGroup::kGroupListPath);
    ASSERT_TRUE(lastGroupRequest.has_value());
    // The second run sent the stored cursor back, which is why the service had nothing to send.
    EXPECT_EQ(lastGroupRequest->field("executeDate"), "2024-05-10 08:05:00");

    // News: one conversation moves on; only it changes.
    service().withModel([](standin::Model& model) {
        // The first entry is conversation 501. Its new date lies after the cursor of 08:05, so the
        // service counts it as news.
        auto& g = model.data["groupLists"]["20001"][0];
        g["lastDate"] = "2024-05-10 09:40:00";
        g["lastMsg"] = "改到十点";
        g["unreadNum"] = 3;
    });
    // The status is 3 although a conversation changed, because no recommended message came with
    // it.
    EXPECT_EQ(sync(webId), Value(3));
    EXPECT_EQ(query(groups,
                    "select last_msg_content, last_msg_createdate, new_msg_count from "
                    "msg_group_table where id=501"),
              (Rows{{"改到十点", "2024-05-10 09:40:00", "3"}}));
    // The conversation cursor moves on to the new date, while the recommended messages stay as
    // they were.
    EXPECT_EQ(defaults().string("msg_executeDate_20001"), "2024-05-10 09:40:00");
    EXPECT_EQ(dump(recs), recsBefore);
}

// The identity is named in the defaults but no login has taken place, so the request goes out
// without a session.
TEST_F(MessageSyncTest, WithoutALoginTheServiceRefusesAndNothingIsStored) {
    defaults().setString("webId", "20001");
    EXPECT_EQ(sync("20001"), Value(4));
    EXPECT_TRUE(query(BektMsgGroupDB::filePath(), "select * from msg_group_table").empty());
    // The cursors must stay unset after a refusal; a stored one would make a later sync skip
    // messages that were never received.
    EXPECT_FALSE(defaults().contains("msg_executeDate_20001"));
    EXPECT_FALSE(defaults().contains("rec_executeDate_20001"));
}

// Identity 30001 is logged in while 30002 is synced, so rows filed under the current identity by
// mistake would show here.
TEST_F(MessageSyncTest, AnotherIdentitysListIsFiledUnderThatIdentity) {
    testsupport::LoggedInIdentity::logIn(
        service(), "family", {.webId = "30001", .bektUserType = "0", .nickname = "李老师"},
        {{.webId = "30001", .bektUserType = "0", .nickname = "李老师"},
         {.webId = "30002", .bektUserType = "2", .nickname = "李小雨家长"}});
    EXPECT_EQ(sync("30002"), Value(5));
    // One message, carrying the identity passed to sync() and not the one in the defaults.
    EXPECT_EQ(query(RecommendMsgDb::filePath(), "select id, web_id from recommend_msg_table"),
              (Rows{{"911", "30002"}}));
    EXPECT_EQ(RecommendMsgDb::recommendMsgDbInstance().getRecommedMsg("30002").size(), 1u);
    // The logged-in identity's list leads to the other identity; the other's list does not.
    EXPECT_EQ(BektMsgGroupDB::getBektDBInstance().getMsgGroupInfo("30001")[0]["msgType"], "qt");
    const Value other = BektMsgGroupDB::getBektDBInstance().getMsgGroupInfo("30002");
    // One conversation and the recommendation row, with no third row leading to another identity.
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[0]["msgType"], "cc");
    EXPECT_EQ(other[1]["msgType"], "tj");
}

}  // namespace
