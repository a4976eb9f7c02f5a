/*
 * Drives the client from launch through its foreground life, with start-up steps run one by one
 * through runStep and a login kept alive by a timer. Each keep-alive goes out from tryKeepActive,
 * and an unsuccessful answer leads to tryLogin, which takes a hold from LoginChainGuard and sends
 * the saved credentials. The replies then carry the chain forward: loginSSOFinished goes straight
 * to getUserInfo or first through loginWithSelectedWebId, and getUserInfoFinished closes it.
 * silentHold_ and silentRecord_ belong to one such chain and are dropped together in
 * endSilentLogin. The chain's reply handlers therefore test isSilentLoginRunning before they touch
 * the record.
 */
#include "app/QumAppDelegate.h"

#include "account/IdentityRecord.h"
#include "account/LoginReply.h"
#include "account/PushNotificationUtil.h"
#include "account/QumLogin.h"
#include "account/SavedCredentials.h"
#include "app/DBUpgrade.h"
#include "core/GlobalSets.h"
#include "core/InternetUtil.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "h5/packages/DealModuleAndH5Package.h"
#include "h5/packages/UrlCache.h"
#include "logging/UploadLogFile.h"
#include "logging/ZamConfigLog.h"
#include "logging/ZamLog.h"
#include "logging/ZamUncaughtExceptionHandler.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpResponse.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

using platform::ui::Application;

QumAppDelegate::QumAppDelegate() = default;
// The timer's callback captures this, so the timer has to be invalidated before the members go. A
// hold still owned at that point is given back explicitly.
QumAppDelegate::~QumAppDelegate() {
    stopKeepLoginTimer();
    if (silentHold_) silentHold_->release();
}

bool QumAppDelegate::didFinishLaunchingWithOptions(Application& application,
                                                   const platform::Value& /*options*/) {
    // The window the platform loads the initial scene into once this returns.
    if (!window_) {
        // An existing key window is reused, and a new one is made only when there is none. A
        // window given earlier through setWindow skips this block altogether.
        window_ = application.keyWindow() ? application.keyWindow()
                                          : std::make_shared<platform::ui::Window>();
        application.setKeyWindow(window_);
    }

    // 1. Every later step and screen finds its tables.
    runStep("dealDBUpgrade", [] { DBUpgrade::dealDBUpgrade(); });

    // 2. The reply is stored for the next start; the fetcher lives until its request ends.
    runStep("getConfigurationInfo", [] { ZamConfigLog().getConfigurationInfo(); });

    // 3. The log entity reads the configuration stored so far.
    runStep("LogInitRes", [] {
        ZamLog::LogGetLogEntity().LogInitRes();
        // Comes after LogInitRes because the warning is itself a log record. The two share one
        // step, so an exception from LogInitRes also skips the warning.
        warnOfCleartextLogin();
    });
    runStep("getPublicIpFromServer", [] { ZamLog::LogGetLogEntity().getPublicIpFromServer(); });
    runStep("LogScanTmpDir", [] { ZamLog::LogGetLogEntity().LogScanTmpDir(); });

    // 4. Before any web view or image download runs.
    runStep("UrlCache", [] { installSharedUrlCache(); });

    // 5. The offline packages that ship with the application: queues the installations on
    // their own queue and returns at once.
    runStep("installLocalH5Pack", [] { DealModuleAndH5Package::installLocalH5Pack(); });

    // 6. The uploader stays alive through its own timer.
    runStep("uploadLogFileTimer", [] { UploadLogFile::create()->uploadLogFileTimer(); });

    // 7. Kept for the life of the process.
    runStep("setupAndMonitorConnectionStatus", [this] {
        internetUtil_ = std::make_shared<InternetUtil>();
        internetUtil_->setupAndMonitorConnectionStatus();
    });

    // 8. The token arrives later through didRegisterForRemoteNotificationsWithDeviceToken.
    runStep("registerForRemoteNotifications",
            [&application] { registerForRemoteNotifications(application); });

    // 9. Last, so that it covers everything above.
    runStep("setDefaultHandler", [] { installCrashCapture(); });

    return true;
}

void QumAppDelegate::warnOfCleartextLogin() {
    const std::string host = Settings::current().host("login");
    if (platform::text::startsWith(platform::text::toLowerAscii(host), "https://")) return;
    ZamLog::LogGetLogEntity().ZamWriteRunLog(
        QumLogin::kPageId,
        "login host is not https: the password can be read on the network, host=" + host,
        std::string(), host, ZAM_LOCATION(), GlobalSets::getCurrentTime(),
        GlobalSets::getCurrentTime(), "Insecure Login Host", "WARNING");
}

// No step's failure stops the sequence: the login scene is always shown.
void QumAppDelegate::runStep(const std::string& step, const std::function<void()>& work) {
    try {
        work();
    } catch (const platform::Exception& e) {
        // A platform::Exception is saved as it is. A std::exception is first wrapped in one, with
        // its what() text, because saveException is given that type.
        ZamLog::saveException(e);
    } catch (const std::exception& e) {
        ZamLog::saveException(platform::Exception("std::exception", e.what()));
    }
    // Reached after a caught exception as well, so the step log and the observer tell that a step
    // was run, not that it succeeded.
    stepLog_.push_back(step);
    if (stepObserver_) stepObserver_(step);
}

void QumAppDelegate::installSharedUrlCache() {
    auto cache = std::make_shared<UrlCache>(kUrlCacheMemoryCapacity, kUrlCacheDiskCapacity,
                                            kUrlCacheDiskPath);
    // The cache is set up before it becomes the shared one, so requests do not meet it half
    // prepared.
    cache->initilize();
    platform::net::UrlCache::setSharedURLCache(cache);
}

void QumAppDelegate::registerForRemoteNotifications(Application& application) {
    const std::string& version = Settings::current().device.systemVersion;
    // The separate equality test admits exactly "8.0", which the >= 1 comparison is not relied on
    // to cover. From 8.0 on, the notification types and the remote registration are two calls;
    // below it, one call carries both.
    if (StringUtil::compareVersion(version, std::string("8.0")) >= 1 || version == "8.0") {
        application.registerUserNotificationSettings({kRemoteNotificationTypes, {}});
        application.registerForRemoteNotifications();
    } else {
        application.registerForRemoteNotificationTypes(kRemoteNotificationTypes);
    }
}

void QumAppDelegate::installCrashCapture() {
    // The presenter is in place before the handler is installed, so a notice has somewhere to go
    // from the first exception on. Dividing by 1000.0 keeps fractions: 1500 ms gives 1.5, where
    // integer division would give 1.
    ZamUncaughtExceptionHandler::setNoticePresenter([](const std::string& text, int milliseconds) {
        platform::ui::Toast::show(text, milliseconds / 1000.0, platform::ui::ToastPosition::Bottom);
    });
    ZamUncaughtExceptionHandler::setDefaultHandler();
}

bool QumAppDelegate::enabledRemoteNotification() {
    const Application& application = Application::shared();
    // Compared as a number, not as text: "10.0" becomes 10.0 and passes the 8.0 test, while a text
    // comparison would place it below "8.0".
    const double version =
        platform::doubleValue(platform::Value(Settings::current().device.systemVersion));
    if (version >= 8.0) {
        const auto& settings = application.currentUserNotificationSettings();
        // Absent settings count as not allowed. Only the alert bit matters, so a user who permits
        // just sound and badge gets false.
        return settings && (settings->types & platform::ui::UserNotificationTypeAlert) != 0;
    }
    return (application.enabledRemoteNotificationTypes() &
            platform::ui::UserNotificationTypeAlert) != 0;
}

void QumAppDelegate::applicationWillResignActive(Application& /*application*/) {}

void QumAppDelegate::applicationDidEnterBackground(Application& /*application*/) {
    // Only the timer stops here. A silent re-login already under way is not ended, and its replies
    // are still handled when they arrive.
    stopKeepLoginTimer();
    // The log's open files are closed while the process may be ended without notice.
    ZamLog::LogGetLogEntity().closeCurrentFiles();
}

void QumAppDelegate::applicationWillEnterForeground(Application& /*application*/) {
    startKeepLoginTimer();
    ZamLog::LogGetLogEntity().LogStartTimer();
}

void QumAppDelegate::applicationDidBecomeActive(Application& application) {
    if (application.applicationIconBadgeNumber() >= 1) application.setApplicationIconBadgeNumber(0);
}

void QumAppDelegate::applicationWillTerminate(Application& /*application*/) {}

void QumAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(
    Application& /*application*/, const std::string& deviceToken) {
    platform::UserDefaults::standard().setString(
        kDeviceTokenKey, PushNotificationUtil::stringWithDeviceToken(deviceToken));
}

void QumAppDelegate::didFailToRegisterForRemoteNotificationsWithError(
    Application& /*application*/, const platform::ui::Error& /*error*/) {}

void QumAppDelegate::didReceiveRemoteNotification(Application& /*application*/,
                                                  const platform::Value& /*userInfo*/) {}

// ---- keep-alive and silent re-login ----

void QumAppDelegate::startKeepLoginTimer() {
    // The repeating timer first fires a full interval later, so without this call a return to the
    // foreground would wait 600 s for its first keep-alive.
    tryKeepActive();
    // A second return without a background in between must not leave two timers running.
    stopKeepLoginTimer();
    keepLoginTimer_ = platform::Timer::scheduled(kKeepLoginInterval, true,
                                                 [this](platform::Timer&) { tryKeepActive(); });
}

void QumAppDelegate::stopKeepLoginTimer() {
    // The pointer stays set after invalidation, so a non-null keepLoginTimer() does not mean that
    // a timer is running. Going to the background and returning invalidates the same timer twice.
    if (keepLoginTimer_) keepLoginTimer_->invalidate();
}

void QumAppDelegate::tryKeepActive() {
    // A login chain under way owns the cookies and the identity record until it ends.
    if (LoginChainGuard::isChainInProgress()) return;
    // Only presence is tested here, whereas tryLogin also demands non-empty text. With an empty
    // saved password the keep-alive is still sent, but its failure starts no login.
    if (!SavedCredentials::username() || !SavedCredentials::password()) return;
    if (!qumLogin_) qumLogin_ = QumLogin::create();
    qumLogin_->keepUserActive(this);
}

void QumAppDelegate::keepUserActiveFinished(const platform::net::Response& request) {
    const auto reply = request.json();
    // A request that finished is not yet a success: a body that is not JSON, or a reply reporting
    // failure, leads to the re-login just as a failed request does.
    if (!reply || !LoginReply::succeeded(*reply)) tryLogin();
}

void QumAppDelegate::keepUserActiveFailed(const platform::net::Response& /*request*/) {
    tryLogin();
}

void QumAppDelegate::tryLogin() {
    isFromMainApp_ = false;
    const auto username = SavedCredentials::username();
    const auto password = SavedCredentials::password();
    if (!username || username->empty() || !password || password->empty()) return;
    // Taken before any request is sent, because the reply handlers recognise a live chain by this
    // hold. When none is granted the attempt is simply dropped, and a later keep-alive that fails
    // brings the next one.
    silentHold_ = LoginChainGuard::tryAcquireInBackground();
    if (!silentHold_) return;
    // A screen's chain taking over stops this one's requests at once.
    silentHold_->setSupersededHandler([this] { endSilentLogin(); });
    if (!qumLogin_) qumLogin_ = QumLogin::create();
    // Made anew for each chain and destroyed by endSilentLogin.
    silentRecord_ = std::make_unique<IdentityRecord>(IdentityFlow::SilentRelogin);
    qumLogin_->loginSSOServerWithUserName(*username, *password, this);
}

void QumAppDelegate::loginSSOFinished(const platform::net::Response& request) {
    // A reply can arrive after the chain has ended or been superseded. silentRecord_ may then be
    // null, so this test must precede its use.
    if (!isSilentLoginRunning()) return;
    const auto reply = request.json();
    if (!reply || !LoginReply::succeeded(*reply)) {
        endSilentLogin();
        return;
    }
    // A successful reply takes one of two forms. userInfo, which wins if both are present, means
    // the login is complete; usableAccounts means an identity must still be chosen, and the stored
    // web id answers that without asking the user. A reply with neither ends the chain.
    if (const platform::Value* userInfo = LoginReply::result(*reply, "userInfo")) {
        silentRecord_->writeLoginReply(*userInfo);
        getUserInfo();
    } else if (const platform::Value* accounts = LoginReply::result(*reply, "usableAccounts")) {
        silentRecord_->writeAccountList(accounts);
        qumLogin_->loginWithSelectedWebId(IdentityRecord::storedText(IdentityRecord::kWebId), this);
    } else {
        endSilentLogin();
    }
}

void QumAppDelegate::loginWithSelectedWebIdFinished(const platform::net::Response& request) {
    if (!isSilentLoginRunning()) return;
    const auto reply = request.json();
    if (!reply || !LoginReply::succeeded(*reply)) {
        endSilentLogin();
        return;
    }
    const platform::Value* userInfo = LoginReply::result(*reply, "userInfo");
    if (!userInfo) {
        endSilentLogin();
        return;
    }
    const auto accountList =
        platform::UserDefaults::standard().object(IdentityRecord::kAccountList);
    // The reply is written along with the account list held in user defaults, or with null when
    // none is stored. The pointer refers to a local value and is valid only during this call.
    silentRecord_->writeLoginReply(*userInfo, accountList ? &*accountList : nullptr);
    getUserInfo();
}

void QumAppDelegate::getUserInfo() {
    // The ids come from the stored identity, not from the reply, so both callers write the login
    // reply first.
    qumLogin_->getUserInfo(IdentityRecord::storedText(IdentityRecord::kWebId),
                           IdentityRecord::storedText(IdentityRecord::kOrgId), this);
}

void QumAppDelegate::getUserInfoFinished(const platform::net::Response& request) {
    if (!isSilentLoginRunning()) return;
    const auto reply = request.json();
    if (!reply || !LoginReply::succeeded(*reply)) {
        endSilentLogin();
        return;
    }
    // A reply that is no object, or has no userInfo, yields a null value that is still handed to
    // writeUserInfo. Unlike the login steps, a missing userInfo does not cut the chain short here.
    const platform::Value userInfo =
        reply->is_object() ? reply->value("userInfo", platform::Value()) : platform::Value();
    silentRecord_->writeUserInfo(userInfo);
    // The record must be written before this call destroys it. The push token is registered
    // afterwards, once the chain's hold has been released.
    endSilentLogin();
    IdentityRecord::registerPushToken();
}

void QumAppDelegate::loginSSOFailed(const platform::net::Response& /*request*/) {
    // A failure that arrives after the chain has ended is ignored, so the clean-up does not run
    // again for it.
    if (isSilentLoginRunning()) endSilentLogin();
}

void QumAppDelegate::loginWithSelectedWebIdFailed(const platform::net::Response& /*request*/) {
    if (isSilentLoginRunning()) endSilentLogin();
}

void QumAppDelegate::getUserInfoFailed(const platform::net::Response& /*request*/) {
    if (isSilentLoginRunning()) endSilentLogin();
}

void QumAppDelegate::endSilentLogin() {
    if (silentHold_) {
        // The handler is detached first so that releasing the hold cannot lead back into this
        // function. Hold and record are gone before the requests are invalidated, so a callback
        // arriving from then on finds no running chain. The login client itself is kept for the
        // next keep-alive.
        silentHold_->setSupersededHandler(nullptr);
        silentHold_->release();
    }
    silentHold_.reset();
    silentRecord_.reset();
    if (qumLogin_) qumLogin_->invalidateChain();
}
