#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/media/MediaError.h"

namespace platform {
class Timer;
}

namespace platform::media {

// Notifications the movie player posts on the default centre; the sender is the player
// (`notificationSender()`).
inline const std::string MPMoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
inline const std::string MPMoviePlayerLoadStateDidChangeNotification =
    "MPMoviePlayerLoadStateDidChangeNotification";
inline const std::string MPMoviePlayerReadyForDisplayDidChangeNotification =
    "MPMoviePlayerReadyForDisplayDidChangeNotification";
inline const std::string MPMovieDurationAvailableNotification =
    "MPMovieDurationAvailableNotification";
inline const std::string MPMoviePlayerPlaybackDidFinishNotification =
    "MPMoviePlayerPlaybackDidFinishNotification";
inline const std::string MPMoviePlayerNowPlayingMovieDidChangeNotification =
    "MPMoviePlayerNowPlayingMovieDidChangeNotification";
// User-information keys of the finish notification: the reason (a number) and, for a playback
// error, "error" {"domain", "code", "localizedDescription"}.
inline const std::string MPMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
inline const std::string kMoviePlayerErrorUserInfoKey = "error";

enum class MoviePlaybackState : int {
    stopped = 0,
    playing = 1,
    paused = 2,
    interrupted = 3,
    seekingForward = 4,
    seekingBackward = 5,
};

// Load-state flags.
namespace MovieLoadState {
inline constexpr unsigned unknown = 0;
inline constexpr unsigned playable = 1 << 0;
inline constexpr unsigned playthroughOK = 1 << 1;
inline constexpr unsigned stalled = 1 << 2;
}  // namespace MovieLoadState

enum class MovieFinishReason : int { playbackEnded = 0, playbackError = 1, userExited = 2 };

enum class MovieControlStyle : int { none = 0, embedded = 1, fullscreen = 2 };

// How a content address behaves when loaded (tests and the console script it).
struct ScriptedMovie {
    double duration = 60.0;  // seconds
    double loadDelay = 0.5;  // seconds from prepareToPlay until it is playable
    bool fails = false;      // the load ends in a playback error instead
};

// The movie player without pictures: content address, preparation, playback state, load state,
// duration and position on the clock, seeking, and the platform's notifications. The end of a
// movie, and every load, come as timers on the main run loop. Client players derive from it and
// must be owned by a std::shared_ptr (timers hold it weakly). Main thread only.
class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
  public:
    MoviePlayerController();
    explicit MoviePlayerController(std::string contentURL);
    virtual ~MoviePlayerController();
    MoviePlayerController(const MoviePlayerController&) = delete;
    MoviePlayerController& operator=(const MoviePlayerController&) = delete;

    // The sender of the notifications this player posts.
    const void* notificationSender() const { return this; }

    const std::string& contentURL() const { return contentURL_; }
    // A new address tears down the current movie (no finish notification) and posts
    // MPMoviePlayerNowPlayingMovieDidChangeNotification.
    void setContentURL(const std::string& url);
    MovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MovieControlStyle style) { controlStyle_ = style; }

    void prepareToPlay();
    bool isPreparedToPlay() const { return prepared_; }
    // Plays; an unprepared movie is prepared first and starts playing once it has loaded.
    void play();
    void pause();
    // Stops and returns to the start; a prepared movie also finishes with reason 0, posted on
    // the main loop after this returns. A movie that played to its end stays there and
    // finishes no second time.
    void stop();
    void beginSeekingForward();
    void beginSeekingBackward();
    void endSeeking();

    MoviePlaybackState playbackState() const { return state_; }
    unsigned loadState() const { return loadState_; }
    bool readyForDisplay() const { return readyForDisplay_; }
    // Seconds; 0 until known.
    double duration() const { return duration_; }
    // Seconds; NaN until the movie has loaded; the duration once it has played to its end.
    double currentPlaybackTime() const;
    // Before the load, the position the movie will start at.
    void setCurrentPlaybackTime(double seconds);
    double currentPlaybackRate() const;

    // ---- scripting ----
    static void setScriptedMovie(const std::string& url, ScriptedMovie movie);
    // What addresses without a script do (a readable MPEG-4 file plays with its own length).
    static void setDefaultMovie(ScriptedMovie movie);
    static void clearScriptedMovies();
    // An interruption (a call): playing becomes interrupted; its end resumes playing.
    void beginInterruption();
    void endInterruption();
    // The network stalls: the position stops moving until the stall ends.
    void beginStall();
    void endStall();
    // A playback error now: stopped, finish reason 1.
    void failPlayback();

  private:
    ScriptedMovie scriptFor(const std::string& url) const;
    void loaded(std::uint64_t generation, ScriptedMovie movie);
    void teardown();
    void setState(MoviePlaybackState state);
    void setLoadState(unsigned loadState);
    void rebase();
    double livePosition() const;
    void reschedule();
    void cancelTimer(std::shared_ptr<Timer>& timer);
    void reachedEnd();
    void postFinish(MovieFinishReason reason, const std::optional<MediaError>& error);
    void post(const std::string& name, const Value& userInfo = nullptr);

    std::string contentURL_;
    MovieControlStyle controlStyle_ = MovieControlStyle::embedded;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    bool prepared_ = false;
    bool wantsPlay_ = false;
    bool durationKnown_ = false;
    bool readyForDisplay_ = false;
    bool stalled_ = false;
    // Played to its end: the position stays at the duration until another address.
    bool ended_ = false;
    MoviePlaybackState state_ = MoviePlaybackState::stopped;
    MoviePlaybackState stateBeforeSeeking_ = MoviePlaybackState::paused;
    unsigned loadState_ = MovieLoadState::unknown;
    double duration_ = 0;
    double position_ = 0;
    TimePoint segmentStart_{};
    std::optional<double> pendingStart_;
    std::shared_ptr<Timer> loadTimer_;
    std::shared_ptr<Timer> endTimer_;
};

}  // namespace platform::media
