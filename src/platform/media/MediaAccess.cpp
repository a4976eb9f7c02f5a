/*
 * Scripts which picture sources a device offers and how its user answers access questions.
 * requestAccess() answers from a settled status, settles an open one with the scripted decision,
 * or queues the completion until answerPendingRequests() is called. One mutex covers all the maps,
 * and completions are posted to the main run loop after it is released, so they may call back into
 * this class.
 */
#include "platform/media/MediaAccess.h"

#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform::media {

MediaAccess& MediaAccess::shared() {
    static MediaAccess access;
    return access;
}

// Starting through reset() keeps the defaults in one place.
MediaAccess::MediaAccess() {
    reset();
}

void MediaAccess::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    available_ = {{ImagePickerSourceType::photoLibrary, true},
                  {ImagePickerSourceType::camera, true},
                  {ImagePickerSourceType::savedPhotosAlbum, true}};
    status_ = {{AccessKind::camera, AuthorizationStatus::notDetermined},
               {AccessKind::photos, AuthorizationStatus::notDetermined}};
    decision_ = {{AccessKind::camera, true}, {AccessKind::photos, true}};
    // Waiting completions are dropped here without being called.
    pending_.clear();
    prompts_.clear();
}

bool MediaAccess::isSourceTypeAvailable(ImagePickerSourceType source) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = available_.find(source);
    // A source missing from the map counts as unavailable.
    return it != available_.end() && it->second;
}

AuthorizationStatus MediaAccess::authorizationStatus(AccessKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = status_.find(kind);
    return it == status_.end() ? AuthorizationStatus::notDetermined : it->second;
}

void MediaAccess::requestAccess(AccessKind kind, std::function<void(bool granted)> completion) {
    bool answerNow = false;
    bool grant = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const AuthorizationStatus status = status_[kind];
        if (status == AuthorizationStatus::notDetermined) {
            // Requests made while the question is on screen share it.
            if (pending_[kind].empty()) ++prompts_[kind];
            // With the decision left open, a first request makes 1 prompt and 1 pending entry; a
            // second makes it 1 prompt and 2 pending. A decision set later does not answer those
            // already queued.
            const std::optional<bool> decision = decision_[kind];
            if (decision) {
                status_[kind] =
                    *decision ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
                answerNow = true;
                grant = *decision;
            } else {
                // answerNow stays false on this path, so the moved-from completion is not examined
                // below. An empty completion is queued too and counts as pending.
                pending_[kind].push_back(std::move(completion));
            }
        } else {
            answerNow = true;
            // Both restricted and denied come out as a refusal.
            grant = status == AuthorizationStatus::authorized;
        }
    }
    if (answerNow && completion) {
        RunLoop::main().post([completion = std::move(completion), grant] { completion(grant); });
    }
}

void MediaAccess::setSourceTypeAvailable(ImagePickerSourceType source, bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    available_[source] = available;
}

// Changes what later requests are told; completions already queued go on waiting for
// answerPendingRequests().
void MediaAccess::setAuthorizationStatus(AccessKind kind, AuthorizationStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_[kind] = status;
}

void MediaAccess::setDecision(AccessKind kind, std::optional<bool> grant) {
    std::lock_guard<std::mutex> lock(mutex_);
    decision_[kind] = grant;
}

size_t MediaAccess::pendingRequestCount(AccessKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(kind);
    return it == pending_.end() ? 0 : it->second.size();
}

bool MediaAccess::answerPendingRequests(AccessKind kind, bool grant) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(kind);
        if (it == pending_.end() || it->second.empty()) return false;
        // Swapping empties the queue while the lock is held, so a second answer finds nothing open
        // and returns false, and no completion is posted twice.
        waiting.swap(it->second);
        status_[kind] = grant ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    }
    // Posted one by one in the order of the requests, each with the same answer; empty completions
    // are skipped, yet the question still counts as answered.
    for (auto& completion : waiting) {
        if (completion)
            RunLoop::main().post(
                [completion = std::move(completion), grant] { completion(grant); });
    }
    return true;
}

int MediaAccess::promptCount(AccessKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = prompts_.find(kind);
    return it == prompts_.end() ? 0 : it->second;
}

}  // namespace platform::media
