#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::media {

// Sources of the image picker, with the platform's values.
enum class ImagePickerSourceType : int { photoLibrary = 0, camera = 1, savedPhotosAlbum = 2 };

// The platform's authorisation states, with its values.
enum class AuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3
};

// What access is asked for: the camera (capture devices) or the photo library.
enum class AccessKind { camera, photos };

// Which picture sources this device has and what the user allowed. Tests and the console script
// the device and the user's answer; the client only asks.
class MediaAccess {
  public:
    static MediaAccess& shared();

    bool isSourceTypeAvailable(ImagePickerSourceType source) const;
    AuthorizationStatus authorizationStatus(AccessKind kind) const;
    // Asks the user when undecided, else answers from the current status. The completion runs
    // on the main run loop, never inside the call. The user's answer is the scripted decision;
    // without one the request waits for answerPendingRequests().
    void requestAccess(AccessKind kind, std::function<void(bool granted)> completion);

    // ---- scripting ----
    void setSourceTypeAvailable(ImagePickerSourceType source, bool available);
    void setAuthorizationStatus(AccessKind kind, AuthorizationStatus status);
    // The answer the user gives when asked; nullopt leaves the question open.
    void setDecision(AccessKind kind, std::optional<bool> grant);
    size_t pendingRequestCount(AccessKind kind) const;
    // Answers the open question as the user would; false when none was open.
    bool answerPendingRequests(AccessKind kind, bool grant);
    // How many times the user was asked.
    int promptCount(AccessKind kind) const;
    // Every source available, nothing decided, the user grants when asked.
    void reset();

  private:
    MediaAccess();

    mutable std::mutex mutex_;
    std::map<ImagePickerSourceType, bool> available_;
    std::map<AccessKind, AuthorizationStatus> status_;
    std::map<AccessKind, std::optional<bool>> decision_;
    std::map<AccessKind, std::vector<std::function<void(bool)>>> pending_;
    std::map<AccessKind, int> prompts_;
};

}  // namespace platform::media
