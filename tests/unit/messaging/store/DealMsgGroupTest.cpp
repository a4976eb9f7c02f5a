/*
 * Runs syncs of the group list and the recommended messages against a scripted service and checks
 * what they leave behind. Replies built by the helpers below go to the service, a run is started
 * for one identity, and the loop is pumped until the run posts its notification. The tests then
 * read the SQLite rows, the two cursors in the defaults and the run records. A cursor tells the
 * service where the next sync continues, so it may move only once a reply has been dealt with in
 * the store. Other tests call the filtering and storing steps directly, to compare them with each
 * other or with SQLite itself.
 */
#include "messaging/store/DealMsgGroup.h"
#include "messaging/store/ReplyNumber.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <functional>
#include <map>
#include <memory>

#include "core/Settings.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/LoggedInIdentity.h"
#include "support/SqliteFaults.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::MsgStoreTest;
using msgstoretest::recRows;
using platform::Value;
using Row = std::vector<std::string>;

const std::string kWebId = "20001";
const std::string kGroupPath = DealMsgGroup::kGroupListPath;
const std::string kRecPath = DealMsgGroup::kRecListPath;

// Builds one item of the group list's reply. The id and the unread count are plain Values, so that
// a case can pass text, a fraction, an array or a number too wide for 64 bits.
Value group(const Value& id, const std::string& lastDate, const Value& unread = 2) {
    return Value{{"groupId", id},   {"groupName", "班级群"}, {"lastDate", lastDate},
                 {"msgType", "gg"}, {"unreadNum", unread},   {"lastMsg", "最新消息"}};
}

// Builds one recommended message, with its time in milliseconds inside "attime". It has no
// bookVersion and no chapterId, which shows in the attribute rows stored for kind 3.
Value recItem(const Value& id, int64_t ms, int recType = 1) {
    return Value{{"id", id},           {"title", "标题"},          {"msgcontent", "推荐内容"},
                 {"recType", recType}, {"attime", {{"time", ms}}}, {"courseId", 3021},
                 {"gradeId", "X3"},    {"subjectId", "2"}};
}

// The executeDate of a reply is the cursor the sync stores. The tests set "G1" beforehand, so "G2"
// in the defaults means that this reply moved it.
standin::Reply okGroups(const Value& list, const std::string& executeDate = "G2") {
    return standin::Reply::json(
        {{"_rc", "success"}, {"executeDate", executeDate}, {"groupList", list}});
}

standin::Reply okRecs(const Value& list, const std::string& executeDate = "R2") {
    return standin::Reply::json(
        {{"_rc", "success"}, {"executeDate", executeDate}, {"recSmsList", list}});
}

// Collects the object of each notification a sync posts, in order. Tests compare the last one with
// the status of the recommended half.
class DealMsgGroupTest : public MsgStoreTest {
  protected:
    void SetUp() override {
        MsgStoreTest::SetUp();
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            DealMsgGroup::kNotificationName, nullptr, [this](const platform::Notification& n) {
                posted_.push_back(n.object);
                // Runs while the notification is being delivered, so a test can see what had been
                // recorded at that moment and what came later.
                if (onPost_) onPost_();
            });
    }

    // Runs one sync for the identity until its notification; answers the run.
    std::shared_ptr<DealMsgGroup> runSync(const std::string& webId = kWebId) {
        // Waiting for more posts than before keeps the notification of an earlier run from ending
        // this wait.
        const size_t before = posted_.size();
        auto run = DealMsgGroup::create();
        run->dealMsgGroupInfo(webId);
        EXPECT_TRUE(pumpUntil([&] { return posted_.size() > before; }));
        // The extra 50 milliseconds let a second notification show up, which the next check would
        // catch, and let records written after the post arrive.
        pump(std::chrono::milliseconds(50));
        EXPECT_EQ(posted_.size(), before + 1) << "posted once per run";
        return run;
    }

    // Answers nullopt if no cursor was ever stored for the identity, which differs from a stored
    // empty text.
    std::optional<std::string> groupCursor(const std::string& webId = kWebId) {
        return defaults().string(DealMsgGroup::kGroupCursorPrefix + webId);
    }
    std::optional<std::string> recCursor(const std::string& webId = kWebId) {
        return defaults().string(DealMsgGroup::kRecCursorPrefix + webId);
    }

    // Points one host family at a port nobody listens on.
    static void unreachable(const std::string& family) {
        // Changes a copy of the settings and installs it, so the other host families stay
        // reachable. The change lasts until settings are installed again.
        auto settings = Settings::current();
        settings.hosts[family] = "http://127.0.0.1:1";
        Settings::install(settings);
    }
    // Starts from the defaults rather than the current settings, which drops the address left
    // behind by unreachable.
    void reachable() {
        auto settings = Settings::defaults();
        settings.pointAllHostsAt(service().baseUrl());
        Settings::install(settings);
    }

    // The result words of one request's run records, in order.
    static std::vector<std::string> results(testsupport::LogCapture& log,
                                            const std::string& requestName) {
        std::vector<std::string> out;
        for (const auto& r : log.runRecords(DealMsgGroup::kPageId)) {
            // A record without a result word becomes "?", so that it cannot be taken for the empty
            // word of a begin record.
            if (r.text("rn") == requestName) out.push_back(r.text("re").value_or("?"));
        }
        return out;
    }

    static std::function<void(DealMsgGroupTest&)> scripted(const std::string& path,
                                                           standin::Reply reply) {
        // Path and reply are captured by value, because the script runs long after the arguments
        // of the case table are gone.
        return [path, reply](DealMsgGroupTest& t) { t.service().script(path, reply); };
    }

    std::vector<Value> posted_;
    std::function<void()> onPost_;
    // Declared after the members its callback uses, so it is destroyed before them.
    platform::ObserverToken observer_;
};

// One reply and what the sync makes of it. The status is flag() for the group list and recFlag()
// for the recommended list; cursorMoves also tells whether rows are expected in the store.
struct StatusCase {
    const char* name;
    std::function<void(DealMsgGroupTest&)> script;
    int64_t status;
    bool cursorMoves;
    std::vector<std::string> records;  // result words of the request's run records
};

// Works on its own copy of the item and replaces the field or adds it.
Value withField(Value v, const std::string& key, const Value& field) {
    v[key] = field;
    return v;
}

TEST_F(DealMsgGroupTest, GroupListStatuses) {
    // Status 0 is a failed connection, 3 an empty or null list, 4 a reply that cannot be used, and
    // 5 a list that was handed to the store. So 5 does not mean stored: in the two merge cases the
    // good item 501 comes first, yet no row remains and the cursor stays at G1. A refused reply
    // leaves just its begin record.
    const std::vector<StatusCase> cases = {
        {"stored",
         scripted(kGroupPath, okGroups(Value::array({group(501, "2024-05-10 09:00:00")}))),
         5,
         true,
         {"", "SUCCESS"}},
        {"empty list", scripted(kGroupPath, okGroups(Value::array())), 3, false, {"", "SUCCESS"}},
        {"null list", scripted(kGroupPath, okGroups(Value())), 3, false, {"", "SUCCESS"}},
        {"list that is no array",
         scripted(kGroupPath, okGroups(Value("501"))),
         4,
         false,
         {"", "SUCCESS"}},
        {"refused",
         scripted(kGroupPath, standin::Reply::json({{"_rc", "nologin"}, {"executeDate", "G2"}})),
         4,
         false,
         {""}},
        {"not JSON",
         scripted(kGroupPath, standin::Reply::text("<html>", "text/html")),
         4,
         false,
         {"", "Response Data Format Error"}},
        {"merge refuses a count that is no number",
         scripted(kGroupPath,
                  okGroups(Value::array({group(501, "2024-05-10 09:00:00"),
                                         group(502, "2024-05-10 09:00:00", Value::object())}))),
         5,
         false,
         {"", "SUCCESS"}},
        {"merge refuses an item that is no object",
         scripted(kGroupPath, okGroups(Value::array({group(501, "2024-05-10 09:00:00"), 7}))),
         5,
         false,
         {"", "SUCCESS"}},
        {"connection failed",
         [](DealMsgGroupTest&) { unreachable("groupMessage"); },
         0,
         false,
         {"", "Connect Server Failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the table and the cursor outlive a case, so they are put back here and below.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_group_table"),
                  SQLITE_OK);
        service().clearScripts();
        service().clearRequests();
        // Has to come before the case's script, since the last case makes the host unreachable and
        // this call would undo it.
        reachable();
        defaults().setString(DealMsgGroup::kGroupCursorPrefix + kWebId, "G1");
        c.script(*this);
        // The empty second list ends with status 3, which is the value the notification must carry
        // below, whatever the group list's own status was.
        service().script(kRecPath, okRecs(Value::array()));
        testsupport::LogCapture log;
        auto run = runSync();
        EXPECT_EQ(run->flag(), c.status);
        EXPECT_EQ(groupCursor(), c.cursorMoves ? "G2" : "G1");
        EXPECT_EQ(results(log, DealMsgGroup::kGroupListName), c.records);
        // The recommended half runs whatever became of the first, and only it is reported.
        EXPECT_EQ(service().requestsTo(kRecPath).size(), 1u);
        EXPECT_EQ(posted_.back(), Value(3));
        if (c.status == 5 && c.cursorMoves) {
            EXPECT_EQ(groupRows("select id, web_id from msg_group_table"),
                      (std::vector<Row>{{"501", kWebId}}));
        } else {
            EXPECT_TRUE(groupRows("select * from msg_group_table").empty());
        }
    }
}

TEST_F(DealMsgGroupTest, RecommendedListStatusesAndTheirNotification) {
    // This list is stricter than the group list: an item that is no object, a null kind or an
    // array as time gives 4 here, not 5, and the good item 901 before the bad one is not stored
    // either. A reply without the list counts as an empty one. A reply that is not JSON ends with
    // an empty result word instead of the format error.
    const std::vector<StatusCase> cases = {
        {"stored",
         scripted(kRecPath, okRecs(Value::array({recItem(901, 1715220000000)}))),
         5,
         true,
         {"", "SUCCESS"}},
        {"empty list", scripted(kRecPath, okRecs(Value::array())), 3, false, {"", "SUCCESS"}},
        {"null list", scripted(kRecPath, okRecs(Value())), 3, false, {"", "SUCCESS"}},
        {"no list",
         scripted(kRecPath, standin::Reply::json({{"_rc", "success"}, {"executeDate", "R2"}})),
         3,
         false,
         {"", "SUCCESS"}},
        {"refused",
         scripted(kRecPath, standin::Reply::json({{"_rc", "error"}, {"executeDate", "R2"}})),
         4,
         false,
         {""}},
        {"not JSON",
         scripted(kRecPath, standin::Reply::text("<html>busy</html>", "text/html")),
         4,
         false,
         {"", ""}},
        {"JSON that is no object",
         scripted(kRecPath, standin::Reply::json(Value::array({1}))),
         4,
         false,
         {"", ""}},
        {"item that is no object",
         scripted(kRecPath, okRecs(Value::array({recItem(901, 1), Value("x")}))),
         4,
         false,
         {"", "SUCCESS"}},
        {"kind that is null",
         scripted(kRecPath, okRecs(Value::array({withField(recItem(901, 1), "recType", nullptr)}))),
         4,
         false,
         {"", "SUCCESS"}},
        {"time that is an array",
         scripted(kRecPath, okRecs(Value::array({withField(recItem(901, 1), "attime",
                                                           Value{{"time", Value::array()}})}))),
         4,
         false,
         {"", "SUCCESS"}},
        {"connection failed",
         [](DealMsgGroupTest&) { unreachable("messaging"); },
         0,
         false,
         {"", "Connect Server Failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        reachable();
        defaults().setString(DealMsgGroup::kRecCursorPrefix + kWebId, "R1");
        // The group list stays empty in these cases, so that differences come from the recommended
        // list alone.
        service().script(kGroupPath, okGroups(Value::array()));
        c.script(*this);
        testsupport::LogCapture log;
        auto run = runSync();
        // The notification and recFlag must tell the same status, since screens may learn of the
        // result through either.
        EXPECT_EQ(posted_.back(), Value(c.status));
        EXPECT_EQ(run->recFlag(), c.status);
        EXPECT_EQ(recCursor(), c.cursorMoves ? "R2" : "R1");
        EXPECT_EQ(results(log, DealMsgGroup::kRecListName), c.records);
        EXPECT_EQ(recRows("select count(*) from recommend_msg_table")[0][0],
                  c.cursorMoves ? "1" : "0");
        // Emptied after the check, so that the count in the next case starts from zero.
        ASSERT_EQ(msgstoretest::exec(RecommendMsgDb::filePath(), "delete from recommend_msg_table"),
                  SQLITE_OK);
    }
}

TEST_F(DealMsgGroupTest, TransportFailureOfTheSecondRequestIsReportedBeforeItsRecord) {
    testsupport::LogCapture log;
    service().script(kGroupPath, okGroups(Value::array()));
    unreachable("messaging");
    std::vector<std::string> atPost;
    // Reads the records from inside the notification. There is just the begin record then; the
    // failure is written afterwards.
    onPost_ = [&] { atPost = results(log, DealMsgGroup::kRecListName); };
    runSync();
    EXPECT_EQ(atPost, (std::vector<std::string>{""}));
    const auto after = log.runRecords(DealMsgGroup::kPageId, "Connect Server Failed");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text("le"), "WARNING");
    EXPECT_NE(msgstoretest::contentOf(after[0]), "");
}

TEST_F(DealMsgGroupTest, RequestsCarryTheIdentityAndTheCursorOnlyWhenThereIsOne) {
    struct Case {
        std::optional<std::string> cursor;
        std::optional<std::string> sent;
    };
    // An empty stored cursor counts as none: the field is left out of the request, not sent empty.
    const std::vector<Case> cases = {{std::nullopt, std::nullopt},
                                     {"", std::nullopt},
                                     {"2024-05-10 08:00:00", "2024-05-10 08:00:00"}};
    // The login provides the session cookie that both requests are checked for below.
    testsupport::LoggedInIdentity::logIn(service(), "teacher", {.webId = kWebId});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor.value_or("(absent)"));
        service().clearRequests();
        for (const auto& prefix :
             {DealMsgGroup::kGroupCursorPrefix, DealMsgGroup::kRecCursorPrefix}) {
            if (c.cursor) {
                defaults().setString(prefix + kWebId, *c.cursor);
            } else {
                defaults().remove(prefix + kWebId);
            }
        }
        service().script(kGroupPath, okGroups(Value::array()));
        service().script(kRecPath, okRecs(Value::array()));
        testsupport::LogCapture log;
        runSync();
        // Both requests get the same checks, each with its own path, host family and record name.
        for (const auto& [path, family, name] :
             {std::tuple{kGroupPath, "groupMessage", DealMsgGroup::kGroupListName},
              std::tuple{kRecPath, "messaging", DealMsgGroup::kRecListName}}) {
            const auto request = service().lastRequestTo(path);
            ASSERT_TRUE(request.has_value());
            EXPECT_EQ(request->method, "POST");
            EXPECT_EQ(request->formCharset, "GB18030");
            EXPECT_EQ(request->field("webId"), kWebId);
            EXPECT_EQ(request->field("executeDate"), c.sent);
            // The number of fields shows that nothing besides webId and, if there is one, the
            // cursor is sent.
            EXPECT_EQ(request->form.size(), c.sent ? 2u : 1u);
            EXPECT_EQ(request->cookies.count("JSESSIONID"), 1u);
            EXPECT_TRUE(request->header("Client-Type").has_value());
            // The records show the form fields as a query although the request is a POST. The
            // cursor is put in as it is, so the blank in "2024-05-10 08:00:00" stays unescaped.
            const std::string url = Settings::current().host(family) + path + "?webId=" + kWebId +
                                    (c.sent ? "&executeDate=" + *c.sent : std::string());
            for (const auto& r : log.runRecords(DealMsgGroup::kPageId)) {
                if (r.text("rn") == name) {
                    EXPECT_EQ(r.text("ru"), url);
                }
            }
        }
    }
}

// The group list's begin record carries "now" as its end time too; the recommended list's
// begin record has none.
TEST_F(DealMsgGroupTest, BeginRecordsCarryTheirEndTimes) {
    testsupport::LogCapture log;
    runSync();
    std::map<std::string, std::optional<std::string>> beginEnd;
    for (const auto& r : log.runRecords(DealMsgGroup::kPageId, "")) {
        const std::string name = r.text("rn").value_or("?");
        // Keeps the end time of the first record with an empty result word for each request, which
        // is its begin record. Later ones, such as that of a reply that is not JSON, must not
        // replace it.
        if (!beginEnd.count(name)) beginEnd[name] = r.text("et");
        if (name == DealMsgGroup::kGroupListName) {
            EXPECT_FALSE(r.text("bt").value_or("").empty());
        }
    }
    ASSERT_EQ(beginEnd.size(), 2u);
    const auto groupEnd = beginEnd.at(DealMsgGroup::kGroupListName);
    ASSERT_TRUE(groupEnd);
    EXPECT_FALSE(groupEnd->empty());
    // Compares with an empty text, not with nullopt: the field is in the record but has no value.
    EXPECT_EQ(beginEnd.at(DealMsgGroup::kRecListName), "");
}

TEST_F(DealMsgGroupTest, GroupListItemsDecideByDatesAndStoredHistory) {
    // The stored state the cases below refer to: 501 was last changed at 09:00, 502 at 08:00, 504
    // has no date, and 505 belongs to another identity.
    addGroup("501", kWebId, "gg", "2024-05-10 09:00:00", "1");
    addGroup("502", kWebId, "gg", "2024-05-10 08:00:00", "1");
    addGroup("504", kWebId, "gg", "", "1");
    addGroup("505", "30001", "gg", "2024-05-10 09:00:00", "1");
    // Group 502 has a message from the service (dataSource "1") at 08:00, while the one in 501 at
    // 09:30 is the user's own (dataSource "2"). The first can set an unread count to 0, the second
    // cannot.
    addMsg(
        {.groupId = "502", .msgId = "1", .dataSource = "1", .createdate = "2024-05-10 08:00:00"});
    addMsg(
        {.groupId = "501", .msgId = "2", .dataSource = "2", .createdate = "2024-05-10 09:30:00"});
    struct Case {
        const char* name;
        Value reply;
        std::optional<std::pair<std::string, Value>>
            item;  // itemType and newMsgCount; none: dropped
    };
    // An item older than the stored group is dropped: 08:59:59 against 09:00:00 goes, equal times
    // stay. The ids "0501" and 501.0 find the stored 501, while 501.5 is no id and is dropped for
    // that reason. For 502 the reply at 08:00 matches the service message already stored, so its
    // count becomes 0; at 08:10 the count 7 is kept. If either date does not read, the item stays.
    // A count that is no number passes through even on an older item, so that the merge can refuse
    // the list.
    const std::vector<Case> cases = {
        {"stored one second later", group(501, "2024-05-10 08:59:59", 7), std::nullopt},
        {"id as text with a leading zero", group("0501", "2024-05-10 08:59:59", 7), std::nullopt},
        {"id as a whole real", group(501.0, "2024-05-10 08:59:59", 7), std::nullopt},
        {"id with a fraction is no id", group(501.5, "2024-05-10 08:59:59", 7), std::nullopt},
        {"equal time", group(501, "2024-05-10 09:00:00", 7), std::pair{"exsit", Value("7")}},
        {"own message at that time does not count", group(501, "2024-05-10 09:30:00", 7),
         std::pair{"exsit", Value("7")}},
        {"newest service message already stored", group(502, "2024-05-10 08:00:00", 7),
         std::pair{"exsit", Value("0")}},
        {"newer than the stored history", group(502, "2024-05-10 08:10:00", "7"),
         std::pair{"exsit", Value("7")}},
        {"not stored for this identity", group(505, "2024-05-01 00:00:00", 4),
         std::pair{"notexsit", Value("4")}},
        {"new group", group("506", "2024-05-10 10:00:00"), std::pair{"notexsit", Value("2")}},
        {"reply date that does not read", group(501, "yesterday", 3),
         std::pair{"exsit", Value("3")}},
        {"stored date that does not read", group(504, "2024-05-10 10:00:00", 3),
         std::pair{"exsit", Value("3")}},
        {"absent count",
         [] {
             Value v = group(503, "2024-05-10 10:00:00");
             v.erase("unreadNum");
             return v;
         }(),
         std::pair{"notexsit", Value("0")}},
        {"count that is no number on a dropped item",
         group(501, "2024-05-10 08:00:00", Value::array()), std::pair{"exsit", Value::array()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each reply item goes through alone, so the result has one entry, or none if the item was
        // dropped.
        const Value items = DealMsgGroup::groupListItems(Value::array({c.reply}), kWebId);
        if (!c.item) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]["itemType"], c.item->first);
        EXPECT_EQ(items[0]["newMsgCount"], c.item->second);
        EXPECT_EQ(items[0]["webId"], kWebId);
        // The reply has no such fields; the item carries them as empty text.
        EXPECT_EQ(items[0]["destUserType"], "");
        EXPECT_EQ(items[0]["destCount"], "");
        EXPECT_EQ(items[0]["groupName"], "班级群");
        EXPECT_EQ(items[0]["lastMsgContent"], "最新消息");
    }
    // An item that is no object is handed on unchanged instead of being skipped, which leaves it
    // to the merge to refuse the whole list.
    EXPECT_EQ(DealMsgGroup::groupListItems(Value::array({7}), kWebId), Value::array({7}));
}

// The sync finds a reply's group by the text SQLite stores for its id in the integer id column.
TEST(StoredGroupKeyTest, IsTheTextTheIdColumnStores) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(db, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(db, "create table t (id integer)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Lets SQLite itself give the expected answer: the id is bound as text, goes through the
    // column's integer affinity and comes back as text. The result is copied into a string before
    // the statement is finalized, because the pointer belongs to the statement.
    const auto stored = [db](const std::string& id) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "insert into t values (?) returning id", -1, &st, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        std::string text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return text;
    };
    // Integer affinity turns text that is a whole number into an integer, so "0501", " 501 " and
    // "5.01e2" all come back as 501. "501.5" stays a fraction, and "abc", "0x1F5" and the empty
    // text stay as they are. The two 64-bit limits must keep their last digit, which a detour
    // through a real would lose.
    for (const std::string id :
         {"501", "0501", "+501", " 501 ", "-0", "501.0", "501.", "5.01e2", "1e3", "501.5", "abc",
          "501abc", "", " ", "0x1F5", "9223372036854775807", "-9223372036854775808", "inf"}) {
        SCOPED_TRACE("id \"" + id + "\"");
        EXPECT_EQ(BektMsgGroupDB::storedGroupKey(id), stored(id));
    }
}

TEST_F(DealMsgGroupTest, TheSyncedIdentitysOwnStoredGroupDecides) {
    // The same group under another identity (listed first by id) is newer than the reply.
    addGroup("501", "10001", "gg", "2024-05-12 00:00:00", "1");
    addGroup("501", kWebId, "gg", "2024-05-09 00:00:00", "1");
    const Value items =
        DealMsgGroup::groupListItems(Value::array({group(501, "2024-05-10 08:00:00", 3)}), kWebId);
    // The identity's own row is from May 9 and the reply from May 10, so the item stays with its
    // count of 3. Judged by the other identity's row of May 12 it would have been dropped.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["itemType"], "exsit");
    EXPECT_EQ(items[0]["newMsgCount"], "3");
}

// storeGroupList is the sync's one-connection form of saveMsgList(groupListItems(...)): for
// every reply and stored state it must leave the same rows, answer the same and write the same
// store records.
TEST_F(DealMsgGroupTest, StoringAGroupListEqualsMergingItsItems) {
    // There is no expected result in a case, because the two ways of storing are compared with
    // each other.
    struct Case {
        const char* name;
        Value reply;
        bool dropGroupTable = false;
    };
    // Parsed from text, because no 64-bit integer can hold the number.
    const Value longCount = Value::parse("123456789012345678901234567890");
    // The cases mix odd counts (3.9, true, "-5x" and a 30-digit number), missing or wrongly typed
    // fields, lists that are refused as a whole, and one new group twice in a reply. With the same
    // group twice, the way an item sees the one before it must not differ between the two forms.
    const std::vector<Case> cases = {
        {"mixed stored, dropped and new",
         Value::array({group(501, "2024-05-10 08:59:59", 7), group(501, "2024-05-10 09:00:00", 1),
                       group(502, "2024-05-10 08:00:00", "7"), group(503, "2024-05-11 00:00:00"),
                       group("504", "2024-05-10 10:00:00", 3.9), group(505, "later", true),
                       group(506, "2024-05-10 10:00:00", "-5x"), group(507, "", longCount),
                       withField(group(508, "2024-05-10 10:00:00"), "groupName", Value()),
                       withField(group(509, "2024-05-10 10:00:00"), "msgType", 12)})},
        {"absent count",
         [] {
             Value v = group(510, "2024-05-10 10:00:00");
             v.erase("unreadNum");
             return Value::array({v, group(502, "2024-05-10 08:00:00")});
         }()},
        {"empty reply", Value::array()},
        {"an item that is no object refuses the list",
         Value::array({group(503, "2024-05-11 00:00:00"), "x", group(504, "2024-05-12 00:00:00")})},
        {"a count that is no number refuses the list",
         Value::array(
             {group(503, "2024-05-11 00:00:00"), group(504, "2024-05-11 00:00:00", Value())})},
        {"also on an item that is stored newer",
         Value::array({group(503, "2024-05-11 00:00:00"),
                       group(501, "2024-05-01 00:00:00", Value::object())})},
        {"the same new group twice",
         Value::array({group(520, "2024-05-11 00:00:00"), group(520, "2024-05-12 00:00:00", 5)})},
        {"the stored state does not read",
         Value::array({group(501, "2024-05-10 10:00:00"), group(530, "2024-05-10 10:00:00")}),
         true},
    };
    // All that a storing run can be told apart by: its answer, the rows it leaves and the records
    // of the store.
    struct Outcome {
        bool stored = false;
        std::vector<Row> rows;
        std::vector<Row> records;  // result word and content of each store record
    };
    // Builds the same stored state from nothing and stores the reply in one of the two ways, so
    // that neither run sees rows of the other.
    const auto run = [&](const Case& c, bool oneConnection) {
        // The group table may be missing here, since the last case drops it. Therefore it is
        // dropped with "if exists" and then created again.
        EXPECT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(),
                                     "drop table if exists msg_group_table; delete from "
                                     "msg_info_table"),
                  SQLITE_OK);
        EXPECT_TRUE(BektMsgGroupDB::createTable());
        addGroup("501", kWebId, "gg", "2024-05-10 09:00:00", "1");
        addGroup("502", kWebId, "gg", "2024-05-10 08:00:00", "1");
        addGroup("503", "30001", "gg", "2024-05-12 09:00:00", "1");
        addMsg({.groupId = "502",
                .msgId = "1",
                .dataSource = "1",
                .createdate = "2024-05-10 08:00:00"});
        // Dropped after the rows and the message were added, so that reading the stored state
        // fails inside the code under test and not in the setup.
        if (c.dropGroupTable) {
            EXPECT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop table msg_group_table"),
                      SQLITE_OK);
        }
        // Starts after the setup, so that records of creating and filling the tables do not enter
        // the comparison.
        testsupport::LogCapture log;
        Outcome out;
        out.stored = oneConnection
                         ? DealMsgGroup::storeGroupList(c.reply, kWebId)
                         : store().saveMsgList(DealMsgGroup::groupListItems(c.reply, kWebId));
        // Without the table there are no rows to read, and the comparison rests on the answer and
        // the records.
        if (!c.dropGroupTable) {
            out.rows = groupRows("select * from msg_group_table order by id, web_id");
        }
        for (const auto& r : log.runRecords(BektMsgGroupDB::kPageId)) {
            out.records.push_back({r.text("re").value_or("?"), msgstoretest::contentOf(r)});
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome merged = run(c, false);
        const Outcome stored = run(c, true);
        EXPECT_EQ(stored.stored, merged.stored);
        EXPECT_EQ(stored.rows, merged.rows);
        EXPECT_EQ(stored.records, merged.records);
    }
}

// Ids are keyed as text: only positive whole numbers within 64 bits are ids. Two ids beyond
// 2^64 would read as one rounded real and merge into one row.
TEST_F(DealMsgGroupTest, OnlyWholeIdsWithin64BitsAreStored) {
    struct Case {
        const char* name;
        Value id;
        std::optional<std::string> stored;
    };
    // 9223372036854775807 is the largest id, as a number and as digits; one more is refused. Text
    // must consist of digits alone, so "+12" and "12abc" are no ids, and neither are zero,
    // negative numbers or fractions.
    const Case cases[] = {
        {"a number", 501, "501"},
        {"its digits", "502", "502"},
        {"the largest 64-bit integer", Value::parse("9223372036854775807"), "9223372036854775807"},
        {"its digits", "9223372036854775807", "9223372036854775807"},
        {"beyond 64 bits", Value::parse("123456789012345678901234567890"), std::nullopt},
        {"its digits beyond 64 bits", "9223372036854775808", std::nullopt},
        {"zero", 0, std::nullopt},
        {"negative", -7, std::nullopt},
        {"a fraction", 3.5, std::nullopt},
        {"digits and more", "12abc", std::nullopt},
        {"a sign", "+12", std::nullopt},
        {"null", Value(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplyNumber::id(&c.id), c.stored);
    }
    // The first two ids differ in their last digit only and would fall together as reals. Both are
    // dropped, and the third is kept with all its digits.
    const Value reply =
        Value::array({group(Value::parse("123456789012345678901234567890"), "2024-05-10 10:00:00"),
                      group(Value::parse("123456789012345678901234567891"), "2024-05-10 10:00:00"),
                      group(Value::parse("9223372036854775807"), "2024-05-10 10:00:00")});
    EXPECT_EQ(DealMsgGroup::groupListItems(reply, kWebId).size(), 1u);
    // An id that cannot be used drops its item but does not refuse the list, so the answer is
    // still true.
    ASSERT_TRUE(DealMsgGroup::storeGroupList(reply, kWebId));
    const auto rows = groupRows("select id from msg_group_table where web_id = '" +
                                std::string(kWebId) + "' order by id");
    EXPECT_EQ(rows, (std::vector<Row>{{"9223372036854775807"}}));
}

TEST_F(DealMsgGroupTest, AnUnopenableStoreFailsTheGroupListAsTheMergeDoes) {
    blockFile(BektMsgGroupDB::filePath());
    const Value reply = Value::array({group(501, "2024-05-10 10:00:00")});
    testsupport::LogCapture log;
    EXPECT_FALSE(store().saveMsgList(DealMsgGroup::groupListItems(reply, kWebId)));
    // Counted before the capture is cleared, so that the second count covers storeGroupList alone.
    const auto merged = log.runRecords(BektMsgGroupDB::kPageId, "Open Database Failed").size();
    log.clear();
    EXPECT_FALSE(DealMsgGroup::storeGroupList(reply, kWebId));
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Open Database Failed").size(), merged);
    // storeGroupList must report the failure just as often as the two separate steps do, although
    // it is the form with one connection.
    EXPECT_EQ(merged, 2u);  // the read and the merge
}

TEST_F(DealMsgGroupTest, ReplyWhoseItemsAreAllDroppedStillMovesTheCursor) {
    addGroup("501", kWebId, "gg", "2024-05-10 09:00:00", "1");
    defaults().setString(DealMsgGroup::kGroupCursorPrefix + kWebId, "G1");
    // The reply is a day older than the stored group, so no item is left to store.
    service().script(kGroupPath, okGroups(Value::array({group(501, "2024-05-09 00:00:00")})));
    service().script(kRecPath, okRecs(Value::array()));
    auto run = runSync();
    // The status is 5 and not 3, because the reply's list was not empty. If the cursor stayed, the
    // next sync would ask from G1 again and get the same old group.
    EXPECT_EQ(run->flag(), 5);
    EXPECT_EQ(groupCursor(), "G2");
    EXPECT_EQ(groupRows("select new_msg_count from msg_group_table"), (std::vector<Row>{{"1"}}));
}

TEST_F(DealMsgGroupTest, RecommendedMessagesWithTheirAttributesAndUnreadCount) {
    // Attribute id 40 is taken beforehand, so the rows of this sync must start at 41.
    ASSERT_EQ(msgstoretest::exec(RecommendMsgDb::filePath(),
                                 "insert into rec_msg_extend_attr values (40, 1, 'v', 1)"),
              SQLITE_OK);
    // The recommended group already has 2 unread messages. The three new ones bring it to 5, and
    // its date becomes that of the newest message.
    addGroup("600001", kWebId, "tj", "2024-05-01 00:00:00", "2");
    service().script(kGroupPath, okGroups(Value::array()));
    // 1715306400999 ends in 999 milliseconds, which would give 10:00:01 if it were rounded. The id
    // "902" comes as text and is stored like the numeric ones.
    service().script(kRecPath, okRecs(Value::array({recItem(901, 1715306400999, 3),
                                                    recItem("902", 1715220000000, 1),
                                                    recItem(903, 1715220000000, 2)})));
    runSync();
    EXPECT_EQ(groupRows("select id, dest_info, last_msg_content, last_msg_createdate, "
                        "new_msg_count from msg_group_table where msg_type='tj'"),
              (std::vector<Row>{{"600001", "收件人", "推荐内容", "2024-05-10 10:00:00", "5"}}));
    // Milliseconds are cut to the second, not rounded.
    EXPECT_EQ(recRows("select id, createdate, rec_type, msg_group_id, web_id from "
                      "recommend_msg_table order by rowid"),
              (std::vector<Row>{{"901", "2024-05-10 10:00:00", "3", "600001", kWebId},
                                {"902", "2024-05-09 10:00:00", "1", "600001", kWebId},
                                {"903", "2024-05-09 10:00:00", "2", "600001", kWebId}}));
    // Kind 3 defines four types, kind 1 one: ids run on from the highest stored.
    EXPECT_EQ(recRows("select id, rec_sms_id, attr_type_id, attr_value from rec_msg_extend_attr "
                      "where id > 40 order by id"),
              (std::vector<Row>{{"41", "901", "2", "X3"},
                                {"42", "901", "3", ""},
                                {"43", "901", "4", "2"},
                                {"44", "901", "5", ""},
                                {"45", "902", "1", "3021"}}));

    // The same items again with one more: only the new one is counted.
    service().script(kGroupPath, okGroups(Value::array()));
    service().script(
        kRecPath,
        okRecs(Value::array({recItem(904, 1715306500000), recItem(901, 1715306400999, 3)})));
    runSync();
    // Message 901 is already stored and adds nothing, so 904 alone takes the count from 5 to 6.
    EXPECT_EQ(groupRows("select new_msg_count from msg_group_table where msg_type='tj'"),
              (std::vector<Row>{{"6"}}));
    EXPECT_EQ(recRows("select count(*) from recommend_msg_table")[0][0], "4");
}

// A reply whose messages are not stored must not be passed: the "tj" count and summary stay,
// the cursor stays, the run says why, and the next sync asks for the same messages again.
TEST_F(DealMsgGroupTest, ARecommendedListTheStoreDoesNotTakeIsAskedForAgain) {
    struct Case {
        const char* name;
        std::string refusingFile;
        bool messagesStoredByTheFailedRun;
        const char* countAfterRetry;
    };
    // The messages and the group row lie in two database files that commit separately, so either
    // one can fail alone. The group starts with 2 unread. If the messages were lost, the retry
    // stores both and counts 2 + 2 = 4; if they were already stored, it finds nothing new and the
    // count stays 2.
    const std::vector<Case> cases = {
        {"the messages' commit fails", RecommendMsgDb::filePath(), false, "4"},
        // The messages committed before the group row failed: nothing is lost, but the retry
        // finds them stored and does not count them as new.
        {"the group row's commit fails", BektMsgGroupDB::filePath(), true, "2"},
    };
    const Value reply = Value::array({recItem(901, 1715306400000), recItem(902, 1715220000000)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the tables of both files, so that the second case does not find the messages
        // stored by the first.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_group_table"),
                  SQLITE_OK);
        ASSERT_EQ(msgstoretest::exec(RecommendMsgDb::filePath(),
                                     "delete from recommend_msg_table; delete from "
                                     "rec_msg_extend_attr"),
                  SQLITE_OK);
        addGroup("600001", kWebId, "tj", "2024-05-01 00:00:00", "2");
        // Reads the summary, the date and the count of the recommended group, the three values a
        // failed run must leave alone.
        const auto tjRow = [] {
            return groupRows(
                "select last_msg_content, last_msg_createdate, new_msg_count from "
                "msg_group_table where msg_type='tj'");
        };
        const auto before = tjRow();
        defaults().setString(DealMsgGroup::kRecCursorPrefix + kWebId, "R1");
        service().clearRequests();
        service().script(kGroupPath, okGroups(Value::array()));
        service().script(kRecPath, okRecs(reply));
        {
            // Commits to this file are refused until the end of the block, so the retry after it
            // can commit.
            testsupport::RefusedCommits refused(c.refusingFile);
            testsupport::LogCapture log;
            auto run = runSync();
            // Shows that a commit was really tried and refused; otherwise the checks below could
            // pass for another reason.
            EXPECT_GT(refused.refused(), 0);
            EXPECT_EQ(run->recFlag(), DealMsgGroup::kNotFinished);
            EXPECT_EQ(posted_.back(), Value(DealMsgGroup::kNotFinished));
            EXPECT_EQ(recCursor(), "R1");
            // Holds in the second case too: the messages are in their table, but the group row
            // must not show them yet.
            EXPECT_EQ(tjRow(), before);
            EXPECT_EQ(recRows("select count(*) from recommend_msg_table")[0][0],
                      c.messagesStoredByTheFailedRun ? "2" : "0");
            // The SUCCESS record stands for the request, which went well. The failure to store
            // follows as a record of its own.
            EXPECT_EQ(results(log, DealMsgGroup::kRecListName),
                      (std::vector<std::string>{"", "SUCCESS", DealMsgGroup::kSaveFailed}));
            const auto why = log.runRecords(DealMsgGroup::kPageId, DealMsgGroup::kSaveFailed);
            ASSERT_EQ(why.size(), 1u);
            EXPECT_EQ(msgstoretest::contentOf(why[0]), DealMsgGroup::kRecNotStored);
            EXPECT_EQ(why[0].text("le"), "WARNING");
            // The store whose commit failed writes its own record, so the page id depends on the
            // refusing file.
            EXPECT_EQ(log.runRecords(c.refusingFile == RecommendMsgDb::filePath()
                                         ? RecommendMsgDb::kPageId
                                         : BektMsgGroupDB::kPageId,
                                     "Commit Transation Failed")
                          .size(),
                      1u);
        }

        service().script(kGroupPath, okGroups(Value::array()));
        service().script(kRecPath, okRecs(reply));
        auto retry = runSync();
        // The list of requests was cleared before the failed run, so it holds that run's request
        // and the retry's. The retry must send R1 again.
        const auto asked = service().requestsTo(kRecPath);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked.back().field("executeDate"), "R1");
        EXPECT_EQ(retry->recFlag(), DealMsgGroup::kStored);
        EXPECT_EQ(recCursor(), "R2");
        // The summary and the date are brought up to date in both cases, even where the retry
        // counts no new message.
        EXPECT_EQ(tjRow(),
                  (std::vector<Row>{{"推荐内容", "2024-05-10 10:00:00", c.countAfterRetry}}));
        // Messages that the failed run had already stored are not stored twice.
        EXPECT_EQ(recRows("select id from recommend_msg_table order by id"),
                  (std::vector<Row>{{"901"}, {"902"}}));
    }
}

// Adding the two new messages must not overflow: 9223372036854775806 + 2 stops at
// 9223372036854775807 and does not turn negative. A stored count too long for 64 bits also ends at
// the limit, while 5 becomes 7 as usual.
TEST_F(DealMsgGroupTest, AnUnreadCountNearTheLimitSaturates) {
    // A hostile service gave the recommended group an unread count at the 64-bit edge.
    const struct {
        const char* stored;
        const char* after;  // with two new messages
    } cases[] = {
        {"9223372036854775806", "9223372036854775807"},
        {"9223372036854775807", "9223372036854775807"},
        {"99999999999999999999999", "9223372036854775807"},
        {"5", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_group_table"),
                  SQLITE_OK);
        // The same two ids are used in each case. Left in the store, they would not count as new
        // the second time.
        ASSERT_EQ(msgstoretest::exec(RecommendMsgDb::filePath(), "delete from recommend_msg_table"),
                  SQLITE_OK);
        addGroup("600001", kWebId, "tj", "2024-05-01 00:00:00", c.stored);
        service().script(kGroupPath, okGroups(Value::array()));
        service().script(
            kRecPath,
            okRecs(Value::array({recItem(901, 1715306400999), recItem(902, 1715306400999)})));
        runSync();
        EXPECT_EQ(groupRows("select new_msg_count from msg_group_table where msg_type='tj'"),
                  (std::vector<Row>{{c.after}}));
    }
}

TEST_F(DealMsgGroupTest, EveryIdentityKeepsItsOwnCursorsAndRows) {
    // The id is larger than 32 bits can hold, so narrowing it on the way would show in the cursor
    // keys or in the rows.
    const std::string wide = "5000000001";
    // The run must go by the identity passed to it and not by the one in the defaults.
    defaults().setString("webId", kWebId);  // the logged-in identity is another one
    service().script(kGroupPath, okGroups(Value::array({group(501, "2024-05-10 09:00:00")}), "GW"));
    service().script(kRecPath, okRecs(Value::array({recItem(901, 1715220000000)}), "RW"));
    runSync(wide);
    EXPECT_EQ(groupCursor(wide), "GW");
    EXPECT_EQ(recCursor(wide), "RW");
    // The logged-in identity gets no cursor. Otherwise its own next sync would skip messages it
    // has never received.
    EXPECT_EQ(groupCursor(), std::nullopt);
    EXPECT_EQ(groupRows("select web_id, msg_type from msg_group_table order by id"),
              (std::vector<Row>{{wide, "gg"}, {wide, "tj"}}));
    EXPECT_EQ(recRows("select web_id from recommend_msg_table"), (std::vector<Row>{{wide}}));
    // Asked for the wide identity, the store answers the message. Asked without an argument it
    // answers for the logged-in one, which has none.
    EXPECT_EQ(RecommendMsgDb::recommendMsgDbInstance().getRecommedMsg(wide).size(), 1u);
    EXPECT_TRUE(RecommendMsgDb::recommendMsgDbInstance().getRecommedMsg().empty());
}

}  // namespace
