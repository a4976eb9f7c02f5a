/*
 * Writes the traces of a login directly into the service's session table, the shared cookie store
 * and the standard user defaults. The same session id goes into the table and the cookie, which
 * ties the client's requests to the stored user. The values go to whichever stores are current at
 * the call, so a test has to install its own first.
 */
#include "support/LoggedInIdentity.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/CookieStore.h"
#include "standin/Server.h"

namespace testsupport {

void LoggedInIdentity::logIn(standin::Server& service, const std::string& username,
                             const LoginIdentity& identity,
                             const std::vector<LoginIdentity>& account) {
    // A webId of "42" gives the session "T42"; logging in again with the same webId overwrites
    // that entry.
    const std::string sessionId = "T" + identity.webId;
    service.withModel([&](standin::Model& model) {
        model.data["loginSessions"][sessionId] = {{"username", username},
                                                  {"webId", identity.webId}};
    });
    platform::net::CookieStore::shared().setCookiesFromHeaders(
        {kSessionCookie + "=" + sessionId + "; Path=/"}, service.baseUrl() + "/");

    platform::Value accountList = platform::Value::array();
    // A given account list is used as it stands: `identity` is not added to it, so the caller must
    // include it there.
    for (const LoginIdentity& entry :
         account.empty() ? std::vector<LoginIdentity>{identity} : account) {
        accountList.push_back({{"webId", entry.webId},
                               {"nickname", entry.nickname},
                               {"info", entry.info},
                               {"bektUserType", entry.bektUserType}});
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString("username", username);
    defaults.setString("webId", identity.webId);
    defaults.setString("bektUserType", identity.bektUserType);
    defaults.setString("nickname", identity.nickname);
    defaults.setString("info", identity.info);
    defaults.setObject("accountList", accountList);
    for (const char* flag :
         {"refreshContact", "refreshGradeInfo", "refreshUserModule", "refreshMyHeader"}) {
        defaults.setString(flag, "0");
    }
}

}  // namespace testsupport
