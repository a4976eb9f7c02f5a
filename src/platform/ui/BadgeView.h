#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class BadgeAlignment {
    TopLeft,
    TopRight,
    TopCenter,
    CenterLeft,
    CenterRight,
    BottomLeft,
    BottomRight,
    BottomCenter,
    Center
};

// A small rounded badge with a text, placed on a corner or edge of the view it is added to
// (centred on that point: on the top right it sits half above the top edge and half beyond the
// right edge).
class BadgeView : public View {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    BadgeView() = default;
    // Makes a badge and adds it to `parent`.
    static std::shared_ptr<BadgeView> create(const std::shared_ptr<View>& parent,
                                             BadgeAlignment alignment = BadgeAlignment::TopRight);

    const std::string& badgeText() const { return text_; }
    void setBadgeText(std::string text);
    BadgeAlignment badgeAlignment() const { return alignment_; }
    void setBadgeAlignment(BadgeAlignment a);
    const Color& badgeTextColor() const { return textColor_; }
    void setBadgeTextColor(const Color& c) { textColor_ = c; }
    const Color& badgeBackgroundColor() const { return backgroundColor_; }
    void setBadgeBackgroundColor(const Color& c) { backgroundColor_ = c; }
    const Font& badgeTextFont() const { return font_; }
    void setBadgeTextFont(const Font& f);
    Point badgePositionAdjustment() const { return adjustment_; }
    void setBadgePositionAdjustment(Point p);

    // At least as wide as high; the text plus 6 points on each side.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override { place(); }

  private:
    void place();

    std::string text_;
    BadgeAlignment alignment_ = BadgeAlignment::TopRight;
    Color textColor_ = Color::whiteColor();
    Color backgroundColor_ = Color::redColor();
    Font font_ = Font::boldSystemFontOfSize(12);
    Point adjustment_;
};

}  // namespace platform::ui
