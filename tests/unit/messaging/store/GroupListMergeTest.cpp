/*
 * Checks how a list of groups from a reply is merged into the group table, how its counts are
 * read, and how the stored groups are listed again. Items go through saveMsgList, and the table is
 * then compared row by row using SQL and expected-row builders. One table of number cases drives
 * both the bare count reader and the merge, so the two cannot drift apart. Further tests cover the
 * extra group shown for other identities, the random ids it uses, and the results when the file or
 * a statement fails.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <functional>

#include "messaging/store/ReplyNumber.h"
#include "platform/foundation/Random.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::MsgStoreTest;
using platform::Value;

// The column order must match the row builders below, and the ordering by id and web_id makes
// whole-table comparisons repeatable.
const std::string kGroupColumns =
    "select id, web_id, dest_info, dest_user_type, msg_type, dest_count, last_msg_content, "
    "last_msg_createdate, last_msg_send_status, alias_name, new_msg_count from msg_group_table "
    "order by id, web_id";

// An empty itemType leaves the key out altogether instead of storing an empty string. The count is
// a Value so that callers can pass text or a number.
Value item(const std::string& itemType, const std::string& groupId, const std::string& webId,
           const Value& count = "2") {
    Value v{{"groupId", groupId},
            {"webId", webId},
            {"groupName", "三年级二班"},
            {"destUserType", ""},
            {"msgType", "gg"},
            {"destCount", ""},
            {"lastMsgContent", "开会通知"},
            {"lastMsgCreatedate", "2024-05-10 09:30:00"},
            {"newMsgCount", count}};
    if (!itemType.empty()) v["itemType"] = itemType;
    return v;
}

using Row = std::vector<std::string>;

// The status "0" and the empty alias have no counterpart in item(); they are what the store fills
// in on insert.
Row insertedRow(const std::string& id, const std::string& webId, const std::string& count = "2") {
    return {id,  webId, "三年级二班", "", "gg", "", "开会通知", "2024-05-10 09:30:00",
            "0", "",    count};
}

// Mirrors the arguments of stored() below, including status 3 and count 0, so the two must be
// changed together.
Row keptRow(const std::string& id, const std::string& webId) {
    return {id, webId, "收件人", "1", "cc", "2", "摘要", "2024-05-10 09:00:00", "3", "", "0"};
}

// An update takes only content, date, status and count. Name, user type, message type and
// destination count keep their stored values although the item carries different ones, for example
// "gg" against the stored "cc".
Row updatedRow(const std::string& id, const std::string& webId, const std::string& count = "2") {
    return {id, webId, "收件人", "1", "cc", "2", "开会通知", "2024-05-10 09:30:00", "0", "", count};
}

struct MergeCase {
    const char* name;
    // Seeds the table; it runs after the rows of the previous case have been cleared.
    std::function<void()> before;
    Value list;
    bool result;
    std::vector<Row> rows;
    // Kept apart from the result because a rejected insert is only logged: saveMsgList still
    // returns true and goes on with the next item.
    size_t insertFailures;
};

class GroupListMergeTest : public MsgStoreTest {
  protected:
    // Status 3 differs from the 0 written by a merge, so a row that was updated can be told from
    // one left alone.
    static void stored(const std::string& id, const std::string& webId) {
        store().insertMsgGroupTable(id, webId, "收件人", "1", "cc", "2", "摘要",
                                    "2024-05-10 09:00:00", 3, "0");
    }
};

TEST_F(GroupListMergeTest, MergesEachKindOfItem) {
    // The item type picks the path without a check against the table: "exsit" updates, while
    // "notexsit" or no type inserts. That is why a stored group reported as new hits the unique
    // key, and an unknown one reported as known updates zero rows without a failure.
    const std::vector<MergeCase> cases = {
        {"empty list", [] {}, Value::array(), true, {}, 0},
        {"new group",
         [] {},
         Value::array({item("notexsit", "501", "20001")}),
         true,
         {insertedRow("501", "20001")},
         0},
        {"no item type inserts",
         [] {},
         Value::array({item("", "501", "20001")}),
         true,
         {insertedRow("501", "20001")},
         0},
        {"known group updates every row of its id",
         [] {
             // The item names only 20001, yet both rows must change, since the update goes by
             // group id. Its count is the number 4 and reads back as the text "4".
             stored("501", "20001");
             stored("501", "30001");
         },
         Value::array({item("exsit", "501", "20001", 4)}),
         true,
         {updatedRow("501", "20001", "4"), updatedRow("501", "30001", "4")},
         0},
        {"new group under a second identity",
         [] { stored("501", "20001"); },
         Value::array({item("notexsit", "501", "30001")}),
         true,
         {keptRow("501", "20001"), insertedRow("501", "30001")},
         0},
        {"stored group reported new fails alone",
         [] { stored("501", "20001"); },
         Value::array({item("notexsit", "501", "20001"), item("notexsit", "502", "20001")}),
         true,
         {keptRow("501", "20001"), insertedRow("502", "20001")},
         1},
        {"unknown group reported known changes nothing",
         [] {},
         Value::array({item("exsit", "501", "20001")}),
         true,
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_group_table"),
                  SQLITE_OK);
        c.before();
        // Opened after the seeding, so the failures counted are those of the merge.
        testsupport::LogCapture log;
        EXPECT_EQ(store().saveMsgList(c.list), c.result);
        EXPECT_EQ(groupRows(kGroupColumns), c.rows);
        EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Insert Failed").size(),
                  c.insertFailures);
    }
}

// The one reading of counts in replies, and what the list merge makes of it.
struct NumberCase {
    const char* name;
    std::optional<Value> value;  // nothing: the key is absent
    // Empty means the value is refused, which differs from 0: an absent key, empty text and
    // letters are all accepted as 0.
    std::optional<int64_t> number;
};

const std::vector<NumberCase> kNumberCases = {
    {"absent", std::nullopt, 0},
    {"decimal text", Value("3"), 3},
    {"empty text", Value(""), 0},
    {"letters", Value("abc"), 0},
    {"leading digits", Value("3x"), 3},
    {"blank before digits", Value(" 12"), 12},
    {"negative text", Value("-2"), -2},
    {"integer", Value(7), 7},
    {"large integer", Value(int64_t{5000000001}), 5000000001},
    {"fraction", Value(7.9), 7},
    {"bool", Value(true), 1},
    {"null", Value(nullptr), std::nullopt},
    {"array", Value::array({1}), std::nullopt},
    {"object", Value{{"n", 1}}, std::nullopt},
};

TEST(ReplyNumberTest, ReadsCountsByOneRule) {
    for (const auto& c : kNumberCases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for the absent key, whereas a pointer to a null Value is a present
        // null and gives no number.
        EXPECT_EQ(ReplyNumber::value(c.value ? &*c.value : nullptr), c.number);
        const Value object = c.value ? Value{{"k", *c.value}} : Value::object();
        EXPECT_EQ(ReplyNumber::valueOfKey(object, "k"), c.number);
    }
    // A container that is not an object is refused, unlike an object that merely lacks the key,
    // which reads as 0.
    EXPECT_EQ(ReplyNumber::valueOfKey(Value::array(), "k"), std::nullopt);
}

TEST_F(GroupListMergeTest, CountRuleDecidesWhetherTheListIsStored) {
    for (const auto& c : kNumberCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_group_table"),
                  SQLITE_OK);
        // Only the second item varies. The first is always good, so a rollback can be seen by its
        // row disappearing too.
        Value second = item("notexsit", "502", "20001");
        if (c.value) {
            second["newMsgCount"] = *c.value;
        } else {
            second.erase("newMsgCount");
        }
        const bool stored =
            store().saveMsgList(Value::array({item("notexsit", "501", "20001"), second}));
        if (c.number) {
            EXPECT_TRUE(stored);
            // The table holds the number that was read and not the original text: "3x" is stored
            // as "3" and true as "1".
            EXPECT_EQ(groupRows("select new_msg_count from msg_group_table where id=502"),
                      (std::vector<Row>{{std::to_string(*c.number)}}));
        } else {
            // The whole list rolls back, the good first item included.
            EXPECT_FALSE(stored);
            EXPECT_TRUE(groupRows(kGroupColumns).empty());
        }
    }
}

TEST_F(GroupListMergeTest, ItemThatIsNotAnObjectRollsTheListBack) {
    for (const Value& bad : {Value(42), Value("501"), Value(nullptr), Value::array()}) {
        SCOPED_TRACE(bad.dump());
        testsupport::LogCapture log;
        // The bad item sits between two good ones, so an insert already made has to be undone and
        // the later one must not survive either.
        EXPECT_FALSE(store().saveMsgList(
            Value::array({item("notexsit", "501", "20001"), bad, item("", "503", "20001")})));
        EXPECT_TRUE(groupRows(kGroupColumns).empty());
        EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId, "Rollback Transation Failed").empty());
    }
    // The list itself must be an array. An object or a null is refused, while an empty array
    // counts as success.
    EXPECT_FALSE(store().saveMsgList(Value{{"groupId", "501"}}));
    EXPECT_FALSE(store().saveMsgList(Value()));
}

TEST_F(GroupListMergeTest, WebIdStaysTextBeyondThirtyTwoBits) {
    // Cutting to 32 bits takes away 4294967296, and 5000000001 - 4294967296 = 705032705. Looking
    // for that number as well shows that neither storing nor querying shortens the id.
    const std::string wide = "5000000001";  // 705032705 when squeezed into 32 bits
    const std::string squeezed = "705032705";
    addGroup("501", wide);
    ASSERT_TRUE(store().saveMsgList(Value::array({item("notexsit", "502", wide)})));
    EXPECT_TRUE(store().isGroupExist("501", wide));
    EXPECT_FALSE(store().isGroupExist("501", squeezed));
    const Value list = store().getMsgGroupInfo(wide);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(store().getMsgGroupInfo(squeezed).empty());
    // One distinct row proves that the seeding helper and the merge store the identity alike, as a
    // full-width SQLite integer.
    EXPECT_EQ(groupRows("select distinct web_id, typeof(web_id) from msg_group_table"),
              (std::vector<Row>{{wide, "integer"}}));
}

TEST_F(GroupListMergeTest, ListIsNewestFirstAndEveryValueIsText) {
    // Seeded oldest first, so insertion order cannot pass for newest first. Group 503 is the
    // newest of all but belongs to another identity and must stay out.
    addGroup("501", "20001", "cc", "2024-05-09 09:00:00", "");
    addGroup("502", "20001", "gg", "2024-05-10 09:00:00", "4");
    addGroup("503", "30001", "gg", "2024-05-11 09:00:00", "1");
    // The NULL is set by direct SQL to show that it comes back as empty text, just as the empty
    // count stays "" and does not become "0".
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(),
                                 "update msg_group_table set alias_name=NULL where id=501"),
              SQLITE_OK);
    const Value list = store().getMsgGroupInfo("20001");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (Value{{"msgGroupId", "502"},
                              {"destInfo", "收件人"},
                              {"destUserType", "1"},
                              {"destCount", "2"},
                              {"msgType", "gg"},
                              {"lastMsgContent", "摘要"},
                              {"lastMsgCreatedate", "2024-05-10 09:00:00"},
                              {"lastMsgSendStatus", "0"},
                              {"aliasName", ""},
                              {"newMsgCount", "4"}}));
    EXPECT_EQ(list[1]["msgGroupId"], "501");
    EXPECT_EQ(list[1]["aliasName"], "");
    EXPECT_EQ(list[1]["newMsgCount"], "");
}

// The extra group depends on the logged-in identity and its account list, both read from the
// defaults, so these tests set them before asking the store.
class OtherIdentityTest : public MsgStoreTest {
  protected:
    void logIn(const std::string& webId, const Value& accounts) {
        defaults().setString("webId", webId);
        defaults().setObject("accountList", accounts);
    }
    // Identity and type are Values because account entries may hold them as text or as numbers,
    // and both forms are tested.
    static Value account(const Value& webId, const Value& type) {
        return Value{{"webId", webId}, {"nickname", "n"}, {"info", "i"}, {"bektUserType", type}};
    }
};

TEST_F(OtherIdentityTest, PseudoGroupComesFirstWithANewIdEachTime) {
    // The second account has a numeric id and type "2", and it is enough to bring up the extra
    // group.
    logIn("30001", Value::array({account("30001", "0"), account(30002, "2")}));
    addGroup("601", "30001");
    const Value first = store().getMsgGroupInfo("30001");
    ASSERT_EQ(first.size(), 2u);
    const Value& qt = first[0];
    // The five keys checked below are all there is; ordinary entries in the same list carry ten,
    // so readers of the list cannot count on destCount or aliasName here.
    EXPECT_EQ(qt.size(), 5u);
    EXPECT_EQ(qt["webId"], "30001");
    EXPECT_EQ(qt["destInfo"], "其他身份消息");
    EXPECT_EQ(qt["msgType"], "qt");
    EXPECT_EQ(qt["newMsgCount"], "0");
    const int64_t id = platform::leadingInteger(qt["msgGroupId"].get<std::string>());
    EXPECT_GE(id, 100000);
    EXPECT_LE(id, 999998);
    // The id is drawn afresh on each call, so it cannot serve as a lasting key for this entry.
    EXPECT_NE(store().getMsgGroupInfo("30001")[0]["msgGroupId"], qt["msgGroupId"]);
    EXPECT_EQ(first[1]["msgGroupId"], "601");
}

TEST_F(OtherIdentityTest, WhenThereIsNoPseudoGroup) {
    struct Case {
        const char* name;
        std::string loggedIn;
        Value accounts;
        std::string asked;
    };
    // The identity asked for must be the one logged in, and another account must have a fitting
    // type: 2 fits, 1 does not, as text or number. One entry that is no dictionary spoils the
    // whole list, even with a fitting 30003 after it. Identities compare by value, so the number
    // 30001 is the same as "30001".
    const std::vector<Case> cases = {
        {"one identity", "20001", Value::array({account("20001", "0")}), "20001"},
        {"no account list", "20001", Value(), "20001"},
        {"another identity's list", "30001",
         Value::array({account("30001", "0"), account("30002", "2")}), "30002"},
        {"others of another user type", "30001",
         Value::array({account("30001", "0"), account("30003", "1"), account("30004", 1)}),
         "30001"},
        {"an entry that is no dictionary", "30001",
         Value::array({account("30001", "0"), "30002", account("30003", "2")}), "30001"},
        {"the only other entry is the same identity", "30001",
         Value::array({account("30001", "0"), account(30001, "2")}), "30001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logIn(c.loggedIn, c.accounts);
        EXPECT_TRUE(store().getOtherIdentyGroup(c.asked).empty());
        // No group rows are stored here, so the list would hold something only if the extra group
        // had been added.
        EXPECT_TRUE(store().getMsgGroupInfo(c.asked).empty());
    }
}

TEST_F(OtherIdentityTest, PseudoGroupIdIsDrawnAgainWhileAStoredGroupUsesIt) {
    logIn("30001", Value::array({account("30001", "0"), account("30002", "2")}));
    // A fixed seed lets the test learn the first two draws, occupy the first one, then replay the
    // same sequence inside the store.
    platform::Random::shared().seed(77);
    const std::string firstDraw = BektMsgGroupDB::randomSixDigitId();
    const std::string secondDraw = BektMsgGroupDB::randomSixDigitId();
    ASSERT_NE(firstDraw, secondDraw);
    // Stored under 20001 although 30001 asks: an id is taken if a group of another identity uses
    // it.
    addGroup(firstDraw, "20001");
    // Without seeding again the store would continue with the third draw, and the clash would
    // never occur.
    platform::Random::shared().seed(77);
    EXPECT_EQ(store().getOtherIdentyGroup("30001")["msgGroupId"], secondDraw);
}

TEST_F(GroupListMergeTest, RandomIdsFollowTheRule) {
    platform::Random::shared().seed(5);
    for (int i = 0; i < 2000; ++i) {
        const std::string id = BektMsgGroupDB::randomSixDigitId();
        ASSERT_EQ(id.size(), 6u);
        const int64_t n = platform::leadingInteger(id);
        ASSERT_GE(n, 100000);
        // The range is inclusive and ends at 999998, so 999999 is never expected. Starting at
        // 100000 keeps each id at six digits without padding.
        ASSERT_LE(n, 999998);
    }
}

TEST_F(GroupListMergeTest, DatesOfAGroup) {
    addGroup("501", "20001", "cc", "2024-05-10 09:00:00");
    EXPECT_EQ(store().getGroupLastMsgCreatedateById("501"), "2024-05-10 09:00:00");
    EXPECT_EQ(store().getGroupLastMsgCreatedateById("999"), "");
    // With no messages the answer is empty, even though the group row has a date of its own; the
    // two lookups read different tables.
    EXPECT_EQ(store().getLastMsgDateFromMsgInfo("501"), "");
    // The three times tell the possible mistakes apart: 09:00 would mean that source "2" was
    // counted, 08:00 that the deleted message was skipped.
    addMsg({.msgId = "1", .dataSource = "1", .createdate = "2024-05-10 08:00:00"});
    addMsg({.msgId = "2", .dataSource = "1", .createdate = "2024-05-10 08:30:00"});
    addMsg({.msgId = "3", .dataSource = "2", .createdate = "2024-05-10 09:00:00"});
    ASSERT_TRUE(store().deleteMsg("2", "501"));
    // Own rows do not count; a service row deleted here still does.
    EXPECT_EQ(store().getLastMsgDateFromMsgInfo("501"), "2024-05-10 08:30:00");
}

// The pair of group id and identity is unique. The second insert fails with a constraint error and
// replaces nothing, so the first row keeps its name and count.
TEST_F(GroupListMergeTest, SecondInsertOfTheSameGroupAndIdentityFails) {
    addGroup("501", "20001");
    testsupport::LogCapture log;
    store().insertMsgGroupTable("501", "20001", "另一个", "", "gg", "", "x", "2024-05-11 00:00:00",
                                0, "9");
    const auto failures = msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Insert Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("insert table failed,sql=insert into msg_group_table"),
              std::string::npos);
    EXPECT_NE(failures[0].find(", ret=" + std::to_string(SQLITE_CONSTRAINT)), std::string::npos);
    EXPECT_EQ(groupRows("select dest_info, new_msg_count from msg_group_table"),
              (std::vector<Row>{{"收件人", "0"}}));
}

TEST_F(GroupListMergeTest, UnopenableFileGivesTheFailureResults) {
    blockFile(BektMsgGroupDB::filePath());
    testsupport::LogCapture log;
    defaults().setString("webId", "30001");
    // Account 30002 has the type that brings up the extra group in the tests above, yet the list
    // must come back empty when the file cannot be opened.
    defaults().setObject("accountList",
                         Value::array({Value{{"webId", "30001"}},
                                       Value{{"webId", "30002"}, {"bektUserType", "2"}}}));
    // An empty list succeeds with a usable file, so false here can only come from the failed open.
    EXPECT_FALSE(store().saveMsgList(Value::array()));
    EXPECT_TRUE(store().getMsgGroupInfo("30001").empty());
    EXPECT_FALSE(store().isGroupExist("501", "30001"));
    EXPECT_EQ(store().getGroupLastMsgCreatedateById("501"), "");
    // One record for each of the four calls above: none tries the file twice or fails silently.
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Open Database Failed").size(), 4u);
    for (const auto& record : log.runRecords(BektMsgGroupDB::kPageId)) {
        EXPECT_EQ(record.text("le"), "WARNING");
        EXPECT_EQ(record.text("rn"), "");
        EXPECT_EQ(record.text("ru"), "");
        EXPECT_EQ(record.text("bt"), record.text("et"));
    }
}

TEST_F(GroupListMergeTest, FailedStatementIsRecordedWithItsCode) {
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop table msg_group_table"),
              SQLITE_OK);
    testsupport::LogCapture log;
    // A failing statement is logged but does not fail the merge, so the result is still true. Only
    // a list that cannot be read, or a file that cannot be opened, gives false in these tests.
    EXPECT_TRUE(store().saveMsgList(Value::array({item("exsit", "501", "20001")})));
    const auto failures = msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Update Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("update table failed,sql=update msg_group_table"),
              std::string::npos);
    EXPECT_NE(failures[0].find(", ret=" + std::to_string(SQLITE_ERROR)), std::string::npos);
    EXPECT_TRUE(store().getMsgGroupInfo("20001").empty());
    // The read fails on the dropped table as well: callers get an empty list, and only this record
    // tells it from having no groups.
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Query Failed").size(), 1u);
}

}  // namespace
