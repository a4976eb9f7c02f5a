/*
 * Drives the shared application object through its life cycle, its notification registration and
 * its URL opening, and compares what a recording delegate and notification observers heard.
 * Life-cycle calls act at once, whereas the answer to a remote registration arrives only when
 * `run` turns the loop. The application is one shared object, so the exact lists and counters
 * expected here rely on a test starting from a fresh state. A test that needs the delegate sets it
 * before the first call that should reach it.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;
using platform::Notification;
using platform::NotificationCenter;

namespace {

// Writes every callback into one list, so the order across different methods can be compared in a
// single check.
struct RecordingDelegate : ApplicationDelegate {
    std::vector<std::string> calls;
    std::string token;
    bool didFinishLaunchingWithOptions(Application&, const platform::Value&) override {
        calls.push_back("didFinishLaunching");
        return true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("willResignActive"); }
    void applicationDidEnterBackground(Application&) override {
        calls.push_back("didEnterBackground");
    }
    void applicationWillEnterForeground(Application&) override {
        calls.push_back("willEnterForeground");
    }
    void applicationDidBecomeActive(Application& app) override {
        calls.push_back("didBecomeActive");
        // Clears the badge from inside the callback. The test sets it to 3 before launching and
        // finds 0 at the end, which shows that the delegate can change the application while being
        // told about it.
        if (app.applicationIconBadgeNumber() >= 1) app.setApplicationIconBadgeNumber(0);
    }
    void applicationWillTerminate(Application&) override { calls.push_back("willTerminate"); }
    void didRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                          const std::string& t) override {
        calls.push_back("token");
        token = t;
    }
    void didFailToRegisterForRemoteNotificationsWithError(Application&, const Error& e) override {
        // The error text becomes part of the entry, so the failure can be checked together with
        // the call itself.
        calls.push_back("failed " + e.localizedDescription);
    }
};

class UiApplicationTest : public uitest::UiTest {};

TEST_F(UiApplicationTest, LifeCycleTellsTheDelegateThenPostsTheNotification) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto& app = Application::shared();
    app.setDelegate(delegate);
    std::vector<std::string> posted;
    auto& center = NotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> tokens;
    for (const auto& name :
         {ApplicationDidFinishLaunchingNotification, ApplicationWillResignActiveNotification,
          ApplicationDidEnterBackgroundNotification, ApplicationWillEnterForegroundNotification,
          ApplicationDidBecomeActiveNotification, ApplicationWillTerminateNotification}) {
        // A null object asks for the notification from any sender. The observers share one list,
        // so it shows the order of posting, not the order of registration.
        tokens.push_back(center.addObserver(
            name, nullptr, [&](const Notification& n) { posted.push_back(n.name); }));
    }
    app.setApplicationIconBadgeNumber(3);
    app.launch();
    // Going to the background makes two steps, resigning active and then entering the background.
    // Coming back also makes two, so "didBecomeActive" appears twice in the lists: once from the
    // launch and once from here.
    app.enterBackground();
    app.enterForeground();
    app.terminate();
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willResignActive",
                                        "didEnterBackground", "willEnterForeground",
                                        "didBecomeActive", "willTerminate"}));
    EXPECT_EQ(posted, (std::vector<std::string>{"UIApplicationDidFinishLaunchingNotification",
                                                "UIApplicationDidBecomeActiveNotification",
                                                "UIApplicationWillResignActiveNotification",
                                                "UIApplicationDidEnterBackgroundNotification",
                                                "UIApplicationWillEnterForegroundNotification",
                                                "UIApplicationDidBecomeActiveNotification",
                                                "UIApplicationWillTerminateNotification"}));
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    // `terminate` informs the delegate and the observers but leaves the state as the return to the
    // foreground set it.
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
}

TEST_F(UiApplicationTest, RemoteRegistrationIsAnsweredOnTheLoop) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto& app = Application::shared();
    app.setDelegate(delegate);
    app.setAllowedNotificationTypes(UserNotificationTypeBadge | UserNotificationTypeAlert);
    app.registerUserNotificationSettings({7, {}});
    // The settings granted are those both asked for and allowed. 7 asks for badge (1), sound (2)
    // and alert (4); sound is not allowed, so 1 + 4 = 5 remains.
    EXPECT_EQ(app.currentUserNotificationSettings()->types, 5u);
    app.registerForRemoteNotifications();
    // Registering must not call the delegate from within the call; the token comes with the next
    // turn of the loop.
    EXPECT_TRUE(delegate->calls.empty());
    run(0.01);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"token"});
    // The token holds raw bytes in a string, so its length comes from `size()` and does not depend
    // on a terminating zero.
    EXPECT_EQ(delegate->token.size(), 32u);
    EXPECT_EQ(delegate->token[1], '\x01');
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());

    // From here on registrations fail with this error. The call taking a type mask goes through
    // the same limit, so 7 again becomes 5.
    app.setRemoteNotificationFailure(Error{"NSCocoaErrorDomain", 3010, "no simulator"});
    app.registerForRemoteNotificationTypes(7);
    EXPECT_EQ(app.enabledRemoteNotificationTypes(), 5u);
    run(0.01);
    EXPECT_EQ(delegate->calls.back(), "failed no simulator");
    // The failed request counts as well as the one that was answered with a token.
    EXPECT_EQ(app.remoteRegistrationRequests(), 2);
}

TEST_F(UiApplicationTest, UrlsOpenByTheirSchemeAndAreRecorded) {
    auto& app = Application::shared();
    EXPECT_TRUE(app.canOpenURL("https://itunes.apple.com/app/id1"));
    EXPECT_FALSE(app.canOpenURL("weixin://x"));
    // A refused string leaves no trace: the list of opened URLs below holds just the two that
    // succeeded.
    EXPECT_FALSE(app.openURL("not a url"));
    EXPECT_TRUE(app.openURL("tel://13800138000"));
    EXPECT_TRUE(app.openURL("http://www.tivola.cn"));
    EXPECT_EQ(app.openedURLs(),
              (std::vector<std::string>{"tel://13800138000", "http://www.tivola.cn"}));
    // A "tel" URL is recorded twice, once whole among the opened URLs and once here as the bare
    // number without its scheme.
    EXPECT_EQ(app.dialledNumbers(), std::vector<std::string>{"13800138000"});
    EXPECT_EQ(Screen::mainScreen().bounds(), (Rect{0, 0, 375, 667}));
    EXPECT_EQ(Screen::mainScreen().scale(), 2.0);
}

}  // namespace
