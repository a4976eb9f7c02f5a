/*
 * Keeps a text view's string, attributed text and selection in step and routes user edits through
 * its delegate. insertText and deleteBackward both end in replaceText, which checks permission,
 * changes the text, moves the caret and then reports; setText and setAttributedText change the
 * same state silently. Sizes are worked out from the current text on each call, through textSize.
 * The editable flag also decides whether describeOnScreen lists the view as an input or as a
 * label.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

namespace {
constexpr double kLineFragmentPadding = 5;
}

TextView::TextView() = default;

TextView::TextView(const Rect& frame) : ScrollView(frame) {}

// Drops the attributed text, which would otherwise still be measured in place of the new string.
// The caret counts UTF-16 units, so "a" followed by an emoji such as U+1F600 puts it at 3.
void TextView::setText(std::string text) {
    text_ = std::move(text);
    attributedText_.reset();
    selection_ = {text::utf16Length(text_), 0};
}

void TextView::setAttributedText(std::optional<AttributedString> text) {
    text_ = text ? text->string() : std::string();
    attributedText_ = std::move(text);
    selection_ = {text::utf16Length(text_), 0};
}

void TextView::setDelegate(TextViewDelegate* delegate) {
    delegate_.reset(delegate);
    setScrollDelegate(delegate);
}

// The delegate is told even when the range is unchanged, so setting the selection from within that
// callback calls it again.
void TextView::setSelectedRange(Range range) {
    selection_ = clampRange(text_, range);
    if (auto* d = delegate_.get()) d->textViewDidChangeSelection(this);
}

// Only records the clamped range; the scroll position is not touched here.
void TextView::scrollRangeToVisible(Range range) {
    lastScrolledRange_ = clampRange(text_, range);
}

Size TextView::textSize(double width) const {
    const double inner =
        width - containerInset_.left - containerInset_.right - 2 * kLineFragmentPadding;
    // The floor of 1 matters because TextMetrics takes a width of zero or less as unlimited, which
    // would stop a very narrow view from wrapping. A width of 100 without side insets leaves 90.
    const Size constraint{std::max(inner, 1.0), 0};
    Size s = attributedText_ ? TextMetrics::sizeOfText(*attributedText_, constraint, 0, font_)
                             : TextMetrics::sizeOfText(text_, font_, constraint);
    // An empty text view still has room for one line.
    if (s.height <= 0) s.height = TextMetrics::lineHeight(font_);
    return s;
}

Size TextView::contentSize() const {
    const Size s = textSize(frame().width());
    // One line at 12 points is 14.4 high; with insets of 8 above and below that makes 30.4,
    // rounded up to 31.
    return {frame().width(), std::ceil(s.height + containerInset_.top + containerInset_.bottom)};
}

Size TextView::sizeThatFits(Size size) const {
    const Size s = textSize(size.width);
    return {size.width, std::ceil(s.height + containerInset_.top + containerInset_.bottom)};
}

bool TextView::insertText(const std::string& text) {
    return replaceText(selection_, text);
}

bool TextView::replaceText(Range range, const std::string& replacement) {
    if (!editable_) return false;
    // Holds the view through the callbacks below, which may drop its last other owner. For a view
    // that no shared_ptr owns, this is null and has no effect.
    auto keep = weak_from_this().lock();
    const Range r = clampRange(text_, range);
    if (auto* d = delegate_.get(); d && !d->shouldChangeTextInRange(this, r, replacement))
        return false;
    const Range caret = applyReplacement(text_, r, replacement);
    if (attributedText_) {
        // Typed text takes the attributes the text starts with.
        TextAttributes typing;
        if (!attributedText_->runs().empty()) typing = attributedText_->runs().front().attributes;
        attributedText_ = AttributedString(text_, typing);
    }
    // Set before the callbacks, so the delegate finds the new text and caret together.
    selection_ = caret;
    if (auto* d = delegate_.get()) {
        d->textViewDidChangeSelection(this);
        d->textViewDidChange(this);
    }
    NotificationCenter::defaultCenter().post(TextViewTextDidChangeNotification, nullptr, nullptr,
                                             this);
    return true;
}

bool TextView::deleteBackward() {
    const auto range = backwardDeletionRange(text_, selection_);
    return range && replaceText(*range, "");
}

bool TextView::becomeFirstResponder() {
    // A view that is already first responder succeeds without asking the delegate again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto* d = delegate_.get(); d && !d->textViewShouldBeginEditing(this)) return false;
    return ScrollView::becomeFirstResponder();
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (auto* d = delegate_.get(); d && !d->textViewShouldEndEditing(this)) return false;
    return ScrollView::resignFirstResponder();
}

void TextView::didBecomeFirstResponder() {
    if (auto* d = delegate_.get()) d->textViewDidBeginEditing(this);
    NotificationCenter::defaultCenter().post(TextViewTextDidBeginEditingNotification, nullptr,
                                             nullptr, this);
}

void TextView::didResignFirstResponder() {
    if (auto* d = delegate_.get()) d->textViewDidEndEditing(this);
    NotificationCenter::defaultCenter().post(TextViewTextDidEndEditingNotification, nullptr,
                                             nullptr, this);
}

// ---- what the screen shows ----

bool TextView::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    if (!isEditable()) {
        if (!text().empty()) {
            e.kind = ElementKind::Label;
            e.text = text();
            if (attributedText()) e.styled = colorMarkedText(*attributedText(), textColor());
            reader.add(std::move(e));
        }
        return true;
    }
    e.kind = ElementKind::TextInput;
    e.inputNumber = reader.nextInputNumber();
    e.text = text();
    e.focused = isFirstResponder();
    // Weak, so a stored element does not keep the view alive; once the view is gone, both actions
    // return false.
    auto weak = screenwalk::weakOf(this);
    e.activate = [weak] {
        auto t = weak.lock();
        return t && t->becomeFirstResponder();
    };
    e.fill = [weak](const std::string& text) {
        auto t = weak.lock();
        return t && ScreenReader::fillTextInput(t.get(), text);
    };
    if (e.focused) reader.listedFirstResponder = true;
    reader.add(std::move(e));
    return true;
}

}  // namespace platform::ui
