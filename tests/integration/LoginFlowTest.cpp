// Login through the screens of the real storyboard, launched by the application delegate against
// the stand-in, as a person does it in the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "account/SavedCredentials.h"
#include "app/ClientStoryboard.h"
#include "app/QumAppDelegate.h"
#include "logging/ZamLog.h"
#include "logging/ZamUncaughtExceptionHandler.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStore.h"
#include "platform/net/UrlCache.h"
#include "platform/security/CredentialStore.h"
#include "platform/security/Crypto.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"
#include "support/ClientTest.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;

// Drives the real screens through ScreenInspector and reads the outcome from the top scene, the
// user defaults and the saved credentials. Each test calls launch() itself, so it can prepare
// accounts and stores beforehand.
class LoginFlowTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    }
    // Storyboard, delegate, exception handler and URL cache are process-wide, so each is reset
    // here or the next test would start with this one's objects. The application's delegate is
    // cleared before the fixture lets go of its own pointer.
    void TearDown() override {
        ZamUncaughtExceptionHandler::clearHandler();
        ZamUncaughtExceptionHandler::setNoticePresenter(nullptr);
        platform::net::UrlCache::setSharedURLCache(nullptr);
        ClientTest::TearDown();
        Storyboard::setMain(nullptr);
        Application::shared().setDelegate(nullptr);
        delegate_.reset();
    }

    // Starts the client as its process entry does: storyboard, delegate, launch.
    void launch() {
        // The storyboard and the delegate must be in place before launch(), which builds the first
        // screen from them. The short pump lets work queued by the launch run.
        ClientStoryboard::install();
        delegate_ = std::make_shared<QumAppDelegate>();
        Application::shared().setDelegate(delegate_);
        ASSERT_TRUE(Application::shared().launch());
        pump(std::chrono::milliseconds(10));
    }
    // Answers an empty string when there is no key window or nothing on top, so it can be polled
    // while screens change.
    std::string topScene() {
        const auto window = Application::shared().keyWindow();
        const auto top = window ? window->topmostPresentedViewController() : nullptr;
        return top ? top->storyboardIdentifier() : std::string();
    }
    bool pumpUntilMain() {
        return pumpUntil([&] { return topScene() == ClientStoryboard::kMainTabBarScene; });
    }
    // Types into the login screen and taps its button, through the screen as shown.
    void logInOnScreen(const std::string& username, const std::string& password) {
        // The inputs are addressed by number, 1 for the user name and 2 for the password, and the
        // button by its caption. A failed step ends this helper but not the calling test, which
        // then fails at its next wait.
        ScreenInspector inspector;
        ASSERT_TRUE(inspector.fillInput(1, username));
        ASSERT_TRUE(inspector.fillInput(2, password));
        ASSERT_TRUE(inspector.tap("登录"));
    }

    // The fixture owns the delegate for the length of a test; a second launch() replaces it.
    std::shared_ptr<QumAppDelegate> delegate_;
};

TEST_F(LoginFlowTest, AnAccountOfOneIdentityReachesTheMainScreens) {
    launch();
    EXPECT_EQ(topScene(), ClientStoryboard::kLoginScene);
    const auto snapshot = ScreenInspector().snapshot();
    const auto inputs = snapshot.ofKind(ElementKind::TextInput);
    // The count is asserted before the second input is read by index.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_TRUE(inputs[1]->secure);

    logInOnScreen("teacher", "123456");
    // Login is asynchronous, so the stored values are read after the main scene has appeared.
    ASSERT_TRUE(pumpUntilMain());
    const auto tabs = ScreenInspector().snapshot().texts(ElementKind::Tab);
    EXPECT_EQ(tabs.size(), 3u);
    // The identity goes to the user defaults, while the password is read through SavedCredentials.
    EXPECT_EQ(defaults().string("webId"), "20001");
    EXPECT_EQ(defaults().string("username"), "teacher");
    EXPECT_EQ(SavedCredentials::password(), "123456");
}

TEST_F(LoginFlowTest, AnAccountOfSeveralIdentitiesChoosesOne) {
    launch();
    logInOnScreen("family", "123456");
    // With several identities the chooser comes between login and the main screens; nothing is
    // selected until a row is tapped.
    ASSERT_TRUE(pumpUntil([&] { return topScene() == "chooseIdentifyVC"; }));
    pump(std::chrono::seconds(1));
    ScreenInspector inspector;
    const auto rows = inspector.snapshot().texts(ElementKind::Row);
    ASSERT_EQ(rows.size(), 2u);
    // The row is found by its whole text, so the tap also checks how school, class and role are
    // put together.
    ASSERT_TRUE(inspector.tap("郑州市实验小学 二年级三班 李小雨的家长"));
    ASSERT_TRUE(pumpUntilMain());
    // The identifier and nickname belong to the tapped row, which shows that the choice and not
    // the first identity was stored.
    EXPECT_EQ(defaults().string("webId"), "30002");
    EXPECT_EQ(defaults().string("nickname"), "李小雨家长");
}

TEST_F(LoginFlowTest, AWrongPasswordShowsTheServicesMessage) {
    launch();
    logInOnScreen("teacher", "000000");
    // The toast is polled for because it appears after the service has answered.
    ASSERT_TRUE(pumpUntil([&] {
        return ScreenInspector().snapshot().find(ElementKind::Toast,
                                                 "用户名或密码错误，请重新输入") != nullptr;
    }));
    EXPECT_EQ(topScene(), ClientStoryboard::kLoginScene);
    // A refused password must not be kept, or the next start would try to log in with it.
    EXPECT_EQ(SavedCredentials::password(), std::nullopt);
}

// A restart with saved credentials logs in by itself; afterwards the identity record is in the
// user defaults and the password in no file but the credential store's.
TEST_F(LoginFlowTest, ARestartLogsInByItselfAndThePasswordStaysInTheCredentialStore) {
    // A distinctive value that will not turn up in a file by chance; its non-ASCII characters also
    // have to survive storage, since the restart logs in with it.
    const std::string password = "Qx!秘密-90210";
    service().withModel([&](standin::Model& model) {
        // The account is copied by value, so changing its name and password leaves the original
        // entry as it was, and appending to the same array cannot disturb it.
        auto account = model.data["accounts"][1];  // the account of several identities
        account["username"] = "secret";
        account["password"] = password;
        model.data["accounts"].push_back(account);
    });
    const fs::path defaultsFile = platform::Sandbox::preferences() / "standard.json";
    const fs::path credentialsFile = platform::Sandbox::library() / "credentials.json";
    // File-backed stores replace the standard ones before the launch, so that what the first run
    // saves can be opened again by the second.
    platform::UserDefaults::setStandard(platform::UserDefaults::openFile(defaultsFile));
    platform::CredentialStore::setStandard(platform::CredentialStore::openFile(credentialsFile));

    launch();
    logInOnScreen("secret", password);
    ASSERT_TRUE(pumpUntil([&] { return topScene() == "chooseIdentifyVC"; }));
    pump(std::chrono::seconds(1));
    ASSERT_TRUE(ScreenInspector().tap("郑州市第八中学 七年级一班 数学老师"));
    ASSERT_TRUE(pumpUntilMain());

    // The process ends and starts again on the same files.
    platform::waitForBackgroundQueues();
    // What a real restart would lose is dropped by hand: log state, pending main loop work,
    // screens and cookies. Without the cookies the second start cannot lean on the first one's
    // session.
    ZamLog::resetForTesting();
    platform::RunLoop::main().reset();
    resetUiState();
    platform::net::CookieStore::shared().clear();
    // Reopening from the paths makes the second run depend on what reached the files, not on
    // objects left in memory.
    platform::UserDefaults::setStandard(platform::UserDefaults::openFile(defaultsFile));
    platform::CredentialStore::setStandard(platform::CredentialStore::openFile(credentialsFile));
    // Clears the record of requests, so the count below covers the second start alone.
    service().clearRequests();

    launch();
    ASSERT_TRUE(pumpUntilMain()) << "no tap: the saved credentials log in";
    // Exactly one login request: the restart neither skips the service nor repeats the login.
    EXPECT_TRUE(service().requestsTo("/login/ajax/userselect4json.do").size() == 1u);
    // These belong to the identity tapped in the first run, so the restart kept the choice without
    // showing the chooser.
    EXPECT_EQ(platform::UserDefaults::standard().string("webId"), "30001");
    EXPECT_EQ(platform::UserDefaults::standard().string("nickname"), "李老师");
    EXPECT_EQ(platform::UserDefaults::standard().string("personName"), "李明");

    // Every file of the sandbox, the log files included.
    platform::waitForBackgroundQueues();
    // Log lines are written on their own queue; searching before it is idle could miss a line
    // still to be written.
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
    // The password is looked for as its plain bytes and in base64, so a merely encoded copy counts
    // as a find too.
    const std::string base64 = platform::crypto::base64Encode(password);
    std::vector<fs::path> holders;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sandboxRoot())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string content = bytes.str();
        if (content.find(password) != std::string::npos ||
            content.find(base64) != std::string::npos) {
            holders.push_back(entry.path());
        }
    }
    // Guards against an empty search, which would find no stray copy simply because there were no
    // files.
    EXPECT_GT(files, 3u);
    // The comparison works both ways: no other file may hold the password, and the credentials
    // file must hold it.
    EXPECT_EQ(holders, std::vector<fs::path>{credentialsFile});
}

}  // namespace
