/*
 * Takes the application delegate from launch to termination against the test service: the order of
 * the start-up steps, the shared URL cache, push registration, badge, log upload and crash notice.
 * The fixture installs the storyboard and a fresh delegate, and a case starts the client through
 * launch on the shared Application, which calls back into that delegate. Much of the work is
 * asynchronous, so cases pump the loop or wait for the background queues before they read results.
 * Hosts and device facts come from Settings, which the cases change before the code that reads
 * them runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "account/QumLogin.h"
#include "app/ClientStoryboard.h"
#include "app/QumAppDelegate.h"
#include "core/InternetUtil.h"
#include "core/Settings.h"
#include "h5/packages/UrlCache.h"
#include "logging/ZamLog.h"
#include "logging/ZamUncaughtExceptionHandler.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UI.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "support/TestNames.h"
#include "unit/core/SchemaTestSupport.h"

using platform::ui::Application;

namespace {

namespace fs = std::filesystem;

class QumAppDelegateTest : public testsupport::ClientTest {
  protected:
    // Storyboard and delegate must be in place before a case calls launch: the login scene comes
    // from the one, the start-up steps from the other.
    void SetUp() override {
        ClientTest::SetUp();
        ClientStoryboard::install();
        delegate_ = std::make_shared<QumAppDelegate>();
        Application::shared().setDelegate(delegate_);
    }

    // Exception handler, notice presenter, URL cache and main storyboard are shared by the whole
    // process, so each is cleared here. The start-up case depends on this: it demands that the
    // mark of a later step is not there yet, and a cache left by an earlier case would look like a
    // step done early.
    void TearDown() override {
        ZamUncaughtExceptionHandler::clearHandler();
        ZamUncaughtExceptionHandler::setNoticePresenter(nullptr);
        platform::net::UrlCache::setSharedURLCache(nullptr);
        platform::ui::Storyboard::setMain(nullptr);
        ClientTest::TearDown();
        // Released only after the base class has cleaned up, so the delegate still exists while
        // that runs.
        delegate_.reset();
    }

    // Changes a copy of the current settings and installs it as a whole, so the hosts and other
    // fields keep their values. Call it before the code under test reads the device facts.
    void setDevice(const std::function<void(platform::DeviceFacts&)>& change) {
        Settings settings = Settings::current();
        change(settings.device);
        Settings::install(settings);
    }

    // Log records are written on background queues; without this wait, a check of records or files
    // could run ahead of the writes.
    static void waitForLogWrites() { platform::waitForBackgroundQueues(); }

    QumAppDelegate& delegate() { return *delegate_; }

  private:
    std::shared_ptr<QumAppDelegate> delegate_;
};

// Each step, seen from outside, when it has a mark that shows at once.
struct StepProbe {
    std::string step;
    std::function<bool()> done;  // nullptr: the step starts only asynchronous work
};

TEST_F(QumAppDelegateTest, StartUpRunsTheStepsInOrderEachAfterTheOnesBeforeIt) {
    // Kept so that the last probe can tell the handler installed by the launch from the one that
    // was there before.
    const auto handlerBefore = ZamUncaughtExceptionHandler::getHandler();
    testsupport::LogCapture log;
    // In start-up order: the index of a probe is the number of its step, counted from 0.
    const std::vector<StepProbe> probes = {
        {"dealDBUpgrade",
         [] { return platform::UserDefaults::standard().string("DBVersionCode") == "5"; }},
        {"getConfigurationInfo", nullptr},
        {"LogInitRes", [] { return !ZamLog::LogGetLogEntity().StrHomePath().empty(); }},
        {"getPublicIpFromServer",
         [&log] { return !log.runRecords(ZamLog::kPublicIpPageId).empty(); }},
        {"LogScanTmpDir", nullptr},
        {"UrlCache",
         [] {
             return std::dynamic_pointer_cast<UrlCache>(
                        platform::net::UrlCache::sharedURLCache()) != nullptr;
         }},
        {"installLocalH5Pack", nullptr},
        {"uploadLogFileTimer", nullptr},
        {"setupAndMonitorConnectionStatus",
         [this] {
             return delegate().internetUtil() != nullptr &&
                    platform::UserDefaults::standard().contains(InternetUtil::kStatusKey);
         }},
        {"registerForRemoteNotifications",
         [] { return Application::shared().remoteRegistrationRequests() == 1; }},
        {"setDefaultHandler",
         [handlerBefore] { return ZamUncaughtExceptionHandler::getHandler() != handlerBefore; }},
    };
    // Ties the table to kStartupSteps, so a step added there without an entry here stops the case.
    ASSERT_EQ(probes.size(), QumAppDelegate::kStartupSteps.size());

    std::vector<std::string> seen;
    delegate().setStepObserver([&](const std::string& step) {
        // Taken before the push, so it is the index of the step being reported, 0 for the first.
        const size_t at = seen.size();
        seen.push_back(step);
        // A step beyond the table leaves the lambda here, before probes[at] is read.
        ASSERT_LT(at, probes.size());
        EXPECT_EQ(step, probes[at].step);
        // The observer is told of a step once it is done, so at index at the marks 0 to at must
        // show and the later ones must not. When getConfigurationInfo is reported, at is 1: the
        // version must already be 5, while the home path of the log must still be empty.
        for (size_t i = 0; i < probes.size(); ++i) {
            if (!probes[i].done) continue;
            EXPECT_EQ(probes[i].done(), i <= at)
                << probes[i].step << (i <= at ? " not done" : " done early") << " at " << step;
        }
        // The login scene comes only after the sequence.
        const auto& window = Application::shared().keyWindow();
        EXPECT_TRUE(!window || !window->rootViewController()) << step;
    });

    EXPECT_TRUE(Application::shared().launch());
    // seen holds what the observer was told, startupStepLog what the delegate kept by itself; both
    // must give the same order.
    EXPECT_EQ(seen, QumAppDelegate::kStartupSteps);
    EXPECT_EQ(delegate().startupStepLog(), QumAppDelegate::kStartupSteps);

    ASSERT_NE(delegate().window(), nullptr);
    EXPECT_EQ(Application::shared().keyWindow(), delegate().window());
    ASSERT_NE(delegate().window()->rootViewController(), nullptr);
    EXPECT_EQ(delegate().window()->rootViewController()->storyboardIdentifier(),
              ClientStoryboard::kLoginScene);

    // The asynchronous steps reach the service.
    EXPECT_TRUE(pumpUntil([this] {
        return !service().requestsTo("/log/getlogcfginfo.do").empty() &&
               !service().requestsTo(ZamLog::kPublicIpPath).empty();
    }));
}

TEST_F(QumAppDelegateTest, APlainHttpLoginHostIsWarnedOfOncePerStart) {
    const struct {
        const char* login;
        size_t warnings;
    } cases[] = {{"http", 1}, {"https", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        Settings settings = Settings::current();
        const std::string base = service().baseUrl();
        settings.hosts["login"] = c.login + base.substr(base.find(':'));
        Settings::install(settings);
        testsupport::LogCapture log;
        QumAppDelegate::warnOfCleartextLogin();
        waitForLogWrites();
        size_t warnings = 0;
        // The login page may log other things as well, so only records with this result text are
        // counted.
        for (const auto& record : log.runRecords(QumLogin::kPageId)) {
            if (record.text("re") == "Insecure Login Host") {
                ++warnings;
                EXPECT_EQ(record.text("le"), "WARNING");
                EXPECT_EQ(record.text("ru"), settings.hosts["login"]);
            }
        }
        EXPECT_EQ(warnings, c.warnings);
    }

    // The start-up sequence writes it once (the stand-in's login host is plain http).
    Settings settings = Settings::current();
    // The last row of the table left the login host on https, so all hosts are pointed back at the
    // service before the launch.
    settings.pointAllHostsAt(service().baseUrl());
    Settings::install(settings);
    testsupport::LogCapture log;
    EXPECT_TRUE(Application::shared().launch());
    waitForLogWrites();
    size_t warnings = 0;
    for (const auto& record : log.runRecords(QumLogin::kPageId)) {
        if (record.text("re") == "Insecure Login Host") ++warnings;
    }
    EXPECT_EQ(warnings, 1u);
}

TEST_F(QumAppDelegateTest, SharedUrlCacheHasTheClientsCapacitiesAndPath) {
    Application::shared().launch();
    // The cast is a check in itself: the shared cache must be the client's own class and not the
    // platform's plain one.
    auto cache = std::dynamic_pointer_cast<UrlCache>(platform::net::UrlCache::sharedURLCache());
    ASSERT_NE(cache, nullptr);
    // The values are 12 * 1024 * 1024 for memory and ten times that, 120 * 1024 * 1024, for the
    // disk.
    EXPECT_EQ(cache->memoryCapacity(), 12582912u);
    EXPECT_EQ(cache->diskCapacity(), 125829120u);
    EXPECT_EQ(cache->diskPath(), std::optional<std::string>("zamCache.db"));
    EXPECT_FALSE(cache->cacheRoot().empty());  // initilize ran
}

// The form of the registration follows the system version.
struct VersionCase {
    std::string systemVersion;
    bool settingsForm;
};

class RemoteRegistrationTest : public QumAppDelegateTest,
                               public ::testing::WithParamInterface<VersionCase> {};

TEST_P(RemoteRegistrationTest, UsesTheSettingsFormFromVersionEightOn) {
    const VersionCase& c = GetParam();
    setDevice([&](platform::DeviceFacts& d) { d.systemVersion = c.systemVersion; });
    Application& app = Application::shared();
    app.launch();
    // Exactly one of the two forms may be used, so each branch also checks that the other form was
    // left empty. The value 7 is 4 + 2 + 1, all three type bits.
    if (c.settingsForm) {
        ASSERT_TRUE(app.currentUserNotificationSettings().has_value());
        EXPECT_EQ(app.currentUserNotificationSettings()->types, 7u);
        EXPECT_TRUE(app.currentUserNotificationSettings()->categories.empty());
        EXPECT_EQ(app.enabledRemoteNotificationTypes(), 0u);
    } else {
        EXPECT_FALSE(app.currentUserNotificationSettings().has_value());
        EXPECT_EQ(app.enabledRemoteNotificationTypes(), 7u);
    }
    EXPECT_EQ(app.remoteRegistrationRequests(), 1);
    // The request is counted at once, but its answer arrives on the loop, so the registered state
    // can be read only after a pump.
    pump(std::chrono::milliseconds(10));
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
}

// Two rows mark the edges of the comparison: "10.3" counts as later than 8 although its text sorts
// before it, and a bare "8" takes the older form while "8.0" takes the settings form.
INSTANTIATE_TEST_SUITE_P(Versions, RemoteRegistrationTest,
                         ::testing::Values(VersionCase{"8.0", true}, VersionCase{"7.1.2", false},
                                           VersionCase{"10.3", true}, VersionCase{"8", false},
                                           VersionCase{"9.3.2", true}),
                         [](const auto& info) {
                             // Test names may not contain dots, so the version goes through
                             // testName first.
                             return "System" + testsupport::testName(info.param.systemVersion);
                         });

TEST_F(QumAppDelegateTest, EnabledRemoteNotificationReadsTheAlertBitOfTheFormInUse) {
    Application& app = Application::shared();
    struct Case {
        std::string version;
        unsigned allowed;
        bool enabled;
    };
    // The alert bit is 4. Allowed types 7 and 4 contain it; 3, which is 2 + 1, and 1 do not, so
    // the answer is false there although some types were granted.
    const std::vector<Case> cases = {{"9.3.2", 7, true},
                                     {"9.3.2", 3, false},
                                     {"7.1.2", 7, true},
                                     {"7.1.2", 4, true},
                                     {"7.1.2", 1, false}};
    for (const auto& c : cases) {
        // Takes back the registration of the row before; otherwise the check ahead of registering
        // would already see types enabled.
        app.reset();
        app.setAllowedNotificationTypes(c.allowed);
        setDevice([&](platform::DeviceFacts& d) { d.systemVersion = c.version; });
        EXPECT_FALSE(QumAppDelegate::enabledRemoteNotification()) << c.version;
        // Each version registers through its own form, since the answer is read from the form that
        // belongs to the system version.
        if (c.version == "7.1.2") {
            app.registerForRemoteNotificationTypes(7);
        } else {
            app.registerUserNotificationSettings({7, {}});
        }
        EXPECT_EQ(QumAppDelegate::enabledRemoteNotification(), c.enabled)
            << c.version << " allowed " << c.allowed;
    }
    // Runs what the registrations have queued while the fixture still stands.
    pump(std::chrono::milliseconds(10));
}

TEST_F(QumAppDelegateTest, DeviceTokenIsStoredAsUpperCaseHexText) {
    Application& app = Application::shared();
    // The length is given because the token contains a zero byte, at which a plain C string would
    // end after two bytes. Each byte must give two digits: 0a becomes 0A with its leading zero,
    // and 00 is kept, hence 0AFF001B.
    app.setRemoteNotificationToken(std::string("\x0a\xff\x00\x1b", 4));
    app.launch();
    EXPECT_FALSE(defaults().contains("deviceToken"));  // the answer comes on the loop
    pump(std::chrono::milliseconds(10));
    EXPECT_EQ(defaults().string("deviceToken"), "0AFF001B");
}

TEST_F(QumAppDelegateTest, FailedRegistrationLeavesTheDeviceTokenAbsent) {
    Application& app = Application::shared();
    // Set before the launch, as the launch makes the registration request.
    app.setRemoteNotificationFailure(platform::ui::Error{"NSCocoaErrorDomain", 3010, "no push"});
    app.launch();
    pump(std::chrono::milliseconds(10));
    // The key itself must be missing; an empty text stored in its place would fail here.
    EXPECT_FALSE(defaults().contains("deviceToken"));
}

TEST_F(QumAppDelegateTest, BecomingActiveClearsAPositiveBadge) {
    Application& app = Application::shared();
    // The badge is tested on both ways of becoming active: the launch with 3, and the return from
    // the background with 1.
    app.setApplicationIconBadgeNumber(3);
    app.launch();
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    app.enterBackground();
    app.setApplicationIconBadgeNumber(1);
    app.enterForeground();
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
}

TEST_F(QumAppDelegateTest, ReturnToTheForegroundSendsTheCurrentLogFilesForUpload) {
    Application& app = Application::shared();
    app.launch();
    ZamLog& log = ZamLog::LogGetLogEntity();
    waitForLogWrites();
    // The name of the file that the run log is writing to; "0" is what the entry holds when there
    // is no current file.
    const std::string current = log.paStrFileName()[ZamLog::kRunLog];
    ASSERT_NE(current, "0");  // the public-address request's record
    const fs::path uploadFolder =
        fs::path(log.StrHomePath()) / log.pLogUploadPath()[ZamLog::kRunLog];
    // Counts regular files only, each adding 1 through the bool. The folder must exist, or the
    // iterator throws.
    auto uploads = [&] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(uploadFolder)) n += entry.is_regular_file();
        return n;
    };
    // An empty folder at the start means that the one file found at the end is the run log moved
    // by the return to the foreground.
    ASSERT_EQ(uploads(), 0u);

    app.enterBackground();
    pump(std::chrono::milliseconds(10));
    waitForLogWrites();
    EXPECT_EQ(log.paStrFileName()[ZamLog::kRunLog], current);  // the background moves nothing

    app.enterForeground();
    pump(std::chrono::milliseconds(10));
    waitForLogWrites();
    // Both halves of the move are checked: the log has let go of its current file, and a file has
    // arrived in the upload folder.
    EXPECT_EQ(log.paStrFileName()[ZamLog::kRunLog], "0");
    EXPECT_EQ(uploads(), 1u);
}

TEST_F(QumAppDelegateTest, WithoutANetworkTheLoginSceneStillShowsOverACompleteSchema) {
    Settings settings = Settings::current();
    settings.pointAllHostsAt("http://127.0.0.1:1");  // nothing listens there
    Settings::install(settings);

    Application& app = Application::shared();
    EXPECT_TRUE(app.launch());
    // A failed request must not cut the sequence short, so the full list of steps is expected here
    // too.
    EXPECT_EQ(delegate().startupStepLog(), QumAppDelegate::kStartupSteps);
    pump(std::chrono::seconds(10));  // the failed requests and the first upload pass

    ASSERT_NE(app.keyWindow(), nullptr);
    EXPECT_FALSE(app.keyWindow()->isHidden());
    EXPECT_EQ(app.keyWindow()->rootViewController()->storyboardIdentifier(), "loginVC");
    EXPECT_FALSE(platform::ui::ScreenInspector().snapshot().elements.empty());

    // The schema is made locally, so the version and all ten tables must be there although no
    // reply ever came.
    EXPECT_EQ(defaults().string("DBVersionCode"), "5");
    for (const std::string table :
         {"msg_file_table", "premission_unit_table", "unit_table", "unit_tea_table",
          "unit_stu_table", "grade_info_table", "config_log_table", "module_info_table",
          "current_h5_info_table", "new_h5_info_table"}) {
        EXPECT_TRUE(schematest::hasTable(table)) << table;
    }
    // Confirms the set-up: had a request reached the test service, the case would have run with a
    // network after all.
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(QumAppDelegateTest, CrashNoticeShowsAsABottomToastForEightSeconds) {
    Application::shared().launch();
    // Called directly, so no real exception is needed. The launch comes first because the handler
    // shows its notice through a presenter, which the fixture clears after each case.
    ZamUncaughtExceptionHandler::saveCrashLog("NSRangeException", "index 3 beyond bounds", {},
                                              false);
    const auto& toasts = platform::ui::Toast::history();
    ASSERT_FALSE(toasts.empty());
    // Only the newest toast is looked at, as the start-up could have shown others before it.
    EXPECT_EQ(toasts.back().text, ZamUncaughtExceptionHandler::kCrashNotice);
    EXPECT_EQ(toasts.back().position, platform::ui::ToastPosition::Bottom);
    EXPECT_DOUBLE_EQ(toasts.back().duration, 8.0);
}

TEST_F(QumAppDelegateTest, TheOtherCallbacksChangeNothing) {
    Application& app = Application::shared();
    app.launch();
    // Lets the answer to the push registration arrive first: it stores the device token, which
    // would otherwise turn up as a change after the snapshot.
    pump(std::chrono::milliseconds(10));
    const auto before = defaults().dictionary();
    app.resignActive();
    // The payload carries a badge of 2, but the icon must still show 0 at the end: the delegate
    // does not apply it.
    delegate().didReceiveRemoteNotification(app, platform::Value{{"aps", {{"badge", 2}}}});
    delegate().didFailToRegisterForRemoteNotificationsWithError(app, {"d", 1, "x"});
    app.terminate();
    EXPECT_EQ(defaults().dictionary(), before);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_EQ(app.keyWindow()->rootViewController()->storyboardIdentifier(), "loginVC");
}

}  // namespace
