/*
 * Drives a movie player through scripted loads and compares its notifications, states and
 * positions with the expected ones. observe() turns what the player posts into short texts in
 * events_; take() hands them over and empties the list, so an expectation covers only what came
 * since the last take(). Time passes in pump(), which also lets timers and queued work run, and
 * positions can therefore be compared as exact numbers. Where a test scripts an address with
 * length, load delay and failure, it does so before the player loads it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/Mpeg4.h"

using namespace std::chrono_literals;
using namespace platform::media;

namespace {

const std::string kUrl = "http://video.example/lesson.mp4";

// Records what a player posts, as short texts: "state 1", "load 3", "duration 10", "ready 1",
// "finish 0", "now playing".
class MoviePlayerTest : public mediatest::MediaFixture {
  protected:
    // Filters by this player's sender. Most of the lambdas ask the player itself on arrival, so a
    // text shows the value the player already has while it posts, not one carried in the
    // notification.
    void observe(MoviePlayerController& player) {
        auto& center = platform::NotificationCenter::defaultCenter();
        const void* sender = player.notificationSender();
        // A plain pointer, because an observer that shared ownership would keep the player alive
        // after a test's p.reset(), and the tests of released players would prove nothing.
        auto* p = &player;
        tokens_.push_back(center.addObserver(
            MPMoviePlayerPlaybackStateDidChangeNotification, sender,
            [this, p](const platform::Notification&) {
                events_.push_back("state " + std::to_string(int(p->playbackState())));
            }));
        tokens_.push_back(center.addObserver(MPMoviePlayerLoadStateDidChangeNotification, sender,
                                             [this, p](const platform::Notification&) {
                                                 events_.push_back("load " +
                                                                   std::to_string(p->loadState()));
                                             }));
        tokens_.push_back(center.addObserver(
            MPMovieDurationAvailableNotification, sender, [this, p](const platform::Notification&) {
                events_.push_back("duration " + std::to_string(int(p->duration())));
            }));
        tokens_.push_back(center.addObserver(
            MPMoviePlayerReadyForDisplayDidChangeNotification, sender,
            [this, p](const platform::Notification&) {
                events_.push_back(std::string("ready ") + (p->readyForDisplay() ? "1" : "0"));
            }));
        tokens_.push_back(center.addObserver(
            MPMoviePlayerNowPlayingMovieDidChangeNotification, sender,
            [this](const platform::Notification&) { events_.push_back("now playing"); }));
        tokens_.push_back(center.addObserver(
            MPMoviePlayerPlaybackDidFinishNotification, sender,
            [this](const platform::Notification& n) {
                events_.push_back("finish " +
                                  platform::describe(
                                      n.userInfo[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey]));
                // Only the last finish is kept; the failed load test looks in it for the error.
                finishInfo_ = n.userInfo;
            }));
    }

    std::vector<std::string> take() {
        // A moved-from vector is valid but its content is unspecified, so the clear() makes sure
        // that the next take() starts from nothing.
        auto e = std::move(events_);
        events_.clear();
        return e;
    }

    std::shared_ptr<MoviePlayerController> player(double duration = 10, double loadDelay = 0.5) {
        // The script is set before the player exists, and the observers are in place before the
        // caller can start it, so no notification is missed. The last field makes the load fail
        // when true.
        MoviePlayerController::setScriptedMovie(kUrl, ScriptedMovie{duration, loadDelay, false});
        auto p = std::make_shared<MoviePlayerController>(kUrl);
        observe(*p);
        return p;
    }

    void TearDown() override {
        // The observers write into this fixture, so they go before the base class tears down its
        // part.
        tokens_.clear();
        MediaFixture::TearDown();
    }

    std::vector<platform::ObserverToken> tokens_;
    std::vector<std::string> events_;
    platform::Value finishInfo_;
};

using Events = std::vector<std::string>;

TEST_F(MoviePlayerTest, PlayLoadsThenPlaysToTheEndWithOneFinish) {
    auto p = player(10, 0.5);
    EXPECT_TRUE(std::isnan(p->currentPlaybackTime()));
    p->play();
    EXPECT_EQ(take(), Events{});
    EXPECT_FALSE(p->isPreparedToPlay());
    EXPECT_DOUBLE_EQ(p->duration(), 0);
    // The pump ends exactly at the load delay. The order matters: the length, load state and first
    // picture are announced before the state turns to playing.
    pump(500ms);
    EXPECT_EQ(take(), (Events{"duration 10", "load 3", "ready 1", "state 1"}));
    EXPECT_TRUE(p->isPreparedToPlay());
    pump(4s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 4.0);
    EXPECT_DOUBLE_EQ(p->currentPlaybackRate(), 1.0);
    // 4 + 7 = 11 seconds pass the end at 10. The state is already stopped when the finish is
    // posted.
    pump(7s);
    EXPECT_EQ(take(), (Events{"state 0", "finish 0"}));
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::stopped);
    p->stop();
    EXPECT_EQ(take(), Events{}) << "the end already finished the movie";
}

// A movie that played to its end stands there (stop included) until another address is loaded;
// playing it again starts it over.
TEST_F(MoviePlayerTest, AnEndedMovieKeepsItsEndPositionUntilAnotherAddress) {
    auto p = player(10, 0);
    p->play();
    pump(11s);
    take();
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), p->duration());
    p->stop();
    pump(1s);
    EXPECT_EQ(take(), Events{});
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 10);
    p->play();
    pump(2s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 2);
    p->pause();
    // A new address drops the old position at once: it is not a number again, as in a player that
    // has loaded nothing, rather than 0.
    p->setContentURL("http://video.example/next.mp4");
    EXPECT_TRUE(std::isnan(p->currentPlaybackTime()));
}

TEST_F(MoviePlayerTest, PauseHoldsThePositionAndPlayContinuesFromIt) {
    auto p = player(10, 0);
    p->play();
    pump(3s);
    p->pause();
    pump(20s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 3.0);
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::paused);
    p->play();
    // The 20 paused seconds do not count: 3 + 6.999 = 9.999 is still playing, and one more
    // millisecond reaches the end at 10.
    pump(6999ms);
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::playing);
    pump(1ms);
    EXPECT_EQ(take(), (Events{"duration 10", "load 3", "ready 1", "state 1", "state 2", "state 1",
                              "state 0", "finish 0"}));
}

TEST_F(MoviePlayerTest, StartPositionSetBeforeTheLoadOrWhilePlaying) {
    auto p = player(600, 1);
    // The position is kept through the load, so playback begins at 125 instead of 0 and stands at
    // 130 five seconds later.
    p->setCurrentPlaybackTime(125);
    p->play();
    pump(1s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 125);
    pump(5s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 130);
    // Moving the position while playing must also move the end: 600 - 598 leaves 2 seconds, so the
    // finish comes after the next pump and not at the time first planned.
    p->setCurrentPlaybackTime(598);
    take();
    pump(2s);
    EXPECT_EQ(take(), (Events{"state 0", "finish 0"}));
    p->setCurrentPlaybackTime(std::nan(""));  // ignored
}

TEST_F(MoviePlayerTest, StopFinishesAPreparedMovieOnly) {
    auto p = player(10, 1);
    p->stop();
    EXPECT_EQ(take(), Events{});
    p->play();
    pump(200ms);
    p->stop();  // still loading: nothing was prepared
    // Well past the load delay of 1 second, so a load that had survived stop() would show up here.
    pump(5s);
    EXPECT_EQ(take(), Events{});
    p->play();
    pump(1s);
    take();
    p->stop();
    EXPECT_EQ(take(), (Events{"state 0"})) << "the finish comes after stop() has returned";
    EXPECT_FALSE(p->isPreparedToPlay());
    // A stopped movie goes back to 0, unlike one that ran to its end and stays at its duration.
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 0);
    pump(1ms);
    EXPECT_EQ(take(), (Events{"finish 0"}));
}

// A page stops the movie and loads the next one at once; the finish of the stopped movie still
// arrives afterwards, and once.
TEST_F(MoviePlayerTest, StopThenANewMovieStillFinishesTheStoppedOneAfterwards) {
    auto p = player(10, 0);
    p->play();
    pump(1s);
    take();
    MoviePlayerController::setScriptedMovie("http://video.example/next.mp4",
                                            ScriptedMovie{20, 0.5, false});
    p->stop();
    p->setContentURL("http://video.example/next.mp4");
    p->play();
    // Changing the address resets the load state and the picture at once, while the finish of the
    // stopped movie is still waiting. play() adds nothing yet, as the new load takes half a
    // second.
    EXPECT_EQ(take(), (Events{"state 0", "load 0", "ready 0", "now playing"}));
    pump(1ms);
    EXPECT_EQ(take(), (Events{"finish 0"}));
    pump(1s);
    EXPECT_EQ(take(), (Events{"duration 20", "load 3", "ready 1", "state 1"}));
    EXPECT_EQ(p->contentURL(), "http://video.example/next.mp4");
}

TEST_F(MoviePlayerTest, APlayerReleasedRightAfterStopPostsNoFinish) {
    auto p = player(10, 0);
    p->play();
    pump(1s);
    take();
    // The state change is posted inside stop(), but the finish is left for later. That waiting
    // finish must neither keep the player alive nor reach for it once it is gone.
    p->stop();
    p.reset();
    pump(1s);
    EXPECT_EQ(take(), (Events{"state 0"}));
}

TEST_F(MoviePlayerTest, AFailedLoadFinishesWithAnError) {
    MoviePlayerController::setScriptedMovie("http://video.example/bad.mp4",
                                            ScriptedMovie{10, 0.3, true});
    auto p = std::make_shared<MoviePlayerController>("http://video.example/bad.mp4");
    observe(*p);
    p->play();
    pump(1s);
    // Reason 1 stands for an error, 0 for an end or a stop. No length, load state or ready text
    // comes before it, because nothing was prepared.
    EXPECT_EQ(take(), (Events{"finish 1"}));
    EXPECT_EQ(p->loadState(), MovieLoadState::unknown);
    EXPECT_TRUE(finishInfo_.contains(kMoviePlayerErrorUserInfoKey));
    EXPECT_DOUBLE_EQ(p->duration(), 0);
}

TEST_F(MoviePlayerTest, InterruptionSeekingAndStallsReportTheirStates) {
    auto p = player(100, 0);
    p->play();
    pump(10s);
    take();
    p->beginInterruption();
    pump(30s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 10);
    p->endInterruption();
    p->beginSeekingForward();
    // Seeking forward runs at double speed here: 5 seconds lead from 10 to 20. Seeking backward
    // for 20 seconds then rests at 0 and does not finish the movie.
    pump(5s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 20);
    p->endSeeking();
    p->beginSeekingBackward();
    pump(20s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 0);
    p->endSeeking();
    EXPECT_EQ(take(), (Events{"state 3", "state 1", "state 4", "state 1", "state 5", "state 1"}));

    // A stall shows in the load state (5, then 3 again) while the playback state stays playing.
    // The 50 stalled seconds do not move the position, so the whole 100 seconds are still to be
    // played afterwards.
    p->beginStall();
    pump(50s);
    EXPECT_DOUBLE_EQ(p->currentPlaybackTime(), 0);
    EXPECT_EQ(p->playbackState(), MoviePlaybackState::playing);
    p->endStall();
    pump(100s);
    EXPECT_EQ(take(), (Events{"load 5", "load 3", "state 0", "finish 0"}));
}

TEST_F(MoviePlayerTest, PlaybackErrorAndANewMovie) {
    auto p = player(100, 0);
    p->play();
    pump(1s);
    take();
    // Unlike after stop(), the finish is posted before the call returns, so no pump is needed.
    p->failPlayback();
    EXPECT_EQ(take(), (Events{"state 0", "finish 1"}));

    MoviePlayerController::setScriptedMovie("http://video.example/next.mp4",
                                            ScriptedMovie{20, 0, false});
    p->setContentURL("http://video.example/next.mp4");
    EXPECT_DOUBLE_EQ(p->duration(), 0);
    EXPECT_EQ(take(), (Events{"load 0", "ready 0", "now playing"}));
    p->play();
    pump(1ms);
    EXPECT_EQ(take(), (Events{"duration 20", "load 3", "ready 1", "state 1"}));
}

TEST_F(MoviePlayerTest, ALocalMovieFileBringsItsOwnLength) {
    // No script is set for this address, so the 7.5 seconds have to come from the file itself.
    // prepareToPlay() loads it without starting playback.
    ASSERT_TRUE(writeAudioMpeg4(file("clip.mp4"), 7.5));
    auto p = std::make_shared<MoviePlayerController>("file://" + file("clip.mp4"));
    p->prepareToPlay();
    pump(1ms);
    EXPECT_DOUBLE_EQ(p->duration(), 7.5);
}

TEST_F(MoviePlayerTest, AnObserverMayStopThePlayerInsideANotification) {
    auto p = player(10, 0);
    // This observer calls back into the player in the middle of its load announcements. After each
    // post the player has to notice that the load was given up, or "load 3", "ready 1" and "state
    // 1" would still follow.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MPMovieDurationAvailableNotification, p->notificationSender(),
        [&](const platform::Notification&) { p->stop(); });
    p->play();
    pump(20s);
    // stop() during the load finished the prepared movie; nothing of the abandoned load follows.
    EXPECT_EQ(take(), (Events{"duration 10", "finish 0"}));
}

TEST_F(MoviePlayerTest, APlayerReleasedWhileLoadingOrPlayingLeavesNothingBehind) {
    auto& loop = platform::RunLoop::main();
    auto p = player(5, 1);
    p->play();
    // Drops the only owner. The count is checked before any pump, so the timer must be cancelled
    // by the release itself and not merely find the player gone when it fires.
    p.reset();
    EXPECT_EQ(loop.timerCount(), 0u) << "the load timer of the released player";
    pump(1s);
    auto q = player(5, 0);
    q->play();
    pump(1s);
    q.reset();
    EXPECT_EQ(loop.timerCount(), 0u) << "the end timer of the released player";
    tokens_.clear();
    pump(10s);
    EXPECT_EQ(loop.pendingTaskCount(), 0u);
}

// The client's player derives from the platform's.
class DerivedPlayer : public MoviePlayerController {
  public:
    using MoviePlayerController::MoviePlayerController;
    int ticks = 0;
};

// observe() sees only the base class and registers with notificationSender(). The texts arrive
// only if a derived object posts with that same pointer.
TEST_F(MoviePlayerTest, ADerivedPlayerPostsAsItself) {
    MoviePlayerController::setScriptedMovie(kUrl, ScriptedMovie{3, 0, false});
    auto p = std::make_shared<DerivedPlayer>(kUrl);
    observe(*p);
    p->setControlStyle(MovieControlStyle::none);
    p->play();
    pump(5s);
    EXPECT_EQ(take(),
              (Events{"duration 3", "load 3", "ready 1", "state 1", "state 0", "finish 0"}));
}

}  // namespace
