/*
 * Runs a text field's editing: the delegate may refuse a step first, then the text and selection
 * change, and then the control event and the notification go out. Typing and deleting both pass
 * through replaceText(), while clearing has its own question to the delegate. Gaining and losing
 * focus follow the same pattern, with the question asked before the base class is called and the
 * news sent from the did-methods. The field also describes itself to the screen reader.
 */
#include "platform/ui/TextField.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"

namespace platform::ui {

void TextField::setText(std::string text) {
    text_ = std::move(text);
    selection_ = {text::utf16Length(text_), 0};
}

void TextField::setLeftView(std::shared_ptr<View> view) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    if (leftView_) addSubview(leftView_);
}

void TextField::setRightView(std::shared_ptr<View> view) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(view);
    if (rightView_) addSubview(rightView_);
}

void TextField::setSelectedRange(Range range) {
    selection_ = clampRange(text_, range);
}

bool TextField::insertText(const std::string& text) {
    return replaceText(selection_, text);
}

bool TextField::replaceText(Range range, const std::string& replacement) {
    // Holds the field until the notification is posted, since the delegate or an action may
    // release its last other owner.
    auto keep = weak_from_this().lock();
    // Clamped before the delegate is asked, so it judges the same range that is then replaced and
    // that the caret is worked out from.
    const Range r = clampRange(text_, range);
    if (auto* d = delegate_.get(); d && !d->shouldChangeCharactersInRange(this, r, replacement))
        return false;
    selection_ = applyReplacement(text_, r, replacement);
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification, nullptr, nullptr,
                                             this);
    return true;
}

bool TextField::deleteBackward() {
    const auto range = backwardDeletionRange(text_, selection_);
    // At the start of the text with nothing selected there is no range, so the delegate is not
    // asked and the answer is false.
    return range && replaceText(*range, "");
}

bool TextField::pressReturn() {
    auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get(); d && !d->textFieldShouldReturn(this)) return false;
    // Read before sending, because an action may add or remove actions while it runs.
    const bool exits = hasActionsForEvents(ControlEvent::EditingDidEndOnExit);
    sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    if (exits) resignFirstResponder();
    return true;
}

bool TextField::clearText() {
    // Only textFieldShouldClear is asked here, not shouldChangeCharactersInRange.
    if (auto* d = delegate_.get(); d && !d->textFieldShouldClear(this)) return false;
    text_.clear();
    selection_ = {};
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification, nullptr, nullptr,
                                             this);
    return true;
}

bool TextField::becomeFirstResponder() {
    // A field already being edited answers before the delegate is asked, so it is not questioned
    // twice for one editing session.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto* d = delegate_.get(); d && !d->textFieldShouldBeginEditing(this)) return false;
    return Control::becomeFirstResponder();
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (auto* d = delegate_.get(); d && !d->textFieldShouldEndEditing(this)) return false;
    return Control::resignFirstResponder();
}

void TextField::didBecomeFirstResponder() {
    auto keep = weak_from_this().lock();
    // This clearing neither asks textFieldShouldClear nor sends editing-changed. It comes before
    // the caret is set, so that the caret lands at 0 in the emptied text.
    if (clearsOnBeginEditing_) text_.clear();
    selection_ = {text::utf16Length(text_), 0};
    if (auto* d = delegate_.get()) d->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    NotificationCenter::defaultCenter().post(TextFieldTextDidBeginEditingNotification, nullptr,
                                             nullptr, this);
}

void TextField::didResignFirstResponder() {
    auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get()) d->textFieldDidEndEditing(this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    NotificationCenter::defaultCenter().post(TextFieldTextDidEndEditingNotification, nullptr,
                                             nullptr, this);
}

// ---- what the screen shows ----

bool TextField::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    e.kind = ElementKind::TextInput;
    e.inputNumber = reader.nextInputNumber();
    e.secure = isSecureTextEntry();
    // A secure text shows six asterisks whatever its length, so neither its characters nor their
    // number are given away; an empty one shows none.
    e.text = e.secure ? std::string(text().empty() ? 0 : 6, '*') : text();
    if (text().empty()) e.detail = placeholder().value_or("");
    e.enabled = isEnabled();
    e.focused = isFirstResponder();
    auto weak = screenwalk::weakOf(this);
    // The closures hold the field weakly: an element kept after its field has gone answers false
    // and does not keep the field alive.
    e.activate = [weak] {
        auto f = weak.lock();
        return f && f->becomeFirstResponder();
    };
    e.fill = [weak](const std::string& text) {
        auto f = weak.lock();
        return f && ScreenReader::fillTextInput(f.get(), text);
    };
    if (e.focused) reader.listedFirstResponder = true;
    reader.add(std::move(e));
    return true;
}

}  // namespace platform::ui
