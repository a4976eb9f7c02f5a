#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

// A chevron drawn in a colour of the caller's choice, pointing right (0), up (1) or down (2),
// for table rows and folding headers.
class CustomColoredAccessory : public platform::ui::Control {
  public:
    // The chevron's types.
    static constexpr int32_t kRight = 0;
    static constexpr int32_t kUp = 1;
    static constexpr int32_t kDown = 2;

    // What the last drawing stroked: the path's three points, line width, cap, join and colour.
    // Nothing is painted in the headless kit, so the drawing is kept for whoever looks.
    struct Stroke {
        std::vector<platform::ui::Point> points;
        double lineWidth = 0;
        std::string lineCap;   // "square"
        std::string lineJoin;  // "miter"
        platform::ui::Color color;
    };

    // A 15×15-point accessory of that colour and type.
    static std::shared_ptr<CustomColoredAccessory> accessoryWithColor(
        const platform::ui::Color& color, int32_t type);

    // Transparent background.
    explicit CustomColoredAccessory(const platform::ui::Rect& frame);

    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    // Black until set.
    platform::ui::Color accessoryColor() const {
        return accessoryColor_.value_or(platform::ui::Color::blackColor());
    }
    void setAccessoryColor(std::optional<platform::ui::Color> color) { accessoryColor_ = color; }
    // White until set.
    platform::ui::Color highlightedColor() const {
        return highlightedColor_.value_or(platform::ui::Color::whiteColor());
    }
    void setHighlightedColor(std::optional<platform::ui::Color> color) {
        highlightedColor_ = color;
    }

    // Sets the state and asks for a new drawing.
    void setHighlighted(bool highlighted) override;
    // The chevron of the type within the bounds, 3 points wide, in the highlighted colour while
    // highlighted; an unknown type draws nothing.
    void drawRect(const platform::ui::Rect& rect) override;

    // The last drawing; nothing before the first or after a drawing of an unknown type.
    const std::optional<Stroke>& lastStroke() const { return lastStroke_; }

  private:
    int32_t type_ = kRight;
    std::optional<platform::ui::Color> accessoryColor_;
    std::optional<platform::ui::Color> highlightedColor_;
    std::optional<Stroke> lastStroke_;
};
