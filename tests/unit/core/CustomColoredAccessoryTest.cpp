/*
 * Checks the chevron view by the stroke it records instead of by pixels. The type picks the
 * direction, and the highlight state picks between two optional colours, each with a default.
 * Drawing is triggered either by calling drawRect directly or by a state change followed by a
 * layout pass; lastStroke then holds the points, colour and line style.
 */
#include "core/CustomColoredAccessory.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

namespace ui = platform::ui;

TEST(CustomColoredAccessoryTest, AFactoryAccessoryIsFifteenPointsAndTransparent) {
    auto accessory = CustomColoredAccessory::accessoryWithColor(ui::Color::redColor(), 2);
    EXPECT_EQ(accessory->frame(), (ui::Rect{0, 0, 15, 15}));
    EXPECT_EQ(accessory->backgroundColor(), ui::Color::clearColor());
    EXPECT_EQ(accessory->type(), 2);
    EXPECT_EQ(accessory->accessoryColor(), ui::Color::redColor());
    EXPECT_EQ(accessory->highlightedColor(), ui::Color::whiteColor());
}

TEST(CustomColoredAccessoryTest, EachTypeDrawsItsChevronInTheBounds) {
    struct Case {
        int32_t type;
        std::vector<ui::Point> points;
    };
    // Each arm runs 4.5 points back from the corner along both axes. For type 0 in a 15 point
    // square the corner is (15 − 3, 7.5) = (12, 7.5), so the ends are (7.5, 3) and (7.5, 12).
    const std::vector<Case> cases = {
        {0, {{7.5, 3}, {12, 7.5}, {7.5, 12}}},    // right: corner at (right − 3, middle)
        {1, {{3.5, 9.5}, {8, 5}, {12.5, 9.5}}},   // up: corner at (right − 7, top + 5)
        {2, {{3.5, 5.5}, {8, 10}, {12.5, 5.5}}},  // down: corner at (right − 7, bottom − 5)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The origin is off zero on purpose: the expected points are relative to the bounds, so
        // using the frame would shift them by 100 and 200.
        CustomColoredAccessory accessory(ui::Rect{100, 200, 15, 15});
        accessory.setType(c.type);
        accessory.drawRect(accessory.bounds());
        const auto& stroke = accessory.lastStroke();
        ASSERT_TRUE(stroke.has_value());
        EXPECT_EQ(stroke->points, c.points);
        EXPECT_DOUBLE_EQ(stroke->lineWidth, 3);
        EXPECT_EQ(stroke->lineCap, "square");
        EXPECT_EQ(stroke->lineJoin, "miter");
    }
    CustomColoredAccessory unknown(ui::Rect{0, 0, 15, 15});
    // An unknown type draws nothing. A fresh view is used so that no earlier stroke can be left
    // over.
    unknown.setType(3);
    unknown.drawRect(unknown.bounds());
    EXPECT_FALSE(unknown.lastStroke().has_value());
}

TEST(CustomColoredAccessoryTest, TheColourFollowsTheHighlight) {
    struct Case {
        std::optional<ui::Color> accessory;
        std::optional<ui::Color> highlighted;
        bool isHighlighted;
        ui::Color drawn;
    };
    const ui::Color blue = ui::Color::blueColor();
    const ui::Color orange = ui::Color::orangeColor();
    // Without a colour of its own the view draws black, or white when highlighted. A highlighted
    // view with no highlight colour turns white and does not fall back to its normal blue.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false, ui::Color::blackColor()},
        {std::nullopt, std::nullopt, true, ui::Color::whiteColor()},
        {blue, orange, false, blue},
        {blue, orange, true, orange},
        {blue, std::nullopt, true, ui::Color::whiteColor()},
    };
    for (const auto& c : cases) {
        CustomColoredAccessory accessory(ui::Rect{0, 0, 15, 15});
        accessory.setAccessoryColor(c.accessory);
        accessory.setHighlightedColor(c.highlighted);
        accessory.setHighlighted(c.isHighlighted);
        // The state change asks for a drawing, made at the next layout pass.
        EXPECT_TRUE(accessory.needsDisplay());
        // Carries out the pending drawing, so drawRect is not called by hand here.
        accessory.layoutIfNeeded();
        ASSERT_TRUE(accessory.lastStroke().has_value());
        EXPECT_EQ(accessory.lastStroke()->color, c.drawn)
            << c.isHighlighted << " " << c.drawn.hexString();
        EXPECT_EQ(accessory.isHighlighted(), c.isHighlighted);
    }
}

}  // namespace
