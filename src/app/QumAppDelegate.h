#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/LoginChainGuard.h"
#include "account/QumLogin.h"
#include "platform/ui/Application.h"

namespace platform {
class Timer;
}
namespace platform::ui {
class Window;
}
class IdentityRecord;
class InternetUtil;

// The application delegate: one for the life of the process. When launching finishes it runs the
// start-up sequence (schema upgrade, logging, URL cache, shipped packages, log upload, network
// monitor, remote notifications, crash capture, in that order); the platform then shows the
// storyboard's initial scene in its window.
//
// While in the foreground it keeps the service's login alive: at every return to the foreground
// and then every 600 s a keep-alive; when that fails, a silent re-login with the saved
// credentials through the whole login chain, without any screen.
class QumAppDelegate : public platform::ui::ApplicationDelegate, public QumLoginDelegate {
  public:
    // The start-up steps in order, as the step log names them.
    static inline const std::vector<std::string> kStartupSteps = {"dealDBUpgrade",
                                                                  "getConfigurationInfo",
                                                                  "LogInitRes",
                                                                  "getPublicIpFromServer",
                                                                  "LogScanTmpDir",
                                                                  "UrlCache",
                                                                  "installLocalH5Pack",
                                                                  "uploadLogFileTimer",
                                                                  "setupAndMonitorConnectionStatus",
                                                                  "registerForRemoteNotifications",
                                                                  "setDefaultHandler"};

    // The shared URL cache of step 4.
    static constexpr uint64_t kUrlCacheMemoryCapacity = 12582912;  // 12 MB
    static constexpr uint64_t kUrlCacheDiskCapacity = 125829120;   // 120 MB
    static inline const std::string kUrlCacheDiskPath = "zamCache.db";

    // Badge, sound and alert.
    static constexpr unsigned kRemoteNotificationTypes = 7;
    static inline const std::string kDeviceTokenKey = "deviceToken";

    QumAppDelegate();
    ~QumAppDelegate() override;
    QumAppDelegate(const QumAppDelegate&) = delete;
    QumAppDelegate& operator=(const QumAppDelegate&) = delete;

    // ---- life cycle ----
    // Runs the start-up sequence; ignores the options; always true.
    bool didFinishLaunchingWithOptions(platform::ui::Application& application,
                                       const platform::Value& options) override;
    void applicationWillResignActive(platform::ui::Application& application) override;
    // Stops the keep-login timer.
    void applicationDidEnterBackground(platform::ui::Application& application) override;
    // Keep-alive now with a new keep-login timer, then the current log files go for upload.
    void applicationWillEnterForeground(platform::ui::Application& application) override;
    // A positive icon badge goes back to 0.
    void applicationDidBecomeActive(platform::ui::Application& application) override;
    void applicationWillTerminate(platform::ui::Application& application) override;
    // Keeps the token as text under `deviceToken`.
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::ui::Application& application,
                                                          const std::string& deviceToken) override;
    void didFailToRegisterForRemoteNotificationsWithError(
        platform::ui::Application& application, const platform::ui::Error& error) override;
    void didReceiveRemoteNotification(platform::ui::Application& application,
                                      const platform::Value& userInfo) override;

    // True when the user allows alert notifications.
    static bool enabledRemoteNotification();

    // ---- properties ----
    // The application window; other screens replace its root (logout, the web bridge's login).
    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<platform::ui::Window> window) { window_ = std::move(window); }
    // The network monitor, made in step 7 and kept for the life of the process.
    const std::shared_ptr<InternetUtil>& internetUtil() const { return internetUtil_; }

    // ---- keep-alive ----
    static constexpr std::chrono::seconds kKeepLoginInterval{600};
    // One keep-alive now and a new repeating keep-login timer (the old one invalidated first).
    void startKeepLoginTimer();
    // Invalidates the keep-login timer, when there is one.
    void stopKeepLoginTimer();
    // The keep-alive, when credentials are saved and no login chain runs.
    void tryKeepActive();
    // The silent re-login, when a user name and a non-empty password are saved and no login
    // chain runs.
    void tryLogin();
    // The user-information request of the silent re-login.
    void getUserInfo();

    void keepUserActiveFinished(const platform::net::Response& request) override;
    void keepUserActiveFailed(const platform::net::Response& request) override;
    void loginSSOFinished(const platform::net::Response& request) override;
    void loginWithSelectedWebIdFinished(const platform::net::Response& request) override;
    void getUserInfoFinished(const platform::net::Response& request) override;
    // The silent re-login's failures end it without a word.
    void loginSSOFailed(const platform::net::Response& request) override;
    void loginWithSelectedWebIdFailed(const platform::net::Response& request) override;
    void getUserInfoFailed(const platform::net::Response& request) override;

    // The delegate's own login client, made on first use.
    const std::shared_ptr<QumLogin>& qumLogin() const { return qumLogin_; }
    // Absent until the first return to the foreground.
    const std::shared_ptr<platform::Timer>& keepLoginTimer() const { return keepLoginTimer_; }
    bool isFromMainApp() const { return isFromMainApp_; }
    // Whether a silent re-login runs.
    bool isSilentLoginRunning() const { return silentHold_ && silentHold_->isValid(); }

    // The warning record the start writes once when the login host is not https: over plain
    // HTTP the password can be read on the network.
    static void warnOfCleartextLogin();

    // ---- tests ----
    // The start-up steps run so far, in order (names of kStartupSteps).
    const std::vector<std::string>& startupStepLog() const { return stepLog_; }
    // Called after each start-up step with its name.
    using StepObserver = std::function<void(const std::string& step)>;
    void setStepObserver(StepObserver observer) { stepObserver_ = std::move(observer); }

  private:
    // Runs one start-up step; a step that raises is reported and the sequence goes on.
    void runStep(const std::string& step, const std::function<void()>& work);
    static void installSharedUrlCache();
    static void registerForRemoteNotifications(platform::ui::Application& application);
    static void installCrashCapture();

    // Ends the silent re-login: its mark goes, its requests still in flight are given up.
    void endSilentLogin();

    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<InternetUtil> internetUtil_;
    std::shared_ptr<QumLogin> qumLogin_;
    std::shared_ptr<platform::Timer> keepLoginTimer_;
    bool isFromMainApp_ = false;
    std::unique_ptr<IdentityRecord> silentRecord_;
    std::shared_ptr<LoginChainGuard::Hold> silentHold_;

    std::vector<std::string> stepLog_;
    StepObserver stepObserver_;
};
