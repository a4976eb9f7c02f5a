/*
 * Simulates playback with a clock and a timer. While playing, the position is position_ plus the
 * time since segmentStart_; when paused it is position_ alone. Each start or seek sets that pair
 * anew and then schedules the end timer from it, and the timer leads to reachedEnd, which rewinds
 * and tells the delegate.
 */
#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Mpeg4.h"

namespace platform::media {

std::shared_ptr<AudioPlayer> AudioPlayer::create(const std::string& url,
                                                 std::optional<MediaError>* error) {
    const std::string path = filePathFromURL(url);
    std::optional<MediaTime> duration;
    if (!path.empty()) duration = readMpeg4Duration(path);
    if (!duration) {
        // 'wht?': the file is missing or of no type the player knows.
        if (error)
            *error =
                MediaError{"NSOSStatusErrorDomain", 2003334207,
                           "The operation couldn’t be completed. (OSStatus error 2003334207.)"};
        return nullptr;
    }
    if (error) error->reset();
    // Shared ownership is required: scheduleEnd and reachedEnd obtain pointers to the player from
    // itself.
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(url, duration->seconds()));
}

AudioPlayer::AudioPlayer(std::string url, double duration)
    : url_(std::move(url)), duration_(duration) {}

AudioPlayer::~AudioPlayer() {
    cancelEnd();
}

bool AudioPlayer::prepareToPlay() {
    prepared_ = true;
    return true;
}

double AudioPlayer::currentTime() const {
    if (!playing_) return position_;
    const double elapsed =
        std::chrono::duration<double>(Clock::currentTime() - segmentStart_).count();
    // The clamp holds the position at the end if the timer fires late.
    return std::clamp(position_ + elapsed, 0.0, duration_);
}

void AudioPlayer::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    position_ = std::clamp(seconds, 0.0, duration_);
    if (playing_) {
        // Restart the segment, or the time already played would be added to the new position.
        segmentStart_ = Clock::currentTime();
        scheduleEnd();
    }
}

bool AudioPlayer::play() {
    if (playing_) return true;
    if (!AudioSession::sharedInstance().allowsPlayback()) return false;
    if (!prepared_) prepareToPlay();
    // Playing from the very end starts over.
    if (position_ >= duration_) position_ = 0;
    playing_ = true;
    segmentStart_ = Clock::currentTime();
    scheduleEnd();
    return true;
}

void AudioPlayer::pause() {
    if (!playing_) return;
    // Read the position before clearing playing_; afterwards currentTime() would leave out the
    // running segment.
    position_ = currentTime();
    playing_ = false;
    cancelEnd();
}

void AudioPlayer::stop() {
    pause();
    prepared_ = false;
}

void AudioPlayer::scheduleEnd() {
    cancelEnd();
    const double remaining = std::max(0.0, duration_ - position_);
    // A weak reference, because the player owns the timer and a strong one would form a cycle.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    endTimer_ = Timer::scheduled(
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(remaining)), false,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->reachedEnd();
        },
        RunLoop::main());
}

void AudioPlayer::cancelEnd() {
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
}

void AudioPlayer::reachedEnd() {
    if (!playing_) return;
    playing_ = false;
    position_ = 0;
    endTimer_.reset();
    // State is already reset, so the delegate may call play() again at once. This reference keeps
    // the player alive if the delegate lets go of it.
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->audioPlayerDidFinishPlaying(*this, true);
}

}  // namespace platform::media
