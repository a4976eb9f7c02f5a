/*
 * Simulates movie playback by the clock, without showing pictures or sound. prepareToPlay() looks
 * up a duration and a load delay, a timer then calls loaded(), and a second timer calls
 * reachedEnd() once the remaining time has run out. The position is stored at the start of a
 * stretch of constant rate and worked out from elapsed time in between, so rebase() comes before a
 * change of rate and reschedule() after it. Observers can call back in from a notification;
 * generation_ tells the interrupted method that its movie has been torn down.
 */
#include "platform/media/MoviePlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Mpeg4.h"

namespace platform::media {

namespace {

// Movie seconds covered per second of clock time while seeking, in either direction.
constexpr double kSeekRate = 2.0;

std::mutex& scriptMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, ScriptedMovie>& scripts() {
    static std::map<std::string, ScriptedMovie> s;
    return s;
}

ScriptedMovie& defaultMovie() {
    static ScriptedMovie movie;
    return movie;
}

// Negative times become zero, so a timer made from the result is due at once.
Duration toDuration(double seconds) {
    return std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
}

bool isSeeking(MoviePlaybackState s) {
    return s == MoviePlaybackState::seekingForward || s == MoviePlaybackState::seekingBackward;
}

}  // namespace

// Players copy the script when a load starts, so a change here does not reach a load under way or
// a prepared movie.
void MoviePlayerController::setScriptedMovie(const std::string& url, ScriptedMovie movie) {
    std::lock_guard<std::mutex> lock(scriptMutex());
    scripts()[url] = movie;
}

void MoviePlayerController::setDefaultMovie(ScriptedMovie movie) {
    std::lock_guard<std::mutex> lock(scriptMutex());
    defaultMovie() = movie;
}

void MoviePlayerController::clearScriptedMovies() {
    std::lock_guard<std::mutex> lock(scriptMutex());
    scripts().clear();
    defaultMovie() = ScriptedMovie{};
}

// An exact script for the address wins, then the duration read from a local file, then the default
// movie. The lock is released while the file is read and taken again for the default, so other
// players are not held up by file access.
ScriptedMovie MoviePlayerController::scriptFor(const std::string& url) const {
    {
        std::lock_guard<std::mutex> lock(scriptMutex());
        auto it = scripts().find(url);
        if (it != scripts().end()) return it->second;
    }
    const std::string path = filePathFromURL(url);
    if (!path.empty()) {
        if (auto d = readMpeg4Duration(path)) return ScriptedMovie{d->seconds(), 0.0, false};
    }
    std::lock_guard<std::mutex> lock(scriptMutex());
    return defaultMovie();
}

MoviePlayerController::MoviePlayerController() = default;

MoviePlayerController::MoviePlayerController(std::string contentURL)
    : contentURL_(std::move(contentURL)) {}

MoviePlayerController::~MoviePlayerController() {
    cancelTimer(loadTimer_);
    cancelTimer(endTimer_);
}

void MoviePlayerController::post(const std::string& name, const Value& userInfo) {
    NotificationCenter::defaultCenter().post(name, nullptr, userInfo, notificationSender());
}

// Adds rate times elapsed time to the stored position and keeps the result within the movie. From
// 10 in a 12-second movie, 3 seconds of forward seeking give 10 + 2 * 3 = 16, clamped to 12. A
// stall stops normal playing but not seeking.
double MoviePlayerController::livePosition() const {
    double rate = 0;
    if (state_ == MoviePlaybackState::playing && !stalled_) rate = 1;
    if (state_ == MoviePlaybackState::seekingForward) rate = kSeekRate;
    if (state_ == MoviePlaybackState::seekingBackward) rate = -kSeekRate;
    if (rate == 0 || !prepared_) return position_;
    const double elapsed =
        std::chrono::duration<double>(Clock::currentTime() - segmentStart_).count();
    return std::clamp(position_ + rate * elapsed, 0.0, duration_);
}

// Closes the current stretch at the old rate and opens a new one. Playing 4 seconds from 10 and
// then seeking forward for 2 gives 14 + 4 = 18; without a rebase between them all 6 seconds would
// count double and give 22. The position must be taken before segmentStart_ moves, or the elapsed
// time would be lost.
void MoviePlayerController::rebase() {
    position_ = livePosition();
    segmentStart_ = Clock::currentTime();
}

// NaN until a load has supplied a duration. The duration outlives teardown(), so a stopped or
// ended movie still reports its position; setContentURL() makes it unknown again.
double MoviePlayerController::currentPlaybackTime() const {
    if (!durationKnown_) return std::numeric_limits<double>::quiet_NaN();
    return livePosition();
}

double MoviePlayerController::currentPlaybackRate() const {
    if (!prepared_) return 0;
    switch (state_) {
        case MoviePlaybackState::playing:
            return stalled_ ? 0 : 1;
        case MoviePlaybackState::seekingForward:
            return kSeekRate;
        case MoviePlaybackState::seekingBackward:
            return -kSeekRate;
        default:
            return 0;
    }
}

void MoviePlayerController::cancelTimer(std::shared_ptr<Timer>& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

// The end timer exists while the position moves towards the end.
void MoviePlayerController::reschedule() {
    // Works from position_ as stored, so callers bring it up to date first. With 60 seconds in all
    // and 20 played, the timer is set for 40 seconds when playing and 20 when seeking forward.
    cancelTimer(endTimer_);
    if (!prepared_) return;
    double rate = 0;
    if (state_ == MoviePlaybackState::playing && !stalled_) rate = 1;
    if (state_ == MoviePlaybackState::seekingForward) rate = kSeekRate;
    // Paused, stalled and backward movement have no end to wait for. Seeking back to the start
    // just rests at 0, with no event.
    if (rate <= 0) return;
    const double remaining = std::max(0.0, duration_ - position_) / rate;
    // A weak pointer keeps the timer from holding the player alive. It also means the player must
    // be owned by a shared_ptr, or the lock fails and the end goes unnoticed.
    std::weak_ptr<MoviePlayerController> weak = weak_from_this();
    endTimer_ = Timer::scheduled(
        toDuration(remaining), false,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->reachedEnd();
        },
        RunLoop::main());
}

// rebase() has to run while state_ still holds the old state, because that decides the rate of the
// stretch being closed. The notification goes last, when the fields and the timer already agree,
// as an observer may call straight back in. Setting the same state again renews the timer but
// posts nothing.
void MoviePlayerController::setState(MoviePlaybackState state) {
    rebase();
    const bool changed = state != state_;
    state_ = state;
    reschedule();
    if (changed) post(MPMoviePlayerPlaybackStateDidChangeNotification);
}

void MoviePlayerController::setLoadState(unsigned loadState) {
    if (loadState == loadState_) return;
    loadState_ = loadState;
    post(MPMoviePlayerLoadStateDidChangeNotification);
}

void MoviePlayerController::postFinish(MovieFinishReason reason,
                                       const std::optional<MediaError>& error) {
    Value info = Value::object();
    info[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey] = static_cast<int>(reason);
    if (error) {
        info[kMoviePlayerErrorUserInfoKey] = {
            {"domain", error->domain},
            {"code", error->code},
            {"localizedDescription", error->localizedDescription}};
    }
    post(MPMoviePlayerPlaybackDidFinishNotification, info);
}

void MoviePlayerController::setContentURL(const std::string& url) {
    if (url == contentURL_) return;
    // Comes before the fields are cleared, since teardown() writes the live position of the old
    // movie into position_.
    teardown();
    contentURL_ = url;
    duration_ = 0;
    durationKnown_ = false;
    position_ = 0;
    ended_ = false;
    pendingStart_.reset();
    // Taken after teardown() has raised the number. If an observer of the next notification loads
    // yet another address, the number rises again and this call returns, leaving the newer call's
    // state alone.
    const std::uint64_t generation = generation_;
    setState(MoviePlaybackState::stopped);
    if (generation != generation_) return;
    setLoadState(MovieLoadState::unknown);
    if (generation != generation_) return;
    if (readyForDisplay_) {
        readyForDisplay_ = false;
        post(MPMoviePlayerReadyForDisplayDidChangeNotification);
        if (generation != generation_) return;
    }
    post(MPMoviePlayerNowPlayingMovieDidChangeNotification);
}

// Forgets a load under way and the prepared movie; the state is left to the caller.
void MoviePlayerController::teardown() {
    // Disowns a load callback still to come and any method now waiting on an observer.
    ++generation_;
    cancelTimer(loadTimer_);
    cancelTimer(endTimer_);
    // Must precede the flags below: once prepared_ is false the live position no longer counts
    // elapsed time, and the last stretch would be lost.
    rebase();
    loading_ = false;
    prepared_ = false;
    wantsPlay_ = false;
    stalled_ = false;
}

// Does nothing without an address, when already prepared or while loading, so repeated calls share
// one load. The timer carries the generation and a copy of the movie as they were at this moment.
void MoviePlayerController::prepareToPlay() {
    if (contentURL_.empty() || prepared_ || loading_) return;
    loading_ = true;
    const ScriptedMovie movie = scriptFor(contentURL_);
    const std::uint64_t generation = generation_;
    std::weak_ptr<MoviePlayerController> weak = weak_from_this();
    loadTimer_ = Timer::scheduled(
        toDuration(movie.loadDelay), false,
        [weak, generation, movie](Timer&) {
            if (auto self = weak.lock()) self->loaded(generation, movie);
        },
        RunLoop::main());
}

void MoviePlayerController::loaded(std::uint64_t generation, ScriptedMovie movie) {
    if (generation != generation_ || !loading_) return;
    loading_ = false;
    loadTimer_.reset();
    if (movie.fails) {
        // A failed load leaves the movie unprepared and not loading, so a later prepareToPlay() or
        // play() tries again.
        wantsPlay_ = false;
        setState(MoviePlaybackState::stopped);
        if (generation != generation_) return;
        postFinish(
            MovieFinishReason::playbackError,
            MediaError{"MediaPlayerErrorDomain", -11800, "The operation could not be completed"});
        return;
    }
    prepared_ = true;
    // An infinite, NaN or negative duration is taken as 0, which keeps the clamps and the end
    // timer workable.
    duration_ = std::isfinite(movie.duration) ? std::max(0.0, movie.duration) : 0.0;
    durationKnown_ = true;
    ended_ = false;
    // The start asked for before loading is limited here, when the duration is first known: 90 in
    // a 60-second movie becomes 60.
    position_ = std::clamp(pendingStart_.value_or(0.0), 0.0, duration_);
    pendingStart_.reset();
    segmentStart_ = Clock::currentTime();
    // Observers may stop or replace the movie from any of these notifications.
    post(MPMovieDurationAvailableNotification);
    if (generation != generation_) return;
    setLoadState(MovieLoadState::playable | MovieLoadState::playthroughOK);
    if (generation != generation_) return;
    if (!readyForDisplay_) {
        readyForDisplay_ = true;
        post(MPMoviePlayerReadyForDisplayDidChangeNotification);
        if (generation != generation_) return;
    }
    if (wantsPlay_) {
        wantsPlay_ = false;
        setState(MoviePlaybackState::playing);
    }
}

void MoviePlayerController::play() {
    if (contentURL_.empty()) return;
    if (!prepared_) {
        // Remembers the wish to play; loaded() acts on it when the movie is ready. During a load
        // under way, prepareToPlay() returns at once and this flag alone has effect.
        wantsPlay_ = true;
        prepareToPlay();
        return;
    }
    if (state_ == MoviePlaybackState::playing) return;
    rebase();
    // Playing from the very end starts over, as after a paused movie was moved to its last moment.
    // The rebase() above makes the position current for this test.
    if (position_ >= duration_) position_ = 0;
    setState(MoviePlaybackState::playing);
}

void MoviePlayerController::pause() {
    if (!prepared_) {
        // Withdraws the wish to play but lets the load finish, so the movie ends up prepared and
        // not playing.
        wantsPlay_ = false;
        return;
    }
    if (state_ == MoviePlaybackState::paused || state_ == MoviePlaybackState::stopped) return;
    setState(MoviePlaybackState::paused);
}

void MoviePlayerController::stop() {
    // Read before teardown() clears it. Stopping during a load, or after the movie has reached its
    // end, therefore sends no finish notification.
    const bool wasPrepared = prepared_;
    teardown();
    // An ended movie keeps standing at its end.
    if (!ended_) position_ = 0;
    setState(MoviePlaybackState::stopped);
    if (!wasPrepared) return;
    // As the platform does, the finish of a stopped movie arrives on a later turn of the main
    // loop: after stop() has returned, even when the caller has already loaded another movie.
    std::weak_ptr<MoviePlayerController> weak = weak_from_this();
    RunLoop::main().post([weak] {
        if (auto self = weak.lock())
            self->postFinish(MovieFinishReason::playbackEnded, std::nullopt);
    });
}

void MoviePlayerController::reachedEnd() {
    endTimer_.reset();
    if (!prepared_) return;
    // The end stops the movie: one finish notification; the position stays at the end until
    // another address is loaded, and playing again loads the movie anew.
    teardown();
    // Set exactly, as the position worked out from the clock could fall slightly short of the
    // duration.
    position_ = duration_;
    ended_ = true;
    // Must be read after teardown(), which raises it; an earlier copy would always differ and
    // suppress the finish notification.
    const std::uint64_t generation = generation_;
    setState(MoviePlaybackState::stopped);
    if (generation != generation_) return;
    postFinish(MovieFinishReason::playbackEnded, std::nullopt);
}

// Before loading, the time is kept unclamped for loaded(), as the duration is not yet settled.
// Afterwards the stretch restarts at the new place with the state unchanged: moving to 50 of 60
// while playing sets the end timer to 10 seconds. NaN and infinity are ignored.
void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    if (!prepared_) {
        pendingStart_ = seconds;
        return;
    }
    position_ = std::clamp(seconds, 0.0, duration_);
    segmentStart_ = Clock::currentTime();
    reschedule();
}

void MoviePlayerController::beginSeekingForward() {
    if (!prepared_) return;
    // Saved on entering seeking only, so switching from forward to backward keeps the state from
    // before the first seek.
    if (!isSeeking(state_)) stateBeforeSeeking_ = state_;
    setState(MoviePlaybackState::seekingForward);
}

void MoviePlayerController::beginSeekingBackward() {
    if (!prepared_) return;
    if (!isSeeking(state_)) stateBeforeSeeking_ = state_;
    setState(MoviePlaybackState::seekingBackward);
}

// Resumes playing if the movie played before the seek; a seek begun in another state, stopped
// included, ends paused.
void MoviePlayerController::endSeeking() {
    if (!prepared_ || !isSeeking(state_)) return;
    setState(stateBeforeSeeking_ == MoviePlaybackState::playing ? MoviePlaybackState::playing
                                                                : MoviePlaybackState::paused);
}

// Takes hold only of a playing movie, so one the user had paused stays paused when
// endInterruption() is called.
void MoviePlayerController::beginInterruption() {
    if (!prepared_ || state_ != MoviePlaybackState::playing) return;
    setState(MoviePlaybackState::interrupted);
}

void MoviePlayerController::endInterruption() {
    if (!prepared_ || state_ != MoviePlaybackState::interrupted) return;
    setState(MoviePlaybackState::playing);
}

// The state remains playing while the rate drops to 0. The rebase() must come before the flag
// changes, so that the time played up to the stall is counted.
void MoviePlayerController::beginStall() {
    if (!prepared_ || stalled_) return;
    rebase();
    stalled_ = true;
    reschedule();
    setLoadState(MovieLoadState::playable | MovieLoadState::stalled);
}

void MoviePlayerController::endStall() {
    if (!prepared_ || !stalled_) return;
    // With stalled_ still set, this keeps the position and moves the start of the stretch to now.
    // A 5-second stall at 12 thus continues from 12, not 17.
    rebase();
    stalled_ = false;
    reschedule();
    setLoadState(MovieLoadState::playable | MovieLoadState::playthroughOK);
}

// Also ends a load under way. The position stays where playback broke off, unlike stop(), which
// goes back to 0 unless the movie had ended.
void MoviePlayerController::failPlayback() {
    if (!prepared_ && !loading_) return;
    teardown();
    const std::uint64_t generation = generation_;
    setState(MoviePlaybackState::stopped);
    if (generation != generation_) return;
    postFinish(
        MovieFinishReason::playbackError,
        MediaError{"MediaPlayerErrorDomain", -11800, "The operation could not be completed"});
}

}  // namespace platform::media
