#include "account/LoginViewController.h"

#include <gtest/gtest.h>

#include "account/IdentityRecord.h"
#include "account/LoginChainGuard.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/net/CookieStore.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

using standin::Reply;
using namespace platform::ui;

class LoginViewControllerTest : public AccountTest {
  protected:
    // Types the credentials and taps the login button, as the user does.
    void typeAndLogin(LoginViewController& login, const Account& account) {
        login.userNameTextField()->setText(account.username);
        login.passwordTextField()->setText(account.password);
        ASSERT_TRUE(login.loginButton()->tap());
    }
    // Idle means that the attempt is over, whether it succeeded or failed; callers check the
    // outcome themselves.
    bool pumpUntilIdle(LoginViewController& login) {
        return pumpUntil([&] { return !login.isLoggingIn(); });
    }
    // Paths in the order the service lists them, so one comparison checks the steps, their order
    // and that none is extra.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : service().requests()) out.push_back(r.path);
        return out;
    }
    static std::string runContent(testsupport::LogCapture& capture, const std::string& result) {
        const auto records = capture.runRecords(LoginViewController::kPageId, result);
        return records.empty() ? "<none>" : contentOf(records.back());
    }
};

TEST_F(LoginViewControllerTest, ManualLoginOfOneIdentityReachesTheMainScreens) {
    testsupport::LogCapture capture;
    auto login = showLoginScreen();
    typeAndLogin(*login, kTeacher);
    // Nothing has been pumped since the tap, so the busy state must be set before the first reply:
    // the button off and half transparent, the indicator showing.
    EXPECT_TRUE(login->isLoggingIn());
    EXPECT_FALSE(login->loginButton()->isEnabled());
    EXPECT_DOUBLE_EQ(login->loginButton()->alpha(), 0.5);
    EXPECT_FALSE(login->loginIndicatorView()->isHidden());
    ASSERT_TRUE(pumpUntilScene(kMainScene));

    // An account with one identity needs no selection step.
    EXPECT_EQ(paths(), (std::vector<std::string>{QumLogin::kPreLoginPath, QumLogin::kLoginPath,
                                                 QumLogin::kUserInfoPath}));
    EXPECT_EQ(stored("webId"), kTeacherWebId);
    EXPECT_EQ(stored("nickname"), "王老师");
    EXPECT_EQ(stored("bektUserType"), "0");
    EXPECT_EQ(stored("personName"), "王芳");
    // Some keys end in the webId, here 20001, so the settings of several identities can lie side
    // by side in one store.
    EXPECT_EQ(stored("zamGradeId20001"), "13");
    EXPECT_EQ(stored("bookVersion_20001"), "1");
    EXPECT_EQ(stored("unitDataManagePower"), "1");
    // The list of identities is stored for accounts that have more than one; "<absent>" is how a
    // missing key reads here.
    EXPECT_EQ(stored("accountList"), "<absent>");
    EXPECT_EQ(stored("username"), "teacher");
    EXPECT_EQ(SavedCredentials::password(), "123456");
    // The password may be in the credential store alone, so the whole defaults dictionary is
    // searched for it.
    EXPECT_EQ(defaults().dictionary().dump().find("123456"), std::string::npos);

    const auto info = service().lastRequestTo(QumLogin::kUserInfoPath);

    ASSERT_TRUE(info);
    EXPECT_EQ(info->field("webId"), kTeacherWebId);
    EXPECT_EQ(info->field("orgId"), "41010001");
    EXPECT_TRUE(info->cookies.count("JSESSIONID"));

    EXPECT_FALSE(login->isLoggingIn());
    EXPECT_FALSE(LoginChainGuard::isChainInProgress());
    // The typed password does not stay in the field after a login.
    EXPECT_EQ(login->passwordTextField()->text(), "");
    EXPECT_EQ(runContent(capture, "SUCCESS"), "获取用户信息");
    EXPECT_EQ(contentOf(capture.runRecords(LoginViewController::kPageId)[0]), "单身份用户");
    const auto clicks = capture.records(ZamLog::kClickLog);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].text("cn"), "点击登录");
    EXPECT_EQ(clicks[0].text("src"), "登录页面");
    EXPECT_EQ(capture.accessRecords(LoginViewController::kPageId).size(), 1u);
    // No device token: no push registration.
    EXPECT_TRUE(service().requestsTo("/push/registerdevice.do").empty());

    // Later the main screens are dismissed: the identity settles only when the screen logs in.
    pump(std::chrono::seconds(1));
    EXPECT_EQ(login->loginIndicatorView()->isHidden(), true);
    EXPECT_TRUE(login->loginButton()->isEnabled());
}

TEST_F(LoginViewControllerTest, ManualLoginOfSeveralIdentitiesAlwaysShowsTheChooser) {
    testsupport::LogCapture capture;
    // A stored identity would settle the choice in an automatic login. After a tap it must not,
    // and the chooser appears all the same.
    defaults().setString("webId", kFamilyParentWebId);  // the identity used last
    auto login = showLoginScreen();
    typeAndLogin(*login, kFamily);
    ASSERT_TRUE(pumpUntilScene(ChooseIdentifyViewController::kSceneIdentifier));
    // Gives a wrongly sent selection time to reach the service before the next line looks for one.
    pump(std::chrono::seconds(1));

    EXPECT_TRUE(service().requestsTo(QumLogin::kSelectPath).empty());
    const auto list = defaults().object("accountList");
    ASSERT_TRUE(list && list->is_array());
    EXPECT_EQ(list->size(), 2u);
    auto screen = chooser();
    ASSERT_NE(screen, nullptr);
    // The chooser is handed the credentials because the login is not finished; they are not in the
    // credential store yet, as checked below.
    EXPECT_EQ(screen->username(), "family");
    EXPECT_EQ(screen->password(), "123456");
    EXPECT_EQ(screen->accountList().size(), 2u);
    EXPECT_FALSE(login->isLoggingIn());
    EXPECT_FALSE(LoginChainGuard::isChainInProgress());
    EXPECT_TRUE(login->loginButton()->isEnabled());  // idle once covered
    EXPECT_EQ(SavedCredentials::password(), std::nullopt);

    // The page id of this record carries the user name and the stored identity, 30002, although
    // that identity was not selected.
    const auto records = capture.runRecords("login.view?userName=family&webId=30002");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(contentOf(records[0]), "多身份用户，一般登录");
}

TEST_F(LoginViewControllerTest, SavedCredentialsLogInByThemselvesOnTheFirstAppearance) {
    struct Case {
        Account account;
        std::string storedWebId;
        std::string nickname;
        std::string edition;
        size_t selections;
    };
    // The teacher has one identity and needs neither a stored webId nor a selection. The family
    // account has two, and the stored webId decides which one is selected and so which nickname
    // and edition end up in the record.
    const Case cases[] = {
        {kTeacher, "", "王老师", "1", 0},
        {kFamily, kFamilyParentWebId, "李小雨家长", "14", 1},
        {kFamily, kFamilyTeacherWebId, "李老师", "2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.username + " " + c.storedWebId);
        testsupport::LogCapture capture;
        service().clearRequests();
        // Drops the previous case's screens, so that the next login screen appears for the first
        // time and logs in by itself.
        window_.reset();
        saveCredentials(c.account);
        if (!c.storedWebId.empty()) defaults().setString("webId", c.storedWebId);

        auto login = showLoginScreen();
        EXPECT_TRUE(login->isLoggingIn()) << "no tap needed";
        EXPECT_TRUE(login->autoLogin());
        EXPECT_EQ(login->userNameTextField()->text(), c.account.username);
        ASSERT_TRUE(pumpUntilScene(kMainScene));

        const auto selections = service().requestsTo(QumLogin::kSelectPath);
        // Stops the test when the number is wrong, before the first selection is read.
        ASSERT_EQ(selections.size(), c.selections);
        if (c.selections) {
            EXPECT_EQ(selections[0].field("wid"), c.storedWebId);
        }
        const std::string webId = c.storedWebId.empty() ? kTeacherWebId : c.storedWebId;
        EXPECT_EQ(stored("webId"), webId);
        EXPECT_EQ(stored("nickname"), c.nickname);
        EXPECT_EQ(stored("zamBookVersion" + webId), c.edition);
        // Click records belong to taps, and nobody tapped.
        EXPECT_TRUE(capture.records(ZamLog::kClickLog).empty());
        if (c.selections) {
            const auto records = capture.runRecords(LoginViewController::kPageId);
            // The first record tells of the stored identity being used, with the selection's
            // address and its two values; the second tells of the identity that came back.
            ASSERT_GE(records.size(), 2u);
            EXPECT_EQ(contentOf(records[0]), "多身份用户，自动登录");
            EXPECT_EQ(records[0].text("ru"),
                      QumLogin::selectUrl() + "?userName=family&webId=" + c.storedWebId);
            EXPECT_EQ(contentOf(records[1]), "单身份用户登录");
            EXPECT_EQ(records[1].text("rn"), "获取用户身份");
        }
    }
}

TEST_F(LoginViewControllerTest, AutomaticLoginHappensOnlyOnTheFirstAppearance) {
    saveCredentials(kTeacher);
    auto login = showLoginScreen();
    ASSERT_TRUE(pumpUntilScene(kMainScene));
    // Uncovers the login screen, which makes this its second appearance with the credentials still
    // saved.
    topScreen()->dismissViewController(true);
    ASSERT_TRUE(pumpUntilScene(LoginViewController::kSceneIdentifier));
    pump(std::chrono::seconds(1));
    // One pre-login in all: the first appearance sent it, the second sent none.
    EXPECT_EQ(service().requestsTo(QumLogin::kPreLoginPath).size(), 1u);
    // Showing the screen again forgot the identity, kept the kept keys and the cookies went.
    EXPECT_EQ(stored("nickname"), "<absent>");
    EXPECT_EQ(stored("webId"), kTeacherWebId);
    EXPECT_EQ(stored("zamGradeId20001"), "13");
    EXPECT_TRUE(platform::net::CookieStore::shared().cookies().empty());
    EXPECT_EQ(login->userNameTextField()->text(), "teacher");
}

TEST_F(LoginViewControllerTest, FromTheMainApplicationNoCredentialsAreUsedOrSaved) {
    saveCredentials(kTeacher);
    // The flag says that the user came from the main application; the saved credentials are then
    // removed instead of used.
    auto login = showLoginScreen(true);
    pump(std::chrono::seconds(1));
    EXPECT_TRUE(service().requests().empty());
    EXPECT_EQ(SavedCredentials::username(), std::nullopt);
    EXPECT_EQ(SavedCredentials::password(), std::nullopt);
    typeAndLogin(*login, kTeacher);
    ASSERT_TRUE(pumpUntilScene(kMainScene));
    // Holds after a successful login too. The identity, on the other hand, is stored as usual.
    EXPECT_EQ(SavedCredentials::password(), std::nullopt);
    EXPECT_EQ(stored("webId"), kTeacherWebId);
}

TEST_F(LoginViewControllerTest, AWrongPasswordShowsTheServicesReason) {
    saveCredentials(kFamily);
    // Lets the saved family account log in without the chooser, which leaves real credentials in
    // place for the failures below to endanger.
    defaults().setString("webId", kFamilyTeacherWebId);
    auto login = showLoginScreen(false);
    ASSERT_TRUE(pumpUntilScene(kMainScene));
    topScreen()->dismissViewController(false);
    pump(std::chrono::seconds(1));

    // A different user with a wrong password, so a wrongful save would show in the username as
    // well as in the password.
    typeAndLogin(*login, {"teacher", "654321"});
    ASSERT_TRUE(pumpUntilIdle(*login));
    // The text comes from the service's reply and not from the screen's general failure toast.
    EXPECT_EQ(toasts().back(), "用户名或密码错误，请重新输入");
    EXPECT_EQ(topScene(), LoginViewController::kSceneIdentifier);
    EXPECT_TRUE(login->loginButton()->isEnabled());
    // The earlier login's credentials stay: a failure never removes them, nor saves the new ones.
    EXPECT_EQ(SavedCredentials::username(), "family");
    EXPECT_EQ(SavedCredentials::password(), "123456");

    // A refusal without a reason shows an empty toast.
    service().script(QumLogin::kLoginPath,
                     Reply::json({{"_rc", "success"}, {"jsonResult", nlohmann::json::object()}}));
    // The scripted reply says "success" but has neither an identity nor a reason in its
    // "jsonResult". That counts as a refusal whose reason is empty, unlike a reply with "_rc" set
    // to "fail", which brings the general failure toast.
    typeAndLogin(*login, kTeacher);
    ASSERT_TRUE(pumpUntilIdle(*login));
    EXPECT_EQ(toasts().back(), "");
}

TEST_F(LoginViewControllerTest, EmptyInputsSendNothing) {
    testsupport::LogCapture capture;
    auto login = showLoginScreen();
    const Account inputs[] = {{"", "x"}, {"teacher", ""}, {"", ""}};
    for (const auto& input : inputs) {
        typeAndLogin(*login, input);
        EXPECT_EQ(toasts().back(), LoginViewController::kEmptyInputToast);
        EXPECT_FALSE(login->isLoggingIn());
    }
    // The text fields always give a string, so a missing user name can be tried only by a direct
    // call. It is treated like an empty one and brings the fourth toast.
    login->loginWithUsername(std::nullopt, std::string("x"), false);
    EXPECT_EQ(toasts().size(), 4u);
    pump(std::chrono::seconds(1));
    EXPECT_TRUE(service().requests().empty());
    const auto records = capture.runRecords(LoginViewController::kPageId);
    // One warning for each rejected attempt: three by tapping and one by the direct call.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(contentOf(records[0]), "用户名或密码为空");
    EXPECT_EQ(records[0].text("le"), "WARNING");
    EXPECT_EQ(records[0].text("bt"), "");

    // Blanks are a user name.
    typeAndLogin(*login, {"   ", "x"});
    // The input check looks for empty text and does not trim, so three blanks go on to the
    // service.
    ASSERT_TRUE(pumpUntilIdle(*login));
    const auto pre = service().lastRequestTo(QumLogin::kPreLoginPath);
    ASSERT_TRUE(pre);
    // The user name travels in Base64: three blanks are the bytes 20 20 20, which in groups of six
    // bits are 8, 2, 0 and 32, or "ICAg".
    EXPECT_EQ(pre->field("username"), "ICAg");
}

// Every step of the chain that can fail ends the same way: the failure toast, the idle screen,
// nothing saved, and the screen's run record of that step.
TEST_F(LoginViewControllerTest, EveryFailingStepEndsInLoginFail) {
    struct Case {
        const char* name;
        Account account;
        bool autoLogin;
        std::string path;
        Reply reply;
        std::string result;   // the screen's run record ("" for none)
        std::string content;  // its content's beginning
    };
    const Reply notJson = Reply::text("<html>", "text/html");
    const Reply refused = Reply::json({{"_rc", "fail"}});
    // The same broken reply is recorded differently by step: at pre-login text that is not JSON
    // counts as a failed connection, from the login on it is a format error. An empty result marks
    // the failures that leave no warning, a refused login and a selection without "userInfo". The
    // selection cases log in automatically, because after a tap the chooser would open and this
    // screen would send no selection.
    const Case cases[] = {
        {"pre-login no connection", kTeacher, false, QumLogin::kPreLoginPath, brokenTransfer(),
         "Connect Server Failed", "connect server failed, error=Error Domain="},
        {"pre-login not JSON", kTeacher, false, QumLogin::kPreLoginPath, notJson,
         "Connect Server Failed", "connect server failed, error="},
        {"login no connection", kTeacher, false, QumLogin::kLoginPath, brokenTransfer(),
         "Connect Server Failed", "connect server failed, error=Error Domain="},
        {"login not JSON", kTeacher, false, QumLogin::kLoginPath, notJson,
         "Response Data Format Error", "error=JSON text did not parse"},
        {"login refused", kTeacher, false, QumLogin::kLoginPath, refused, "", ""},
        {"selection no connection", kFamily, true, QumLogin::kSelectPath, brokenTransfer(),
         "Connect Server Failed", "connect server failed, error=Error Domain="},
        {"selection not JSON", kFamily, true, QumLogin::kSelectPath, notJson,
         "Response Data Format Error", "error=JSON text did not parse"},
        {"selection refused", kFamily, true, QumLogin::kSelectPath, refused,
         "Server Response Data Error", "error=服务端返回结果失败, resString="},
        {"selection without userInfo", kFamily, true, QumLogin::kSelectPath,
         Reply::json({{"_rc", "success"}, {"jsonResult", nlohmann::json::object()}}), "", ""},
        {"user information no connection", kTeacher, false, QumLogin::kUserInfoPath,
         brokenTransfer(), "FAILED", "error="},
        {"user information not JSON", kTeacher, false, QumLogin::kUserInfoPath, notJson,
         "Response Data Format Error", "error=JSON text did not parse"},
        {"user information refused", kTeacher, false, QumLogin::kUserInfoPath, refused,
         "Server Response Data Error", "error=服务端返回结果失败, resString="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture;
        // The old screen goes first, then its toasts and credentials. Credentials left from an
        // automatic case would make the next screen log in before anything is typed.
        window_.reset();
        platform::ui::Toast::reset();
        SavedCredentials::removePassword();
        SavedCredentials::removeUsername();
        // Needed by the selection cases, which have to know the identity to select.
        defaults().setString("webId", kFamilyTeacherWebId);
        if (c.autoLogin) saveCredentials(c.account);
        // A script that an earlier case did not use must not answer in this one.
        service().clearScripts();
        service().script(c.path, c.reply);

        auto login = showLoginScreen();
        if (!c.autoLogin) typeAndLogin(*login, c.account);
        ASSERT_TRUE(pumpUntilIdle(*login));
        // Time for a late second toast or a further step to show itself before the checks.
        pump(std::chrono::seconds(1));

        // Comparing the whole list proves that the failure is announced once, with the same words
        // at every step.
        EXPECT_EQ(toasts(), std::vector<std::string>{kLoginFailToast});
        EXPECT_EQ(topScene(), LoginViewController::kSceneIdentifier);
        EXPECT_TRUE(login->loginButton()->isEnabled());
        EXPECT_DOUBLE_EQ(login->loginButton()->alpha(), 1.0);
        EXPECT_TRUE(login->loginIndicatorView()->isHidden());
        EXPECT_FALSE(LoginChainGuard::isChainInProgress());
        // In the automatic cases the password was saved beforehand and is no sign of a wrongful
        // save.
        if (!c.autoLogin) {
            EXPECT_EQ(SavedCredentials::password(), std::nullopt);
        }
        const auto failures = capture.runRecords(LoginViewController::kPageId);
        std::vector<testsupport::CapturedRecord> warnings;
        // Steps that succeeded before the failing one may leave records too, so only warnings are
        // counted.
        for (const auto& r : failures) {
            if (r.text("le") == "WARNING") warnings.push_back(r);
        }
        if (c.result.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].text("re"), c.result);
            // rfind() with position 0 can match at the start only, so this is a test for a prefix;
            // what follows, such as the error's details, is left open.
            EXPECT_EQ(contentOf(warnings[0]).rfind(c.content, 0), 0u) << contentOf(warnings[0]);
            EXPECT_EQ(warnings[0].text("bt"), "");
        }
    }
}

TEST_F(LoginViewControllerTest, TheCredentialsSavedAreTheOnesTheAttemptStartedWith) {
    auto login = showLoginScreen();
    // The attempt takes its user name and password now. The fields are changed before anything is
    // pumped, so every reply arrives with other text on the screen.
    typeAndLogin(*login, kTeacher);
    // The user edits the fields while the attempt runs; a second tap starts nothing.
    login->userNameTextField()->setText("family");
    login->passwordTextField()->setText("other");
    // Calls the login directly with other credentials, as the button is off while an attempt runs.
    // It must be ignored: one pre-login in all.
    login->loginWithUsername(std::string("family"), std::string("other"), false);
    ASSERT_TRUE(pumpUntilScene(kMainScene));
    EXPECT_EQ(service().requestsTo(QumLogin::kPreLoginPath).size(), 1u);
    EXPECT_EQ(SavedCredentials::username(), "teacher");
    EXPECT_EQ(SavedCredentials::password(), "123456");
}

TEST_F(LoginViewControllerTest, ASuccessfulLoginRegistersTheDeviceToken) {
    // Stored before the screen is shown, because showing it clears stored values and the token has
    // to survive that.
    defaults().setString("deviceToken", "0AFF001B");
    auto login = showLoginScreen();
    EXPECT_EQ(stored("deviceToken"), "0AFF001B");  // kept by the screen's clearing
    typeAndLogin(*login, kTeacher);
    // The registration follows the login chain, so the test waits for it and not for the main
    // screens.
    ASSERT_TRUE(
        pumpUntil([&] { return !service().requestsTo("/push/registerdevice.do").empty(); }));
    const auto push = service().requestsTo("/push/registerdevice.do");
    // Waiting ends at the first registration; this makes sure that it is the only one so far.
    ASSERT_EQ(push.size(), 1u);
    EXPECT_EQ(push[0].field("pushToken.uid"), "700001");
    EXPECT_EQ(push[0].field("pushToken.webId"), kTeacherWebId);
    EXPECT_EQ(push[0].field("pushToken.token"), "0AFF001B");
    EXPECT_EQ(push[0].field("pushToken.appType"), "1");
}

TEST_F(LoginViewControllerTest, TheKeyboardMovesTheViewsUpOnce) {
    auto login = showLoginScreen();
    // The positions before the keyboard shows. All later checks are relative to them, so the
    // layout's real numbers do not matter.
    const double top = login->zamLogo()->frame().y();
    const double button = login->loginButton()->frame().y();
    // Focus brings up the keyboard, whose notification moves the views up by 20 and sets the flag
    // that they are moved.
    login->userNameTextField()->becomeFirstResponder();
    EXPECT_TRUE(login->moveFalg());
    EXPECT_DOUBLE_EQ(login->zamLogo()->frame().y(), top - 20);
    login->passwordTextField()->becomeFirstResponder();  // the keyboard stays up
    // A second notification while the views are already up. Without the flag they would move
    // again, to 40 above the start.
    platform::NotificationCenter::defaultCenter().post(KeyboardWillShowNotification);
    EXPECT_DOUBLE_EQ(login->zamLogo()->frame().y(), top - 20);
    EXPECT_DOUBLE_EQ(login->loginButton()->frame().y(), button - 20);
    // A tap beside the fields ends the input; the flag is cleared and the views return to exactly
    // where they started.
    login->backgroundTap(nullptr);
    EXPECT_FALSE(login->moveFalg());
    EXPECT_DOUBLE_EQ(login->zamLogo()->frame().y(), top);
    EXPECT_DOUBLE_EQ(login->loginButton()->frame().y(), button);
}

TEST_F(LoginViewControllerTest, ReturnKeysMoveFromTheUserNameToThePassword) {
    testsupport::LogCapture capture;
    auto login = showLoginScreen();
    login->userNameTextField()->becomeFirstResponder();
    // Return in the user name passes the focus on; return in the password gives it up and does not
    // log in here.
    login->userNameTextField()->pressReturn();
    EXPECT_TRUE(login->passwordTextField()->isFirstResponder());
    login->passwordTextField()->pressReturn();
    EXPECT_FALSE(login->passwordTextField()->isFirstResponder());
    std::vector<std::string> clicks;
    for (const auto& r : capture.records(ZamLog::kClickLog)) clicks.push_back(*r.text("cn"));
    // One click record for each field as it gets the focus, even when the return key and not a
    // finger put it there. The return in the password field adds none.
    EXPECT_EQ(clicks, (std::vector<std::string>{"点击用户名", "点击密码"}));
}

}  // namespace
}  // namespace accounttest
