#pragma once

#include <memory>
#include <string>

#include "platform/ui/Object.h"

namespace platform::ui {

class View;

// An object of the responder chain: views, view controllers, the window. One responder of the
// process is the first responder; a text input as first responder brings up the keyboard.
class Responder : public Object {
  public:
    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Takes the first responder from the current one (which may refuse); answers success.
    virtual bool becomeFirstResponder();
    // Gives it up (a text input's delegate may refuse); answers success.
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* currentFirstResponder();

    // Whether this responder, or one after it in the chain, handles the edit-menu action named
    // `action` ("copy:", "copyText:"). The default asks the next responder.
    virtual bool canPerformAction(const std::string& action, Object* sender);
    // Runs the action named `action`; the default hands it to the next responder. Answers whether
    // some responder ran it.
    virtual bool performAction(const std::string& action, Object* sender);

    // Whether typed text goes here (text fields, text views): the keyboard shows while it is the
    // first responder.
    virtual bool isTextInput() const { return false; }
    // The bar shown above the keyboard while this is the first responder.
    virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }

    // Forgets the first responder without telling it (between tests).
    static void resetFirstResponder();

  protected:
    // Called once this has become / stopped being the first responder (delegates and events of
    // text inputs).
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

}  // namespace platform::ui
