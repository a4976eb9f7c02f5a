/*
 * Checks the text and level of the records written about a playing video: the click content, the
 * position and watch-time records, the load-state records and the play event id. The tests mostly
 * call static functions of VemoVideoPlayLog and read the result back from the fixture's log_, with
 * commons() for common records and runContents() for run records. Tests that loop over cases clear
 * log_ first when they count records, so a count belongs to one case. The event id test also swaps
 * the global Settings and has to put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "core/Settings.h"
#include "h5/container/VemoVideoPlayLog.h"
#include "unit/h5/container/VideoTestSupport.h"

namespace {

using platform::Value;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class VemoVideoPlayLogTest : public videotest::PlayerTest {
  protected:
    // Joins content and level into one string per record, so a single vector comparison checks
    // text, level, order and number of records at once. A record without a level ends in " | "
    // with nothing after it.
    std::vector<std::string> runContents() {
        std::vector<std::string> out;
        for (const auto& r : log_->runRecords(VemoVideoPlayLog::kPageId))
            out.push_back(videotest::runContent(r) + " | " + r.text("le").value_or(""));
        return out;
    }
};

TEST_F(VemoVideoPlayLogTest, TheClickContentHoldsTheParametersPositionsTypeAndEventId) {
    // Positions are rounded to whole seconds with ties going to the even number: 12.5 gives "12"
    // and 12.6 gives "13".
    const auto content = VemoVideoPlayLog::playLogContent(params(), "01123", 12.5, 12.6, "3", true);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(Value::parse(*content), (Value{{"cid", "7"},
                                             {"chid", "70"},
                                             {"vid", "701"},
                                             {"stime", "12"},
                                             {"ttime", "13"},
                                             {"etype", "3"},
                                             {"u", "01123"}}));
    // Ids that are absent or null give "", numbers their text.
    const auto sparse = VemoVideoPlayLog::playLogContent(
        Value{{"v", "x"}, {"cid", nullptr}, {"vid", 5}}, "u", kNaN, kNaN, "2", false);
    // A NaN position does not stop the content from being built; both times fall back to "0".
    ASSERT_TRUE(sparse.has_value());
    const Value json = Value::parse(*sparse);
    EXPECT_EQ(json["cid"], "");
    EXPECT_EQ(json["chid"], "");
    EXPECT_EQ(json["vid"], "5");
    EXPECT_EQ(json["stime"], "0");
    EXPECT_EQ(json["ttime"], "0");
    // The log is not cleared between the two calls, so this exact list also shows that the first
    // call, with finite positions, wrote no warning. The start position is reported before the end
    // position, and the false argument appears as 0.
    EXPECT_EQ(runContents(),
              (std::vector<std::string>{
                  "视频播放位置错误，sTime=nan, prearedToPlay=0, videoId=5 | WARNING",
                  "视频播放位置错误，eTime=nan, prearedToPlay=0, videoId=5 | WARNING"}));
}

TEST_F(VemoVideoPlayLogTest, EmptyParametersTurnEveryRecordIntoOneWarning) {
    const Value empty = Value::object();
    // With no parameters the content is nullopt, and each of the three calls adds the same
    // warning, hence three equal strings below.
    EXPECT_FALSE(VemoVideoPlayLog::playLogContent(empty, "u", 1, 1, "2", true).has_value());
    VemoVideoPlayLog::writePosition(empty, false, 3, true);
    VemoVideoPlayLog::writeWatchTime(empty, 30);
    EXPECT_TRUE(log_->records(ZamLog::kCommonLog).empty());
    EXPECT_EQ(runContents(), (std::vector<std::string>(3, "H5传递的视频播放参数为空 | WARNING")));
}

TEST_F(VemoVideoPlayLogTest, ThePositionAndWatchTimeRecords) {
    struct Case {
        const char* name;
        bool ended;
        double position;
        const char* tid;
    };
    // tid is the rounded position as text. An ended video reports "0" whatever its position, here
    // 40, so the ended flag outranks the position.
    const Case cases[] = {
        {"at 12.6 s", false, 12.6, "13"},
        {"at 12.5 s (half to even)", false, 12.5, "12"},
        {"ended", true, 40, "0"},
        {"not a number", false, kNaN, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        VemoVideoPlayLog::writePosition(params(), c.ended, c.position, true);
        const auto records = commons("videoPlay");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(records[0].text("aurl").value_or("").ends_with("/videoPlay.view"));
        EXPECT_EQ(
            content(records[0]),
            (Value{{"uid", "9001"}, {"cid", "7"}, {"chid", "70"}, {"vid", "701"}, {"tid", c.tid}}));
        // A NaN position still yields its common record with tid "0", but adds one run record as
        // well. std::isnan is needed because NaN compares unequal even to itself.
        EXPECT_EQ(runContents().size(), std::isnan(c.position) ? 1u : 0u);
    }
    log_->clear();
    VemoVideoPlayLog::writeWatchTime(params(), 60);
    ASSERT_EQ(commons("videoWatchTime").size(), 1u);
    EXPECT_EQ(content(commons("videoWatchTime")[0]),
              (Value{{"uid", "9001"}, {"cid", "7"}, {"chid", "70"}, {"vid", "701"}, {"wt", "60"}}));
}

TEST_F(VemoVideoPlayLogTest, LoadStatesZeroOneTwoAndFourAreRecorded) {
    struct Case {
        unsigned state;
        const char* record;
    };
    // The state is matched as a whole number, not bit by bit: 3 (1|2) and 5 (1|4) contain recorded
    // states and still write nothing. A null record stands for an empty list.
    const Case cases[] = {
        {0, "视频处于未知状态状态,videoId=701 | WARNING"},
        {1, "视频处于可以播放的状态MPMovieLoadStatePlayable：videoId=701 | INFO"},
        {2, "视频处于基本缓冲完毕的状态MPMovieLoadStatePlaythroughOK， videoId=701 | INFO"},
        {3, nullptr},
        {4, "视频处于缓冲中的状态MPMovieLoadStateStalled：videoId=701 | WARNING"},
        {5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        log_->clear();
        VemoVideoPlayLog::writeLoadState(params(), c.state);
        EXPECT_EQ(runContents(),
                  c.record ? std::vector<std::string>{c.record} : std::vector<std::string>{});
    }
}

TEST_F(VemoVideoPlayLogTest, TheEventIdStartsWithTheModelFlag) {
    struct Case {
        const char* model;
        const char* flag;
    };
    // The last row is a model outside the three Apple names; it gets the same flag as the iPhone.
    const Case cases[] = {{"iPhone", "01"}, {"iPad", "02"}, {"iPod touch", "03"}, {"Pixel", "01"}};
    // Settings are global to the process, so the copy taken here is installed again after the
    // loop. EXPECT checks do not leave the function, which means a failed case still reaches that
    // restore.
    const auto saved = Settings::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto settings = saved;
        settings.device.model = c.model;
        Settings::install(settings);
        const std::string id = VemoVideoPlayLog::newPlayEventId();
        // regex_match must cover the whole id: the two-digit flag, eleven digits, then a decimal
        // fraction that starts with "0." and has one to ten digits.
        EXPECT_TRUE(
            std::regex_match(id, std::regex(std::string(c.flag) + "[0-9]{11}0\\.[0-9]{1,10}")))
            << id;
    }
    Settings::install(saved);
    // Two videos one after the other get different ids.
    auto first = start(params());
    const std::string firstId = first->randomForPlayEventLog();
    // The parameters are the same as before, so the new id comes from the call to initPlayParams
    // itself and not from a different video id.
    first->initPlayParams(params());
    EXPECT_NE(first->randomForPlayEventLog(), firstId);
}

}  // namespace
