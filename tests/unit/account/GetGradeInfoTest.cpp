/*
 * Runs the fetch of the grade catalogue against the test service and checks the stored rows, the
 * refresh flag, the posted notification and the fetcher's status. fetch() starts one request,
 * turns the main loop until no external work is left and answers the status. A stored list sets
 * the flag to "1" and posts; an empty or unreadable one posts its status and leaves the flag. A
 * lost connection or a failed store posts nothing and calls the not-finished handler instead. The
 * table has to exist before a fetch, so SetUp creates it.
 */
#include "account/GetGradeInfo.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include "account/GradeInfoDB.h"
#include "core/Settings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStore.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "unit/core/SchemaTestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::Value;

class GetGradeInfoTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // table.
        ASSERT_TRUE(GradeInfoDB::createTable());
        // The stand-in's own small catalogue, not the demo accounts' whole one.
        service().withModel([](standin::Model& m) { m.data.erase("gradeCatalogue"); });
        // Starts at "0", so that a "1" read later comes from the fetch under test.
        defaults().setString(GetGradeInfo::kRefreshFlag, "0");
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            GetGradeInfo::kNotification, nullptr,
            [this](const platform::Notification& n) { posted_.push_back(n.object); });
    }

    // Runs one fetch to its end; answers its status.
    int64_t fetch() {
        GetGradeInfo fetcher;
        fetcher.setNotFinishedHandler([this] { ++notFinished_; });
        fetcher.getGradeInfo();
        // The fetcher is a local object, so the loop turns until its work has ended before it goes
        // out of scope. The further millisecond gives callbacks queued at the very end a chance to
        // run.
        pumpUntil([] { return platform::RunLoop::main().outstandingExternalWork() == 0; });
        pump(1ms);
        return fetcher.flag();
    }

    std::string refreshFlag() { return defaults().string(GetGradeInfo::kRefreshFlag).value_or(""); }

    platform::ObserverToken observer_;
    std::vector<Value> posted_;
    // A count rather than a yes or no, so that a second call of the handler would show.
    int notFinished_ = 0;
};

TEST_F(GetGradeInfoTest, AStoredCatalogueSetsTheFlagAndPostsFive) {
    testsupport::LogCapture log;
    EXPECT_EQ(fetch(), GetGradeInfo::kStored);
    // Comparing the whole vector also shows that the notification was posted just once.
    EXPECT_EQ(posted_, std::vector<Value>{Value(5)});
    EXPECT_EQ(refreshFlag(), "1");
    EXPECT_EQ(GradeInfoDB::gradeInfoDBInstance().getGradeNameArray(),
              (std::vector<std::string>{"七年级", "八年级", "九年级"}));
    const auto request = service().lastRequestTo(GetGradeInfo::kPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->body, "");
    // A fetch leaves two run records: the first names the request, the second holds the result.
    // The same "bt" in both ties them together.
    const auto records = log.runRecords(GetGradeInfo::kPageId);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("rn"), GetGradeInfo::kRequestName);
    EXPECT_EQ(records[0].text("re"), "");
    EXPECT_EQ(records[1].text("re"), "SUCCESS");
    EXPECT_EQ(records[1].text("bt"), records[0].text("bt"));
}

TEST_F(GetGradeInfoTest, RepliesThatStoreNothingLeaveTableAndFlag) {
    struct Case {
        const char* name;
        standin::Reply reply;
        int64_t status;
    };
    // A complete entry, sent along with the refusal: the list could be stored, and the "fail"
    // alone must prevent it.
    const Value usable = Value::array({{{"gradeId", 20},
                                        {"gradeName", "高一"},
                                        {"bookVersion", 1},
                                        {"bookVersionName", "人教版"}}});
    // The braces decide the shape of "resultList". Three levels make a list with one object, which
    // lacks its other keys and so counts as empty; two levels make the object itself, which is no
    // list and counts as unreadable.
    const Case cases[] = {
        {"empty list", standin::Reply::json({{"_rc", "success"}, {"resultList", Value::array()}}),
         GetGradeInfo::kEmpty},
        {"no list", standin::Reply::json({{"_rc", "success"}}), GetGradeInfo::kEmpty},
        {"only unusable entries",
         standin::Reply::json({{"_rc", "success"}, {"resultList", {{{"gradeId", 3}}}}}),
         GetGradeInfo::kEmpty},
        {"list not an array",
         standin::Reply::json({{"_rc", "success"}, {"resultList", {{"gradeId", 3}}}}),
         GetGradeInfo::kUnreadable},
        {"refused", standin::Reply::json({{"_rc", "fail"}, {"resultList", usable}}),
         GetGradeInfo::kUnreadable},
        {"not JSON", standin::Reply::text("<html>busy</html>", "text/html"),
         GetGradeInfo::kUnreadable},
    };
    ASSERT_EQ(schematest::countRows(GradeInfoDB::kTableName), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the notification of the case before has to go first.
        posted_.clear();
        service().script(GetGradeInfo::kPath, c.reply);
        EXPECT_EQ(fetch(), c.status);
        EXPECT_EQ(posted_, std::vector<Value>{Value(c.status)});
        EXPECT_EQ(refreshFlag(), "0");
        EXPECT_EQ(schematest::countRows(GradeInfoDB::kTableName), 0);
    }
}

// The login cookie does not travel with this request, and what the reply sets is not kept.
TEST_F(GetGradeInfoTest, TheRequestGoesWithoutCookiesAndKeepsNone) {
    auto& cookies = platform::net::CookieStore::shared();
    const std::string base = service().baseUrl();
    // With Path=/ the cookie fits every path under this address, so its absence from the request
    // below is not due to the path.
    ASSERT_EQ(cookies.setCookiesFromHeaders({"JSESSIONID=login1; Path=/"}, base + "/"), 1);
    auto reply = standin::Reply::json({{"_rc", "success"}, {"resultList", Value::array()}});
    reply.setCookies = {"tracker=abc; Path=/"};
    service().script(GetGradeInfo::kPath, reply);
    fetch();
    const auto request = service().lastRequestTo(GetGradeInfo::kPath);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->cookies.empty());
    EXPECT_FALSE(request->header("Cookie"));
    // One cookie is left, the login's own: "tracker" was not added, and the fetch did not remove
    // what was there.
    const auto kept = cookies.cookies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "JSESSIONID");
}

TEST_F(GetGradeInfoTest, NoConnectionPostsNothingAndTellsTheWaitingScreen) {
    // The settings are copied, changed and installed before the fetch, so that its request goes to
    // an address where no answer is expected.
    auto settings = Settings::current();
    settings.hosts["content"] = "http://127.0.0.1:1";
    Settings::install(settings);
    testsupport::LogCapture log;
    EXPECT_EQ(fetch(), GetGradeInfo::kNotFinished);
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(notFinished_, 1);
    EXPECT_EQ(refreshFlag(), "0");
    EXPECT_TRUE(log.hasRunRecord(GetGradeInfo::kPageId, "Connect Server Failed"));
}

// A list that cannot be committed is not announced as stored and the flag stays "0".
TEST_F(GetGradeInfoTest, AStoreFailureIsNotReportedAsStored) {
    // The reply is good here, but the trigger aborts each insert. The outcome is that of a lost
    // connection: the handler is called once and no notification goes out.
    ASSERT_EQ(schematest::execShared("CREATE TRIGGER refuse BEFORE INSERT ON grade_info_table "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    EXPECT_EQ(fetch(), GetGradeInfo::kNotFinished);
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(notFinished_, 1);
    EXPECT_EQ(refreshFlag(), "0");
}

}  // namespace
