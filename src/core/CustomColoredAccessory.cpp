/*
 * Draws a small arrow of two joined lines, pointing right, up or down by type. Drawing means
 * working out three points from the current bounds and keeping them as a stroke record with its
 * width, line ends and colour. The colour is chosen at that moment, so a change of highlight needs
 * a new drawing pass.
 */
#include "core/CustomColoredAccessory.h"

namespace ui = platform::ui;

namespace {
constexpr double kSize = 15;
constexpr double kArm = 4.5;
constexpr double kLineWidth = 3;
}  // namespace

std::shared_ptr<CustomColoredAccessory> CustomColoredAccessory::accessoryWithColor(
    const ui::Color& color, int32_t type) {
    auto accessory = std::make_shared<CustomColoredAccessory>(ui::Rect{0, 0, kSize, kSize});
    accessory->setAccessoryColor(color);
    accessory->setType(type);
    return accessory;
}

CustomColoredAccessory::CustomColoredAccessory(const ui::Rect& frame) : ui::Control(frame) {
    setBackgroundColor(ui::Color::clearColor());
}

void CustomColoredAccessory::setHighlighted(bool highlighted) {
    ui::Control::setHighlighted(highlighted);
    // drawRect picks the colour from the highlighted state, so without this the old colour would
    // stay.
    setNeedsDisplay();
}

void CustomColoredAccessory::drawRect(const ui::Rect& /*rect*/) {
    // The platform draws into the bounds whatever rectangle it asks to refresh.
    const ui::Rect b = bounds();
    std::vector<ui::Point> points;
    switch (type_) {
        case kRight: {
            // In the 15-point frame the tip is at (12, 7.5) and the arms start at (7.5, 3) and
            // (7.5, 12). The inset leaves room for the mitred tip of the thick line.
            const double x = b.maxX() - 3;
            const double y = b.midY();
            points = {{x - kArm, y - kArm}, {x, y}, {x - kArm, y + kArm}};
            break;
        }
        case kUp: {
            const double x = b.maxX() - 7;
            const double y = b.minY() + 5;
            points = {{x - kArm, y + kArm}, {x, y}, {x + kArm, y + kArm}};
            break;
        }
        case kDown: {
            const double x = b.maxX() - 7;
            const double y = b.maxY() - 5;
            points = {{x - kArm, y - kArm}, {x, y}, {x + kArm, y - kArm}};
            break;
        }
        default:
            // An unknown type clears the record, so an arrow from an earlier pass does not linger.
            lastStroke_.reset();
            return;
    }
    lastStroke_ = Stroke{std::move(points), kLineWidth, "square", "miter",
                         isHighlighted() ? highlightedColor() : accessoryColor()};
}
