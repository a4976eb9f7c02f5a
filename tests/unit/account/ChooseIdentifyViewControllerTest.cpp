/*
 * Takes the identity chooser from a manual login to what follows a tap on a row, and compares the
 * requests, the user defaults, the log records and the scene reached. A success ends at the main
 * scene; a failed request ends at the login scene with a toast. Tests that tap a row go through
 * openChooser(), which keeps the login screen in the fixture so that it can be read after the
 * chooser has gone. Replies are scripted and log captures started only once the chooser is up, so
 * that the login before it neither uses nor fills them.
 */
#include "account/ChooseIdentifyViewController.h"

#include <gtest/gtest.h>

#include "account/LoginChainGuard.h"
#include "logging/ZamLog.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

using standin::Reply;
using namespace platform::ui;

class ChooseIdentifyViewControllerTest : public AccountTest {
  protected:
    // A manual login of the family account, up to the chooser on screen.
    std::shared_ptr<ChooseIdentifyViewController> openChooser() {
        login_ = showLoginScreen();
        login_->userNameTextField()->setText(kFamily.username);
        login_->passwordTextField()->setText(kFamily.password);
        login_->loginButton()->tap();
        EXPECT_TRUE(pumpUntilScene(ChooseIdentifyViewController::kSceneIdentifier));
        // Reaching the scene is only the first condition. The extra second runs what is still
        // queued at that moment, so that a test starts from a screen at rest.
        pump(std::chrono::seconds(1));
        return chooser();
    }
    std::shared_ptr<LoginViewController> login_;
};

TEST_F(ChooseIdentifyViewControllerTest, ARowSelectsItsIdentityAndOpensTheMainScreens) {
    auto screen = openChooser();
    ASSERT_NE(screen, nullptr);
    testsupport::LogCapture capture;
    ScreenInspector inspector;
    const auto snapshot = inspector.snapshot();
    std::vector<std::string> rows;
    // The order matters as well as the texts: index {0, 1}, tapped below, is the second row, the
    // parent's.
    for (const auto* row : snapshot.ofKind(ElementKind::Row)) rows.push_back(row->text);
    EXPECT_EQ(rows, (std::vector<std::string>{"郑州市第八中学 七年级一班 数学老师",
                                              "郑州市实验小学 二年级三班 李小雨的家长"}));

    ASSERT_TRUE(inspector.selectRow({0, 1}));
    // Read before the loop is pumped again, so these lines see the selection while it is still
    // running: the indicator shows, the table takes no further tap and the chosen row has its
    // mark.
    EXPECT_TRUE(screen->isChoosing());
    EXPECT_FALSE(screen->indicatorView()->isHidden());
    EXPECT_FALSE(screen->contentTableView()->isUserInteractionEnabled());
    EXPECT_EQ(screen->contentTableView()->cellAt({0, 1})->accessoryType(),
              TableViewCellAccessoryType::Checkmark);
    ASSERT_TRUE(pumpUntilScene(kMainScene));

    // One tap makes one selection request. The id of the chosen row travels as "wid" in it and as
    // "webId" in the user information request.
    const auto selections = service().requestsTo(QumLogin::kSelectPath);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].field("wid"), kFamilyParentWebId);
    EXPECT_EQ(service().lastRequestTo(QumLogin::kUserInfoPath).value().field("webId"),
              kFamilyParentWebId);

    EXPECT_EQ(stored("webId"), kFamilyParentWebId);
    EXPECT_EQ(stored("nickname"), "李小雨家长");
    EXPECT_EQ(stored("bektUserType"), "2");
    EXPECT_EQ(stored("areaCode"), "0371");
    // The web id is part of the key, "zamBookVersion" followed by 30002, which keeps the value
    // apart from that of another identity.
    EXPECT_EQ(stored("zamBookVersion30002"), "14");
    EXPECT_EQ(stored("unitDataManagePower"), "0");
    EXPECT_EQ(stored("refreshAES"), "0");
    EXPECT_TRUE(defaults().object("accountList")->is_array());
    EXPECT_EQ(SavedCredentials::username(), "family");
    EXPECT_EQ(SavedCredentials::password(), "123456");
    EXPECT_EQ(screen->password(), std::nullopt) << "forgotten once the selection ended";
    EXPECT_FALSE(LoginChainGuard::isChainInProgress());

    // A success leaves no run record for the page, only the record of the click.
    EXPECT_TRUE(capture.runRecords(ChooseIdentifyViewController::kPageId).empty());
    const auto clicks = capture.records(ZamLog::kClickLog);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].text("cn"), "选择身份");
    EXPECT_EQ(clicks[0].text("src"), "多身份选择页面");
    EXPECT_NE(clicks[0].text("aurl")->find("chooseIdentify.view?username=family&webId=30002"),
              std::string::npos);
}

TEST_F(ChooseIdentifyViewControllerTest, AReplyWithoutAreaCodeStores371) {
    auto screen = openChooser();
    // This userInfo has a name but no area code. The missing code becomes "371", without the
    // leading zero of the "0371" in the test above, and the name 李明 does not replace the nickname
    // 李老师.
    service().script(QumLogin::kUserInfoPath,
                     Reply::json({{"_rc", "success"}, {"userInfo", {{"name", "李明"}}}}));
    ASSERT_TRUE(ScreenInspector().selectRow({0, 0}));
    ASSERT_TRUE(pumpUntilScene(kMainScene));
    EXPECT_EQ(stored("areaCode"), "371");
    EXPECT_EQ(stored("nickname"), "李老师");
}

// A selection takes two requests, and the table breaks each in turn. A bad format or a refusal
// first writes its own run record, and "Connect Server Failed" ends the list in every case: a
// refused selection gives two records, a broken transfer one.
TEST_F(ChooseIdentifyViewControllerTest, EveryFailureClosesTheChooser) {
    struct Case {
        const char* name;
        std::string path;
        Reply reply;
        std::vector<std::string> results;  // the chooser's run records
    };
    const Reply notJson = Reply::text("<html>", "text/html");
    const Reply refused = Reply::json({{"_rc", "fail"}});
    const Case cases[] = {
        {"selection no connection",
         QumLogin::kSelectPath,
         brokenTransfer(),
         {"Connect Server Failed"}},
        {"selection not JSON",
         QumLogin::kSelectPath,
         notJson,
         {"Response Data Format Error", "Connect Server Failed"}},
        {"selection refused",
         QumLogin::kSelectPath,
         refused,
         {"Server Response Data Error", "Connect Server Failed"}},
        {"selection without userInfo",
         QumLogin::kSelectPath,
         Reply::json({{"_rc", "success"}, {"jsonResult", nlohmann::json::object()}}),
         {"Connect Server Failed"}},
        {"user information no connection",
         QumLogin::kUserInfoPath,
         brokenTransfer(),
         {"Connect Server Failed"}},
        {"user information not JSON",
         QumLogin::kUserInfoPath,
         notJson,
         {"Response Data Format Error", "Connect Server Failed"}},
        {"user information refused",
         QumLogin::kUserInfoPath,
         refused,
         {"Server Response Data Error", "Connect Server Failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the window of the case before is dropped before the next
        // login screen is shown.
        window_.reset();
        auto screen = openChooser();
        ASSERT_NE(screen, nullptr);
        testsupport::LogCapture capture;
        // Toasts of an earlier case would otherwise be counted in the comparison below.
        Toast::reset();
        service().script(c.path, c.reply);
        ASSERT_TRUE(ScreenInspector().selectRow({0, 1}));
        ASSERT_TRUE(pumpUntilScene(LoginViewController::kSceneIdentifier));
        pump(std::chrono::seconds(1));

        EXPECT_EQ(toasts(), std::vector<std::string>{kLoginFailToast});
        std::vector<std::string> results;
        for (const auto& r : capture.runRecords(ChooseIdentifyViewController::kPageId)) {
            results.push_back(r.text("re").value_or(""));
        }
        EXPECT_EQ(results, c.results);
        // The test's own pointer keeps the chooser alive, so its state can still be read after it
        // has left the screen.
        EXPECT_FALSE(screen->isChoosing());
        EXPECT_TRUE(screen->indicatorView()->isHidden());
        EXPECT_TRUE(screen->contentTableView()->isUserInteractionEnabled());
        EXPECT_FALSE(LoginChainGuard::isChainInProgress());
        // Nothing is saved even when the selection itself went through and only the user
        // information failed.
        EXPECT_EQ(SavedCredentials::password(), std::nullopt);
        // The login screen is back: it cleared what the selection had written, and stays idle.
        EXPECT_EQ(stored("nickname"), "<absent>");
        EXPECT_FALSE(login_->isLoggingIn());
        EXPECT_TRUE(login_->loginButton()->isEnabled());
    }
}

TEST_F(ChooseIdentifyViewControllerTest, WithoutAnAccountListTheTableIsEmpty) {
    // A text where the list should be, then no key at all.
    for (const auto& stored :
         {std::optional<platform::Value>(""), std::optional<platform::Value>()}) {
        if (stored) {
            defaults().setObject("accountList", *stored);
        } else {
            defaults().remove("accountList");
        }
        auto screen = std::make_shared<ChooseIdentifyViewController>();
        // This screen is never presented, so view() is called for its effect alone, before the
        // rows are counted.
        screen->view();
        EXPECT_EQ(screen->contentTableView()->numberOfRowsInSection(0), 0);
    }
}

// After a success the chooser stays below the main screens. Dismissing the top one uncovers it,
// and it has to go on to the login screen without another tap.
TEST_F(ChooseIdentifyViewControllerTest, UncoveredAfterASuccessItClosesItself) {
    openChooser();
    ASSERT_TRUE(ScreenInspector().selectRow({0, 0}));
    ASSERT_TRUE(pumpUntilScene(kMainScene));
    pump(std::chrono::seconds(1));
    topScreen()->dismissViewController(true);
    ASSERT_TRUE(pumpUntilScene(LoginViewController::kSceneIdentifier));
}

}  // namespace
}  // namespace accounttest
