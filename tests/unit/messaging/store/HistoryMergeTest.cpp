/*
 * Merges pages of server history into msg_info_table and checks the stored rows, the log records
 * and the listing that reads them back. serverItem builds items under the service's keys,
 * saveMsgInfoList takes them as one page for group 501, and kRows reads the raw table, so rows
 * marked deleted are seen as well. A stored own copy that was sent gives way to the server's item,
 * while one still sending or failed stays and the item is logged as a duplicate. Records are
 * captured only around the call under test, because single inserts write records too.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <optional>

#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::MsgStoreTest;
using platform::Value;
using Row = std::vector<std::string>;

// One item of the service's history, after the conversation screen has marked it.
Value serverItem(const Value& msgId, const std::string& date, const std::string& text = "hello") {
    // The path ends in the two hour digits of the date, so "2024-05-10 09:01:00" gives 09. The
    // date needs at least 11 characters, or substr throws.
    Value v{{"fileType", 0},
            {"fileId", 0},
            {"file_duration", 0},
            {"fileName", ""},
            {"filePath", "http://files.example/" + date.substr(11, 2)},
            {"msgContent", text},
            {"sendFlag", 2},
            {"dataSource", "1"},
            {"sendStatus", "0"},
            {"sendDate", date}};
    // A null id leaves the key out instead of sending a null, which is what the case of items
    // without an id relies on.
    if (!msgId.is_null()) v["msgId"] = msgId;
    return v;
}

// Row order is insertion order here, so the expected rows are listed as they were written, not by
// date. delete_flag is selected so that a deleted row can be told from a missing one.
const std::string kRows =
    "select msg_id, content, data_source, msg_send_status, createdate, file_path, delete_flag "
    "from msg_info_table where msg_group_id=501 order by rowid";

class HistoryMergeTest : public MsgStoreTest {};

// Every case runs the same steps: empty the table, seed it, delete some ids, merge one page, then
// compare rows and log records.
TEST_F(HistoryMergeTest, MergesAPageAgainstWhatIsStored) {
    struct Case {
        const char* name;
        std::vector<Msg> before;
        std::vector<std::string> deletedBefore;  // ids deleted on this device
        Value page;
        // The whole content of group 501 after the merge, in the column order of kRows and with
        // deleted rows included.
        std::vector<Row> rows;
        // How many items of the page are refused because their id is already stored.
        size_t duplicates;
    };
    // The three own copies share id 70001 with the server's item and differ from each other in
    // status. Their content "mine" and the time 09:00:05, against "hello" and 09:00:00, show which
    // copy survived a merge.
    const Msg ownSent{.msgId = "70001",
                      .content = "mine",
                      .dataSource = "2",
                      .sendStatus = "0",
                      .createdate = "2024-05-10 09:00:05",
                      .filePath = "/local/pic.jpg"};
    const Msg ownSending{.msgId = "70001",
                         .content = "mine",
                         .dataSource = "2",
                         .sendStatus = "1",
                         .createdate = "2024-05-10 09:00:05"};
    const Msg ownFailed{.msgId = "70001",
                        .content = "mine",
                        .dataSource = "2",
                        .sendStatus = "2",
                        .createdate = "2024-05-10 09:00:05"};
    // Ids arrive as a number (70001) or as text ("70002") and are stored alike. Replacing the sent
    // copy also swaps its local path for the server's and counts no duplicate, since the old row
    // is gone before the insert is judged. The deleted row keeps its old content and delete_flag
    // 1, again without a duplicate record. Two items without an id both fall under "", so the
    // first is stored and the second is the one duplicate.
    const std::vector<Case> cases = {
        {"empty page", {}, {}, Value::array(), {}, 0},
        {"new messages",
         {},
         {},
         Value::array({serverItem(70001, "2024-05-10 09:00:00"),
                       serverItem("70002", "2024-05-10 09:01:00", "second")}),
         {{"70001", "hello", "1", "0", "2024-05-10 09:00:00", "http://files.example/09", "0"},
          {"70002", "second", "1", "0", "2024-05-10 09:01:00", "http://files.example/09", "0"}},
         0},
        {"own sent copy is replaced",
         {ownSent},
         {},
         Value::array({serverItem(70001, "2024-05-10 09:00:00")}),
         {{"70001", "hello", "1", "0", "2024-05-10 09:00:00", "http://files.example/09", "0"}},
         0},
        {"own sending copy stays",
         {ownSending},
         {},
         Value::array({serverItem(70001, "2024-05-10 09:00:00")}),
         {{"70001", "mine", "2", "1", "2024-05-10 09:00:05", "", "0"}},
         1},
        {"own failed copy stays",
         {ownFailed},
         {},
         Value::array({serverItem(70001, "2024-05-10 09:00:00")}),
         {{"70001", "mine", "2", "2", "2024-05-10 09:00:05", "", "0"}},
         1},
        {"a message deleted here never comes back",
         {{.msgId = "70001", .content = "old", .createdate = "2024-05-10 08:00:00"},
          {.msgId = "70003", .content = "keep", .createdate = "2024-05-10 08:30:00"}},
         {"70001"},
         Value::array({serverItem(70001, "2024-05-10 09:00:00")}),
         {{"70001", "old", "1", "0", "2024-05-10 08:00:00", "", "1"},
          {"70003", "keep", "1", "0", "2024-05-10 08:30:00", "", "0"}},
         0},
        {"items without an id share the empty one",
         {},
         {},
         Value::array({serverItem(nullptr, "2024-05-10 09:00:00"),
                       serverItem(nullptr, "2024-05-10 09:02:00")}),
         {{"", "hello", "1", "0", "2024-05-10 09:00:00", "http://files.example/09", "0"}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database file and reuse id 70001, so rows left from the case before
        // would turn new messages into duplicates.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_info_table"),
                  SQLITE_OK);
        for (const auto& m : c.before) ASSERT_TRUE(addMsg(m));
        for (const auto& id : c.deletedBefore) ASSERT_TRUE(store().deleteMsg(id, "501"));
        // Starts after the seeding, because addMsg writes run records of its own that would mix
        // with those of the merge.
        testsupport::LogCapture log;
        // Refused duplicates do not make the merge fail: it answers true in every case, the empty
        // page included.
        EXPECT_TRUE(store().saveMsgInfoList("501", c.page));
        EXPECT_EQ(groupRows(kRows), c.rows);
        // The expected side repeats the text c.duplicates times, so this checks the number of
        // refusals and their wording at once; with 0 it demands that none was logged.
        EXPECT_EQ(msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Insert Failed"),
                  std::vector<std::string>(c.duplicates, "本地数据库已存在相同的msgId"));
        // One end record is due per page, however many items it has.
        const auto success = log.runRecords(BektMsgGroupDB::kPageId, "SUCCESS");
        ASSERT_EQ(success.size(), 1u);
        EXPECT_EQ(success[0].text("rn"), "保存会话信息");
    }
}

TEST_F(HistoryMergeTest, SamePageTwiceStoresEachMessageOnce) {
    const Value page = Value::array({serverItem(70001, "2024-05-10 09:00:00"),
                                     serverItem(70002, "2024-05-10 09:01:00"),
                                     serverItem(70003, "2024-05-10 09:02:00")});
    ASSERT_TRUE(store().saveMsgInfoList("501", page));
    testsupport::LogCapture log;
    // The stored rows came from the server (data source "1"), so none is removed as an own copy;
    // all three items are refused and the call still succeeds.
    ASSERT_TRUE(store().saveMsgInfoList("501", page));
    EXPECT_EQ(groupRows("select count(*) from msg_info_table")[0][0], "3");
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Insert Failed").size(), 3u);
}

TEST_F(HistoryMergeTest, AMergeWritesItsOwnTwoProgressRecordsNotTwoPerMessage) {
    const Value page = Value::array({serverItem(70001, "2024-05-10 09:00:00"),
                                     serverItem(70002, "2024-05-10 09:01:00"),
                                     serverItem(70003, "2024-05-10 09:02:00")});
    testsupport::LogCapture log;
    ASSERT_TRUE(store().saveMsgInfoList("501", page));
    const auto records = log.runRecords(BektMsgGroupDB::kPageId);
    // Three inserts that each wrote a start and an end record would bring this to 8.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("rn"), "保存会话信息");
    // A start record has an empty "re"; the end record carries the result there.
    EXPECT_EQ(records[0].text("re"), "");
    EXPECT_EQ(records[1].text("re"), "SUCCESS");

    // An insert of its own still writes its start and end records.
    log.clear();
    ASSERT_TRUE(addMsg({.msgId = "8", .content = "alone"}));
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Insert Success").size(), 1u);
    // Asking for "" selects records with an empty result, which is the start record alone and not
    // the success record counted above.
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "").size(), 1u);
}

TEST_F(HistoryMergeTest, ItemThatIsNoObjectStoresNothingOfThePage) {
    testsupport::LogCapture log;
    // The valid item comes before the bare number, so the empty table below shows that a bad item
    // also costs the items ahead of it: a page is stored whole or not at all.
    EXPECT_FALSE(store().saveMsgInfoList(
        "501", Value::array({serverItem(70001, "2024-05-10 09:00:00"), Value(70002)})));
    EXPECT_TRUE(groupRows(kRows).empty());
    EXPECT_FALSE(log.hasRunRecord(BektMsgGroupDB::kPageId, "SUCCESS"));
}

// Number fields are stored in their text form: null or missing is "", a text stays as it is, and
// no odd value costs the rest of the page.
TEST_F(HistoryMergeTest, NumberFieldsAreStoredInTheirTextForm) {
    struct Case {
        const char* name;
        const char* key;
        std::optional<Value> value;  // nothing: the key is left out
        std::string stored;
    };
    // nullptr gives an optional that holds a null value, so the key is sent with null, while
    // std::nullopt leaves the key out. Both end as "". Objects and arrays are stored as compact
    // JSON, such as {"x":1} and [3], and "2x" is kept although it is no number.
    const std::vector<Case> cases = {
        {"null send flag", "sendFlag", nullptr, ""},
        {"missing send flag", "sendFlag", std::nullopt, ""},
        {"null file type", "fileType", nullptr, ""},
        {"null duration", "file_duration", nullptr, ""},
        {"null data source", "dataSource", nullptr, ""},
        {"null send status", "sendStatus", nullptr, ""},
        {"file type as object", "fileType", Value{{"x", 1}}, R"({"x":1})"},
        {"duration as array", "file_duration", Value::array({3}), "[3]"},
        {"file type as text", "fileType", "2x", "2x"},
        {"duration as number", "file_duration", 12, "12"},
    };
    // Service key to table column. A new case needs its key here, since columns.at throws for one
    // it does not find.
    const std::map<std::string, std::string> columns = {{"sendFlag", "msg_flag"},
                                                        {"fileType", "file_type"},
                                                        {"file_duration", "file_time_long"},
                                                        {"dataSource", "data_source"},
                                                        {"sendStatus", "msg_send_status"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_info_table"),
                  SQLITE_OK);
        Value odd = serverItem(70002, "2024-05-10 09:01:00");
        // Indexing with a key creates it, so a missing field has to be erased from the complete
        // item instead.
        if (c.value) {
            odd[c.key] = *c.value;
        } else {
            odd.erase(c.key);
        }
        testsupport::LogCapture log;
        EXPECT_TRUE(store().saveMsgInfoList(
            "501", Value::array({serverItem(70001, "2024-05-10 09:00:00"), odd})));
        // Both rows must be there: the ordinary item 70001 and the odd one, 70002.
        EXPECT_EQ(groupRows("select count(*) from msg_info_table")[0][0], "2");
        EXPECT_EQ(
            groupRows("select " + columns.at(c.key) + " from msg_info_table where msg_id=70002"),
            (std::vector<Row>{{c.stored}}));
        EXPECT_TRUE(log.hasRunRecord(BektMsgGroupDB::kPageId, "SUCCESS"));
    }
}

// Of the six rows, the draft, the deleted one and the one in group 502 are left out, which leaves
// three.
TEST_F(HistoryMergeTest, ListingLeavesOutDraftsAndDeletionsAndKeepsValueTypes) {
    // 3000000001 is above the 32-bit signed limit of 2147483647, so it comes back intact only if
    // ids are read as 64-bit numbers.
    addMsg({.msgId = "3000000001", .content = "wide id", .createdate = "2024-05-10 09:00:00"});
    addMsg({.msgId = "2",
            .content = "sending",
            .dataSource = "2",
            .sendStatus = "1",
            .createdate = "2024-05-10 09:01:00"});
    addMsg({.msgId = "3",
            .content = "failed",
            .dataSource = "2",
            .sendStatus = "2",
            .createdate = "2024-05-10 09:02:00",
            .templateId = "17"});
    addMsg(
        {.msgId = "4", .content = "draft", .sendStatus = "3", .createdate = "2024-05-10 09:03:00"});
    addMsg({.msgId = "5", .content = "gone", .createdate = "2024-05-10 08:00:00"});
    addMsg({.groupId = "502", .msgId = "6"});
    ASSERT_TRUE(store().deleteMsg("5", "501"));

    const Value list = store().getMsgInfo("501");
    ASSERT_EQ(list.size(), 3u);
    // The comparison is strict about types: 0 and "0" differ. Ids, file fields, msgFlag and
    // dataSource are numbers, while msgGroupId, msgSendStatus and msgTemplateId are texts, and a
    // change of either kind fails here.
    EXPECT_EQ(list[0], (Value{{"msgId", int64_t{3000000001}},
                              {"fileType", 0},
                              {"fileId", 0},
                              {"fileName", ""},
                              {"filePath", ""},
                              {"fileTimeLong", 0},
                              {"content", "wide id"},
                              {"msgFlag", 1},
                              {"dataSource", 1},
                              {"createdate", "2024-05-10 09:00:00"},
                              {"msgGroupId", "501"},
                              {"msgSendStatus", "0"},
                              {"msgTemplateId", "0"},
                              {"msgTemplateContent", ""},
                              {"fixedSendDate", ""}}));
    EXPECT_EQ(list[1]["content"], "sending");
    EXPECT_EQ(list[2]["msgTemplateId"], "17");
    EXPECT_EQ(list[2]["msgSendStatus"], "2");
    EXPECT_TRUE(store().getMsgInfo("999").empty());
}

TEST_F(HistoryMergeTest, GroupWithOnlyDraftsListsNothing) {
    addMsg({.msgId = "4", .sendStatus = "3"});
    EXPECT_TRUE(store().getMsgInfo("501").empty());
}

TEST_F(HistoryMergeTest, ListingWritesStartAndEndRecords) {
    testsupport::LogCapture log;
    store().getMsgInfo("501");
    const auto records = log.runRecords(BektMsgGroupDB::kPageId);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].text("re"), "QUERY SUCCESS");
    EXPECT_EQ(records[1].text("rn"), "查询数据表");
    // rfind with position 0 can match only at the start, so a result of 0 means the logged content
    // begins with the query.
    EXPECT_EQ(msgstoretest::contentOf(records[1]).rfind("select msg_id,file_type", 0), 0u);

    // Without the table the query itself fails. The caller gets the same empty list as for a group
    // without messages, so only the log tells the two apart.
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop table msg_info_table"),
              SQLITE_OK);
    log.clear();
    EXPECT_TRUE(store().getMsgInfo("501").empty());
    EXPECT_TRUE(log.hasRunRecord(BektMsgGroupDB::kPageId, "Query Failed"));
    EXPECT_FALSE(log.hasRunRecord(BektMsgGroupDB::kPageId, "QUERY SUCCESS"));
}

TEST_F(HistoryMergeTest, SingleInsertOfAStoredIdWritesNothing) {
    ASSERT_TRUE(addMsg({.msgId = "7", .content = "first"}));
    testsupport::LogCapture log;
    // The second insert must neither overwrite the first nor add a row; ids are unique within a
    // group.
    EXPECT_FALSE(addMsg({.msgId = "7", .content = "second"}));
    EXPECT_EQ(groupRows("select content from msg_info_table"), (std::vector<Row>{{"first"}}));
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Insert Failed").size(), 1u);
    // The same id in another group is another message.
    EXPECT_TRUE(addMsg({.groupId = "502", .msgId = "7"}));
}

// A row goes only if group, id, data source "2" and status "0" all fit. Of the rows below that is
// message 1 in group 501; the sending one, the draft and the namesake in group 502 stay.
TEST_F(HistoryMergeTest, OwnCopyIsRemovedOnlyWhenSentFromThisDevice) {
    addMsg({.msgId = "1", .dataSource = "2", .sendStatus = "0"});
    addMsg({.groupId = "502", .msgId = "1", .dataSource = "1", .sendStatus = "0"});
    addMsg({.msgId = "2", .dataSource = "2", .sendStatus = "1"});
    addMsg({.msgId = "3", .dataSource = "2", .sendStatus = "3"});
    platform::db::Connection db;
    ASSERT_EQ(db.open(BektMsgGroupDB::filePath()), SQLITE_OK);
    // Id 9 is stored nowhere and the call still answers true: having nothing to remove is no
    // failure.
    for (const char* id : {"1", "2", "3", "9"}) {
        EXPECT_TRUE(store().deleteDirtyMsgInfoInGroup("501", id, db));
    }
    EXPECT_TRUE(store().isMsgExist("1", "502", db));
    EXPECT_FALSE(store().isMsgExist("1", "501", db));
    EXPECT_TRUE(store().isMsgExist("2", "501", db));
    EXPECT_TRUE(store().isMsgExist("3", "501", db));
}

}  // namespace
