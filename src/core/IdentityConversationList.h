#pragma once

#include <string>

// A screen that lists the conversations of one identity, configured before it loads by the
// screen that opens it (the other-identities list hands over the identity it opens). Lets a
// feature open another feature's list without knowing its class.
class IdentityConversationList {
  public:
    virtual ~IdentityConversationList() = default;

    // Where the list was opened from ("otherIdentity" for another identity of the account).
    virtual void setFrom(std::string from) = 0;
    // The title shown for another identity.
    virtual void setName(std::string name) = 0;
    // The identity whose conversations are listed.
    virtual void setWebId(std::string webId) = 0;
};
