#pragma once

#include "platform/foundation/LifeToken.h"
#include "platform/foundation/Value.h"

// The answer of a picker or chooser to the screen that opened it: a text (template, favourite,
// edited name) or a recipient hand-off record (forward chooser).
class PassValueDelegate : public virtual platform::LifeToken {
  public:
    virtual ~PassValueDelegate() = default;
    virtual void passValue(const platform::Value& value) = 0;
};

// A chooser that starts from a text to forward and answers through PassValueDelegate (the
// forward chooser, the first child of the "ToForward" navigation container).
class ForwardTextChooser {
  public:
    virtual ~ForwardTextChooser() = default;
    virtual void setForwardText(const std::string& forwardText) = 0;
    virtual void setDelegate(PassValueDelegate* delegate) = 0;
};
