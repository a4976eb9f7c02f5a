/*
 * Downloads the contact directory for the logged-in user and checks the request, the texts stored
 * in PremissionUnitDB, the log records and the status posted through the notification center. The
 * fixture's observer collects statuses in posted_; download() starts one run, pumps until
 * something is posted and returns what arrived. In these tests 5 means stored, 3 a successful
 * reply without units, 4 a reply or write that failed, and 0 no connection. Store and settings
 * outlive a single run, so the table-driven test calls fresh() before each case.
 */
#include "contacts/DealContact.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "contacts/PremissionUnitDB.h"
#include "core/Database.h"
#include "core/Settings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "standin/Server.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "support/LoggedInIdentity.h"
#include "support/SqliteFaults.h"

namespace dealcontacttest {
namespace {

using platform::Value;

const std::string kPath = DealContact::kPath;

// service() is made public because the arrange lambdas reach it through a DealContactTest
// reference, which protected access from the generated test class would not allow.
class DealContactTest : public testsupport::ClientTest {
  public:
    using ClientTest::service;

  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // A fatal failure here makes googletest skip the test body, so no download runs without
        // its tables.
        ASSERT_TRUE(PremissionUnitDB::createTable());
        testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            DealContact::kNotificationName, nullptr,
            [this](const platform::Notification& n) { posted_.push_back(n.object); });
    }

    // Runs one download; answers the statuses posted.
    std::vector<Value> download(const std::function<void()>& whileRunning = nullptr) {
        posted_.clear();
        DealContact::create()->dealContact();
        // Runs after the download has started but before this thread pumps, so a change made here
        // is in place when the reply is handled.
        if (whileRunning) whileRunning();
        EXPECT_TRUE(pumpUntil([&] { return !posted_.empty(); }));
        // Leaves time for an unwanted second status. Since callers compare with a one-element
        // list, a double post fails the test.
        pump(std::chrono::milliseconds(100));
        return posted_;
    }

    // An empty store and the stand-in as it was.
    void fresh() {
        // A write replaces the whole directory, and "9" is neither the teacher type "0" nor the
        // parent type "2", so the tables end up empty.
        EXPECT_TRUE(store().writeUnitData("", "9", Value::array()));
        service().clearScripts();
        // Starting from the defaults undoes the host that unreachable() changed.
        auto settings = Settings::defaults();
        settings.pointAllHostsAt(service().baseUrl());
        Settings::install(settings);
    }

    static void unreachable() {
        auto settings = Settings::current();
        settings.hosts["messaging"] = "http://127.0.0.1:1";
        Settings::install(settings);
    }

    PremissionUnitDB& store() { return PremissionUnitDB::premissionUnitDBInstance(); }

    // Members are destroyed in reverse order, so posted_ outlives the token of the observer that
    // appends to it.
    std::vector<Value> posted_;
    platform::ObserverToken observer_;
};

// A unit with the server's key names, mixing numbers, text, booleans and nulls. con2_id is null
// while con2_name is absent, and the two come back from the store as different texts.
Value teacherUnit() {
    return {{"unitid", 12},
            {"unitname", "三年级二班"},
            {"unit_type", 1},
            {"org_id", "41"},
            {"t_person_id", 20001},
            {"df_flag", false},
            {"layer", 3},
            {"leaf", true},
            {"parent_id", nullptr},
            {"unitpersonlist", Value::array({Value{{"stu_id", 4101},
                                                   {"stu_name", "李小雨"},
                                                   {"stu_num", "007"},
                                                   {"con_id", 30002},
                                                   {"con_name", "李明"},
                                                   {"con_zamflag", 1},
                                                   {"con2_id", nullptr},
                                                   {"con2_zamflag", nullptr}}})}};
}

TEST_F(DealContactTest, StatusesOfTheReplies) {
    struct Case {
        const char* name;
        std::function<void(DealContactTest&)> arrange;
        int64_t status;
        bool stored;
        std::string result;  // the outcome record's result ("-" none)
    };
    // The reply is captured by value because the lambda outlives this parameter.
    auto scripted = [](standin::Reply reply) {
        return [reply](DealContactTest& t) { t.service().script(kPath, reply); };
    };
    // An empty list and a missing list both give 3. A wrong shape inside a JSON object gives 4,
    // although the record still says SUCCESS, so the status and the log must be checked
    // separately. A refused reply adds no outcome record at all.
    const std::vector<Case> cases = {
        {"the stand-in's directory", [](DealContactTest&) {}, 5, true, "SUCCESS"},
        {"an empty list",
         scripted(standin::Reply::json({{"_rc", "success"}, {"unitList", Value::array()}})), 3,
         false, "SUCCESS"},
        {"no list", scripted(standin::Reply::json({{"_rc", "success"}})), 3, false, "SUCCESS"},
        {"refused", scripted(standin::Reply::json({{"_rc", "fail"}})), 4, false, "-"},
        {"not JSON", scripted(standin::Reply::text("<html>维护中</html>", "text/html")), 4, false,
         "Response Data Format Error"},
        {"JSON that is no object", scripted(standin::Reply::json(Value::array({1}))), 4, false,
         "Response Data Format Error"},
        {"a list that is no list",
         scripted(standin::Reply::json({{"_rc", "success"}, {"unitList", "x"}})), 4, false,
         "SUCCESS"},
        {"a unit that is no object",
         scripted(standin::Reply::json({{"_rc", "success"}, {"unitList", Value::array({7})}})), 4,
         false, "SUCCESS"},
        {"a member list that is no list",
         scripted(standin::Reply::json(
             {{"_rc", "success"}, {"unitList", Value::array({Value{{"unitpersonlist", 3}}})}})),
         4, false, "SUCCESS"},
        {"no connection", [](DealContactTest&) { unreachable(); }, 0, false,
         "Connect Server Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        testsupport::LogCapture log;
        // Must follow fresh(), which clears the scripts and resets the hosts.
        c.arrange(*this);
        EXPECT_EQ(download(), std::vector<Value>{Value(c.status)});
        EXPECT_EQ(store().dbIsEmpty("20001", "0"), !c.stored);
        const auto records = log.runRecords(DealContact::kPageId);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].text("re"), "");
        EXPECT_EQ(records[0].text("rn"), "获取联系人");
        EXPECT_EQ(records.size(), c.result == "-" ? 1u : 2u);
        // The size is tested again because the EXPECT above does not stop the test when a record
        // is missing.
        if (c.result != "-" && records.size() == 2) {
            EXPECT_EQ(records[1].text("re"), c.result);
        }
    }
}

TEST_F(DealContactTest, RequestAndStoredTexts) {
    service().script(kPath, standin::Reply::json(
                                {{"_rc", "success"}, {"unitList", Value::array({teacherUnit()})}}));
    ASSERT_EQ(download(), std::vector<Value>{Value(5)});
    const auto request = service().lastRequestTo(kPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->field("webId"), "20001");
    EXPECT_EQ(request->field("vflag"), "1");
    EXPECT_EQ(request->formCharset, "GB18030");
    const auto list = store().getUnitData("20001", "0");
    ASSERT_TRUE(list);
    // The first entry is the header that precedes a type's first unit, so the unit itself is at
    // index 1.
    ASSERT_EQ(list->size(), 2u);
    const Value& unit = (*list)[1];
    EXPECT_EQ(unit["unitId"], "12");
    // Booleans are stored as digits: false reads back as "0" and the true of leaf as "1".
    EXPECT_EQ(unit["dfFlag"], "0");
    EXPECT_EQ(unit["leaf"], "1");
    EXPECT_EQ(unit["parentId"], "<null>");
    const Value& student = unit["unitPersonList"][0];
    // "007" was sent as text, but the column is an integer one, so the leading zeros are lost.
    EXPECT_EQ(student["stuNum"], "7");
    EXPECT_EQ(student["con2Id"], "<null>");
    EXPECT_EQ(student["con2Name"], "(null)");
}

TEST_F(DealContactTest, AReplyAfterAnIdentitySwitchIsNotWritten) {
    // The parent identity's directory is in the store.
    ASSERT_TRUE(PremissionUnitDB::premissionUnitDBInstance().writeUnitData(
        "30002", "2",
        Value::array({Value{
            {"unitPerson", Value::array({Value{{"teaId", "20001"}, {"teaName", "王老师"}}})}}})));
    // The request went out for 20001, but 30002 is the current user when the reply is handled.
    // Writing it would replace the parent's directory, as the store holds one directory at a time.
    const auto statuses = download([this] {
        defaults().setString("webId", "30002");
        defaults().setString("bektUserType", "2");
    });
    EXPECT_EQ(statuses, std::vector<Value>{Value(4)});
    EXPECT_TRUE(store().dbIsEmpty("20001", "0"));
    EXPECT_FALSE(store().dbIsEmpty("30002", "2"));
}

// A directory whose commit fails is not reported stored: the choosers, which trust the store
// after 5 and 3, download again instead.
TEST_F(DealContactTest, ADirectoryTheStoreDoesNotTakeIsNotReportedStored) {
    // Puts a known directory in place, so that the failed write has something it could damage.
    ASSERT_EQ(download(), std::vector<Value>{Value(5)});
    const auto earlier = store().getUnitData("20001", "0");
    ASSERT_TRUE(earlier);
    const auto reply =
        standin::Reply::json({{"_rc", "success"}, {"unitList", Value::array({teacherUnit()})}});
    service().script(kPath, reply);
    {
        // Lives to the end of this block; the download after it needs commits to work again.
        testsupport::RefusedCommits refused(Database::dataFilePath());
        testsupport::LogCapture log;
        EXPECT_EQ(download(), std::vector<Value>{Value(DealContact::kFailed)});
        // One refused commit also shows that the write is not retried.
        EXPECT_EQ(refused.refused(), 1);
        // The old rows must come back with the rollback, including those the new write had already
        // removed.
        EXPECT_EQ(store().getUnitData("20001", "0"), earlier);
        std::vector<std::string> results;
        for (const auto& r : log.runRecords(DealContact::kPageId)) {
            results.push_back(r.text("re").value_or("?"));
        }
        // The reply was good, so SUCCESS is logged before the failed save adds a record of its
        // own.
        EXPECT_EQ(results, (std::vector<std::string>{"", "SUCCESS", DealContact::kSaveFailed}));
        const auto why = log.lastRunRecord(DealContact::kPageId);
        ASSERT_TRUE(why);
        EXPECT_NE(why->text("co").value_or("").find(DealContact::kNotStored), std::string::npos);
        EXPECT_EQ(why->text("le"), "WARNING");
        EXPECT_TRUE(log.hasRunRecord(PremissionUnitDB::kPageId, "Commit Transation Failed"));
    }
    service().script(kPath, reply);
    EXPECT_EQ(download(), std::vector<Value>{Value(5)});
    const auto list = store().getUnitData("20001", "0");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // Unit 12 comes from the scripted reply, which shows that the same data is accepted once
    // commits succeed.
    EXPECT_EQ((*list)[1]["unitId"], "12");
}

}  // namespace
}  // namespace dealcontacttest
