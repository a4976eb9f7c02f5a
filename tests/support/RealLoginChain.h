#pragma once

#include <chrono>
#include <string>

#include "platform/foundation/Clock.h"

namespace testsupport {

// The real-chain counterpart of LoggedInIdentity: logs in against the stand-in through the
// client's own login chain (pre-login, login, identity selection for an account of several
// identities, user information), writes the identity record as the login screen does and saves
// the credentials. It runs the main loop until the chain has ended; answers whether it succeeded.
// For tests whose subject needs a login exactly as the client makes one.
class RealLoginChain {
  public:
    // `webId` picks the identity of an account of several ("" for an account of one).
    static bool logIn(const std::string& username, const std::string& password,
                      const std::string& webId = std::string(),
                      platform::Duration limit = std::chrono::seconds(30));
};

}  // namespace testsupport
