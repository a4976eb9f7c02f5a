#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::ui {

class Window;
class Application;

// Notification names of the application's life cycle, as the platform names them.
inline const std::string ApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline const std::string ApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline const std::string ApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline const std::string ApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline const std::string ApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline const std::string ApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline const std::string ApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

// An error object handed to the application delegate.
struct Error {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
};

enum class ApplicationState { Active, Inactive, Background };

// The platform's numbers.
enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};
inline bool isPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown ||
           o == InterfaceOrientation::Unknown;
}

// How the status bar appears or goes: the platform's numbers.
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

// User-notification types (bit mask): badge 1, sound 2, alert 4.
enum UserNotificationType : unsigned {
    UserNotificationTypeNone = 0,
    UserNotificationTypeBadge = 1,
    UserNotificationTypeSound = 2,
    UserNotificationTypeAlert = 4
};

struct UserNotificationSettings {
    unsigned types = 0;
    std::vector<std::string> categories;
};

// The application delegate; every operation is optional. Operations are named after the
// platform's without the leading `application:` keyword.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application&, const Value& /*options*/) {
        return true;
    }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void didRegisterUserNotificationSettings(Application&,
                                                     const UserNotificationSettings&) {}
    // The device token's bytes.
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                  const std::string& /*token*/) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application&, const Error&) {}
    virtual void didReceiveRemoteNotification(Application&, const Value& /*userInfo*/) {}
};

// The application object: life cycle, key window, icon badge, remote-notification registration,
// URL opening and status bar. The user's and the system's side (launching, going to the
// background, answering a registration) is driven by tests and the process entry.
class Application {
  public:
    static Application& shared();

    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    ApplicationState applicationState() const { return state_; }

    // ---- life cycle (each step tells the delegate, then posts its notification) ----
    // didFinishLaunching; then, when no window has a root yet and the main storyboard has an
    // initial scene, a key window with that scene as root is shown; then didBecomeActive.
    bool launch(const Value& options = nullptr);
    void resignActive();
    void becomeActive();
    // willResignActive (when active), then didEnterBackground.
    void enterBackground();
    // willEnterForeground, then didBecomeActive.
    void enterForeground();
    void terminate();

    // ---- windows ----
    const std::shared_ptr<Window>& keyWindow() const { return keyWindow_; }
    void setKeyWindow(std::shared_ptr<Window> window);

    // ---- icon badge ----
    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long number) { badge_ = number < 0 ? 0 : number; }

    // ---- remote notifications ----
    // Keeps the settings (only the types the user allows) and tells the delegate on the loop.
    void registerUserNotificationSettings(const UserNotificationSettings& settings);
    const std::optional<UserNotificationSettings>& currentUserNotificationSettings() const {
        return notificationSettings_;
    }
    // Answered on the main loop: the device token, or the failure set by the system side.
    void registerForRemoteNotifications();
    // The older form: the types are kept as the enabled types.
    void registerForRemoteNotificationTypes(unsigned types);
    unsigned enabledRemoteNotificationTypes() const { return enabledTypes_; }
    bool isRegisteredForRemoteNotifications() const { return registered_; }
    void unregisterForRemoteNotifications() { registered_ = false; }
    // The system side: the notification types the user allows (all by default), the token the
    // next registration gets (32 bytes 0x00..0x1F by default) or the failure it gets instead.
    void setAllowedNotificationTypes(unsigned types) { allowedTypes_ = types; }
    void setRemoteNotificationToken(std::string token);
    void setRemoteNotificationFailure(std::optional<Error> error) { failure_ = std::move(error); }
    int remoteRegistrationRequests() const { return registrationRequests_; }

    // ---- URLs ----
    // Opens the URL when its scheme can be opened; answers that. Opened URLs are recorded.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedUrls_; }
    // The schemes that can be opened (http, https, tel, telprompt, sms, mailto, itms-apps,
    // itms-apps by default).
    void setOpenableSchemes(std::set<std::string> schemes) { schemes_ = std::move(schemes); }
    // The numbers dialled through "tel:" URLs, in order.
    std::vector<std::string> dialledNumbers() const;

    // ---- status bar ----
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    // Posts the orientation-change notification.
    void setStatusBarOrientation(InterfaceOrientation orientation);
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { setStatusBarHidden(hidden, StatusBarAnimation::None); }
    // The state changes at once (nothing is drawn); the animation is kept for tests to see.
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation) {
        statusBarHidden_ = hidden;
        statusBarAnimation_ = animation;
    }
    // The animation of the last change of the status bar's visibility.
    StatusBarAnimation statusBarAnimation() const { return statusBarAnimation_; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

    // Forgets everything (between tests).
    void reset();

  private:
    Application();
    void post(const std::string& name);

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    std::shared_ptr<Window> keyWindow_;
    long badge_ = 0;
    std::optional<UserNotificationSettings> notificationSettings_;
    unsigned allowedTypes_ = 7;
    unsigned enabledTypes_ = 0;
    bool registered_ = false;
    std::string token_;
    std::optional<Error> failure_;
    int registrationRequests_ = 0;
    std::vector<std::string> openedUrls_;
    std::set<std::string> schemes_;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    bool statusBarHidden_ = false;
    StatusBarAnimation statusBarAnimation_ = StatusBarAnimation::None;
    bool networkActivity_ = false;
    bool idleTimerDisabled_ = false;
};

// Puts the whole headless UI back to its start (application, windows, first responder, keyboard,
// alerts, toasts, menu, pasteboard, composer records, animation log, pending transitions).
// Tests call it in TearDown after RunLoop::main().reset().
void resetUiState();

}  // namespace platform::ui
