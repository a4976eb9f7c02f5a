/*
 * Checks how the reply to one recommendation request becomes two notifications, one for ads and
 * one for recommendations, and what run records it leaves. The fixture collects the posted objects
 * in two vectors, and the test service answers with its own data or with a reply the test has
 * scripted. A scripted reply must be in place before the fetch helper is called. The helper
 * returns once the request has arrived and its work has ended, so the vectors and the log can then
 * be read directly.
 */
#include "h5/packages/GetRecommendRes.h"

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

using platform::Value;

class GetRecommendResTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        auto& center = platform::NotificationCenter::defaultCenter();
        // The callbacks capture this and write to the vectors, so they must not run once the
        // fixture is gone.
        adToken_ = center.addObserver(GetRecommendRes::kAdNotification, nullptr,
                                      [this](const auto& n) { ads_.push_back(n.object); });
        recToken_ = center.addObserver(GetRecommendRes::kRecommendNotification, nullptr,
                                       [this](const auto& n) { recs_.push_back(n.object); });
    }
    void fetch() {
        // The earlier requests are counted first so that the wait below ends on a new request and
        // a test can fetch several times.
        const size_t before = service().requestsTo(GetRecommendRes::kPath).size();
        GetRecommendRes::getRecommendRes(
            {{"webId", "1001"}, {"gradeId", "7"}, {"bookVersion", "1"}});
        // The service sees a request before the client has handled the reply, so the count alone
        // would end the wait too early. A failed ASSERT leaves this helper only; the calling test
        // goes on.
        ASSERT_TRUE(pumpUntil([&] {
            return service().requestsTo(GetRecommendRes::kPath).size() > before &&
                   platform::RunLoop::main().outstandingExternalWork() == 0;
        }));
        pump(std::chrono::milliseconds(10));
    }
    // The address expected in the "ru" field of the records. It leaves out the book version, which
    // the format error record appends as uBookVersion.
    std::string url() const {
        return Settings::current().host("recommendation") + GetRecommendRes::kPath +
               "?webId=1001&uGradeId=7";
    }

    std::vector<Value> ads_;
    std::vector<Value> recs_;
    platform::ObserverToken adToken_;
    platform::ObserverToken recToken_;
};

TEST_F(GetRecommendResTest, AdsAndRecommendationsArePostedInReplyOrder) {
    testsupport::LogCapture log;
    fetch();
    ASSERT_EQ(ads_.size(), 1u);
    // The fixture's addresses name their host family and get the running service's port.
    const std::string content = service().familyUrl("content");
    EXPECT_EQ(ads_[0]["adUrlArray"],
              Value::array({content + "/images/ads/1.png", content + "/images/ads/2.png"}));
    EXPECT_EQ(ads_[0]["adResArray"][1],
              Value({{"recType", 0}, {"msgContent", "本周五下午放假"}, {"url", ""}}));
    ASSERT_EQ(recs_.size(), 1u);
    EXPECT_EQ(recs_[0][0], Value({{"title", "七年级数学微课"},
                                  {"msgContent", "一元一次方程"},
                                  {"recType", 1},
                                  {"url", service().familyUrl("webSite") + "/video/math7.html"}}));

    const auto request = service().lastRequestTo(GetRecommendRes::kPath);

    ASSERT_TRUE(request);
    EXPECT_EQ(request->formCharset, "GB18030");
    // The caller's gradeId goes out as uGradeId and bookVersion as uVersionId, while hostId is
    // added without the caller giving it.
    EXPECT_EQ(request->form,
              (std::multimap<std::string, std::string>{
                  {"webId", "1001"}, {"uGradeId", "7"}, {"uVersionId", "1"}, {"hostId", "4"}}));
    const auto records = log.runRecords(GetRecommendRes::kPageId);
    // One call leaves two records: the first has the request's name and address, the second its
    // result.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("rn"), "获取推荐资源");
    EXPECT_EQ(records[0].text("ru"), url());
    EXPECT_EQ(records[1].text("re"), "SUCCESS");
}

TEST_F(GetRecommendResTest, OnlyPresentListsArePosted) {
    struct Case {
        Value reply;
        size_t ads;
        size_t recs;
    };
    const std::vector<Case> cases = {
        {{{"_rc", "success"}, {"adsList", Value::array()}, {"recsList", {{{"title", "t"}}}}}, 0, 1},
        {{{"_rc", "success"}, {"adsList", {{{"imgUrl", "i"}}}}}, 1, 0},
        {{{"_rc", "success"}}, 0, 0},
        // "_rc" is not looked at.
        {{{"_rc", "fail"}, {"recsList", {{{"title", "t"}}}}}, 0, 1},
    };
    for (const Case& c : cases) {
        // The vectors belong to the fixture and keep growing, so without clearing, the counts of
        // one case would run into the next.
        ads_.clear();
        recs_.clear();
        service().script(GetRecommendRes::kPath, standin::Reply::json(c.reply));
        fetch();
        EXPECT_EQ(ads_.size(), c.ads) << c.reply.dump();
        EXPECT_EQ(recs_.size(), c.recs) << c.reply.dump();
    }
}

// Image i must still open target i.
TEST_F(GetRecommendResTest, AnAdWithoutAnImageKeepsItsPlace) {
    service().script(
        GetRecommendRes::kPath,
        standin::Reply::json({{"adsList",
                               {{{"recType", 1}, {"url", "a"}},
                                {{"imgUrl", "b.png"}, {"recType", 2}, {"url", "b"}}}}}));
    fetch();
    ASSERT_EQ(ads_.size(), 1u);
    // The ad without imgUrl still fills slot 0. Dropping it would move "b.png" to index 0 while
    // its target "b" stayed at index 1 of adResArray.
    EXPECT_EQ(ads_[0]["adUrlArray"], Value::array({"", "b.png"}));
    EXPECT_EQ(ads_[0]["adResArray"][1]["url"], "b");
}

TEST_F(GetRecommendResTest, FailuresPostNothingAndWriteTheirRecord) {
    service().script(GetRecommendRes::kPath,
                     standin::Reply::text("<html>busy</html>", "text/html"));
    testsupport::LogCapture log;
    fetch();
    auto last = log.lastRunRecord(GetRecommendRes::kPageId);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text("re"), "Response Data Format Error");
    EXPECT_EQ(last->text("ru"), url() + "&uBookVersion=1");
    EXPECT_NE(packagetest::contentOf(*last).find("responseStr=<html>busy</html>"),
              std::string::npos);
    // Both records of one call share the same "bt".
    EXPECT_EQ(last->text("bt"), log.runRecords(GetRecommendRes::kPageId)[0].text("bt"));

    service().stop();
    // The fetch helper cannot be used here, as it waits for a request to reach the service, which
    // is now stopped. The wait is on the log instead: two records from the first call plus two
    // from this one make 4.
    GetRecommendRes::getRecommendRes({{"webId", "1001"}, {"gradeId", "7"}, {"bookVersion", "1"}});
    ASSERT_TRUE(pumpUntil([&] { return log.runRecords(GetRecommendRes::kPageId).size() == 4; }));
    last = log.lastRunRecord(GetRecommendRes::kPageId);
    EXPECT_EQ(last->text("re"), "Connect Server Failed");
    EXPECT_EQ(packagetest::contentOf(*last).rfind("Error Domain=", 0), 0u);
    EXPECT_EQ(last->text("ru"), url());
    EXPECT_TRUE(ads_.empty());
    EXPECT_TRUE(recs_.empty());
}

}  // namespace
