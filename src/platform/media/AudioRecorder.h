#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/media/MediaError.h"

namespace platform {
class Timer;
}

namespace platform::media {

inline constexpr std::uint32_t kAudioFormatMPEG4AAC = 0x61616320;   // 'aac '
inline constexpr std::uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'

// The recorder's settings dictionary. The linear-PCM keys are carried along; AAC ignores them.
struct AudioRecorderSettings {
    std::uint32_t formatID = kAudioFormatMPEG4AAC;
    double sampleRate = 44100.0;
    int numberOfChannels = 2;
    int linearPCMBitDepth = 16;
    bool linearPCMIsBigEndian = false;
    bool linearPCMIsFloat = false;
};

// The power a silent input reports, in decibels.
inline constexpr float kSilencePower = -160.0f;

class AudioRecorder;

class AudioRecorderDelegate {
  public:
    virtual ~AudioRecorderDelegate() = default;
    // After stop, or when a time limit ends the recording; on the main run loop.
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) = 0;
};

// The audio recorder. There is no microphone: time comes from the clock, levels from the
// scripted input level, and stop writes an MPEG-4 file whose header holds the recorded length.
// Recording needs an audio session category that records (record, play-and-record).
// Main thread only.
class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
  public:
    // nullptr (with an error) for settings it cannot record: not AAC or linear PCM, no rate,
    // no channels.
    static std::shared_ptr<AudioRecorder> create(const std::string& url,
                                                 const AudioRecorderSettings& settings,
                                                 std::optional<MediaError>* error = nullptr);
    ~AudioRecorder();

    // The file URL or path it records to, as given.
    const std::string& url() const { return url_; }
    const AudioRecorderSettings& settings() const { return settings_; }
    void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Creates the (empty) file; false when it cannot be written.
    bool prepareToRecord();
    // Starts or resumes; prepares first when needed. False when it cannot.
    bool record();
    // Records for at most `seconds` of recorded time, then stops by itself.
    bool recordForDuration(double seconds);
    void pause();
    // Ends the recording and writes the file; the delegate hears of it on the main loop.
    void stop();
    // Deletes the file. While recording, the recording goes on but its file is not written.
    bool deleteRecording();

    bool isRecording() const { return recording_; }
    // Seconds recorded so far (pauses excluded); 0 once stopped.
    double currentTime() const;

    bool isMeteringEnabled() const { return meteringEnabled_; }
    void setMeteringEnabled(bool enabled) { meteringEnabled_ = enabled; }
    // Samples the input level into the meters.
    void updateMeters();
    // dB, from -160 (silence) to 0 (full scale), as last sampled.
    float averagePowerForChannel(int channel) const;
    float peakPowerForChannel(int channel) const;

    // ---- scripting ----
    // The level the microphone hears, in dB (clamped to -160..0).
    static void setInputLevel(float averagePower, float peakPower);
    static void resetInputLevel();

  private:
    AudioRecorder(std::string url, std::string path, AudioRecorderSettings settings);
    bool start(std::optional<double> limit);
    double recordedSeconds() const;
    void scheduleLimit();
    void cancelLimit();

    std::string url_;
    std::string path_;
    AudioRecorderSettings settings_;
    std::weak_ptr<AudioRecorderDelegate> delegate_;
    bool prepared_ = false;
    bool recording_ = false;
    bool started_ = false;
    bool deleted_ = false;
    Duration accumulated_{0};
    TimePoint segmentStart_{};
    std::optional<double> limit_;
    std::shared_ptr<Timer> limitTimer_;
    bool meteringEnabled_ = false;
    float average_ = kSilencePower;
    float peak_ = kSilencePower;
};

}  // namespace platform::media
