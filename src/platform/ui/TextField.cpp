#include "platform/ui/TextField.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"

namespace platform::ui {

Range clampRange(const std::string& t, Range range) {
    const size_t len = text::utf16Length(t);
    const size_t start = std::min(range.location, len);
    const size_t length = std::min(range.length, len - start);
    return {start, length};
}

std::string replaceUtf16Range(const std::string& t, Range range, const std::string& replacement) {
    const Range r = clampRange(t, range);
    const size_t len = text::utf16Length(t);
    return text::utf16Substring(t, 0, r.location) + replacement +
           text::utf16Substring(t, r.end(), len - r.end());
}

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
    auto keep = weak_from_this().lock();
    const Range r = clampRange(text_, range);
    if (auto* d = delegate_.get(); d && !d->shouldChangeCharactersInRange(this, r, replacement))
        return false;
    text_ = replaceUtf16Range(text_, r, replacement);
    selection_ = {r.location + text::utf16Length(replacement), 0};
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification, nullptr, nullptr,
                                             this);
    return true;
}

bool TextField::deleteBackward() {
    if (selection_.length > 0) return replaceText(selection_, "");
    if (selection_.location == 0) return false;
    // One character back: a surrogate pair counts as one.
    const std::u16string units = text::toUtf16(text_);
    size_t start = selection_.location - 1;
    if (start > 0 && units[start] >= 0xDC00 && units[start] <= 0xDFFF) --start;
    return replaceText({start, selection_.location - start}, "");
}

bool TextField::pressReturn() {
    auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get(); d && !d->textFieldShouldReturn(this)) return false;
    const bool exits = hasActionsForEvents(ControlEvent::EditingDidEndOnExit);
    sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    if (exits) resignFirstResponder();
    return true;
}

bool TextField::clearText() {
    if (auto* d = delegate_.get(); d && !d->textFieldShouldClear(this)) return false;
    text_.clear();
    selection_ = {};
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification, nullptr, nullptr,
                                             this);
    return true;
}

bool TextField::becomeFirstResponder() {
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

}  // namespace platform::ui
