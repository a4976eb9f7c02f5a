/*
 * Moves the process's single first responder, held as a weak reference, from object to object and
 * shows or hides the keyboard to match. becomeFirstResponder first asks the current holder to
 * resign, and fills the slot only if it agrees. Edit-menu actions are passed along nextResponder
 * by default, and the end of the chain answers false.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Keyboard.h"

namespace platform::ui {

namespace {
WeakRef<Responder>& firstResponderSlot() {
    static WeakRef<Responder> slot;
    return slot;
}
// Set while a text input takes the first responder from another one: the keyboard stays up.
bool& handingOverToTextInput() {
    static bool flag = false;
    return flag;
}
}  // namespace

Responder* Responder::currentFirstResponder() {
    return firstResponderSlot().get();
}

void Responder::resetFirstResponder() {
    firstResponderSlot().reset();
}

bool Responder::isFirstResponder() const {
    return currentFirstResponder() == this;
}

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (Responder* current = currentFirstResponder()) {
        // Read by resignFirstResponder during the next call; between two text inputs it skips
        // hiding the keyboard.
        handingOverToTextInput() = isTextInput() && current->isTextInput();
        const bool resigned = current->resignFirstResponder();
        handingOverToTextInput() = false;
        if (!resigned) return false;
    }
    firstResponderSlot().reset(this);
    didBecomeFirstResponder();
    // The hook above may have moved the first responder elsewhere, so this asks again.
    if (isTextInput() && isFirstResponder()) Keyboard::shared().showFor(this);
    return isFirstResponder();
}

bool Responder::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    // Emptied before the hook, so isFirstResponder already answers false inside it.
    firstResponderSlot().reset();
    const bool wasTextInput = isTextInput();
    didResignFirstResponder();
    if (wasTextInput && !handingOverToTextInput()) Keyboard::shared().hide();
    return true;
}

bool Responder::canPerformAction(const std::string& action, Object* sender) {
    Responder* next = nextResponder();
    return next ? next->canPerformAction(action, sender) : false;
}

bool Responder::performAction(const std::string& action, Object* sender) {
    Responder* next = nextResponder();
    return next ? next->performAction(action, sender) : false;
}

}  // namespace platform::ui
