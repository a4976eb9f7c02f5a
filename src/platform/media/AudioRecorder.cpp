/*
 * Simulates recording: time comes from the clock, meter levels from a process-wide setting, and
 * the file from writeAudioMpeg4, given the recorded length. A recording is started_ from its first
 * start until stop, pauses included, and recording_ while a segment runs. pause adds the finished
 * segment to accumulated_, and start opens the next one. stop writes the final file and posts the
 * result to the delegate on the main run loop.
 */
#include "platform/media/AudioRecorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Mpeg4.h"

namespace platform::media {

namespace {

// Guards the one input level that all recorders share. A function-local static is initialised on
// first use, even with several threads.
std::mutex& levelMutex() {
    static std::mutex m;
    return m;
}

struct InputLevel {
    float average = kSilencePower;
    float peak = kSilencePower;
};

InputLevel& inputLevel() {
    static InputLevel level;
    return level;
}

// NaN and both infinities count as silence; a finite level above 0 is cut to 0.
float clampPower(float db) {
    if (!std::isfinite(db)) return kSilencePower;
    return std::clamp(db, kSilencePower, 0.0f);
}

Duration secondsToDuration(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::max(0.0, s)));
}

}  // namespace

void AudioRecorder::setInputLevel(float averagePower, float peakPower) {
    std::lock_guard<std::mutex> lock(levelMutex());
    inputLevel() = InputLevel{clampPower(averagePower), clampPower(peakPower)};
}

void AudioRecorder::resetInputLevel() {
    std::lock_guard<std::mutex> lock(levelMutex());
    inputLevel() = InputLevel{};
}

std::shared_ptr<AudioRecorder> AudioRecorder::create(const std::string& url,
                                                     const AudioRecorderSettings& settings,
                                                     std::optional<MediaError>* error) {
    const std::string path = filePathFromURL(url);
    // The bounds are inclusive: 8000 Hz with 8 channels passes, 7999 Hz or 9 channels does not. An
    // empty path gets the same error as a bad format.
    const bool formatOk =
        settings.formatID == kAudioFormatMPEG4AAC || settings.formatID == kAudioFormatLinearPCM;
    const bool valid = !path.empty() && formatOk && std::isfinite(settings.sampleRate) &&
                       settings.sampleRate >= 8000 && settings.sampleRate <= 192000 &&
                       settings.numberOfChannels >= 1 && settings.numberOfChannels <= 8;
    if (!valid) {
        // 'fmt?': the format is not supported.
        if (error) *error = MediaError{"NSOSStatusErrorDomain", 1718449215, "Unsupported format"};
        return nullptr;
    }
    if (error) error->reset();
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(url, path, settings));
}

AudioRecorder::AudioRecorder(std::string url, std::string path, AudioRecorderSettings settings)
    : url_(std::move(url)), path_(std::move(path)), settings_(settings) {}

AudioRecorder::~AudioRecorder() {
    cancelLimit();
    // A recorder let go while recording still closes its file.
    if (started_ && !deleted_)
        writeAudioMpeg4(path_, recordedSeconds(), static_cast<int>(settings_.sampleRate),
                        settings_.numberOfChannels);
}

bool AudioRecorder::prepareToRecord() {
    // Preparing writes a file of zero length, so a second call must not repeat it over a recording
    // in progress. stop() clears prepared_, and the next recording then begins with an empty file
    // again.
    if (recording_ || prepared_) return true;
    if (!writeAudioMpeg4(path_, 0, static_cast<int>(settings_.sampleRate),
                         settings_.numberOfChannels))
        return false;
    prepared_ = true;
    return true;
}

bool AudioRecorder::record() {
    return start(std::nullopt);
}

bool AudioRecorder::recordForDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return false;
    return start(seconds);
}

// Starts a new recording or resumes a paused one. The session is asked first, so a refusal leaves
// the file untouched. While already recording, the call succeeds and a new limit is ignored.
bool AudioRecorder::start(std::optional<double> limit) {
    if (recording_) return true;
    if (!AudioSession::sharedInstance().allowsRecording()) return false;
    if (!started_ && !prepareToRecord()) return false;
    if (!started_) {
        started_ = true;
        deleted_ = false;
        accumulated_ = Duration{0};
        // A new recording takes the limit even when there is none, which clears an older one.
        // Resuming without a limit keeps the old one, which counts all segments: with 10 seconds
        // allowed and 4 recorded before a pause, 6 remain.
        limit_ = limit;
    } else if (limit) {
        limit_ = limit;
    }
    recording_ = true;
    segmentStart_ = Clock::currentTime();
    scheduleLimit();
    return true;
}

double AudioRecorder::recordedSeconds() const {
    Duration total = accumulated_;
    if (recording_) total += Clock::currentTime() - segmentStart_;
    double seconds = std::chrono::duration<double>(total).count();
    // Time past the limit is not counted, so a late timer does not lengthen the file.
    if (limit_) seconds = std::min(seconds, *limit_);
    return std::max(0.0, seconds);
}

double AudioRecorder::currentTime() const {
    return started_ ? recordedSeconds() : 0.0;
}

void AudioRecorder::scheduleLimit() {
    cancelLimit();
    if (!limit_ || !recording_) return;
    const double remaining = *limit_ - recordedSeconds();
    // Weak, so a pending limit does not keep a released recorder alive.
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    limitTimer_ = Timer::scheduled(
        secondsToDuration(remaining), false,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->stop();
        },
        RunLoop::main());
}

void AudioRecorder::cancelLimit() {
    if (limitTimer_) limitTimer_->invalidate();
    limitTimer_.reset();
}

void AudioRecorder::pause() {
    if (!recording_) return;
    accumulated_ += Clock::currentTime() - segmentStart_;
    recording_ = false;
    cancelLimit();
}

void AudioRecorder::stop() {
    if (!started_) return;
    // Take the length while recording_ is still set, or the running segment would be lost.
    const double seconds = recordedSeconds();
    recording_ = false;
    started_ = false;
    prepared_ = false;
    cancelLimit();
    bool ok = true;
    if (!deleted_) {
        ok = writeAudioMpeg4(path_, seconds, static_cast<int>(settings_.sampleRate),
                             settings_.numberOfChannels);
    }
    average_ = peak_ = kSilencePower;
    // The delegate is the one set at this moment; a later setDelegate does not redirect the
    // message. If recorder or delegate is gone by then, nothing is sent.
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    std::weak_ptr<AudioRecorderDelegate> delegate = delegate_;
    RunLoop::main().post([weak, delegate, ok] {
        auto self = weak.lock();
        auto d = delegate.lock();
        if (self && d) d->audioRecorderDidFinishRecording(*self, ok);
    });
}

bool AudioRecorder::deleteRecording() {
    std::error_code ec;
    const bool removed = std::filesystem::remove(path_, ec);
    if (ec) return false;
    // The clock runs on after a deletion, but deleted_ keeps stop() and the destructor from
    // writing the file again. It is set even if no file was there, though the answer is then
    // false; after a file system error nothing changes.
    if (started_) deleted_ = true;
    prepared_ = false;
    return removed;
}

void AudioRecorder::updateMeters() {
    if (!meteringEnabled_ || !recording_) {
        average_ = peak_ = kSilencePower;
        return;
    }
    // Copies the shared level, so the power getters return the values of the last update, not the
    // current input.
    std::lock_guard<std::mutex> lock(levelMutex());
    average_ = inputLevel().average;
    peak_ = inputLevel().peak;
}

float AudioRecorder::averagePowerForChannel(int channel) const {
    // Every valid channel reports the same level; an index outside the settings gives silence.
    if (channel < 0 || channel >= settings_.numberOfChannels) return kSilencePower;
    return average_;
}

float AudioRecorder::peakPowerForChannel(int channel) const {
    if (channel < 0 || channel >= settings_.numberOfChannels) return kSilencePower;
    return peak_;
}

}  // namespace platform::media
