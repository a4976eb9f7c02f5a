/*
 * Declares a scrolling text input, the delegate that can veto or follow its edits, and the names
 * of the notifications it posts. Setters such as setFont only store their value, since sizes are
 * worked out from the stored state when asked for. Text changes in two ways: through setText and
 * setAttributedText, which stay silent, and through the editing methods, which consult the
 * delegate first and inform it afterwards.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

// Needed ahead of the class because the delegate's methods take a TextView pointer.
class TextView;

// Being inline, the string is one shared object for every file that includes this header.
inline const std::string TextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline const std::string TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline const std::string TextViewTextDidEndEditingNotification =
    "UITextViewTextDidEndEditingNotification";

// Every operation is optional; it is also the view's scroll delegate.
class TextViewDelegate : public virtual ScrollViewDelegate {
  public:
    // Returning false keeps the view from becoming first responder; a view that already is one
    // does not ask.
    virtual bool textViewShouldBeginEditing(TextView*) { return true; }
    virtual void textViewDidBeginEditing(TextView*) {}
    virtual bool textViewShouldEndEditing(TextView*) { return true; }
    virtual void textViewDidEndEditing(TextView*) {}
    // `textView:shouldChangeTextInRange:replacementText:`; `range` in UTF-16 units.
    virtual bool shouldChangeTextInRange(TextView*, Range /*range*/,
                                         const std::string& /*replacement*/) {
        // The default lets the edit through; false leaves text and selection as they were.
        return true;
    }
    virtual void textViewDidChange(TextView*) {}
    // On an edit this comes before textViewDidChange, with the new text already in place.
    virtual void textViewDidChangeSelection(TextView*) {}
};

// A multi-line text input. Its content size follows the text (TextMetrics in its width less the
// insets and the line-fragment padding of 5 points on each side).
class TextView : public ScrollView {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    TextView();
    explicit TextView(const Rect& frame);

    const std::string& text() const { return text_; }
    // From code: no delegate calls; the caret moves to the end.
    void setText(std::string text);
    // When set, this is what gets measured; its plain string is kept as text() too.
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return font_; }
    // For attributed text this is only the fallback for runs without a font of their own.
    void setFont(const Font& font) { font_ = font; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    const EdgeInsets& textContainerInset() const { return containerInset_; }
    void setTextContainerInset(const EdgeInsets& insets) { containerInset_ = insets; }
    std::shared_ptr<View> inputAccessoryView() const override { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }
    TextViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TextViewDelegate* delegate);
    Range selectedRange() const { return selection_; }
    void setSelectedRange(Range range);
    // The last range asked to be scrolled into sight.
    const std::optional<Range>& lastScrolledRange() const { return lastScrolledRange_; }
    void scrollRangeToVisible(Range range);

    Size contentSize() const override;
    // The size of the text laid out in `size`'s width, with insets and padding.
    Size sizeThatFits(Size size) const override;

    // ---- the user's side ----
    bool insertText(const std::string& text);
    // False when the view is not editable or the delegate refuses. The range is clamped to the
    // text before the delegate sees it.
    bool replaceText(Range range, const std::string& text);
    bool deleteBackward();

    // Selectable alone is enough, so a view that is not editable can be first responder while
    // isTextInput is false.
    bool canBecomeFirstResponder() const override {
        return (editable_ || selectable_) && isUserInteractionEnabled();
    }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isTextInput() const override { return editable_; }

  protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

  private:
    Size textSize(double width) const;

    std::string text_;
    // Has to change together with text_, whose characters it repeats with attributes.
    std::optional<AttributedString> attributedText_;
    Font font_ = Font::systemFontOfSize(12);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    bool selectable_ = true;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    EdgeInsets containerInset_{8, 0, 8, 0};
    std::shared_ptr<View> accessory_;
    WeakRef<TextViewDelegate> delegate_;
    // Counted in UTF-16 units of text_, not in its UTF-8 bytes.
    Range selection_;
    // Empty until scrollRangeToVisible is first called.
    std::optional<Range> lastScrolledRange_;
};

}  // namespace platform::ui
