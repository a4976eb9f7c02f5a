/*
 * Tests the video page as a whole: a web page asks for a video over the bridge, the screen checks
 * the address and the network, and a player runs a scripted movie beneath it. Requests come from
 * the page's own functions through js() or, for unusual data, straight from playVideo(). Time is
 * pumped rather than waited for by hand, and results are read from the player, the alerts, the
 * spinner, the calls made to the page and the log records. Tests with several cases let go of the
 * navigation and open a new screen for each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "h5/container/ZamVideoPlay.h"
#include "logging/ZamLog.h"
#include "platform/media/MoviePlayer.h"
#include "platform/web/WebPage.h"
#include "support/LogCapture.h"
#include "unit/h5/container/H5ContainerTestSupport.h"
#include "unit/h5/container/VideoTestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::Value;
using platform::media::MoviePlaybackState;
using platform::ui::AlertController;

// The page offers playFirst() and playSecond(), for the videos 701 and 702.
constexpr const char* kPage = "/video/math7.html";

class ZamVideoPlayTest : public h5test::H5ScreenTest {
  protected:
    // Wi-Fi is the starting point, so a request plays without a question unless a test changes the
    // network. The "uid" shows up again in the address of the run records.
    void SetUp() override {
        H5ScreenTest::SetUp();
        platform::media::MoviePlayerController::clearScriptedMovies();
        AlertController::resetHistory();
        defaults().setString("uid", "9001");
        network(2);
    }
    void TearDown() override {
        // The screen and its navigation go before the base class takes down what they were shown
        // in.
        screen_.reset();
        nav_.reset();
        platform::media::MoviePlayerController::clearScriptedMovies();
        H5ScreenTest::TearDown();
    }
    // 0 none, 1 cellular, 2 Wi-Fi.
    void network(int status) { defaults().setInteger("currentReachablityStatus", status); }

    // The video page on the stand-in's list page, loaded and appeared.
    std::shared_ptr<ZamVideoPlay> open() {
        screen_ = std::dynamic_pointer_cast<ZamVideoPlay>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                ZamVideoPlay::kSceneIdentifier));
        screen_->setPathStr(url(kPage));
        nav_ = show(screen_);
        EXPECT_TRUE(pumpUntil([&] { return screen_->H5WebView()->hasFinishedLoad(); }));
        pump(1s);
        return screen_;
    }
    void js(const std::string& script) {
        screen_->H5WebView()->stringByEvaluatingJavaScriptFromString(script);
        // Long enough for the page's call to reach the native handler, yet short enough that the
        // spinner is still up and the video not yet prepared.
        pump(10ms);
    }
    // Calls the handler directly, which allows data the page's own functions would not send.
    void playVideo(const Value& data) {
        screen_->H5WebView()->page()->callHandler("playVideo", data);
        pump(10ms);
    }
    // A reference to the screen's own pointer, so it follows when the screen drops or replaces its
    // player. Copy it to hold on to the old one, as LeavingPausesOrDropsThePlayer does.
    const std::shared_ptr<VemoVideoPlayerController>& player() {
        return screen_->videoController();
    }
    // The player may be gone, since leaving the page can drop it.
    bool playing() { return player() && player()->isPlaying(); }
    std::string pageTitle() { return screen_->H5WebView()->title(); }
    bool spinnerShown() { return screen_->progress() && screen_->progress()->isShowing(); }

    std::shared_ptr<ZamVideoPlay> screen_;
    std::shared_ptr<platform::ui::NavigationController> nav_;
};

TEST_F(ZamVideoPlayTest, AddressMarkerPlayerAndHandlers) {
    auto screen = open();
    // This screen adds only the "_c_" marker, without the "_ll_" that the plain web container
    // adds.
    EXPECT_EQ(screen->pathStr(), url(kPage) + "?_c_=app-ios");
    ASSERT_TRUE(player());
    // The player's view sits directly in the screen's view and merely copies the frame of the
    // background view; it is not a child of it.
    EXPECT_EQ(player()->view()->superview(), screen->view().get());
    EXPECT_EQ(player()->view()->frame(), screen->bgView()->frame());
    // An exact list in order, so a handler that is added, removed or moved has to be changed here
    // too.
    EXPECT_EQ(screen->jsBridge()->handlerNames(),
              (std::vector<std::string>{"webRequest", "getUserIdentityInfo", "getClientInfo",
                                        "toHtmlViewController", "toAPPViewController",
                                        "toVideoPlayView", "toLoginViewController", "goBack",
                                        "ZamAccessLog", "ZamClickLog", "ZamRunLog", "ZamCommonLog",
                                        "playVideo", "openWithBrowser", "refreshPage"}));
}

TEST_F(ZamVideoPlayTest, RefreshPageLoadsTheAddressWithItsMarkerAgain) {
    open();
    // Counted after the first load; one more request, and no more than one, means a single reload.
    const size_t loads = service().requestsTo(kPage).size();
    screen_->H5WebView()->page()->callHandler("refreshPage", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return service().requestsTo(kPage).size() == loads + 1; }));
    EXPECT_EQ(screen_->H5WebView()->request()->url, screen_->pathStr());
}

TEST_F(ZamVideoPlayTest, OnWifiTheFirstRequestPlaysAtOnce) {
    testsupport::LogCapture log;
    open();
    js("playFirst()");
    EXPECT_TRUE(spinnerShown());
    ASSERT_TRUE(pumpUntil([&] { return playing(); }));
    // The spinner goes a moment after playing begins, so the loop gets one more short turn.
    pump(10ms);
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(screen_->title(), "一元一次方程（一）");
    // The first video starts at second 20, not at 0; the tolerance covers the few milliseconds
    // played since.
    EXPECT_NEAR(player()->currentPlaybackTime(), 20, 0.1);
    const auto runs = log.runRecords(ZamVideoPlay::kPageId);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].text("rn"), "收到H5播放请求");
    // Built from the request's "chid", "vid" and "cid" and the stored "uid" of SetUp.
    EXPECT_EQ(runs[0].text("ru"), "videoPlay.view?chid=70&vid=701&cid=7&uid=9001");
}

// Without Wi-Fi the screen asks before it plays. On cellular the user may go on; with no network
// there is nothing to go on with, and the spinner goes as soon as the alert shows. A request that
// did not play stays marked as waiting.
TEST_F(ZamVideoPlayTest, OtherNetworksAskFirst) {
    struct Case {
        const char* name;
        int network;
        const char* message;
        const char* answer;
        bool plays;
    };
    const Case cases[] = {
        {"cellular, go on", 1, ZamVideoPlay::kMobileNetworkMessage.c_str(), "继续观看", true},
        {"cellular, cancel", 1, ZamVideoPlay::kMobileNetworkMessage.c_str(), "取消", false},
        {"none", 0, ZamVideoPlay::kNoNetworkMessage.c_str(), "取消", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has left another network behind, and the page should open under the same
        // conditions each time.
        network(2);
        open();
        // Changed only after the page is open: the network is looked at when the request comes.
        network(c.network);
        js("playFirst()");
        auto alert = AlertController::visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "提示");
        EXPECT_EQ(alert->message(), c.message);
        if (c.network == 0) {
            EXPECT_FALSE(spinnerShown()) << "the no-network alert hides the spinner";
        }
        ASSERT_TRUE(alert->respond(c.answer));
        pump(1s);
        EXPECT_EQ(playing(), c.plays);
        EXPECT_FALSE(spinnerShown());
        // Opposite to playing: true after either cancel, false once the user went on.
        EXPECT_EQ(screen_->bWaitVideoPlayFlag(), !c.plays);
        // Lets go of this case's navigation and gives the loop a second before the next open()
        // replaces the screen.
        nav_.reset();
        pump(1s);
    }
}

// Only an http or https address plays. Anything else is refused with "url资源无效" before the
// player opens anything; a video that plays gets its position record and is stopped first. The
// request's `vn` titles the screen all the same, as for any request.
TEST_F(ZamVideoPlayTest, RequestsThatNameNoVideoAreRefused) {
    struct Case {
        const char* name;
        Value data;
        // What the screen is titled afterwards; nullopt when the data is no object and so has no
        // "vn" to take.
        std::optional<std::string> title;
    };
    const auto named = [](Value v) { return Value{{"v", std::move(v)}, {"vn", "拒绝"}}; };
    const Case cases[] = {
        {"not an object", "abc", std::nullopt},
        {"no v", Value{{"vn", "无地址"}}, "无地址"},
        {"empty v", named(""), "拒绝"},
        {"v not a text", named(5), "拒绝"},
        {"file address", named("file:///tmp/lesson.mp4"), "拒绝"},
        {"file address, upper case", named("FILE:///tmp/lesson.mp4"), "拒绝"},
        {"absolute path", named("/tmp/lesson.mp4"), "拒绝"},
        {"relative path", named("video/lesson.mp4"), "拒绝"},
        {"other scheme", named("ftp://127.0.0.1/video/math7-1.mp4"), "拒绝"},
        {"data address", named("data:video/mp4;base64,AAAAIGZ0eXA="), "拒绝"},
        // The URL parser reads these as host "..", the player as paths of the working folder.
        {"http with one slash", named("http:/../outside/movie.mp4"), "拒绝"},
        {"https with one slash, upper case", named("HTTPS:/../outside/fifo"), "拒绝"},
        {"http without slashes", named("http:outside/movie.mp4"), "拒绝"},
    };
    // Each request is refused twice, once by an idle player and once by one that is playing, since
    // only the second has something to stop and a position to record.
    for (const bool running : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (running ? ", while a video plays" : ""));
            AlertController::resetHistory();
            open();
            if (running) {
                js("playFirst()");
                ASSERT_TRUE(pumpUntil([&] { return playing(); }));
                // From the start at second 20 this reaches 25, the position expected in the record
                // below.
                pump(5s);
            }
            // Taken before the request, to show later that the refused address never got to the
            // player.
            const std::string address = player()->contentURL();
            // Begins after the first video has started, so it holds only what the refusal writes.
            testsupport::LogCapture log;
            playVideo(c.data);
            auto alert = AlertController::visibleAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), ZamVideoPlay::kInvalidUrlMessage);
            EXPECT_EQ(player()->playbackState(), MoviePlaybackState::stopped)
                << "stopped before the alert shows";
            alert->respond("确定");
            // Time enough for a video to load and start, had one been opened after all.
            pump(2s);
            EXPECT_FALSE(playing());
            EXPECT_EQ(player()->contentURL(), address) << "nothing else was opened";
            EXPECT_EQ(screen_->title(), c.title);
            EXPECT_FALSE(spinnerShown());
            // A refused request is over, unlike one cancelled for its network, which stays
            // waiting.
            EXPECT_FALSE(screen_->bWaitVideoPlayFlag());
            std::vector<std::string> tids;
            for (const auto& r : log.records(ZamLog::kCommonLog))
                if (r.text("lt") == "videoPlay") tids.push_back(Value::parse(*r.text("co"))["tid"]);
            // The idle player writes no position record; the playing one writes exactly one, for
            // second 25.
            EXPECT_EQ(tids, running ? std::vector<std::string>{"25"} : std::vector<std::string>{});
            nav_.reset();
            pump(1s);
        }
    }
}

// The scheme is read in any case; what the check accepted is what the player is given.
TEST_F(ZamVideoPlayTest, AnHttpAddressPlaysInAnyCase) {
    const std::string video = url("/video/math7-1.mp4");
    ASSERT_TRUE(video.starts_with("http://"));
    for (const std::string& v : {video, "HTTP://" + video.substr(7), "hTtP://" + video.substr(7)}) {
        SCOPED_TRACE(v);
        open();
        playVideo(Value{{"v", v}, {"vn", "大写"}, {"vid", "701"}});
        ASSERT_TRUE(pumpUntil([&] { return playing(); }));
        // Equal to the letter: the scheme is not rewritten to lower case on its way to the player.
        EXPECT_EQ(player()->contentURL(), v);
        EXPECT_EQ(AlertController::visibleAlert(), nullptr);
        nav_.reset();
        pump(1s);
    }
}

// Asks for the second video at three moments of the first: after its end, in the middle and before
// it is prepared. The switch must never look like a finished video, either to the page or in the
// click log, and a position record is due only in the middle case.
TEST_F(ZamVideoPlayTest, SwitchingVideos) {
    struct Case {
        const char* name;
        // The first video starts at second 20 of 60. After 45 s it is over, as 40 s remained;
        // after 5.2 s it is near second 25; after 0 s only the short pump in js() has passed and
        // it is still loading.
        platform::Duration playedFor;  // of the first video before the second is asked for
        std::vector<std::string> warnings;
        const char* oldTid;  // the position record of the old video, "" for none
    };
    const Case cases[] = {
        {"at the end", 45s, {}, ""},
        {"while playing", 5200ms, {}, "25"},
        {"not prepared yet",
         0s,
         {"获取视频播放位置错误，videId=702",
          "视频处于未准备好状态,直接播放,isPreparedToPlay=0，videoId=701"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        testsupport::LogCapture log;
        js("playFirst()");
        pump(c.playedFor);
        // Drops what the first video wrote up to here, including the records of its end in the
        // first case, so that only the switch is judged.
        log.clear();
        // One in the case where the video had ended, none in the others; the switch must leave the
        // number as it is.
        const size_t finishesBefore =
            screen_->H5WebView()->page()->callsTo("videoPlayFinished").size();
        js("playSecond()");
        ASSERT_TRUE(pumpUntil([&] {
            // Playing alone is not enough: in the middle case the old video is still playing, so
            // the "vid" has to be the new one too.
            return playing() && player()->videoPlayParamsDictInfo().value("vid", "") == "702";
        }));
        pump(2s);
        EXPECT_EQ(screen_->title(), "一元一次方程（二）");
        EXPECT_EQ(screen_->H5WebView()->page()->callsTo("videoPlayFinished").size(),
                  finishesBefore);
        std::vector<std::string> warnings;
        for (const auto& r : log.runRecords(ZamVideoPlay::kPageId, "")) {
            const std::string co = videotest::runContent(r);
            // The new address's unknown load state is the player's.
            if (r.text("le") == "WARNING" && co.find("未知状态状态") == std::string::npos)
                warnings.push_back(co);
        }
        EXPECT_EQ(warnings, c.warnings);
        std::vector<std::string> positions;
        for (const auto& r : log.records(ZamLog::kCommonLog))
            if (r.text("lt") == "videoPlay") positions.push_back(r.text("co").value_or(""));
        // An empty `oldTid` stands for no record at all, not for a record with an empty position.
        EXPECT_EQ(positions.size(), std::string(c.oldTid).empty() ? 0u : 1u);
        if (!positions.empty()) {
            EXPECT_EQ(Value::parse(positions[0])["tid"], c.oldTid);
        }
        for (const auto& r : log.records(ZamLog::kClickLog)) EXPECT_NE(r.text("cn"), "播放完成");
        nav_.reset();
        pump(1s);
    }
}

TEST_F(ZamVideoPlayTest, AnEndNobodyReplacedIsReportedOnce) {
    testsupport::LogCapture log;
    open();
    js("playFirst()");
    // The 40 s from second 20 to the end, with a few to spare for loading and for a second report,
    // which would raise the counts below.
    pump(45s);
    EXPECT_EQ(screen_->H5WebView()->page()->callsTo("videoPlayFinished").size(), 1u);
    EXPECT_NE(pageTitle().find("播放完成:1"), std::string::npos) << pageTitle();
    std::vector<std::string> clicks;
    for (const auto& r : log.records(ZamLog::kClickLog))
        clicks.push_back(r.text("cn").value_or(""));
    EXPECT_EQ(std::count(clicks.begin(), clicks.end(), "播放完成"), 1);
    std::vector<std::string> tids;
    for (const auto& r : log.records(ZamLog::kCommonLog))
        if (r.text("lt") == "videoPlay") tids.push_back(Value::parse(*r.text("co"))["tid"]);
    // A video watched to its end is recorded at position 0, not at its last second.
    EXPECT_EQ(tids, (std::vector<std::string>{"0"}));
}

// Each watch-time record holds the time watched since the one before: leaving the page after
// 30 s writes 30, and the end of the video 9 s after coming back writes 0, not 30 again.
TEST_F(ZamVideoPlayTest, WatchTimeIsWrittenOncePerPeriod) {
    testsupport::LogCapture log;
    open();
    js("playFirst()");  // from second 20 of 60
    ASSERT_TRUE(pumpUntil([&] { return playing(); }));
    // Brings the video from second 20 to about 51, which leaves the 9 s played after coming back.
    pump(31s);
    nav_->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    pump(1s);
    nav_->popViewControllerAnimated(false);
    // Coming back resumes the video without a new request from the page.
    ASSERT_TRUE(pumpUntil([&] { return playing(); }));
    pump(15s);
    // Makes sure the end was reached, and with it the second record, before the records are read.
    ASSERT_EQ(screen_->H5WebView()->page()->callsTo("videoPlayFinished").size(), 1u);
    std::vector<std::string> watched;
    for (const auto& r : log.records(ZamLog::kCommonLog))
        if (r.text("lt") == "videoWatchTime") watched.push_back(Value::parse(*r.text("co"))["wt"]);
    EXPECT_EQ(watched, (std::vector<std::string>{"30", "0"}));
}

// What leaving does depends on the player's state. A playing one is paused, kept and resumed on
// return; a stopped one is taken off the screen and dropped, and coming back makes a new one.
TEST_F(ZamVideoPlayTest, LeavingPausesOrDropsThePlayer) {
    open();
    js("playFirst()");
    ASSERT_TRUE(pumpUntil([&] { return playing(); }));
    // A copy, so the player outlives the screen's own pointer and can still be examined after it
    // was dropped.
    auto kept = player();
    nav_->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    pump(1s);
    EXPECT_EQ(kept->playbackState(), MoviePlaybackState::paused);
    nav_->popViewControllerAnimated(false);
    pump(1s);
    EXPECT_EQ(player(), kept);
    EXPECT_EQ(kept->playbackState(), MoviePlaybackState::playing);
    kept->stop();
    pump(1s);
    nav_->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    pump(1s);
    // player() now reads an empty pointer, while `kept` still holds the old player.
    EXPECT_EQ(player(), nullptr);
    EXPECT_EQ(kept->view()->superview(), nullptr) << "a dropped player leaves the screen";
    nav_->popViewControllerAnimated(false);
    pump(1s);
    ASSERT_TRUE(player());
    EXPECT_NE(player(), kept);
}

TEST_F(ZamVideoPlayTest, AFailedPlaybackHidesTheSpinner) {
    open();
    // The last field makes the movie fail instead of play. It is set after the page has opened but
    // before the request, so the player meets it when it loads the video.
    platform::media::MoviePlayerController::setDefaultMovie(
        platform::media::ScriptedMovie{60, 0.5, true});
    js("playFirst()");
    EXPECT_TRUE(spinnerShown());
    pump(2s);
    EXPECT_FALSE(spinnerShown());
    ASSERT_TRUE(AlertController::visibleAlert());
    EXPECT_EQ(AlertController::visibleAlert()->message(),
              VemoVideoPlayerController::kPlaybackFailedMessage);
    // A failure is not an end: the page must not hear that the video finished.
    EXPECT_TRUE(screen_->H5WebView()->page()->callsTo("videoPlayFinished").empty());
}

// The screen is built by hand because open() expects a load that succeeds.
TEST_F(ZamVideoPlayTest, AFailedPageLoadShowsTheFailurePictureAfterASecond) {
    screen_ = std::dynamic_pointer_cast<ZamVideoPlay>(
        platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
            ZamVideoPlay::kSceneIdentifier));
    screen_->setPathStr(url("/video/none.html"));
    nav_ = show(screen_);
    // The end of loading is the moment the second starts to count, and the overlay is still hidden
    // right after it.
    ASSERT_TRUE(pumpUntil([&] { return !screen_->H5WebView()->isLoading(); }));
    EXPECT_TRUE(screen_->bgControl()->isHidden());
    // Just over the one-second delay.
    pump(1100ms);
    EXPECT_FALSE(screen_->bgControl()->isHidden());
    ASSERT_TRUE(screen_->bgLoadingImg()->image());
    EXPECT_EQ(screen_->bgLoadingImg()->image()->name(), "bg_placeholder_load_fail");
}

}  // namespace
