/*
 * Drives the identity switch end to end: a login as the teacher-side identity, a tap on another
 * row of the switcher, then a comparison of the stored defaults, cookies, requests and toasts with
 * what is expected. The fixture's openSwitcher puts the screen into a key window, and switchTo
 * pumps the loop until the switch has ended, so the cases read a settled state. A completed switch
 * must rewrite the identity record; a failed or superseded one must leave it untouched. The list
 * case at the end needs no login, as it fills the defaults by hand.
 */
#include "account/SwitchIdentityTableViewController.h"

#include <gtest/gtest.h>

#include "account/LoginChainGuard.h"
#include "account/OtherIdentityViewController.h"
#include "logging/ZamLog.h"
#include "platform/net/CookieStore.h"
#include "support/RealLoginChain.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

using standin::Reply;
using namespace platform::ui;
using platform::Value;

// The session cookies as name=value texts, to compare before and after.
std::vector<std::string> cookieTexts() {
    // Domain and path are part of the text, so a cookie that comes back with the right value but
    // another scope still counts as a change. The order in the store counts too, since the vectors
    // are compared element by element.
    std::vector<std::string> out;
    for (const auto& c : platform::net::CookieStore::shared().cookies()) {
        out.push_back(c.name + "=" + c.value + ";" + c.domain + c.path);
    }
    return out;
}

class SwitchIdentityTest : public AccountTest {
  protected:
    // The family account logged in as its teacher-side identity, the switcher on screen.
    std::shared_ptr<SwitchIdentityTableViewController> openSwitcher() {
        // An EXPECT, because a fatal assertion can stand only in a function that returns void.
        EXPECT_TRUE(testsupport::RealLoginChain::logIn(kFamily.username, kFamily.password,
                                                       kFamilyTeacherWebId));
        auto screen = std::make_shared<SwitchIdentityTableViewController>();
        // Held in the fixture, so that the window outlives this method and the screen stays shown.
        window_ = std::make_shared<Window>();
        window_->setRootViewController(std::make_shared<NavigationController>(screen));
        window_->makeKeyAndVisible();
        pump(std::chrono::seconds(1));
        return screen;
    }

    // Taps a row and runs the loop until the switch has ended.
    void switchTo(SwitchIdentityTableViewController& screen, long row) {
        // The wait below counts on tapRow starting the switch before it returns: with isSwitching
        // still false, it would end at once. A fatal failure here leaves only this helper, and the
        // calling case goes on.
        ASSERT_TRUE(screen.contentTableView()->tapRow({0, row}));
        pumpUntil([&] { return !screen.isSwitching(); });
        pump(std::chrono::seconds(1));
    }

    // Returns the webId of the first row with a checkmark, or an empty text if no row has one.
    // Rows match accountList by index, so a tick on row 1 is read from accountList()[1].
    static std::string checkedWebId(SwitchIdentityTableViewController& screen) {
        for (long row = 0; row < screen.numberOfRowsInSection(nullptr, 0); ++row) {
            if (screen.contentTableView()->cellAt({0, row})->accessoryType() ==
                TableViewCellAccessoryType::Checkmark) {
                return screen.accountList()[static_cast<size_t>(row)]["webId"];
            }
        }
        return "";
    }
};

TEST_F(SwitchIdentityTest, ASwitchRewritesTheRecordForTheOtherIdentity) {
    auto screen = openSwitcher();
    // Set to values that the checks below read back, which tells a switch that keeps these keys
    // from one that rewrites all the defaults.
    defaults().setString("areaCode", "0999");
    defaults().setString("refreshAES", "1");
    defaults().setString("deviceToken", "0A1B");
    // A copy, since the comparison below needs the list as it stood before the switch.
    const Value accountList = *defaults().object("accountList");
    EXPECT_EQ(checkedWebId(*screen), kFamilyTeacherWebId);
    testsupport::LogCapture log;

    // Row 1 is the parent identity; row 0 is the teacher identity that was just found ticked.
    switchTo(*screen, 1);
    EXPECT_TRUE(screen->hasChanged());
    EXPECT_EQ(stored("webId"), kFamilyParentWebId);
    EXPECT_EQ(stored("nickname"), "李小雨家长");
    EXPECT_EQ(stored("bektUserType"), "2");
    EXPECT_EQ(stored("uid"), "700102");
    EXPECT_EQ(stored("personName"), "李明");
    EXPECT_EQ(stored("unitDataManagePower"), "0");
    // The service sent no edition code: the switch stores edition 0.
    EXPECT_EQ(stored("zamBookVersion30002"), "0");
    EXPECT_EQ(stored("refreshGradeInfo"), "0");
    EXPECT_EQ(stored("areaCode"), "0999");
    EXPECT_EQ(stored("refreshAES"), "1");
    EXPECT_EQ(*defaults().object("accountList"), accountList);
    // A switch needs the saved password to log in again, so it must still be there for the next
    // one.
    EXPECT_EQ(SavedCredentials::password(), kFamily.password);
    EXPECT_EQ(checkedWebId(*screen), kFamilyParentWebId);
    EXPECT_FALSE(LoginChainGuard::isChainInProgress());
    // The token was stored after the login: the switch registers it once, for the new identity.
    const auto registrations = service().requestsTo("/push/registerdevice.do");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].field("pushToken.webId"), kFamilyParentWebId);
    EXPECT_EQ(service().lastRequestTo(QumLogin::kSelectPath).value().field("wid"),
              kFamilyParentWebId);
    EXPECT_TRUE(log.hasRunRecord(SwitchIdentityTableViewController::kPageId, "SUCCESS"));
}

// Whatever step fails, the identity record is exactly as it was and the previous login's
// cookies are back.
TEST_F(SwitchIdentityTest, AFailedStepLeavesRecordAndCookiesAsTheyWere) {
    struct Case {
        const char* name;
        // Empty when no reply is scripted; the saved password is removed instead.
        std::string path;
        Reply reply;
    };
    // Names the very identity the switch wants, so "one identity only" shows that a login answered
    // without a choice of identities counts as a failure even then.
    const Value userInfo = {{"webId", kFamilyParentWebId}, {"nickName", "x"}};
    const Case cases[] = {
        {"login not JSON", QumLogin::kLoginPath, Reply::text("<html>", "text/html")},
        {"login refused", QumLogin::kLoginPath, Reply::json({{"_rc", "error"}})},
        {"one identity only", QumLogin::kLoginPath,
         Reply::json({{"_rc", "success"}, {"jsonResult", {{"userInfo", userInfo}}}})},
        {"login lost", QumLogin::kLoginPath, brokenTransfer()},
        {"selection refused", QumLogin::kSelectPath, Reply::json({{"_rc", "error"}})},
        {"selection without identity", QumLogin::kSelectPath,
         Reply::json({{"_rc", "success"}, {"jsonResult", Value::object()}})},
        {"selection not JSON", QumLogin::kSelectPath, Reply::text("oops")},
        {"user information refused", QumLogin::kUserInfoPath, Reply::json({{"_rc", "error"}})},
        {"user information not JSON", QumLogin::kUserInfoPath, Reply::text("oops")},
        {"user information lost", QumLogin::kUserInfoPath, brokenTransfer()},
        {"no saved password", "", Reply()},
    };
    // One screen serves all the rows, so each row also shows that a switch can be tried again
    // after the failure before it.
    auto screen = openSwitcher();
    const Value record = defaults().dictionary();
    const auto cookiesBefore = cookieTexts();
    // With no cookies at the start, the later comparison would hold without proving anything.
    ASSERT_FALSE(cookiesBefore.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The history grows from row to row, so each row counts from its own start.
        const size_t toastsBefore = Toast::history().size();
        if (c.path.empty()) {
            SavedCredentials::removePassword();
        } else {
            service().script(c.path, c.reply);
        }
        switchTo(*screen, 1);
        EXPECT_EQ(defaults().dictionary(), record);
        EXPECT_EQ(cookieTexts(), cookiesBefore);
        EXPECT_FALSE(screen->hasChanged());
        EXPECT_FALSE(LoginChainGuard::isChainInProgress());
        EXPECT_FALSE(screen->progress()->isShowing());
        ASSERT_EQ(Toast::history().size(), toastsBefore + 1);
        EXPECT_EQ(Toast::history().back().text, kLoginFailToast);
        EXPECT_EQ(checkedWebId(*screen), kFamilyTeacherWebId);
        // Undoes what this row set up, or the next one would run under the same failure as well.
        service().clearScripts();
        if (c.path.empty()) saveCredentials(kFamily);
    }
}

TEST_F(SwitchIdentityTest, TappingTheCurrentIdentitySendsNothing) {
    auto screen = openSwitcher();
    // openSwitcher has already logged in, so the count must stay at its present value and not at
    // zero.
    const size_t logins = service().requestsTo(QumLogin::kLoginPath).size();
    testsupport::LogCapture log;
    ASSERT_TRUE(screen->contentTableView()->tapRow({0, 0}));
    pump(std::chrono::seconds(1));
    EXPECT_FALSE(screen->isSwitching());
    EXPECT_EQ(service().requestsTo(QumLogin::kLoginPath).size(), logins);
    const auto clicks = log.records(ZamLog::kClickLog);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].text("cn"), "点击身份");
    // A missing content becomes an empty text, so the searches below fail with a message and no
    // empty optional is read.
    const std::string content = clicks[0].text("co").value_or("");
    EXPECT_NE(content.find("targetWebId"), std::string::npos) << content;
    EXPECT_NE(content.find("currentWebId"), std::string::npos) << content;
}

// A login started on the login screen takes the chain over: the switch stops and commits
// nothing, even when its replies still come.
TEST_F(SwitchIdentityTest, AScreenLoginSupersedesTheSwitch) {
    auto screen = openSwitcher();
    const Value record = defaults().dictionary();
    // The delay keeps the login reply outstanding while the chain is taken over. The two seconds
    // pumped below are ample for the 200 ms to pass, so a late reply that still committed would
    // show in the record.
    service().delayNext(QumLogin::kLoginPath, std::chrono::milliseconds(200));
    ASSERT_TRUE(screen->contentTableView()->tapRow({0, 1}));
    ASSERT_TRUE(screen->isSwitching());
    // The takeover must stop the switch within this call: no loop runs before the next check.
    auto other = LoginChainGuard::acquireForScreen();
    EXPECT_FALSE(screen->isSwitching());
    pump(std::chrono::seconds(2));
    EXPECT_EQ(defaults().dictionary(), record);
    other->release();
}

class OtherIdentityListTest : public AccountTest {};

TEST_F(OtherIdentityListTest, OnlyTheOtherIdentitiesOfAKnownKindAreListed) {
    defaults().setString("webId", "A");
    // A is the current identity and C has type 1, so both drop out. B with type 2 and the last
    // entry with type 0 stay, in their stored order, which gives two rows. The last entry holds
    // its webId and type as numbers and must be listed all the same.
    defaults().setObject(
        "accountList", Value::array({{{"webId", "A"}, {"bektUserType", "0"}, {"nickname", "甲"}},
                                     {{"webId", "B"}, {"bektUserType", "2"}, {"nickname", " 乙 "}},
                                     {{"webId", "C"}, {"bektUserType", "1"}, {"nickname", "丙"}},
                                     {{"webId", 4}, {"bektUserType", 0}, {"nickname", "丁"}}}));
    auto screen = std::make_shared<OtherIdentityViewController>();
    ASSERT_NE(screen->view(), nullptr);
    ASSERT_EQ(screen->accountList().size(), 2u);
    EXPECT_EQ(screen->accountList()[0]["webId"], "B");
    EXPECT_EQ(screen->accountList()[1]["nickname"], "丁");
    auto cell = screen->tableView()->cellAt({0, 0});
    // The stored nickname has a space on either side; the label must show it trimmed.
    EXPECT_EQ(
        cell->contentView()->viewWithTag<Label>(OtherIdentityViewController::kNicknameTag)->text(),
        "乙");
}

}  // namespace
}  // namespace accounttest
