#include <gtest/gtest.h>

#include "account/IdentityRecord.h"
#include "account/LoginChainGuard.h"
#include "app/QumAppDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStore.h"
#include "platform/security/CredentialStore.h"
#include "support/RealLoginChain.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

using namespace std::chrono_literals;
using platform::ui::Application;
using standin::Reply;

class KeepAliveTest : public AccountTest {
  protected:
    void SetUp() override {
        AccountTest::SetUp();
        delegate_ = std::make_shared<QumAppDelegate>();
        Application::shared().setDelegate(delegate_);
    }
    // The base class tears down while the delegate is still installed. Only then does the
    // application let go of it and the fixture drop its own reference.
    void TearDown() override {
        AccountTest::TearDown();
        Application::shared().setDelegate(nullptr);
        delegate_.reset();
    }

    // A login through the real chain, then a clean request record.
    void logIn(const Account& account, const std::string& webId = "") {
        ASSERT_TRUE(testsupport::RealLoginChain::logIn(account.username, account.password, webId));
        // Without this the login's own pre-login and login requests would be counted, and a count
        // of 0 on those paths could no longer prove that no re-login ran.
        service().clearRequests();
    }
    // Counts from the last clearRequests(), not from the last call, so the expected numbers in a
    // test add up: 1, then 2, then 3.
    size_t count(const std::string& path) { return service().requestsTo(path).size(); }
    void foreground() { delegate_->applicationWillEnterForeground(Application::shared()); }
    void background() { delegate_->applicationDidEnterBackground(Application::shared()); }
    // Lets the requests under way end.
    void settle() { pump(100ms); }

    // The same object the application holds. The fixture keeps it to send the callbacks itself and
    // to read the timer and the silent login's state.
    std::shared_ptr<QumAppDelegate> delegate_;
};

TEST_F(KeepAliveTest, NothingRunsBeforeTheFirstReturnToTheForeground) {
    logIn(kTeacher);
    // Three whole periods, so a timer started by the login itself would have shown up in the
    // count.
    pump(1800s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 0u);
    // Null means that no timer was ever made. A timer that was stopped stays readable and is
    // merely invalid, as TheBackgroundStopsTheTimer shows.
    EXPECT_EQ(delegate_->keepLoginTimer(), nullptr);
}

TEST_F(KeepAliveTest, TheForegroundFiresOneAtOnceAndThenEvery600Seconds) {
    logIn(kTeacher);
    foreground();
    settle();
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 1u);
    // Counted from the return to the foreground, settle() ends at 0.1 s and this at 598.1 s, just
    // short of the period. The next 3 s reach 601.1 s and the second request; 600 s more reach
    // 1201.1 s and the third.
    pump(598s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 1u);
    pump(3s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 2u);
    pump(600s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 3u);
    // Each succeeded: no re-login.
    EXPECT_EQ(count(QumLogin::kPreLoginPath), 0u);
    const auto keep = service().lastRequestTo(QumLogin::kKeepAlivePath);
    // The keep-alive must carry the session cookie of the login, since it is that session it is
    // meant to prolong.
    EXPECT_TRUE(keep->cookies.count("JSESSIONID"));
}

TEST_F(KeepAliveTest, TheBackgroundStopsTheTimer) {
    logIn(kTeacher);
    foreground();
    settle();
    background();
    // The delegate still hands out the stopped timer, so it can be asked whether it is valid.
    EXPECT_FALSE(delegate_->keepLoginTimer()->isValid());
    pump(1800s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 1u);
    // The next return starts anew with one at once.
    foreground();
    settle();
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 2u);
    // The period is counted anew from the second return: 601.1 s after it there is one request at
    // once and one tick, which with the first return's request makes 3.
    pump(601s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 3u);
}

TEST_F(KeepAliveTest, ASecondForegroundReplacesTheTimer) {
    logIn(kTeacher);
    foreground();
    // Keeps the first timer alive past its replacement; the delegate returns the new one after the
    // next call.
    const auto first = delegate_->keepLoginTimer();
    foreground();
    EXPECT_FALSE(first->isValid());
    settle();
    // Both returns send one at once, so two requests are right here even though one timer is left.
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 2u);
    // If both timers still ran, each would tick within this time and the count would be 4.
    pump(601s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 3u) << "one timer, not two";
}

// Every way a keep-alive can fail leads to exactly one silent login chain, which rewrites the
// identity record (silent re-login variant) without a screen, a toast or a saved credential.
TEST_F(KeepAliveTest, AFailedKeepAliveLogsInAgainSilentlyOnce) {
    struct Case {
        const char* name;
        std::optional<Reply> keepAlive;  // nothing: the real service, whose session has lapsed
    };
    const Case cases[] = {
        {"refused", Reply::json({{"_rc", "nologin"}})},
        {"not JSON", Reply::text("<html>", "text/html")},
        {"no connection", brokenTransfer()},
        {"lapsed session", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logIn(kFamily, kFamilyParentWebId);
        background();
        // Three markers for what the silent variant writes: the nickname must come back, the area
        // code must stay at 999, and refreshAES must go from 1 to 0.
        defaults().remove("nickname");
        defaults().setString("areaCode", "999");
        defaults().setString("refreshAES", "1");
        if (c.keepAlive) {
            service().script(QumLogin::kKeepAlivePath, *c.keepAlive);
        } else {
            // Emptying the service's sessions leaves the client's cookie in place, so the
            // keep-alive is sent as usual and refused by the service's own logic.
            service().withModel([](standin::Model& m) { m.data["loginSessions"].clear(); });
        }
        platform::ui::Toast::reset();
        foreground();
        // The user information is the last request of the chain, so its arrival shows that the
        // earlier steps were passed.
        ASSERT_TRUE(pumpUntil([&] { return count(QumLogin::kUserInfoPath) == 1; }));
        settle();
        // Time for a second chain to show itself, yet far below 600 s, so the timer cannot add a
        // keep-alive of its own.
        pump(60s);

        EXPECT_EQ(count(QumLogin::kKeepAlivePath), 1u);
        EXPECT_EQ(count(QumLogin::kPreLoginPath), 1u);
        EXPECT_EQ(count(QumLogin::kLoginPath), 1u);
        ASSERT_EQ(count(QumLogin::kSelectPath), 1u);
        // The identity stored by the earlier login is selected again without asking, although this
        // account has two.
        EXPECT_EQ(service().lastRequestTo(QumLogin::kSelectPath).value().field("wid"),
                  kFamilyParentWebId);
        EXPECT_EQ(stored("nickname"), "李小雨家长");
        EXPECT_EQ(stored("zamBookVersion30002"), "0");  // no "bvSX": edition 0 here
        EXPECT_EQ(stored("areaCode"), "999");
        EXPECT_EQ(stored("refreshAES"), "0");
        const auto list = defaults().object("accountList");
        EXPECT_TRUE(list && list->is_array() && list->size() == 2u);
        EXPECT_TRUE(platform::ui::Toast::history().empty());
        EXPECT_FALSE(delegate_->isSilentLoginRunning());
        EXPECT_FALSE(LoginChainGuard::isChainInProgress());
        EXPECT_FALSE(delegate_->isFromMainApp());

        // The new session keeps the next keep-alive alive.
        service().clearRequests();
        // About 660 s after the return: the tick at 600 s has come, the one at 1200 s has not. The
        // scripted failure was used up by the first keep-alive, so this one meets the real service
        // with the new session.
        pump(600s);
        EXPECT_EQ(count(QumLogin::kKeepAlivePath), 1u);
        EXPECT_EQ(count(QumLogin::kPreLoginPath), 0u);
        // Stops the timer, or it would tick into the next case's counts.
        background();
        service().clearRequests();
    }
}

TEST_F(KeepAliveTest, ASilentReloginFailureEndsQuietlyAndTheNextKeepAliveTriesAgain) {
    logIn(kTeacher);
    service().scriptAlways(QumLogin::kKeepAlivePath, Reply::json({{"_rc", "nologin"}}));
    // Used for one pre-login, while the refusal above holds for every keep-alive. The first chain
    // thus breaks off at its first step, and the second, 600 s later, gets through to the user
    // information.
    service().script(QumLogin::kPreLoginPath, Reply::text("busy"));
    foreground();
    ASSERT_TRUE(pumpUntil([&] { return count(QumLogin::kPreLoginPath) == 1; }));
    settle();
    EXPECT_EQ(count(QumLogin::kLoginPath), 0u);
    EXPECT_FALSE(LoginChainGuard::isChainInProgress());
    EXPECT_TRUE(platform::ui::Toast::history().empty());
    pump(600s);
    EXPECT_EQ(count(QumLogin::kPreLoginPath), 2u);
    EXPECT_EQ(count(QumLogin::kUserInfoPath), 1u);
}

TEST_F(KeepAliveTest, WhatTheSavedCredentialsAllow) {
    struct Case {
        std::optional<std::string> username;
        std::optional<std::string> password;
        size_t keepAlives;
        size_t preLogins;
    };
    // A missing value and an empty one differ. With either value missing no keep-alive is sent;
    // with both present but one empty it is sent, and its failure starts no login.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, 0},
        {std::string("teacher"), std::nullopt, 0, 0},
        {std::string("teacher"), std::string(""), 1, 0},  // sent, but no re-login after it
        {std::string(""), std::string("123456"), 1, 0},
        {std::string("teacher"), std::string("123456"), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username.value_or("(none)") + " / " + c.password.value_or("(none)"));
        // The cases share one store, so what the previous case saved must go before the present
        // values are set.
        SavedCredentials::removeUsername();
        SavedCredentials::removePassword();
        if (c.username) defaults().setString("username", *c.username);
        if (c.password)
            credentials().setPassword(SavedCredentials::kPasswordService,
                                      SavedCredentials::kPasswordAccount, *c.password);
        service().clearRequests();
        platform::net::CookieStore::shared().clear();  // no session: every keep-alive fails
        foreground();
        // Long enough for the request sent at once and a login after it, too short for a tick of
        // the timer.
        pump(10s);
        background();
        EXPECT_EQ(count(QumLogin::kKeepAlivePath), c.keepAlives);
        EXPECT_EQ(count(QumLogin::kPreLoginPath), c.preLogins);
    }
}

TEST_F(KeepAliveTest, NothingStartsWhileAScreensChainRuns) {
    logIn(kTeacher);
    // Holding the guard stands in for a screen whose login chain is running.
    auto hold = LoginChainGuard::acquireForScreen();
    foreground();
    pump(10s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 0u);

    // A keep-alive that fails while a screen's chain runs starts no second chain.
    hold->release();
    service().script(QumLogin::kKeepAlivePath, Reply::json({{"_rc", "nologin"}}));
    delegate_->tryKeepActive();
    // Nothing is pumped between sending the keep-alive and taking the guard, so its refusal is
    // handled with the guard held. The check before sending is therefore not enough; the guard
    // must also be looked at when the reply arrives.
    hold = LoginChainGuard::acquireForScreen();
    pump(10s);
    EXPECT_EQ(count(QumLogin::kKeepAlivePath), 1u);
    EXPECT_EQ(count(QumLogin::kPreLoginPath), 0u);
}

TEST_F(KeepAliveTest, AScreensChainSupersedesASilentOne) {
    logIn(kTeacher);
    service().script(QumLogin::kKeepAlivePath, Reply::json({{"_rc", "nologin"}}));
    // The pre-login is still under way when the screen's chain begins.
    Reply slowPreLogin = Reply::json({{"_rc", "success"}, {"cryptType", "A"}, {"key", "k"}});
    // The delay leaves time to take the guard between the pre-login's request and its reply.
    slowPreLogin.delay = std::chrono::milliseconds(300);
    service().script(QumLogin::kPreLoginPath, slowPreLogin);
    foreground();
    ASSERT_TRUE(pumpUntil([&] { return delegate_->isSilentLoginRunning(); }));
    // A marker: the superseded chain would overwrite it if it ever reached the identity record.
    defaults().setString("nickname", "screen's");
    auto hold = LoginChainGuard::acquireForScreen();
    // Read without pumping, so taking the guard must itself end the silent login.
    EXPECT_FALSE(delegate_->isSilentLoginRunning());
    // The delayed pre-login reply falls due in this time and must not be followed by the login
    // step.
    pump(10s);
    EXPECT_EQ(count(QumLogin::kLoginPath), 0u);
    EXPECT_EQ(count(QumLogin::kUserInfoPath), 0u);
    EXPECT_EQ(stored("nickname"), "screen's");
}

TEST_F(KeepAliveTest, ASilentReloginRegistersThePushToken) {
    logIn(kTeacher);
    testsupport::LogCapture capture;
    defaults().setString("deviceToken", "0A0B");
    // With the stored uid gone, the 700001 in the registration can only come from the record the
    // re-login writes.
    defaults().remove("uid");
    service().script(QumLogin::kKeepAlivePath, Reply::json({{"_rc", "fail"}}));
    foreground();
    ASSERT_TRUE(pumpUntil([&] { return count("/push/registerdevice.do") == 1; }));
    const auto push = service().lastRequestTo("/push/registerdevice.do");
    ASSERT_TRUE(push);
    EXPECT_EQ(push->field("pushToken.uid"), "700001");
    EXPECT_EQ(push->field("pushToken.webId"), kTeacherWebId);
    EXPECT_EQ(push->field("pushToken.token"), "0A0B");
    EXPECT_EQ(push->field("pushToken.appType"), "1");
    EXPECT_EQ(push->formCharset, "UTF-8");
    const auto records = capture.runRecords("push.view");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text("rn"), "注册UUID");
    // The record shows the form fields as a query string, in the order pushToken.uid, webId,
    // token, appType.
    EXPECT_EQ(records[0].text("ru"), url("/push/registerdevice.do") +
                                         "?pushToken.uid=700001&pushToken.webId=20001"
                                         "&pushToken.token=0A0B&pushToken.appType=1");
    EXPECT_EQ(contentOf(records[0]), "");
    EXPECT_EQ(records[0].text("et"), "");
    EXPECT_EQ(records[0].text("le"), "INFO");
}

TEST_F(KeepAliveTest, TheDeviceTokenIsKeptAsUpperCaseHexText) {
    // The length is given because the last byte is zero; without it the string would end after two
    // bytes. The bytes 0A, BC and 00 must become "0ABC00", two digits each with leading zeros
    // kept.
    delegate_->didRegisterForRemoteNotificationsWithDeviceToken(Application::shared(),
                                                                std::string("\x0a\xbc\x00", 3));
    EXPECT_EQ(stored("deviceToken"), "0ABC00");
}

}  // namespace
}  // namespace accounttest
