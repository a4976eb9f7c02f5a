/*
 * Checks how a list of AlertAction becomes a platform dialog and which screen shows it.
 * UIAlertControllerBlock builds a dialog from a type, texts, an optional source view and the
 * actions, and can show it on the top screen; UIViewControllerAlert and UIViewAlert do both in one
 * call, starting from a screen or a view. A typical test puts a screen in a key window, shows a
 * dialog, reads it back through AlertController, taps a button with respond and then pumps so that
 * the closing and the handler can run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AlertAction.h"
#include "core/Settings.h"
#include "core/UIAlertControllerBlock.h"
#include "core/UIViewAlert.h"
#include "core/UIViewControllerAlert.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/ClientTest.h"
#include "unit/core/CoreTestSupport.h"

namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Fixture for tests that share static UI state: the key window, the visible alert and the alert
// history are reached without an object, so each test has to begin from a reset.
class AlertPresenterTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Without the reset, leftovers would break tests that count history entries or expect no
        // top screen at all.
        ui::resetUiState();
    }
    // Makes the given screen the root of a new key window and pumps, so that it is in place before
    // a dialog is shown. Callers hold the returned window to the end of the test even when they
    // never use it, which keeps the window and its screens alive.
    std::shared_ptr<ui::Window> showInKeyWindow(std::shared_ptr<ui::ViewController> root) {
        auto window = std::make_shared<ui::Window>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        pump(1s);
        return window;
    }
    // Starts from the current device facts and changes only idiom and model, so the other facts
    // stay as the fixture set them. It installs nothing; ScopedDevice does that.
    static platform::DeviceFacts pad() {
        platform::DeviceFacts device = Settings::current().device;
        device.idiom = "pad";
        device.model = "iPad";
        return device;
    }
};

TEST_F(AlertPresenterTest, AnActionKeepsWhatItWasGivenAndCanBeChanged) {
    int ran = 0;
    AlertAction action(std::string("拍照"), AlertActionTypeDestructive, [&] { ++ran; });
    EXPECT_EQ(action.title(), "拍照");
    // Pins the number behind the destructive type, since callers may also pass plain integers.
    EXPECT_EQ(action.type(), 2);
    ASSERT_TRUE(action.handler());
    // The copy is taken before the setters run. It must keep its own title and handler, and that
    // handler still counts in the same captured variable.
    AlertAction copy = action;
    action.setTitle(std::nullopt);
    // The setter takes a number outside the named types and keeps it as it is.
    action.setType(7);
    action.setHandler(nullptr);
    EXPECT_EQ(action.title(), std::nullopt);
    EXPECT_EQ(action.type(), 7);
    EXPECT_FALSE(action.handler());
    copy.handler()();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(copy.title(), "拍照");

    AlertAction cancel(std::string("取消"), AlertActionTypeCancel, nullptr);
    EXPECT_FALSE(cancel.handler());
}

TEST_F(AlertPresenterTest, TheTypeChoosesSheetOrAlertAndButtonsFollowTheActions) {
    struct Case {
        int64_t type;
        ui::AlertControllerStyle style;
    };
    // Type 0 alone gives a sheet here; the other values, including negative and unknown ones, fall
    // back to an alert.
    const std::vector<Case> cases = {{0, ui::AlertControllerStyle::ActionSheet},
                                     {1, ui::AlertControllerStyle::Alert},
                                     {2, ui::AlertControllerStyle::Alert},
                                     {-1, ui::AlertControllerStyle::Alert},
                                     {99, ui::AlertControllerStyle::Alert}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto alert = UIAlertControllerBlock::alertWithType(
            c.type, std::string("标题"), std::string("内容"), nullptr,
            {AlertAction(std::string("a"), AlertActionTypeDefault, nullptr),
             AlertAction(std::string("b"), AlertActionTypeDestructive, nullptr),
             AlertAction(std::string("c"), AlertActionTypeCancel, nullptr)});
        EXPECT_EQ(alert->preferredStyle(), c.style);
        EXPECT_EQ(alert->title(), "标题");
        EXPECT_EQ(alert->message(), "内容");
        // Stops the test on a wrong count, because the lines below index into the list.
        ASSERT_EQ(alert->actions().size(), 3u);
        EXPECT_EQ(alert->actions()[0]->title(), "a");
        EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::Default);
        EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::Destructive);
        EXPECT_EQ(alert->actions()[2]->style(), ui::AlertActionStyle::Cancel);
        EXPECT_EQ(ui::AlertController::visibleAlert(), nullptr);  // not shown yet
    }
}

TEST_F(AlertPresenterTest, ASecondCancelActionBecomesADefaultButton) {
    auto alert = UIAlertControllerBlock::alertWithType(
        1, std::nullopt, std::nullopt, nullptr,
        {AlertAction(std::string("取消"), AlertActionTypeCancel, nullptr),
         AlertAction(std::string("关闭"), AlertActionTypeCancel, nullptr),
         AlertAction(std::string("确定"), AlertActionTypeDefault, nullptr)});
    // The first cancel action keeps the cancel style, while the second keeps its title and place
    // but becomes a default button. On iOS, a UIAlertController raises an exception when given a
    // second cancel action.
    ASSERT_EQ(alert->actions().size(), 3u);
    EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::Cancel);
    EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::Default);
    EXPECT_EQ(alert->actions()[1]->title(), "关闭");
}

TEST_F(AlertPresenterTest, ASheetRunsOnlyTheTappedActionAfterItHasGone) {
    auto screen = std::make_shared<ui::ViewController>();
    auto window = showInKeyWindow(screen);
    // The handlers capture this by reference and run during a later pump, so it has to outlive the
    // sheet.
    std::vector<std::string> ran;
    UIViewControllerAlert::showAlert(
        screen.get(), AlertTypeActionSheet, std::nullopt, std::nullopt, nullptr,
        {AlertAction(std::string("拍照"), AlertActionTypeDefault, [&] { ran.push_back("拍照"); }),
         AlertAction(std::string("从相册选择"), AlertActionTypeDefault,
                     [&] { ran.push_back("相册"); }),
         AlertAction(std::string("取消"), AlertActionTypeCancel, nullptr)});
    auto sheet = ui::AlertController::visibleAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    EXPECT_EQ(sheet->actions()[2]->style(), ui::AlertActionStyle::Cancel);
    // Buttons only: neither title nor message.
    ASSERT_EQ(ui::AlertController::history().size(), 1u);
    EXPECT_EQ(ui::AlertController::history()[0].title, std::nullopt);
    EXPECT_EQ(ui::AlertController::history()[0].message, std::nullopt);
    // The titles are recorded in the order of the actions, the cancel button included.
    EXPECT_EQ(ui::AlertController::history()[0].buttonTitles,
              (std::vector<std::string>{"拍照", "从相册选择", "取消"}));

    EXPECT_TRUE(sheet->respond("从相册选择"));
    // The tap is accepted at once, but the handler waits until the sheet has been dismissed, which
    // takes a pump. A handler can therefore present another screen without colliding with the
    // sheet.
    EXPECT_TRUE(ran.empty());
    pump(1s);
    // The handler records a text that differs from its button title, so this shows that the right
    // handler ran, and ran once.
    EXPECT_EQ(ran, std::vector<std::string>{"相册"});
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(AlertPresenterTest, AnAlertWithOneButtonWithoutHandlerJustCloses) {
    auto screen = std::make_shared<ui::ViewController>();
    auto window = showInKeyWindow(screen);
    UIViewControllerAlert::showAlert(
        screen.get(), AlertTypeAlert, std::string("提示"), std::string("确定删除？"), nullptr,
        {AlertAction(std::string("好"), AlertActionTypeDefault, nullptr)});
    auto alert = ui::AlertController::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->preferredStyle(), ui::AlertControllerStyle::Alert);
    ASSERT_EQ(alert->actions().size(), 1u);
    // The action carries no handler, so the tap must close the alert without trying to call one.
    EXPECT_TRUE(alert->respond("好"));
    pump(1s);
    EXPECT_EQ(ui::AlertController::visibleAlert(), nullptr);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(AlertPresenterTest, TheTopScreenIsFoundThroughTabsNavigationAndPresentedScreens) {
    auto home = std::make_shared<ui::ViewController>();
    auto detail = std::make_shared<ui::ViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(home);
    navigation->pushViewController(detail, false);
    auto other = std::make_shared<ui::ViewController>();
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({navigation, other});
    tabs->setSelectedIndex(0);
    auto window = showInKeyWindow(tabs);
    // The search goes from the tab controller to its selected tab, then to the top of that
    // navigation stack: tabs, navigation, detail. The screen "other" is passed over because its
    // tab is not selected.
    EXPECT_EQ(UIAlertControllerBlock::topViewController(), detail);

    // A modal navigation over the tabs: its visible screen is on top.
    auto modalRoot = std::make_shared<ui::ViewController>();
    auto modal = std::make_shared<ui::NavigationController>(modalRoot);
    detail->presentViewController(modal, false);
    pump(1s);
    // A presented screen wins over what lies beneath it, and the search then enters the presented
    // container too: from modal to modalRoot.
    EXPECT_EQ(UIAlertControllerBlock::topViewController(), modalRoot);

    std::vector<std::string> ran;
    UIAlertControllerBlock::show(UIAlertControllerBlock::alertWithType(
        1, std::string("提示"), std::nullopt, nullptr,
        {AlertAction(std::string("确定"), AlertActionTypeDefault, [&] { ran.push_back("ok"); })}));
    auto alert = ui::AlertController::visibleAlert();
    ASSERT_NE(alert, nullptr);  // shown over the modal screen, not lost under it
    // The dialog was asked for on modalRoot, yet the navigation controller around it is the one
    // that presents it.
    EXPECT_EQ(alert->presentingViewController(), modal.get());
    EXPECT_TRUE(alert->respond("确定"));
    pump(1s);
    EXPECT_EQ(ran, std::vector<std::string>{"ok"});
    // The same rule holds one level down: detail asked for the modal screen, but the outer tab
    // controller holds it.
    EXPECT_EQ(tabs->presentedViewController(), modal);  // only the alert went
}

TEST_F(AlertPresenterTest, PresentRunsItsCompletionOnTheTopScreen) {
    auto screen = std::make_shared<ui::ViewController>();
    auto window = showInKeyWindow(screen);
    bool completed = false;
    // An empty action list is allowed; the dialog then has no buttons and stays until code
    // dismisses it.
    auto alert =
        UIAlertControllerBlock::alertWithType(1, std::string("t"), std::nullopt, nullptr, {});
    UIAlertControllerBlock::presentWithAnimated(alert, false, [&] { completed = true; });
    pump(1s);
    EXPECT_TRUE(completed);
    // Completion reports that the dialog has appeared, not that it has closed, so it is still
    // visible here.
    EXPECT_EQ(ui::AlertController::visibleAlert(), alert);
}

TEST_F(AlertPresenterTest, WithoutKeyWindowOrRootNothingIsShown) {
    // Builds a new dialog for each attempt, so that no attempt depends on what an earlier one did
    // to the controller.
    auto alert = [] {
        return UIAlertControllerBlock::alertWithType(
            1, std::string("提示"), std::nullopt, nullptr,
            {AlertAction(std::string("确定"), AlertActionTypeDefault, nullptr)});
    };
    // No window exists yet, so the search has nowhere to start and gives null.
    EXPECT_EQ(UIAlertControllerBlock::topViewController(), nullptr);
    UIAlertControllerBlock::show(alert());
    UIViewAlert::showAlert(nullptr, 1, std::string("提示"), std::nullopt, nullptr, {});
    UIViewControllerAlert::showAlert(nullptr, 1, std::string("提示"), std::nullopt, nullptr, {});

    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();  // a key window without a root screen
    UIAlertControllerBlock::show(alert());
    // A null dialog is accepted and ignored as well.
    UIAlertControllerBlock::show(nullptr);
    pump(1s);
    // The history covers all the attempts above, so a dialog that had appeared and gone again
    // would be noticed too.
    EXPECT_TRUE(ui::AlertController::history().empty());
}

TEST_F(AlertPresenterTest, AViewShowsItsDialogOnTheTopScreen) {
    auto root = std::make_shared<ui::ViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(root);
    auto window = showInKeyWindow(navigation);
    // The view is never added to a window. The dialog still appears, because the screen comes from
    // the key window and not from the view.
    auto someView = std::make_shared<ui::View>(ui::Rect{0, 0, 10, 10});
    UIViewAlert::showAlert(someView.get(), AlertTypeAlert, std::string("提示"), std::string("m"),
                           nullptr,
                           {AlertAction(std::string("确定"), AlertActionTypeDefault, nullptr)});
    auto alert = ui::AlertController::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "m");
}

TEST_F(AlertPresenterTest, OnAPadASheetPointsAtItsSourceOrElseAtItsScreen) {
    // The pad must be in place before a dialog is built, since the source view is already set on a
    // dialog that has not been shown. The guard restores the former device when the test ends.
    coretest::ScopedDevice device(pad());
    auto screen = std::make_shared<ui::ViewController>();
    auto window = showInKeyWindow(screen);
    auto button = std::make_shared<ui::View>(ui::Rect{40, 50, 80, 30});
    screen->view()->addSubview(button);

    auto anchored =
        UIAlertControllerBlock::alertWithType(0, std::nullopt, std::nullopt, button.get(), {});
    ASSERT_NE(anchored->popoverPresentationController(), nullptr);
    EXPECT_EQ(anchored->popoverPresentationController()->sourceView.get(), button.get());
    // The rectangle is in the button's own coordinates: size 80 by 30 at the origin, not the
    // frame's position 40, 50.
    EXPECT_EQ(anchored->popoverPresentationController()->sourceRect, (ui::Rect{0, 0, 80, 30}));

    // Without a source view: the screen that presents it.
    UIViewControllerAlert::showAlert(screen.get(), 0, std::nullopt, std::nullopt, nullptr,
                                     {AlertAction(std::string("取消"), 1, nullptr)});
    auto sheet = ui::AlertController::visibleAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->popoverPresentationController()->sourceView.get(), screen->view().get());
    EXPECT_TRUE(sheet->respond("取消"));
    // Lets the first sheet go before the next is shown; otherwise visibleAlert could still return
    // the old one.
    pump(1s);

    // Shown from a view without a source: the top screen.
    UIViewAlert::showAlert(button.get(), 0, std::nullopt, std::nullopt, nullptr,
                           {AlertAction(std::string("取消"), 1, nullptr)});
    sheet = ui::AlertController::visibleAlert();
    ASSERT_NE(sheet, nullptr);
    // The button is only the view the call starts from, not the source, so the sheet points at the
    // screen's view.
    EXPECT_EQ(sheet->popoverPresentationController()->sourceView.get(), screen->view().get());
}

TEST_F(AlertPresenterTest, OnAPhoneASheetIsNotAnchored) {
    auto button = std::make_shared<ui::View>(ui::Rect{40, 50, 80, 30});
    auto sheet =
        UIAlertControllerBlock::alertWithType(0, std::nullopt, std::nullopt, button.get(), {});
    // The popover controller exists on a phone too, but the given button is not set as its source.
    ASSERT_NE(sheet->popoverPresentationController(), nullptr);
    EXPECT_EQ(sheet->popoverPresentationController()->sourceView.get(), nullptr);
}

}  // namespace
