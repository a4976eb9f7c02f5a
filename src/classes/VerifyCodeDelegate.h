#pragma once

#include "platform/foundation/LifeToken.h"

// The answers of the verification-code dialog to the screen that opened it, sent just before the
// dialog dismisses itself.
class VerifyCodeDelegate : public virtual platform::LifeToken {
  public:
    virtual ~VerifyCodeDelegate() = default;
    // The typed code is the one the service sent.
    virtual void verifyOK() = 0;
    // The user cancelled.
    virtual void verifyCancle() = 0;
};
