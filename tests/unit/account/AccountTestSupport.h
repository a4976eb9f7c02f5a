/*
 * Gives the account tests their common ground: fixture accounts, a delegate that records what
 * QumLogin reports, log and reply helpers, and a fixture that shows the login screens. The fixture
 * builds a small storyboard in SetUp and makes it the main one, so segues between the screens lead
 * to real scenes. Tests then show a login screen, pump the loop and ask which scene is on top. The
 * window and the storyboard are shared state, released again in TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/ChooseIdentifyViewController.h"
#include "account/LoginViewController.h"
#include "account/QumLogin.h"
#include "account/SavedCredentials.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpResponse.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/ScreenTest.h"

namespace accounttest {

// The stand-in's fixture accounts.
struct Account {
    std::string username;
    std::string password;
};
inline const Account kTeacher{"teacher", "123456"};  // one identity, "20001", scheme "A"
inline const Account kFamily{"family", "123456"};    // "30001" teacher side, "30002" parent side
inline const std::string kTeacherWebId = "20001";
inline const std::string kFamilyTeacherWebId = "30001";
inline const std::string kFamilyParentWebId = "30002";

inline const std::string kMainScene = "mainTabBarVC";
inline const std::string kLoginFailToast = "登录失败，请检查网络并尝试重新登录";

// What a QumLogin delegate heard, in order.
class RecordingDelegate : public QumLoginDelegate {
  public:
    // The response is held by value, so a test can still examine it after the callback has
    // returned.
    struct Call {
        std::string name;
        platform::net::Response response;
    };
    std::vector<Call> calls;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.name);
        return out;
    }

    void loginSSOFinished(const platform::net::Response& r) override { add("loginSSOFinished", r); }
    void loginSSOFailed(const platform::net::Response& r) override { add("loginSSOFailed", r); }
    void loginWithSelectedWebIdFinished(const platform::net::Response& r) override {
        add("loginWithSelectedWebIdFinished", r);
    }
    void loginWithSelectedWebIdFailed(const platform::net::Response& r) override {
        add("loginWithSelectedWebIdFailed", r);
    }
    void getUserInfoFinished(const platform::net::Response& r) override {
        add("getUserInfoFinished", r);
    }
    void getUserInfoFailed(const platform::net::Response& r) override {
        add("getUserInfoFailed", r);
    }
    void keepUserActiveFinished(const platform::net::Response& r) override {
        add("keepUserActiveFinished", r);
    }
    void keepUserActiveFailed(const platform::net::Response& r) override {
        add("keepUserActiveFailed", r);
    }

  private:
    void add(const std::string& name, const platform::net::Response& r) {
        calls.push_back({name, r});
    }
};

// A record's content as it was written: the log wraps plain text as {"content": text}.
inline std::string contentOf(const testsupport::CapturedRecord& record) {
    const std::string co = record.text("co").value_or("");
    // Parsing with exceptions off turns text that is not JSON into a discarded value, which is no
    // object, so it is returned as it stands. {"content": "a"} gives a, while {"content": "a",
    // "n": 1} has a second key and comes back whole.
    const auto json = nlohmann::json::parse(co, nullptr, false);
    if (json.is_object() && json.size() == 1 && json.contains("content") &&
        json["content"].is_string()) {
        return json["content"].get<std::string>();
    }
    return co;
}

// A reply whose transfer fails on the client's side (a body that does not inflate), as a broken
// connection would, without waiting for a time-out.
inline standin::Reply brokenTransfer() {
    standin::Reply reply = standin::Reply::text("not gzip at all");
    // The header promises gzip while the body is plain text, so the client fails on decoding after
    // a complete answer has arrived.
    reply.headers.emplace("Content-Encoding", "gzip");
    return reply;
}

// A client test with the bundle's resources and a storyboard of the login screens: "loginVC",
// the chooser and a stand-in for the main tab bar, with the segues between them.
class AccountTest : public testsupport::ScreenTest {
  protected:
    void SetUp() override {
        // The base goes first, and the resources path is set before any screen is created. Segues
        // name scenes by identifier, so each one used here is registered as a scene beforehand.
        ScreenTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        board_ = std::make_shared<platform::ui::Storyboard>("Main");
        board_->registerScene<LoginViewController>(LoginViewController::kSceneIdentifier);
        board_->registerScene<ChooseIdentifyViewController>(
            ChooseIdentifyViewController::kSceneIdentifier);
        // A plain view controller is enough here: the tests ask for the identifier of the scene
        // they reached, not for its content.
        board_->registerScene<platform::ui::ViewController>(kMainScene);
        board_->registerSegue(LoginViewController::kSceneIdentifier,
                              LoginViewController::kLoginToMainSegue,
                              platform::ui::SegueKind::Modal, kMainScene);
        board_->registerSegue(
            LoginViewController::kSceneIdentifier, LoginViewController::kLoginToChooseSegue,
            platform::ui::SegueKind::Modal, ChooseIdentifyViewController::kSceneIdentifier);
        board_->registerSegue(ChooseIdentifyViewController::kSceneIdentifier,
                              ChooseIdentifyViewController::kChooseToMainSegue,
                              platform::ui::SegueKind::Modal, kMainScene);
        platform::ui::Storyboard::setMain(board_);
    }

    void TearDown() override {
        ScreenTest::TearDown();
        // The window owns the screens of the test, so it is let go here rather than with the
        // fixture. The main storyboard is process-wide and is cleared so that the next test does
        // not inherit it.
        window_.reset();
        platform::ui::Storyboard::setMain(nullptr);
    }

    // A new login screen as the key window's root, appeared.
    std::shared_ptr<LoginViewController> showLoginScreen(bool isFromMainApp = false) {
        auto login = std::dynamic_pointer_cast<LoginViewController>(
            board_->instantiateViewControllerWithIdentifier(LoginViewController::kSceneIdentifier));
        // Set before the window shows the screen, so the value is in place when the screen loads
        // and appears.
        login->setIsFromMainApp(isFromMainApp);
        window_ = std::make_shared<platform::ui::Window>();
        window_->setRootViewController(login);
        window_->makeKeyAndVisible();
        return login;
    }

    // Null until a test has shown a window; topScene then gives an empty text, so both can be
    // polled from the start.
    std::shared_ptr<platform::ui::ViewController> topScreen() const {
        return window_ ? window_->topmostPresentedViewController() : nullptr;
    }
    std::string topScene() const {
        const auto top = topScreen();
        return top ? top->storyboardIdentifier() : std::string();
    }
    // Answers what pumpUntil answers, so a test can assert on it directly when the scene may not
    // come.
    bool pumpUntilScene(const std::string& scene) {
        return pumpUntil([&] { return topScene() == scene; });
    }
    // Null when the screen on top is not the chooser.
    std::shared_ptr<ChooseIdentifyViewController> chooser() const {
        return std::dynamic_pointer_cast<ChooseIdentifyViewController>(topScreen());
    }

    static void saveCredentials(const Account& account) {
        SavedCredentials::save(account.username, account.password);
    }
    static std::string stored(const std::string& key) {
        // The marker tells a missing key from one that holds an empty text.
        return platform::UserDefaults::standard().string(key).value_or("<absent>");
    }
    std::string url(const std::string& path) const {
        // The cast is needed because service() is not const. The path is appended unchanged, so it
        // has to begin with its slash.
        return const_cast<AccountTest*>(this)->service().baseUrl() + path;
    }

    std::shared_ptr<platform::ui::Storyboard> board_;
};

}  // namespace accounttest
