#include "classes/VerifyCodeViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classes/ClassManageRequests.h"
#include "core/Settings.h"
#include "platform/ui/Keyboard.h"
#include "support/LogCapture.h"
#include "unit/classes/ClassTestSupport.h"

namespace verifycodetest {

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using platform::Value;
using standin::Reply;

// Scripts and delays are keyed by this path, so it has to match the one the dialog requests.
// open() builds its address from kVerifyCodePath instead, and a difference between the two would
// leave the scripted replies unused.
const std::string kPath = "/bekt/android/message/getyzm.action";

// Keeps the calls in order with repeats, so a comparison with a one-element list also proves that
// no second answer and no opposite answer came.
class Answers : public VerifyCodeDelegate {
  public:
    void verifyOK() override { answers.push_back("verifyOK"); }
    void verifyCancle() override { answers.push_back("verifyCancle"); }
    std::vector<std::string> answers;
};

class VerifyCodeViewControllerTest : public classtest::ClassTest {
  protected:
    // Sets the address and the delegate before the dialog is presented. The caller's pointer and
    // the navigation container both hold the dialog, and nav_ keeps the presenting side so that a
    // test can dismiss it later.
    std::shared_ptr<VerifyCodeViewController> open() {
        auto dialog = std::make_shared<VerifyCodeViewController>();
        dialog->setGetCodeURL(ClassManageRequests::address(ClassManageRequests::kVerifyCodePath));
        dialog->setVCDelegate(&answers_);
        nav_ = show(std::make_shared<ViewController>());
        auto container = std::make_shared<NavigationController>(dialog);
        nav_->presentViewController(container, false);
        pump(1s);
        return dialog;
    }
    // The wait ends at the first moment without a visible overlay, so it covers the request only
    // if the overlay is up when tap() returns. A failed ASSERT here leaves this helper only; the
    // calling test runs on.
    void getCode(VerifyCodeViewController& dialog) {
        dialog.btnGetCode()->tap();
        ASSERT_TRUE(pumpUntil([] { return ProgressOverlay::visibleOverlays().empty(); }));
    }

    Answers answers_;
    std::shared_ptr<NavigationController> nav_;
};

// A code is accepted only as a non-empty string together with the string result "1". The number
// 246810 counts as bad data, while the number 1 as the result gets the same toast as a refusal.
TEST_F(VerifyCodeViewControllerTest, CodeReplies) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // the stand-in's own when absent
        // When absent, the toast history must stay empty: a reply with another _rc fails without a
        // message.
        std::optional<std::string> toast;
        std::optional<std::string> code;
        std::string result;  // of the last record
    };
    const auto json = [](const Value& v) { return Reply::json(v); };
    const std::vector<Case> cases = {
        {"the fixture code", std::nullopt, std::nullopt, "246810", "Server Response Data Normal"},
        {"empty code", json({{"_rc", "success"}, {"result", "1"}, {"confirmCode", ""}}),
         "加载失败，获取数据异常", std::nullopt, "Server Response Data Error"},
        {"null code", json({{"_rc", "success"}, {"result", "1"}, {"confirmCode", nullptr}}),
         "加载失败，获取数据异常", std::nullopt, "Server Response Data Error"},
        {"code as a number", json({{"_rc", "success"}, {"result", "1"}, {"confirmCode", 246810}}),
         "加载失败，获取数据异常", std::nullopt, "Server Response Data Error"},
        {"no code", json({{"_rc", "success"}, {"result", "1"}}), "加载失败，获取数据异常",
         std::nullopt, "Server Response Data Error"},
        {"result as a number", json({{"_rc", "success"}, {"result", 1}, {"confirmCode", "1"}}),
         "您获取验证码次数过多，请稍后再试", std::nullopt, "Server Response Data Error"},
        {"refused", json({{"_rc", "success"}, {"result", "0"}}), "您获取验证码次数过多，请稍后再试",
         std::nullopt, "Server Response Data Error"},
        {"another _rc", json({{"_rc", "error"}}), std::nullopt, std::nullopt, ""},
        {"not JSON", Reply::text("<"), "加载失败，获取数据异常", std::nullopt,
         "Response Data Format Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        if (c.reply) service().script(kPath, *c.reply);
        auto dialog = open();
        EXPECT_FALSE(dialog->tfCode()->isEnabled());
        // Cleared after the dialog is up, so the count of one below covers this request alone.
        Toast::reset();
        testsupport::LogCapture log;
        getCode(*dialog);
        EXPECT_EQ(dialog->verifyCode(), c.code);
        EXPECT_EQ(dialog->tfCode()->isEnabled(), c.code.has_value());
        EXPECT_EQ(dialog->haveSendTip()->isHidden(), !c.code.has_value());
        if (c.toast) {
            ASSERT_EQ(Toast::history().size(), 1u);
            EXPECT_EQ(Toast::history()[0].text, *c.toast);
            EXPECT_EQ(Toast::history()[0].position, ToastPosition::Center);
        } else {
            EXPECT_TRUE(Toast::history().empty());
        }
        // The first record names the action and the last one carries the outcome. For another _rc
        // the outcome stays empty.
        const auto records = log.runRecords("verifyCode.view");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().text("rn"), "获取验证码");
        EXPECT_EQ(records.back().text("re"), c.result);
        // Checked for every case, also for the one that sends the code as a number: the code must
        // not reach the log whether it was accepted or not.
        for (const auto& r : log.records())
            EXPECT_EQ(r.fields.dump().find("246810"), std::string::npos) << "no code in a record";
        nav_->dismissViewController(false);
        pump(1s);
    }
}

TEST_F(VerifyCodeViewControllerTest, NoConnection) {
    // The host has to change before open(), because that is where the request address is built.
    auto settings = Settings::current();
    settings.hosts["messaging"] = "http://127.0.0.1:1";
    Settings::install(settings);
    auto dialog = open();
    testsupport::LogCapture log;
    getCode(*dialog);
    // Compares the last toast only; earlier ones would not fail the test.
    EXPECT_EQ(toasts().back(), "加载失败，请检查网络连接并重试");
    EXPECT_TRUE(log.hasRunRecord("verifyCode.view", "Connect Server Failed"));
    EXPECT_FALSE(dialog->tfCode()->isEnabled());
}

// The typed text is compared after blanks, line ends and full-width spaces around it are dropped.
// Without a reported code nothing matches, neither an empty field nor the digits the service would
// have sent.
TEST_F(VerifyCodeViewControllerTest, Confirm) {
    struct Case {
        const char* name;
        bool askFirst;
        std::string typed;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"the code", true, "246810", true},
        {"with blanks and a line end", true, " 246810\n", true},
        {"with full-width spaces", true, "\u3000246810\u3000", true},
        {"another code", true, "246811", false},
        {"nothing reported, empty field", false, "", false},
        {"nothing reported, a code typed", false, "246810", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers_.answers.clear();
        auto dialog = open();
        if (c.askFirst) getCode(*dialog);
        dialog->tfCode()->setText(c.typed);
        // Started after getCode(), so the records of the fetch don't mix with that of the wrong
        // code.
        testsupport::LogCapture log;
        dialog->confirm(nullptr);
        // Read before the pump, since an animation that has run to its end would no longer be
        // found on the layer.
        const bool shaken = dialog->bgView()->layer().animationForKey("position") != nullptr;
        pump(1s);
        EXPECT_EQ(shaken, !c.ok);
        if (c.ok) {
            EXPECT_EQ(answers_.answers, std::vector<std::string>{"verifyOK"});
            // A right code closes the dialog by itself, so only the other branch has to dismiss it
            // before the next round.
            EXPECT_FALSE(nav_->presentedViewController());
        } else {
            EXPECT_TRUE(answers_.answers.empty());
            EXPECT_FALSE(dialog->wrongTipLabel()->isHidden());
            const auto wrong = log.lastRunRecord("verifyCode.view");
            ASSERT_TRUE(wrong);
            EXPECT_EQ(classtest::contentOf(*wrong), "验证码错误");
            EXPECT_EQ(wrong->text("le"), "INFO");
            dialog->tfCode()->insertText("1");
            EXPECT_TRUE(dialog->wrongTipLabel()->isHidden()) << "editing hides the note";
            nav_->dismissViewController(false);
            pump(1s);
        }
    }
    // Cancelling without having asked for a code still gives the delegate exactly one answer and
    // closes the dialog.
    auto dialog = open();
    answers_.answers.clear();
    dialog->cancle(nullptr);
    pump(1s);
    EXPECT_EQ(answers_.answers, std::vector<std::string>{"verifyCancle"});
    EXPECT_FALSE(nav_->presentedViewController());
}

TEST_F(VerifyCodeViewControllerTest, AReplyAfterCancelStillClosesItsRecord) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // the stand-in's own when absent
        bool unreachable;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"a code", std::nullopt, false, "Server Response Data Normal"},
        {"refused", Reply::json({{"_rc", "success"}, {"result", "0"}}), false,
         "Server Response Data Error"},
        {"not JSON", Reply::text("<"), false, "Response Data Format Error"},
        {"no connection", std::nullopt, true, "Connect Server Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        if (c.reply) service().script(kPath, *c.reply);
        // Holds the reply back long enough for the cancel and the release of the dialog to come
        // first.
        service().delayNext(kPath, 300ms);
        auto dialog = open();
        if (c.unreachable) dialog->setGetCodeURL("http://127.0.0.1:1" + kPath + "?type=13");
        testsupport::LogCapture log;
        Toast::reset();
        dialog->btnGetCode()->tap();
        dialog->cancle(nullptr);
        // The user goes on at once: the dismissal ends before the reply comes.
        nav_->pushViewController(std::make_shared<ViewController>(), false);
        // Expiry proves that the pending request doesn't keep the dialog alive, so the closing
        // record has to be written without it.
        std::weak_ptr<VerifyCodeViewController> gone = dialog;
        dialog.reset();
        ASSERT_TRUE(gone.expired());
        // One record opens the action with an empty outcome and a later one closes it. The further
        // second gives a late toast time to appear before the history is checked.
        ASSERT_TRUE(pumpUntil([&] { return log.runRecords("verifyCode.view").size() >= 2; }));
        pump(1s);
        const auto records = log.runRecords("verifyCode.view");
        EXPECT_EQ(records.front().text("re"), "");
        EXPECT_EQ(records.back().text("re"), c.result);
        EXPECT_EQ(records.back().text("rn"), "获取验证码");
        EXPECT_TRUE(Toast::history().empty()) << "nothing shows over the roster";
    }
}

// The device and the orientation are set before open(), so the dialog is laid out for them from
// the start.
TEST_F(VerifyCodeViewControllerTest, KeyboardOnAPadInLandscape) {
    auto settings = Settings::current();
    settings.device.model = "iPad";
    settings.device.idiom = "pad";
    settings.device.screenWidth = 768;
    settings.device.screenHeight = 1024;
    Settings::install(settings);
    Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    auto dialog = open();
    const Rect panel = dialog->bgView()->frame();
    const double viewHeight = dialog->view()->bounds().height();
    // The platform's unrotated landscape frame: the keyboard's height comes as its width.
    const double keyboardHeight = 500;
    // The one-second pump after each post outlasts the quarter-second animation, so the frames
    // read are final ones.
    auto post = [&](const std::string& name, const Rect& frame) {
        platform::NotificationCenter::defaultCenter().post(
            name, nullptr,
            platform::Value{{KeyboardFrameEndUserInfoKey, toValue(frame)},
                            {KeyboardAnimationDurationUserInfoKey, 0.25},
                            {KeyboardAnimationCurveUserInfoKey, 7}});
    };
    post(KeyboardWillShowNotification, {0, 0, keyboardHeight, viewHeight});
    pump(1s);
    const double k = keyboardHeight - 110;
    // The panel moves only if its lower edge would lie below viewHeight - k. With k = 500 - 110 =
    // 390, a view 768 high would put that limit at 378, and a panel 200 high would move up to 178.
    const double expected = panel.origin.y + panel.size.height > viewHeight - k
                                ? viewHeight - k - panel.size.height
                                : panel.origin.y;
    EXPECT_DOUBLE_EQ(dialog->bgView()->frame().origin.y, expected);
    // Guards the test itself: a panel already above the limit would stay put, and the check before
    // this one would pass without any movement.
    EXPECT_LT(expected, panel.origin.y) << "the fixture moves the panel";
    post(KeyboardWillHideNotification, {0, 0, keyboardHeight, viewHeight});
    pump(1s);
    EXPECT_DOUBLE_EQ(dialog->bgView()->frame().origin.y, dialog->bgViewOriginY());
}

}  // namespace

}  // namespace verifycodetest
