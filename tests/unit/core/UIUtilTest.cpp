/*
 * Checks the view helpers against the UI toolkit: the shake animation, the lookup of the current
 * screen and the panel with title and text. The fixture resets the toolkit's state before each
 * test, because windows and the key window are shared by the whole process. Time passes by pumping
 * the loop, which is how the running animations come to their end.
 */
#include "core/UIUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/ClientTest.h"

namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

class UIUtilTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The lookup test starts by expecting no current screen, which holds only if no key window
        // is left from an earlier test.
        ui::resetUiState();
    }
};

TEST_F(UIUtilTest, ShakeMovesFiveToEachSideTwiceAndReverses) {
    auto view = std::make_shared<ui::View>(ui::Rect{20, 100, 200, 40});  // centre (120, 120)
    UIUtil::shakeView(view.get());
    const ui::Animation* shake = view->layer().animationForKey("position");
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(shake->keyPath, "position");
    EXPECT_EQ(ui::pointFromValue(shake->fromValue), (ui::Point{115, 120}));
    EXPECT_EQ(ui::pointFromValue(shake->toValue), (ui::Point{125, 120}));
    // One way takes 0.1 seconds and the way back as much again, so two repeats last 0.4 seconds.
    // The pump of one second further down outlasts that.
    EXPECT_DOUBLE_EQ(shake->duration, 0.1);
    EXPECT_FLOAT_EQ(shake->repeatCount, 2);
    EXPECT_TRUE(shake->autoreverses);
    EXPECT_EQ(view->frame(), (ui::Rect{20, 100, 200, 40}));  // the view itself stays

    // A second shake replaces the running one; both end on the clock.
    UIUtil::shakeView(view.get());
    // Both animations use the key "position", so the second takes the first one's place. The
    // history still counts two, which shows that the second call really added an animation.
    EXPECT_EQ(view->layer().animationKeys().size(), 1u);
    pump(1s);
    EXPECT_EQ(view->layer().animationForKey("position"), nullptr);
    EXPECT_EQ(view->layer().animationHistory().size(), 2u);
    // A missing view has to be tolerated; the test passes here by not crashing.
    UIUtil::shakeView(nullptr);
}

TEST_F(UIUtilTest, TheCurrentScreenIsTheKeyWindowsScreen) {
    EXPECT_EQ(UIUtil::getCurrentVC(), nullptr);
    auto root = std::make_shared<ui::ViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(root);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // The answer is the window's root itself, the navigation controller, and not the screen it
    // shows on top.
    EXPECT_EQ(UIUtil::getCurrentVC(), navigation);

    auto empty = std::make_shared<ui::Window>();
    empty->makeKeyAndVisible();
    // The new key window has no root, and the lookup does not fall back to the first window, which
    // still has one.
    EXPECT_EQ(UIUtil::getCurrentVC(), nullptr);
}

TEST_F(UIUtilTest, TheLabelViewHasTitleDividerAndContent) {
    auto view = UIUtil::createLabelView("说明", "第一行\n第二行");
    const double width = 375 - 40;  // the fixture's screen
    EXPECT_EQ(view->frame(), (ui::Rect{0, 0, width, 120}));
    ASSERT_EQ(view->subviews().size(), 3u);
    // Subviews are found by position, so the order title, divider, content is part of what is
    // checked.
    auto title = std::dynamic_pointer_cast<ui::Label>(view->subviews()[0]);
    auto divider = view->subviews()[1];
    auto content = std::dynamic_pointer_cast<ui::Label>(view->subviews()[2]);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(title->text(), "说明");
    // From top to bottom the title covers 5 to 35, the divider 35 to 36 and the content 40 to 120,
    // the panel's full height.
    EXPECT_EQ(title->frame(), (ui::Rect{5, 5, width, 30}));
    EXPECT_EQ(title->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(divider->frame().y(), 35);
    EXPECT_EQ(divider->frame().height(), 1);
    EXPECT_EQ(divider->backgroundColor(), ui::Color::grayColor());
    EXPECT_EQ(content->text(), "第一行\n第二行");
    EXPECT_EQ(content->frame(), (ui::Rect{0, 40, width, 80}));
    // Zero lines means no limit; with the usual single line the second line of the text would be
    // lost.
    EXPECT_EQ(content->numberOfLines(), 0);
    EXPECT_EQ(content->textAlignment(), ui::TextAlignment::Center);
}

}  // namespace
