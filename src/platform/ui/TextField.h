#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextEditing.h"

namespace platform::ui {

class TextField;

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};

enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

inline const std::string TextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline const std::string TextFieldTextDidChangeNotification =
    "UITextFieldTextDidChangeNotification";
inline const std::string TextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";

// The text field's delegate; every operation is optional. Named after the platform's operations
// without their leading sender keyword (`textField:shouldChangeCharactersInRange:...` is
// shouldChangeCharactersInRange).
class TextFieldDelegate : public virtual LifeToken {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField*) { return true; }
    virtual void textFieldDidBeginEditing(TextField*) {}
    virtual bool textFieldShouldEndEditing(TextField*) { return true; }
    virtual void textFieldDidEndEditing(TextField*) {}
    // `range` in UTF-16 units of the current text.
    virtual bool shouldChangeCharactersInRange(TextField*, Range /*range*/,
                                               const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField*) { return true; }
    virtual bool textFieldShouldReturn(TextField*) { return true; }
};

// A one-line text input. Setting `text` from code sends nothing; the typing helpers do what the
// keyboard does: ask the delegate, change the text, send editing-changed.
class TextField : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    TextField() = default;
    explicit TextField(const Rect& frame) : Control(frame) {}

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder) {
        placeholder_ = std::move(placeholder);
    }
    const Font& font() const { return font_; }
    void setFont(const Font& font) { font_ = font; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style) { borderStyle_ = style; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode) { clearButtonMode_ = mode; }
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> view);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode mode) { leftViewMode_ = mode; }
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> view);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode mode) { rightViewMode_ = mode; }
    std::shared_ptr<View> inputAccessoryView() const override { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }
    TextFieldDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TextFieldDelegate* delegate) { delegate_.reset(delegate); }
    // The selection in UTF-16 units; the caret sits at the end after typing or setting text.
    Range selectedRange() const { return selection_; }
    void setSelectedRange(Range range);
    bool isEditing() const { return isFirstResponder(); }

    // ---- the user's side ----
    // Types `text` at the selection, as the keyboard would. Answers whether the text changed.
    bool insertText(const std::string& text);
    // Replaces the characters in `range` (UTF-16 units, clamped to the text).
    bool replaceText(Range range, const std::string& text);
    bool deleteBackward();
    // The return key: asks textFieldShouldReturn, then sends editing-did-end-on-exit; a field with
    // actions for that event gives up the keyboard, as on the platform.
    bool pressReturn();
    // The clear button.
    bool clearText();

    bool canBecomeFirstResponder() const override {
        return isEnabled() && isUserInteractionEnabled();
    }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isTextInput() const override { return true; }

  protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

  private:
    std::string text_;
    std::optional<std::string> placeholder_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    std::shared_ptr<View> leftView_;
    std::shared_ptr<View> rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    std::shared_ptr<View> accessory_;
    WeakRef<TextFieldDelegate> delegate_;
    Range selection_;
};

}  // namespace platform::ui
