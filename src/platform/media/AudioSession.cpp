/*
 * Keeps one process-wide record of the audio category, the active flag and the speaker override,
 * and answers questions about routing and permission from it. Setters change a field and append a
 * line to the history; the route and the two permission checks are worked out from those fields on
 * each call rather than stored. One mutex guards all of the state, so calls may come from
 * different threads.
 */
#include "platform/media/AudioSession.h"

namespace platform::media {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(const std::string& category, std::optional<MediaError>* error) {
    static const std::string known[] = {kAudioSessionCategoryAmbient,
                                        kAudioSessionCategorySoloAmbient,
                                        kAudioSessionCategoryPlayback, kAudioSessionCategoryRecord,
                                        kAudioSessionCategoryPlayAndRecord};
    bool ok = false;
    // Compares against the whole list before the lock is taken; a name that matches nothing leaves
    // the category and the history as they were.
    for (const auto& k : known) ok = ok || k == category;
    if (!ok) {
        if (error)
            *error = MediaError{"NSOSStatusErrorDomain", -50, "Unknown audio session category"};
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    category_ = category;
    // Appended under the same lock as the assignment, so the history order matches the order in
    // which changes took effect. Setting the same category twice gives two entries.
    history_.push_back("category " + category);
    if (error) error->reset();
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}

bool AudioSession::setActive(bool active, std::optional<MediaError>* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = active;
    history_.push_back(std::string("active ") + (active ? "1" : "0"));
    if (error) error->reset();
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void AudioSession::setOverrideCategoryDefaultToSpeaker(bool toSpeaker) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultToSpeaker_ = toSpeaker;
    history_.push_back(std::string("defaultToSpeaker ") + (toSpeaker ? "1" : "0"));
}

bool AudioSession::overrideCategoryDefaultToSpeaker() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return defaultToSpeaker_;
}

std::string AudioSession::currentOutputRoute() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The override matters in this category alone: play-and-record gives "Receiver" until it is
    // set, while playback gives "Speaker" either way.
    if (category_ == kAudioSessionCategoryPlayAndRecord && !defaultToSpeaker_) return "Receiver";
    return "Speaker";
}

bool AudioSession::allowsRecording() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_ == kAudioSessionCategoryRecord ||
           category_ == kAudioSessionCategoryPlayAndRecord;
}

bool AudioSession::allowsPlayback() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every category but record may play, including the initial solo-ambient.
    return category_ != kAudioSessionCategoryRecord;
}

std::vector<std::string> AudioSession::history() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_;
}

void AudioSession::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    category_ = kAudioSessionCategorySoloAmbient;
    active_ = false;
    defaultToSpeaker_ = false;
    history_.clear();
}

}  // namespace platform::media
