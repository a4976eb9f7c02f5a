/*
 * Exercises the pop-up parts of the UI layer: alerts and sheets, toasts, a progress overlay, a
 * custom dialog, the edit menu, a message composer and a photo browser. Tests set an object up,
 * answer it or wait, then read back its state, the static records and what callbacks left in local
 * variables. Time moves on through `run(seconds)`, so a check before such a call pins what happens
 * at once, and a check after it pins what waits for an animation or a delay. The histories are
 * static, so the exact sizes expected here need them to be empty when a test starts.
 */
#include <gtest/gtest.h>

#include "platform/ui/AlertController.h"
#include "platform/ui/CustomAlertDialog.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Toast.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;

namespace {

class UiAlertTest : public uitest::UiTest {};

TEST_F(UiAlertTest, AnAlertAnsweredByTitleRunsItsHandlerAfterItHasGone) {
    auto screen = std::make_shared<uitest::LoggingScreen>("Screen", nullptr);
    auto window = show(screen);
    std::vector<std::string> ran;
    auto alert = AlertController::alertControllerWithTitle("提示", "获取联系人信息失败",
                                                           AlertControllerStyle::Alert);
    alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::Cancel,
                                                  [&](AlertAction*) { ran.push_back("取消"); }));
    alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::Default,
                                                  [&](AlertAction*) { ran.push_back("确定"); }));
    screen->presentViewController(alert, true);
    run(0.4);
    EXPECT_EQ(AlertController::visibleAlert(), alert);
    // The screen under an alert stays on screen.
    EXPECT_EQ(screen->appearanceState(), AppearanceState::Appeared);
    // The size is asserted, not just expected, because the next check indexes element 0 and must
    // not run on an empty history.
    ASSERT_EQ(AlertController::history().size(), 1u);
    EXPECT_EQ(AlertController::history()[0].buttonTitles,
              (std::vector<std::string>{"取消", "确定"}));

    // A title that no action has returns false and does not use up the alert: the answer on the
    // next line still succeeds.
    EXPECT_FALSE(alert->respond("好的"));
    EXPECT_TRUE(alert->respond("确定"));
    EXPECT_FALSE(alert->respond("取消"));  // answered once
    EXPECT_TRUE(ran.empty());              // not before the alert has gone
    // The alert stops counting as visible as soon as it is answered, while its handler still waits
    // for the dismissal to finish.
    EXPECT_EQ(AlertController::visibleAlert(), nullptr);
    run(0.4);
    EXPECT_EQ(ran, std::vector<std::string>{"确定"});
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(UiAlertTest, ASheetKeepsItsAnchorAndAnAlertItsTextFields) {
    auto screen = std::make_shared<ViewController>();
    // Both title and message may be absent. The popover controller belongs to the sheet style; the
    // alert further down returns null for it.
    auto sheet = AlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                           AlertControllerStyle::ActionSheet);
    ASSERT_NE(sheet->popoverPresentationController(), nullptr);
    // The anchor is set from a raw pointer, so `screen` has to stay alive while the sheet refers
    // to its view.
    sheet->popoverPresentationController()->sourceView.reset(screen->view().get());
    sheet->popoverPresentationController()->sourceRect = screen->view()->bounds();
    sheet->addTextFieldWithConfigurationHandler(nullptr);  // sheets take none
    EXPECT_TRUE(sheet->textFields().empty());
    EXPECT_EQ(sheet->popoverPresentationController()->sourceView.get(), screen->view().get());

    auto alert = AlertController::alertControllerWithTitle("验证", "请输入登录密码",
                                                           AlertControllerStyle::Alert);
    EXPECT_EQ(alert->popoverPresentationController(), nullptr);
    alert->addTextFieldWithConfigurationHandler([](TextField* f) { f->setSecureTextEntry(true); });
    ASSERT_EQ(alert->textFields().size(), 1u);
    EXPECT_TRUE(alert->textFields()[0]->isSecureTextEntry());
    std::string typed;
    // The handler captures the alert as a raw pointer. A shared pointer stored in the alert's own
    // action would make the alert keep itself alive. The text is read when the handler runs, which
    // is why text inserted after this call still reaches `typed`.
    alert->addAction(AlertAction::actionWithTitle(
        "确定", AlertActionStyle::Default,
        [&, a = alert.get()](AlertAction*) { typed = a->textFields()[0]->text(); }));
    alert->textFields()[0]->insertText("secret");
    EXPECT_TRUE(alert->respond("确定"));  // not presented: runs at once
    EXPECT_EQ(typed, "secret");
}

TEST_F(UiAlertTest, ToastsAreRecordedAndGoAfterTheirDuration) {
    auto window = show(std::make_shared<ViewController>());
    // No host view is given here, and the toast ends up directly on the window. `makeToast` below
    // is told which view to use.
    auto toast = Toast::show("已复制", 2.0, ToastPosition::Center);
    makeToast(window->rootViewController()->view(), "收藏成功！", 1.0, ToastPosition::Bottom);
    EXPECT_EQ(Toast::visibleToasts().size(), 2u);
    EXPECT_EQ(toast->superview(), window.get());
    // The window is 667 points high, so its middle is 333.5; the tolerance of 1 leaves room for
    // rounding the frame.
    EXPECT_NEAR(toast->center().y, 667 / 2.0, 1);
    // At 1.01 s the one-second toast has expired and the two-second one has not. The second run
    // brings the total to 2.01 s, just past the longer duration.
    run(1.01);
    ASSERT_EQ(Toast::visibleToasts().size(), 1u);
    EXPECT_EQ(Toast::visibleToasts()[0]->text(), "已复制");
    run(1.0);
    EXPECT_TRUE(Toast::visibleToasts().empty());
    EXPECT_EQ(toast->superview(), nullptr);
    // The history keeps both entries after the toasts have left the screen, in the order they were
    // shown, so index 1 is the bottom one.
    ASSERT_EQ(Toast::history().size(), 2u);
    EXPECT_EQ(Toast::history()[1].text, "收藏成功！");
    EXPECT_EQ(Toast::history()[1].position, ToastPosition::Bottom);
}

TEST_F(UiAlertTest, ProgressOverlayHidesAfterItsDelayAndRunsItsCompletion) {
    // The host view is in no window, so the overlay has to find its place and keep its timing
    // without one.
    auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
    auto overlay = ProgressOverlay::showHUDAddedTo(view, true);
    overlay->setLabelText("正在加载");
    EXPECT_EQ(ProgressOverlay::HUDForView(view), overlay);
    EXPECT_EQ(ProgressOverlay::visibleOverlays().size(), 1u);
    bool completed = false;
    overlay->setCompletionBlock([&] { completed = true; });
    // The delay is bracketed: after 1.4 s the overlay still shows, after 1.6 s it does not.
    // Completion and removal from the view are checked only after another 0.3 s, which leaves time
    // for the animated hide.
    overlay->hide(true, 1.5);
    run(1.4);
    EXPECT_TRUE(overlay->isShowing());
    run(0.2);
    EXPECT_FALSE(overlay->isShowing());
    EXPECT_TRUE(ProgressOverlay::visibleOverlays().empty());
    run(0.3);
    EXPECT_TRUE(completed);
    EXPECT_EQ(overlay->superview(), nullptr);
    // False means there was no overlay left on this view to hide.
    EXPECT_FALSE(ProgressOverlay::hideHUDForView(view, false));
}

TEST_F(UiAlertTest, CustomDialogCallsBackWithTheButtonIndex) {
    auto window = show(std::make_shared<ViewController>());
    auto dialog = std::make_shared<CustomAlertDialog>();
    dialog->setContainerView(std::make_shared<View>(Rect{0, 0, 355, 240}));
    // The order of the titles gives the index passed to the callback: "取消" is 0 and "确定" is 1.
    dialog->setButtonTitles({"取消", "确定"});
    std::vector<int> pressed;
    dialog->setOnButtonTouchUpInside([&](CustomAlertDialog* d, int index) {
        pressed.push_back(index);
        // The dialog is closed from inside its own button callback, so `close` must cope with
        // being called while the tap is still being handled.
        d->close();
    });
    dialog->show();
    EXPECT_EQ(dialog->superview(), window.get());
    ASSERT_EQ(dialog->buttons().size(), 2u);
    EXPECT_EQ(dialog->buttons()[1]->currentTitle(), "确定");
    EXPECT_TRUE(dialog->buttons()[1]->tap());
    EXPECT_EQ(pressed, std::vector<int>{1});
    // No `run` is needed here: by the time `tap` returns, the dialog has stopped showing and has
    // left the window.
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_EQ(dialog->superview(), nullptr);
    EXPECT_FALSE(dialog->tapButton("取消"));
}

TEST_F(UiAlertTest, EditMenuShowsWhatTheFirstResponderCanPerform) {
    // The cell only takes first responder status and says nothing about actions. The answers come
    // from the controller whose view holds the cell, so the menu has to look further up the
    // responder chain.
    struct Cell : View {
        bool canBecomeFirstResponder() const override { return true; }
    };
    struct Screen : ViewController {
        bool keyboardUp = false;
        std::vector<std::string> done;
        bool canPerformAction(const std::string& action, Object*) override {
            return !keyboardUp && (action == "copyText:" || action == "delMsg:");
        }
        bool performAction(const std::string& action, Object*) override {
            done.push_back(action);
            return true;
        }
    };
    auto screen = std::make_shared<Screen>();
    auto cell = std::make_shared<Cell>();
    screen->view()->addSubview(cell);
    auto& menu = MenuController::sharedMenuController();
    menu.setMenuItems({{"复制", "copyText:"}, {"转发", "forward:"}, {"删除", "delMsg:"}});
    menu.setMenuVisible(true);
    EXPECT_FALSE(menu.isMenuVisible());  // nobody is first responder
    cell->becomeFirstResponder();
    menu.setTargetRect({10, 10, 100, 40}, cell.get());
    menu.setMenuVisible(true);
    ASSERT_TRUE(menu.isMenuVisible());
    std::vector<std::string> titles;
    for (const auto& item : menu.visibleItems()) titles.push_back(item.title);
    // "转发" is missing because its action "forward:" is refused by `canPerformAction`; the other
    // two keep their order.
    EXPECT_EQ(titles, (std::vector<std::string>{"复制", "删除"}));
    screen->keyboardUp = true;
    // Nothing has told the menu to close. With the keyboard flag set, no item can be performed any
    // more, and the menu reports itself hidden for that reason. Clearing the flag makes the items
    // usable again, as the successful `performItem` below shows.
    EXPECT_FALSE(menu.isMenuVisible());
    screen->keyboardUp = false;
    // An item that was filtered out cannot be performed by its title either, and trying it leaves
    // the menu open for the next call.
    EXPECT_FALSE(menu.performItem("转发"));
    EXPECT_TRUE(menu.performItem("复制"));
    EXPECT_EQ(screen->done, std::vector<std::string>{"copyText:"});
    EXPECT_FALSE(menu.isMenuVisible());

    Pasteboard::generalPasteboard().setString("你好");
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "你好");
}

TEST_F(UiAlertTest, ComposerIsRecordedAndItsDelegateHearsTheResult) {
    // One object is both the presenting controller and the composer's delegate. It dismisses
    // through the composer it is handed, and the presentation on the screen ends with it.
    struct Screen : ViewController, MessageComposeViewControllerDelegate {
        std::optional<MessageComposeResult> result;
        void didFinishWithResult(MessageComposeViewController* c, MessageComposeResult r) override {
            result = r;
            c->dismissViewController(true);
        }
    };
    auto screen = std::make_shared<Screen>();
    auto window = show(screen);
    MessageComposeViewController::setCanSendText(false);
    EXPECT_FALSE(MessageComposeViewController::canSendText());
    // The setting is static, so it is put back to true before the composer is used.
    MessageComposeViewController::setCanSendText(true);
    auto composer = std::make_shared<MessageComposeViewController>();
    composer->setRecipients({"13800138000"});
    composer->setBody("下载地址");
    composer->setMessageComposeDelegate(screen.get());
    composer->navigationBar().setTintColor(Color::redColor());
    screen->presentViewController(composer, true);
    // The message is already on record when `presentViewController` returns, before the animation
    // has been run.
    ASSERT_EQ(MessageComposeViewController::history().size(), 1u);
    EXPECT_EQ(MessageComposeViewController::history()[0].body, "下载地址");
    run(0.4);
    EXPECT_TRUE(composer->finish(MessageComposeResult::Sent));
    // The delegate hears the result during `finish`, while the presentation is cleared only after
    // the dismissal has run its time.
    EXPECT_EQ(screen->result, MessageComposeResult::Sent);
    run(0.4);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(UiAlertTest, PhotoBrowserShowsItsCurrentPhotoAndClosesWithDone) {
    auto screen = std::make_shared<ViewController>();
    auto window = show(screen);
    auto browser = std::make_shared<PhotoBrowser>(
        std::vector<Photo>{Photo::withURL("http://h/a.jpg"), Photo::withFileURL("/tmp/b.jpg")});
    // An index past the end is held at the last photo: 7 with two photos becomes 1.
    browser->setCurrentPhotoIndex(7);
    EXPECT_EQ(browser->currentIndex(), 1u);
    screen->presentViewController(browser, false);
    EXPECT_EQ(browser->currentPhoto()->url, "/tmp/b.jpg");
    EXPECT_TRUE(browser->showPreviousPhoto());
    // The first call went from 1 to 0. At the first photo there is nothing before it, so the
    // second call returns false.
    EXPECT_FALSE(browser->showPreviousPhoto());
    // The button is found by its place among the subviews, so adding or reordering views in the
    // browser breaks this lookup. The cast gives null if another kind of view sits there, and the
    // assertion stops the test before the tap.
    auto done = std::dynamic_pointer_cast<Button>(browser->view()->subviews()[1]);
    ASSERT_NE(done, nullptr);
    done->tap();
    run(0.4);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
