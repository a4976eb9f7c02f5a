/*
 * Runs complete logins through a helper and checks the identity data, saved password and cookie
 * they leave behind. A second test starts from a session made by a shortcut and asks the service,
 * through QumLogin's keep-alive call, whether it accepts it. Both build on the service and state
 * of the AccountTest fixture.
 */
#include "support/RealLoginChain.h"

#include <gtest/gtest.h>

#include "account/QumLogin.h"
#include "platform/net/CookieStore.h"
#include "support/LoggedInIdentity.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

class RealLoginChainTest : public AccountTest {};

TEST_F(RealLoginChainTest, LogsInAnyIdentityOfTheFixtures) {
    struct Case {
        Account account;
        // Left empty when no identity is chosen, in which case kTeacherWebId is expected to be
        // stored.
        std::string webId;
        std::string personName;
    };
    const Case cases[] = {{kTeacher, "", "王芳"},
                          {kFamily, kFamilyTeacherWebId, "李明"},
                          {kFamily, kFamilyParentWebId, "李明"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.username + " " + c.webId);
        ASSERT_TRUE(
            testsupport::RealLoginChain::logIn(c.account.username, c.account.password, c.webId));
        EXPECT_EQ(stored("webId"), c.webId.empty() ? kTeacherWebId : c.webId);
        EXPECT_EQ(stored("personName"), c.personName);
        EXPECT_EQ(SavedCredentials::password(), c.account.password);
        // The count stays at one in each pass, so cookies of earlier logins do not pile up.
        EXPECT_EQ(platform::net::CookieStore::shared().cookies().size(), 1u);
    }
    EXPECT_FALSE(testsupport::RealLoginChain::logIn("teacher", "wrong"));
    EXPECT_FALSE(testsupport::RealLoginChain::logIn("family", "123456", "99999"));
}

// The shortcut helper's session is one the stand-in's login service knows.
TEST_F(RealLoginChainTest, TheShortcutSessionPassesTheKeepAlive) {
    testsupport::LoggedInIdentity::logIn(service(), "teacher", {kTeacherWebId, "0", "王老师", ""});
    RecordingDelegate delegate;
    auto login = QumLogin::create();
    login->keepUserActive(&delegate);
    ASSERT_TRUE(pumpUntil([&] { return !delegate.calls.empty(); }));
    ASSERT_EQ(delegate.names(), std::vector<std::string>{"keepUserActiveFinished"});
    // The finished callback only says that a reply came; "_rc" shows that the session was
    // accepted.
    EXPECT_EQ(delegate.calls[0].response.json()->value("_rc", ""), "success");
}

}  // namespace
}  // namespace accounttest
