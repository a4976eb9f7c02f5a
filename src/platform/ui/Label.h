/*
 * Declares a text view whose state is split between content, which goes through virtual setters,
 * and appearance, which plain setters store. The content setters ask for layout; the inline
 * appearance setters do not, and their values take effect when the label is next measured or
 * described. LinkLabel builds on the virtual setters to keep its links matched to the text.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A piece of text. Setting `text` drops the attributed text; setting the attributed text sets
// `text` to its characters. Its size comes from TextMetrics.
class Label : public View {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    Label();
    explicit Label(const Rect& frame);

    const std::string& text() const { return text_; }
    // An override has to call this version, since text_ and attributedText_ are private and are
    // kept in step here.
    virtual void setText(std::string text);
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    virtual void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return font_; }
    // Used to measure plain text, and also passed along when attributed text is measured.
    void setFont(const Font& font) { font_ = font; }
    const Color& textColor() const { return textColor_; }
    // Goes into the description together with attributed text, as the colour its runs are marked
    // against.
    void setTextColor(const Color& color) { textColor_ = color; }
    const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color) { highlightedTextColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    // 0: as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    // With 1, sizeThatFits drops the width limit; other values measure within the width given.
    void setNumberOfLines(int lines) { numberOfLines_ = lines; }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSize_ = adjusts; }
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w) { preferredMaxLayoutWidth_ = w; }

    // The text's size within `size` (one-line labels are not limited in width), rounded up.
    Size sizeThatFits(Size size) const override;

  private:
    std::string text_;
    // When set, text_ holds the same characters, so text() is valid for both forms.
    std::optional<AttributedString> attributedText_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    std::optional<Color> highlightedTextColor_;
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool highlighted_ = false;
    bool enabled_ = true;
    bool adjustsFontSize_ = false;
    double preferredMaxLayoutWidth_ = 0;
};

}  // namespace platform::ui
