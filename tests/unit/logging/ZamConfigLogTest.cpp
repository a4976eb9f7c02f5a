#include <gtest/gtest.h>

#include "logging/ZamConfigLog.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

using namespace std::chrono_literals;

class ZamConfigLogTest : public LogTest {
  protected:
    // Runs one fetch to its end; answers its status.
    int64_t fetch() {
        ZamConfigLog config;
        // Counted first, because a test may fetch several times and an earlier request must not
        // satisfy the wait below.
        const size_t before = service().requestsTo(ZamConfigLog::kPath).size();
        config.getConfigurationInfo();
        // The reply cannot have been handled yet, as the main loop has not been pumped since the
        // call.
        EXPECT_EQ(config.flag(), ZamConfigLog::kStarted);
        // Both conditions are needed: the new request shows that this fetch reached the service,
        // and the absence of outstanding work shows that its reply has come back. The short pump
        // afterwards lets the handler run.
        pumpUntil([&] {
            return service().requestsTo(ZamConfigLog::kPath).size() > before &&
                   platform::RunLoop::main().outstandingExternalWork() == 0;
        });
        pump(1ms);
        return config.flag();
    }
};

TEST_F(ZamConfigLogTest, AServedConfigurationIsStoredForTheNextStart) {
    service().withModel([](standin::Model& model) {
        model.data["logConfig"] = {{"FileSize", 7}, {"IsClickLogOutPut", 0}};
    });
    EXPECT_EQ(fetch(), ZamConfigLog::kSaved);
    const auto request = service().lastRequestTo(ZamConfigLog::kPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->header("Client-Type"), "Zam-iOS-Client");
    const auto stored = ConfigLogDB::configLogDBInstance().getConfigList();
    // The service's keys begin with a capital, the stored ones with a small letter.
    EXPECT_EQ(stored["fileSize"], 7);
    EXPECT_EQ(stored["isClickLogOutPut"], 0);
    EXPECT_EQ(stored["uploadInterTime"], 10);
}

TEST_F(ZamConfigLogTest, TheFetchedSwitchesApplyFromTheNextStart) {
    service().withModel([](standin::Model& model) {
        model.data["logConfig"] = {{"IsClickLogOutPut", 0}};
    });
    testsupport::LogCapture capture;
    // Initialised before the fetch, so this run works with the switches stored until then, and the
    // click below is still logged.
    log().LogInitRes();
    EXPECT_EQ(fetch(), ZamConfigLog::kSaved);
    log().ZamWriteClickLog(std::string("tap"), std::string(""), std::string("x.view"),
                           std::string("now"));
    EXPECT_EQ(capture.records(ZamLog::kClickLog).size(), 1u);

    // Stands for a new start of the app: the log is initialised again and now reads the fetched
    // row. The count stays at 1 because the second click is no longer written.
    ZamLog::resetForTesting();
    log().LogInitRes();
    log().ZamWriteClickLog(std::string("tap"), std::string(""), std::string("x.view"),
                           std::string("next start"));
    EXPECT_EQ(capture.records(ZamLog::kClickLog).size(), 1u);
}

TEST_F(ZamConfigLogTest, RepliesThatAreNotAConfigurationLeaveTheRow) {
    struct Case {
        standin::Reply reply;
        int64_t flag;
    };
    // A reply without success is refused even when it carries a list, so the 9 must not be stored.
    // Success with a missing or null list counts as empty. In each case the row keeps its file
    // size of 2.
    const Case cases[] = {
        {standin::Reply::json({{"_rc", "fail"}, {"logList", {{"FileSize", 9}}}}),
         ZamConfigLog::kRefused},
        {standin::Reply::text("<html>busy</html>", "text/html"), ZamConfigLog::kRefused},
        {standin::Reply::json({{"_rc", "success"}}), ZamConfigLog::kEmpty},
        {standin::Reply::json({{"_rc", "success"}, {"logList", nullptr}}), ZamConfigLog::kEmpty},
    };
    for (const auto& c : cases) {
        service().script(ZamConfigLog::kPath, c.reply);
        EXPECT_EQ(fetch(), c.flag) << c.reply.body;
        EXPECT_EQ(ConfigLogDB::configLogDBInstance().getConfigList()["fileSize"], 2);
    }
}

TEST_F(ZamConfigLogTest, NoConnectionLeavesTheStatusAtZeroAndWritesNothing) {
    testsupport::LogCapture capture;
    auto settings = Settings::current();
    settings.hosts["groupMessage"] = "http://127.0.0.1:1";
    Settings::install(settings);

    ZamConfigLog config;
    config.getConfigurationInfo();
    // fetch() cannot be used here: it waits for a request to arrive, and none will.
    pumpUntil([] { return platform::RunLoop::main().outstandingExternalWork() == 0; });
    pump(1ms);
    EXPECT_EQ(config.flag(), ZamConfigLog::kStarted);
    EXPECT_EQ(ConfigLogDB::configLogDBInstance().getConfigList()["fileSize"], 2);
    // The fetch writes no run records of its own.
    EXPECT_TRUE(capture.records(ZamLog::kRunLog).empty());
}

// The fetcher is a temporary, destroyed at the end of its statement and before any pumping. The
// row can change only if the reply's handler does not need the object any more.
TEST_F(ZamConfigLogTest, TheReplyIsHandledAfterTheFetcherIsGone) {
    service().withModel([](standin::Model& model) {
        model.data["logConfig"] = {{"FileInterTime", 3}};
    });
    { ZamConfigLog().getConfigurationInfo(); }
    // Waits for the request first; looking only at outstanding work could end the wait before the
    // request was seen.
    pumpUntil([&] { return !service().requestsTo(ZamConfigLog::kPath).empty(); });
    pumpUntil([] { return platform::RunLoop::main().outstandingExternalWork() == 0; });
    pump(1ms);
    EXPECT_EQ(ConfigLogDB::configLogDBInstance().getConfigList()["fileInterTime"], 3);
}

}  // namespace
}  // namespace logtest
