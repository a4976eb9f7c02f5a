/*
 * Drives a whole player through simulated time and checks its position, state, log records and
 * delegate calls. start() returns a player that is already running, its second argument being the
 * length in seconds, and pump() then lets playback advance. Actions come in through buttons, the
 * slider, notifications or device rotation, and the tests read the effects from the player, from
 * log_ and from delegate_. The device orientation is shared by the process, so the rotation test
 * resets it at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "h5/container/VemoVideoPlayerController.h"
#include "platform/foundation/NotificationCenter.h"
#include "unit/h5/container/VideoTestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::Value;
using platform::media::MoviePlaybackState;

class VemoVideoPlayerControllerTest : public videotest::PlayerTest {};

TEST_F(VemoVideoPlayerControllerTest, StartsAtTheResumePointOrAtZero) {
    struct Case {
        const char* name;
        Value tid;
        double expected;
    };
    // The resume point may be text or a number. Null, text that is no number and a negative value
    // all start the video at 0.
    const Case cases[] = {
        {"text 125", "125", 125},   {"number 30", 30, 30}, {"absent", nullptr, 0},
        {"not a number", "abc", 0}, {"negative", -5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 600 s leaves room for the resume point 125, which would lie beyond the 60 s a video has
        // when no length is given.
        auto p = start(params(c.tid), 600);
        EXPECT_NEAR(p->currentPlaybackTime(), c.expected, 0.01);
    }
}

TEST_F(VemoVideoPlayerControllerTest, ReleasingTheSliderSeeksAndResumes) {
    struct Case {
        const char* name;
        bool pausedFirst;
        float releaseAt;
        const char* etype;
        double resumesAt;
    };
    // The video stands at 10.4 s when the thumb is touched.
    const Case cases[] = {
        {"at the position's second", false, 10.9f, "5", 10},
        {"before it", false, 3.5f, "5", 3},
        {"after it", false, 40.2f, "6", 40},
        {"while paused", true, 40, "6", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        auto p = start(params(10));
        // Moves the video from its resume point 10 to 10.4 s.
        pump(400ms);
        if (c.pausedFirst) p->pause();
        auto& slider = *p->videoControl()->progressSlider();
        slider.touch(platform::ui::ControlEvent::TouchDown);
        slider.slideTo(c.releaseAt);
        slider.touch(platform::ui::ControlEvent::TouchUpInside);
        pump(1ms);
        // Holds for the paused case too: releasing the slider starts playback again.
        EXPECT_EQ(p->playbackState(), MoviePlaybackState::playing);
        EXPECT_NEAR(p->currentPlaybackTime(), c.resumesAt, 0.01);
        // One record in every case, including the paused one, so calling pause() directly writes
        // no click record; the button test shows that tapping does.
        const auto records = clicks();
        ASSERT_EQ(records.size(), 1u);
        const Value co = content(records[0]);
        EXPECT_EQ(co["etype"], c.etype);
        EXPECT_EQ(co["stime"], "10");
        EXPECT_EQ(co["ttime"], std::to_string(static_cast<int>(c.resumesAt)));
        EXPECT_EQ(records[0].text("cn"), std::string(c.etype) == "6" ? "快进" : "快退");
    }
}

TEST_F(VemoVideoPlayerControllerTest, WatchTimeCountsWholePeriodsOfUninterruptedPlay) {
    struct Case {
        const char* name;
        std::vector<int> stretches;  // seconds of play, each followed by a pause
        int64_t expected;
    };
    // Time counts in complete periods of 30 s, and a pause discards the unfinished one. 29 + 29
    // gives 0 although 58 s were played, 65 gives two periods, and 30 + 31 gives one period from
    // each stretch.
    const Case cases[] = {
        {"29 s and 29 s", {29, 29}, 0},
        {"65 s", {65}, 60},
        {"30 s, 31 s", {30, 31}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = start(params(), 600);
        for (int seconds : c.stretches) {
            // Needed from the second stretch on, to resume after the pause; the first stretch is
            // already playing.
            p->play();
            pump(std::chrono::seconds(seconds));
            p->pause();
            pump(1ms);
        }
        EXPECT_EQ(p->watchTimeLong(), c.expected);
    }
}

TEST_F(VemoVideoPlayerControllerTest, EachFinishReasonHasItsOwnEnd) {
    struct Case {
        int reason;
        int ends;
        bool alert;
        const char* extraRecord;  // the run record or common record after the watch time
    };
    // Reason 0 tells the delegate that the video ended, reason 1 shows an alert and writes an
    // error record, and reason 2 does neither but records the position.
    const Case cases[] = {
        {0, 1, false, ""},
        {1, 0, true, "videoId=701, error=MPMovieFinishReasonPlaybackError"},
        {2, 0, false, "videoPlay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Replaced for each case so that ends counts from zero.
        delegate_ = std::make_shared<videotest::Delegate>();
        platform::ui::AlertController::resetHistory();
        auto p = start(params(), 50);
        // 40 of the 50 s are played, which completes one 30 s period; this is where the wt of "30"
        // below comes from.
        pump(40s);
        // Drops what start and play have written, so the records checked below come from the
        // finish.
        log_->clear();
        // Runs past the end at 50 s. The 20 s after the first period are less than another 30, so
        // wt stays "30" here as well.
        if (c.reason == 0) pump(15s);
        if (c.reason == 1) p->failPlayback();
        if (c.reason == 2) {
            // Posted with the player's own sender, standing in for a finish with reason 2, which
            // the test does not reach through playback.
            platform::NotificationCenter::defaultCenter().post(
                platform::media::MPMoviePlayerPlaybackDidFinishNotification, nullptr,
                Value{{platform::media::MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, 2}},
                p->notificationSender());
        }
        pump(1ms);
        // Read before the alert is answered, so for reason 1 it shows that the error by itself
        // does not report an end.
        EXPECT_EQ(delegate_->ends, c.ends);
        const auto alert = platform::ui::AlertController::visibleAlert();
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->message(), VemoVideoPlayerController::kPlaybackFailedMessage);
            alert->respond("确定");
        }
        const auto watch = commons("videoWatchTime");
        ASSERT_EQ(watch.size(), 1u);
        EXPECT_EQ(content(watch[0])["wt"], "30");
        // The counter goes back to 0 once its time is recorded; otherwise the same seconds could
        // be recorded a second time.
        EXPECT_EQ(p->watchTimeLong(), 0);
        const std::string extra = c.extraRecord;
        if (extra == "videoPlay") {
            ASSERT_EQ(commons("videoPlay").size(), 1u);
            EXPECT_EQ(content(commons("videoPlay")[0])["tid"], "40");
        } else {
            EXPECT_TRUE(commons("videoPlay").empty());
        }
        const auto runs = log_->runRecords("videoPlay.view");
        // Looks at the newest run record alone. The empty check comes first because back() on an
        // empty vector is undefined.
        const bool errorWritten = !runs.empty() && videotest::runContent(runs.back()) == extra;
        EXPECT_EQ(errorWritten, c.reason == 1);
        if (errorWritten) {
            EXPECT_EQ(runs.back().text("bt"), "40");
            EXPECT_EQ(runs.back().text("le"), "WARNING");
        }
    }
}

TEST_F(VemoVideoPlayerControllerTest, AVideoThatEndedStandsAtItsEnd) {
    auto p = start(params(), 60);
    // One second past the 60 s length: the position has to stop at the duration instead of running
    // on.
    pump(61s);
    EXPECT_EQ(delegate_->ends, 1);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), p->duration());
    p->stop();
    pump(1s);
    EXPECT_EQ(delegate_->ends, 1) << "a stop of an ended video is no second end";
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 60);
}

TEST_F(VemoVideoPlayerControllerTest, TheTimeLabelShowsMinutesWithoutLimit) {
    struct Case {
        double elapsed;
        double total;
        const char* text;
    };
    // Minutes do not roll over into hours: 121 * 60 + 5 = 7265 s shows as 121:05, and 7300 s as
    // 121:40.
    const Case cases[] = {
        {75, 3600, "01:15/60:00"},
        {121 * 60 + 5, 7300, "121:05/121:40"},
        {0, 7200, "00:00/120:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VemoVideoPlayerController::timeLabelText(c.elapsed, c.total), c.text);
    auto p = start(params(20));
    pump(5s);
    // Resume point 20 plus 5 s of play, over the default length of 60 s.
    EXPECT_EQ(p->videoControl()->timeLabel()->text(), "00:25/01:00");
}

TEST_F(VemoVideoPlayerControllerTest, ButtonsWriteTheirRecordsAndAct) {
    auto p = start(params(10));
    auto control = p->videoControl();
    control->pauseButton()->tap();
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::paused);
    control->playButton()->tap();
    pump(1ms);
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::playing);
    control->fullScreenButton()->tap();
    pump(1s);
    EXPECT_TRUE(p->isFullscreenMode());
    EXPECT_FALSE(control->shrinkScreenButton()->isHidden());
    // Sends the event while full screen is already on. The mode does not change, yet a second "9"
    // record is written, which explains the repeated "9" in the list below.
    control->fullScreenButton()->sendActionsForControlEvents(
        platform::ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(p->isFullscreenMode());
    control->shrinkScreenButton()->tap();
    pump(1s);
    EXPECT_FALSE(p->isFullscreenMode());
    std::vector<std::string> types;
    std::vector<std::string> ids;
    for (const auto& r : clicks()) {
        types.push_back(content(r)["etype"]);
        ids.push_back(content(r)["u"]);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"3", "2", "9", "9", "10"}));
    // All clicks on one video carry the same event id, which ties their records together.
    for (const auto& id : ids) EXPECT_EQ(id, p->randomForPlayEventLog());
}

TEST_F(VemoVideoPlayerControllerTest, DeviceRotationFollowsOnlyKnownOrientations) {
    auto p = start(params());
    auto& device = platform::ui::Device::currentDevice();
    // None of these three tells which way the screen is turned, so the player has to stay out of
    // full screen.
    for (auto o :
         {platform::ui::DeviceOrientation::Unknown, platform::ui::DeviceOrientation::FaceUp,
          platform::ui::DeviceOrientation::FaceDown}) {
        device.setOrientation(o);
        pump(1s);
        EXPECT_FALSE(p->isFullscreenMode());
    }
    // Observing again after the page came back keeps the rotation working, and once.
    p->cancelObserver();
    p->configObserver();
    // A second call without a cancel in between must not make one rotation act twice.
    p->configObserver();
    device.setOrientation(platform::ui::DeviceOrientation::LandscapeLeft);
    pump(1s);
    EXPECT_TRUE(p->isFullscreenMode());
    // b is the sine of the rotation angle, so 1.0 means a quarter turn. Two quarter turns added
    // together would give 0.
    EXPECT_DOUBLE_EQ(p->view()->transform().b, 1.0);
    device.setOrientation(platform::ui::DeviceOrientation::Portrait);
    pump(1s);
    EXPECT_FALSE(p->isFullscreenMode());
    // The device object outlives this test, and a later one would otherwise begin with the
    // orientation set here.
    device.reset();
}

}  // namespace
