/*
 * Lays out a LoadingMoreCell at several sizes and inspects the background view it builds, which
 * holds a spinner and a label side by side. The cell is reached only through its public view tree,
 * so partsOf searches the background's subviews by type. Layout has to run before the background
 * is read, either directly through layoutSubviews or through layoutIfNeeded after a frame change.
 */
#include "core/LoadingMoreCell.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"

namespace {

namespace ui = platform::ui;

struct Parts {
    std::shared_ptr<ui::ActivityIndicatorView> spinner;
    std::shared_ptr<ui::Label> label;
};

// A part that isn't found stays null, so callers assert both pointers before using them. If a type
// occurred twice, the last one would win.
Parts partsOf(const ui::View& background) {
    Parts p;
    for (const auto& sub : background.subviews()) {
        if (auto s = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(sub)) p.spinner = s;
        if (auto l = std::dynamic_pointer_cast<ui::Label>(sub)) p.label = l;
    }
    return p;
}

TEST(LoadingMoreCellTest, ACellWithoutSelectionAccessoryOrBackground) {
    LoadingMoreCell cell(ui::TableViewCellStyle::Default, "more");
    EXPECT_EQ(cell.reuseIdentifier(), "more");
    EXPECT_EQ(cell.selectionStyle(), ui::TableViewCellSelectionStyle::None);
    EXPECT_EQ(cell.accessoryType(), ui::TableViewCellAccessoryType::None);
    EXPECT_EQ(cell.backgroundColor(), ui::Color::clearColor());
}

// Spinner 20, gap 10 and label 80 make a pair 110 wide. For a width of 375 the left edge is (375 -
// 110) / 2 = 132.5, cut to 132, and the label starts 30 further on at 162. Each part is centred
// vertically by its own height: at 44 the spinner gets (44 - 20) / 2 = 12 and the label (44 - 30)
// / 2 = 7. Fractional cell sizes lose their fraction as well, so 321.7 gives a background of 321.
TEST(LoadingMoreCellTest, SpinnerAndLabelAreCentredInWholePoints) {
    struct Case {
        ui::Size cell;
        ui::Rect spinner;
        ui::Rect label;
        ui::Size background;
    };
    const std::vector<Case> cases = {
        {{320, 44}, {105, 12, 20, 20}, {135, 7, 80, 30}, {320, 44}},
        {{375, 60}, {132, 20, 20, 20}, {162, 15, 80, 30}, {375, 60}},
        {{321.7, 45.9}, {105, 12, 20, 20}, {135, 7, 80, 30}, {321, 45}},
        // Too narrow or too low for the pair: it starts at the edge instead of outside it.
        {{100, 20}, {0, 0, 20, 20}, {30, 0, 80, 30}, {100, 20}},
        {{0, 0}, {0, 0, 20, 20}, {30, 0, 80, 30}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell.width << "x" << c.cell.height);
        auto cell = std::make_shared<LoadingMoreCell>(ui::TableViewCellStyle::Default, "more");
        cell->setFrame(ui::Rect{0, 0, c.cell.width, c.cell.height});
        cell->layoutSubviews();
        auto background = cell->backgroundView();
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->frame(), (ui::Rect{{0, 0}, c.background}));
        const Parts parts = partsOf(*background);
        ASSERT_NE(parts.spinner, nullptr);
        ASSERT_NE(parts.label, nullptr);
        EXPECT_EQ(parts.spinner->frame(), c.spinner);
        EXPECT_EQ(parts.label->frame(), c.label);
    }
}

TEST(LoadingMoreCellTest, TheBackgroundIsBuiltAnewAtEveryLayout) {
    auto cell = std::make_shared<LoadingMoreCell>(ui::TableViewCellStyle::Default, "more");
    cell->setFrame(ui::Rect{0, 0, 320, 44});
    cell->layoutIfNeeded();
    // Holding this pointer keeps the old view alive after the cell drops it, so its superview can
    // still be read and its address can't be reused by the new one.
    auto first = cell->backgroundView();
    ASSERT_NE(first, nullptr);
    const Parts parts = partsOf(*first);
    ASSERT_NE(parts.spinner, nullptr);
    ASSERT_NE(parts.label, nullptr);
    EXPECT_EQ(parts.spinner->activityIndicatorViewStyle(), ui::ActivityIndicatorViewStyle::Gray);
    EXPECT_TRUE(parts.spinner->isAnimating());
    EXPECT_TRUE(parts.spinner->hidesWhenStopped());
    EXPECT_EQ(parts.label->text(), "加载中……");
    EXPECT_EQ(parts.label->font(), ui::Font::systemFontOfSize(15));
    EXPECT_EQ(parts.label->backgroundColor(), ui::Color::clearColor());

    cell->setFrame(ui::Rect{0, 0, 375, 44});
    cell->layoutIfNeeded();
    auto second = cell->backgroundView();
    EXPECT_NE(second, first);
    EXPECT_EQ(first->superview(), nullptr);  // the old one is gone from the cell
    size_t backgrounds = 0;
    // Exactly one match shows that the new background was added once.
    for (const auto& sub : cell->subviews()) backgrounds += sub == second ? 1 : 0;
    EXPECT_EQ(backgrounds, 1u);
    EXPECT_EQ(partsOf(*second).spinner->frame().x(), 132);
}

}  // namespace
