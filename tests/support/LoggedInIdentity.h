#pragma once

#include <string>
#include <vector>

namespace standin {
class Server;
}

namespace testsupport {

// One identity of an account, as the login service lists it.
struct LoginIdentity {
    std::string webId;
    std::string bektUserType = "0";
    std::string nickname;
    std::string info;
};

// Puts the client and the stand-in in the state a finished login leaves behind: a login session
// of the stand-in with its "JSESSIONID" cookie in the shared cookie store, and the identity
// record of `identity` in the standard user defaults (account list, refresh flags "0").
// Tests that need a logged-in identity without exercising the login itself use this one entry
// point, so it can later run the real login chain instead.
class LoggedInIdentity {
  public:
    static inline const std::string kSessionCookie = "JSESSIONID";

    // `account` lists the account's identities (just `identity` when empty).
    static void logIn(standin::Server& service, const std::string& username,
                      const LoginIdentity& identity,
                      const std::vector<LoginIdentity>& account = {});
};

}  // namespace testsupport
