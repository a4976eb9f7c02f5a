/*
 * Checks both outcomes of SMSUtil::sendSMS: a message composer on a device that can send texts,
 * and a notice on one that cannot. The tests put a screen in a visible window, call sendSMS with
 * it, and play the user by finishing the composer or answering the alert. Presentation and
 * dismissal take time, so the run loop is pumped before the final state is examined.
 */
#include "core/SMSUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/ClientTest.h"

namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// A screen that sends texts and dismisses the composer when it is told the result.
class TextingScreen : public ui::ViewController, public ui::MessageComposeViewControllerDelegate {
  public:
    void didFinishWithResult(ui::MessageComposeViewController*,
                             ui::MessageComposeResult result) override {
        // The result is kept before the dismissal, so a test can see both that the delegate was
        // told and that the composer went away.
        results.push_back(result);
        dismissViewController(true);
    }
    std::vector<ui::MessageComposeResult> results;
};

class SMSUtilTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The tests examine shared histories of composers and alerts, so state left by an earlier
        // test has to go before the new screen is built.
        ui::resetUiState();
        screen_ = std::make_shared<TextingScreen>();
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
    }
    // The fixture owns the screen and the window; sendSMS receives plain pointers, which stay
    // valid for the whole test.
    std::shared_ptr<TextingScreen> screen_;
    std::shared_ptr<ui::Window> window_;
};

TEST_F(SMSUtilTest, TheComposerCarriesRecipientsAndBodyAndReportsToTheDelegate) {
    // The screen is passed twice because it both presents the composer and acts as its delegate.
    SMSUtil::sendSMS("扫码结果", {"13800000000", "13900000000"}, screen_.get(), screen_.get());
    auto composer = std::dynamic_pointer_cast<ui::MessageComposeViewController>(
        screen_->presentedViewController());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->recipients(), (std::vector<std::string>{"13800000000", "13900000000"}));
    EXPECT_EQ(composer->body(), "扫码结果");
    EXPECT_EQ(composer->navigationBar().tintColor(), ui::Color::redColor());
    EXPECT_TRUE(composer->isBeingPresented());  // animated
    // Lets the opening animation end before the composer is finished; the second wait below does
    // the same for the dismissal.
    pump(1s);
    ASSERT_EQ(ui::MessageComposeViewController::history().size(), 1u);

    EXPECT_TRUE(composer->finish(ui::MessageComposeResult::Sent));
    pump(1s);
    EXPECT_EQ(screen_->results,
              std::vector<ui::MessageComposeResult>{ui::MessageComposeResult::Sent});
    EXPECT_EQ(screen_->presentedViewController(), nullptr);
    EXPECT_TRUE(ui::AlertController::history().empty());
}

TEST_F(SMSUtilTest, ADeviceThatCannotTextShowsTheNoticeAndNoComposer) {
    ui::MessageComposeViewController::setCanSendText(false);
    SMSUtil::sendSMS("x", {"10086"}, screen_.get(), screen_.get());
    auto alert = ui::AlertController::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "提示信息");
    EXPECT_EQ(alert->message(), "该设备不支持短信功能");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "确定");
    EXPECT_TRUE(ui::MessageComposeViewController::history().empty());
    // Answers the alert as a tap on its one button would, after which nothing may remain
    // presented.
    EXPECT_TRUE(alert->respond("确定"));
    pump(1s);
    EXPECT_EQ(screen_->presentedViewController(), nullptr);
    // With no composer there is no result, so the delegate must not have been called.
    EXPECT_TRUE(screen_->results.empty());
}

}  // namespace
