#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaError.h"

namespace platform::media {

inline const std::string kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const std::string kAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline const std::string kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline const std::string kAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline const std::string kAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

// The process's audio session: its category, whether it is active, and the audio route's
// "play-and-record output to the loudspeaker" property. Every change is recorded for tests.
class AudioSession {
  public:
    static AudioSession& sharedInstance();

    // False (with an error) for a category the platform does not know.
    bool setCategory(const std::string& category, std::optional<MediaError>* error = nullptr);
    std::string category() const;
    bool setActive(bool active, std::optional<MediaError>* error = nullptr);
    bool isActive() const;
    void setOverrideCategoryDefaultToSpeaker(bool toSpeaker);
    bool overrideCategoryDefaultToSpeaker() const;
    // "Speaker" or "Receiver": where play-and-record output goes; "Speaker" for other categories.
    std::string currentOutputRoute() const;

    bool allowsRecording() const;
    bool allowsPlayback() const;

    // The changes so far, e.g. "category AVAudioSessionCategoryPlayAndRecord", "active 1",
    // "defaultToSpeaker 1".
    std::vector<std::string> history() const;
    // Solo-ambient, inactive, receiver, no history.
    void reset();

  private:
    AudioSession() = default;

    mutable std::mutex mutex_;
    std::string category_ = kAudioSessionCategorySoloAmbient;
    bool active_ = false;
    bool defaultToSpeaker_ = false;
    std::vector<std::string> history_;
};

}  // namespace platform::media
