#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/media/MediaError.h"

namespace platform {
class Timer;
}

namespace platform::media {

class AudioPlayer;

class AudioPlayerDelegate {
  public:
    virtual ~AudioPlayerDelegate() = default;
    // Playback reached the end; on the main run loop. Not called for stop or pause.
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
};

// The audio player. It plays nothing aloud: its length is the file's MPEG-4 duration, its
// position follows the clock, and the end comes as a timer on the main run loop.
// Main thread only.
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
  public:
    // nullptr with an error for a file that is missing or no readable MPEG-4 file.
    static std::shared_ptr<AudioPlayer> create(const std::string& url,
                                               std::optional<MediaError>* error = nullptr);
    ~AudioPlayer();

    const std::string& url() const { return url_; }
    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    bool prepareToPlay();
    // Plays from the current time; false when the audio session does not allow playback.
    bool play();
    void pause();
    // Stops without telling the delegate; the current time stays where it was.
    void stop();
    bool isPlaying() const { return playing_; }

    double duration() const { return duration_; }
    double currentTime() const;
    void setCurrentTime(double seconds);

  private:
    AudioPlayer(std::string url, double duration);
    void scheduleEnd();
    void cancelEnd();
    void reachedEnd();

    std::string url_;
    double duration_ = 0;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
    bool prepared_ = false;
    bool playing_ = false;
    double position_ = 0;  // seconds, as of segmentStart_ while playing
    TimePoint segmentStart_{};
    std::shared_ptr<Timer> endTimer_;
};

}  // namespace platform::media
