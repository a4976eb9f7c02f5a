/*
 * Sizes a small badge to its text and centres it on a chosen point of its parent. The setters for
 * text, font, alignment and adjustment end in place(), which measures with sizeThatFits, picks the
 * anchor in the parent's bounds and writes the frame. A layout pass runs the same path and reads
 * those bounds afresh. In the screen text the badge adds an element only while it has text.
 */
#include "platform/ui/BadgeView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

std::shared_ptr<BadgeView> BadgeView::create(const std::shared_ptr<View>& parent,
                                             BadgeAlignment alignment) {
    auto badge = std::make_shared<BadgeView>();
    // Set before the badge joins the parent, because didMoveToSuperview places it by this
    // alignment.
    badge->alignment_ = alignment;
    if (parent) parent->addSubview(badge);
    return badge;
}

void BadgeView::setBadgeText(std::string text) {
    text_ = std::move(text);
    setHidden(text_.empty());
    place();
}

void BadgeView::setBadgeAlignment(BadgeAlignment a) {
    alignment_ = a;
    place();
}

void BadgeView::setBadgeTextFont(const Font& f) {
    font_ = f;
    place();
}

void BadgeView::setBadgePositionAdjustment(Point p) {
    adjustment_ = p;
    place();
}

Size BadgeView::sizeThatFits(Size) const {
    const double height = std::ceil(TextMetrics::lineHeight(font_)) + 2;
    const double width = std::ceil(TextMetrics::widthOfText(text_, font_)) + 12;
    // A narrow text is widened to a circle: text 3 wide with line height 14.3 gives 15 by 17,
    // raised to 17 by 17.
    return {std::max(width, height), height};
}

void BadgeView::layoutSubviews() {
    place();
}

void BadgeView::place() {
    const Size s = sizeThatFits({});
    View* parent = superview();
    const Rect p = parent ? parent->bounds() : Rect{};
    double x = 0;
    double y = 0;
    switch (alignment_) {
        case BadgeAlignment::TopLeft:
            x = p.minX();
            y = p.minY();
            break;
        case BadgeAlignment::TopRight:
            x = p.maxX();
            y = p.minY();
            break;
        case BadgeAlignment::TopCenter:
            x = p.midX();
            y = p.minY();
            break;
        case BadgeAlignment::CenterLeft:
            x = p.minX();
            y = p.midY();
            break;
        case BadgeAlignment::CenterRight:
            x = p.maxX();
            y = p.midY();
            break;
        case BadgeAlignment::BottomLeft:
            x = p.minX();
            y = p.maxY();
            break;
        case BadgeAlignment::BottomRight:
            x = p.maxX();
            y = p.maxY();
            break;
        case BadgeAlignment::BottomCenter:
            x = p.midX();
            y = p.maxY();
            break;
        case BadgeAlignment::Center:
            x = p.midX();
            y = p.midY();
            break;
    }
    // In a parent of 100 by 40 at the origin, a 20 by 16 badge at TopRight gets its origin at (90,
    // -8), before the adjustment.
    const Rect f{x - s.width / 2 + adjustment_.x, y - s.height / 2 + adjustment_.y, s.width,
                 s.height};
    // An unchanged frame is left alone, so a layout pass with nothing new stops here. The radius
    // depends on the height alone, which is part of this comparison.
    if (f != frame()) {
        View::setFrame(f);
        layer().setCornerRadius(s.height / 2);
    }
}

// ---- what the screen shows ----

bool BadgeView::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    if (!badgeText().empty()) {
        e.kind = ElementKind::Badge;
        e.text = badgeText();
        reader.add(std::move(e));
    }
    return true;
}

}  // namespace platform::ui
