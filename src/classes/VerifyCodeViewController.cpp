/*
 * Runs a dialog that requests an SMS code, compares what the user types with the code in the
 * service's reply, and reports the result to a delegate. The path runs from getCode through
 * getVerifyCode to the HTTP callback, then finishGetCode turns the response into a CodeReply and
 * handleReply applies it to the screen. The code kept in verifyCode_ is what confirm compares
 * against, and the text field stays disabled until a reply has brought one. Both confirming a
 * matching code and cancelling tell the delegate first and dismiss afterwards. Keyboard
 * notifications move the panel while the view is on screen.
 */
#include "classes/VerifyCodeViewController.h"

#include <chrono>

#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/StringUtil.h"
#include "core/UIUtil.h"
#include "logging/ZamLog.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"
#include "platform/ui/Keyboard.h"

using namespace platform::ui;
using platform::Value;

namespace {

// The dialog's panel: a phone gets a compact one near the top, a pad a larger one in the middle.
struct PanelLayout {
    double width;
    double height;
    double top;
    double fontSize;
};

// Sizes are in points. On a pad view 1024 high the panel's top is (1024 - 300) / 2 = 362; on a
// phone the top stays at 120 whatever the height.
PanelLayout panelLayout(const Rect& bounds) {
    if (GlobalSets::whetherDeviceIsIpad()) {
        const double height = 300;
        return {440, height, (bounds.height() - height) / 2, 18};
    }
    return {290, 230, 120, 15};
}

}  // namespace

// ---- life cycle ----

void VerifyCodeViewController::loadView() {
    ViewController::loadView();
    setTitle("短信验证");
    const Rect bounds = view()->bounds();
    // Added before the panel, so it lies beneath it and catches touches outside the panel to close
    // the keyboard.
    auto background = std::make_shared<Control>(bounds);
    background->addTarget(this, &VerifyCodeViewController::bgTaped, ControlEvent::TouchDown);
    view()->addSubview(background);

    const PanelLayout p = panelLayout(bounds);
    const double inset = 15;
    const double inner = p.width - 2 * inset;
    const Font font = Font::systemFontOfSize(p.fontSize);
    bgView_ =
        std::make_shared<Control>(Rect{(bounds.width() - p.width) / 2, p.top, p.width, p.height});
    bgView_->setBackgroundColor(Color::whiteColor());
    bgView_->addTarget(this, &VerifyCodeViewController::bgTaped, ControlEvent::TouchDown);
    view()->addSubview(bgView_);

    // The panel is laid out in sixths of its height. On a phone a line is 230 / 6, about 38.3, and
    // inner is 290 - 30 = 260: the field is 156 wide, and the request button starts at 176 with
    // width 99, ending at 275, exactly one inset from the edge.
    const double line = p.height / 6;
    auto caption = std::make_shared<Label>(Rect{inset, 0, inner, line});
    caption->setText("请获取并输入短信验证码");
    caption->setFont(font);
    bgView_->addSubview(caption);

    tfCode_ = std::make_shared<TextField>(Rect{inset, line, inner * 0.6, line});
    tfCode_->setPlaceholder("请输入验证码");
    tfCode_->setKeyboardType(KeyboardType::NumberPad);
    tfCode_->setBorderStyle(TextBorderStyle::RoundedRect);
    tfCode_->setFont(font);
    tfCode_->addTarget(this, &VerifyCodeViewController::tfChanged, ControlEvent::EditingChanged);
    bgView_->addSubview(tfCode_);

    btnGetCode_ = std::make_shared<Button>(
        Rect{inset + inner * 0.6 + 5, line, inner * 0.4 - 5, line}, ButtonType::System);
    btnGetCode_->setTitle("获取验证码");
    btnGetCode_->addTarget(this, &VerifyCodeViewController::getCode, ControlEvent::TouchUpInside);
    bgView_->addSubview(btnGetCode_);

    haveSendTip_ = std::make_shared<Label>(Rect{inset, 2 * line, inner, line});
    haveSendTip_->setText("验证码已发送，请查收短信");
    haveSendTip_->setFont(font);
    haveSendTip_->setHidden(true);
    bgView_->addSubview(haveSendTip_);

    wrongTipLabel_ = std::make_shared<Label>(Rect{inset, 3 * line, inner, line});
    wrongTipLabel_->setText("验证码错误，请重新输入");
    wrongTipLabel_->setTextColor(Color::redColor());
    wrongTipLabel_->setFont(font);
    wrongTipLabel_->setHidden(true);
    bgView_->addSubview(wrongTipLabel_);

    auto cancel =
        std::make_shared<Button>(Rect{inset, 4.5 * line, inner / 2 - 5, line}, ButtonType::System);
    cancel->setTitle("取消");
    cancel->addTarget(this, &VerifyCodeViewController::cancle, ControlEvent::TouchUpInside);
    bgView_->addSubview(cancel);
    auto ok = std::make_shared<Button>(Rect{inset + inner / 2 + 5, 4.5 * line, inner / 2 - 5, line},
                                       ButtonType::System);
    ok->setTitle("确定");
    ok->addTarget(this, &VerifyCodeViewController::confirm, ControlEvent::TouchUpInside);
    bgView_->addSubview(ok);
}

void VerifyCodeViewController::viewDidLoad() {
    tfCode_->setEnabled(false);
    // Remembered before the keyboard can move the panel; keyboardWillHide returns to this value.
    bgViewOriginY_ = bgView_->frame().origin.y;
    bgView_->layer().setCornerRadius(10);
}

void VerifyCodeViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The callbacks capture this directly, so both registrations are held in members and given up
    // in viewWillDisappear.
    showObserver_ =
        center.addObserver(KeyboardWillShowNotification, nullptr,
                           [this](const platform::Notification& n) { keyboardWillShow(n); });
    hideObserver_ =
        center.addObserver(KeyboardWillHideNotification, nullptr,
                           [this](const platform::Notification& n) { keyboardWillHide(n); });
}

void VerifyCodeViewController::viewWillDisappear(bool /*animated*/) {
    // The observers go first, so closing the keyboard below no longer starts a panel animation on
    // a disappearing view.
    showObserver_.reset();
    hideObserver_.reset();
    tfCode_->resignFirstResponder();
}

// ---- actions ----

void VerifyCodeViewController::writeClick(const std::string& clickName) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(clickName, kPageTitle, kPageId, "");
}

void VerifyCodeViewController::getCode(Control* /*sender*/) {
    haveSendTip_->setHidden(true);
    // Typing is locked for the duration of the request. Only handleReply unlocks it, on a reply
    // with a code, so after a failed request the user has to ask again.
    tfCode_->setEnabled(false);
    getVerifyCode();
    writeClick("点击获取验证码");
}

void VerifyCodeViewController::getVerifyCode() {
    // One overlay is created on the first request and reused for later ones.
    if (!progress_) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    } else {
        view()->addSubview(progress_);
        progress_->show(true);
    }
    RequestRunLog runLog(kPageId, kRequestName, getCodeURL_);
    runLog.begin(ZAM_LOCATION());
    auto request =
        platform::net::Request::post(getCodeURL_, {}, platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.deadline = std::chrono::seconds(5);
    request.useCookieStore = true;
    // The callback holds the dialog weakly, so a pending request doesn't keep a dismissed dialog
    // alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    platform::net::HttpClient::shared().send(
        std::move(request), [weak, runLog](const platform::net::Response& response) {
            if (auto self = std::static_pointer_cast<VerifyCodeViewController>(weak.lock())) {
                self->handleReply(response, runLog);
            } else {
                // The dialog has gone: the exchange still closes its record.
                finishGetCode(response, runLog);
            }
        });
}

// Turns a response into a toast text, a sent flag and an optional code, and writes the run log on
// the way. It touches no dialog state, which lets the callback use it after the dialog is gone.
VerifyCodeViewController::CodeReply VerifyCodeViewController::finishGetCode(
    const platform::net::Response& response, const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const RequestRunLog::Reply reply = RequestRunLog::read(response);
    CodeReply out;
    if (reply.outcome == RequestRunLog::Outcome::ConnectFailed) {
        out.toast = kNetworkToast;
        runLog.failed(loc, RequestRunLog::transportError(response), "Connect Server Failed");
    } else if (reply.outcome == RequestRunLog::Outcome::NotJson || !reply.json.is_object()) {
        out.toast = kDataErrorToast;
        runLog.failed(
            loc,
            "error=" + StringUtil::transSymbol(reply.outcome == RequestRunLog::Outcome::NotJson
                                                   ? reply.error
                                                   : RequestRunLog::kNotAnObject),
            "Response Data Format Error");
    } else if (reply.outcome == RequestRunLog::Outcome::Success) {
        // The exchange itself succeeded, so its end is logged before the content is judged;
        // unusable content adds a failure entry after it.
        runLog.end(loc, "", "Server Response Data Normal", "INFO");
        const auto result = reply.json.find("result");
        // Only the string "1" counts as sent. A reply with result "1" and confirmCode "4821" gives
        // sent and code "4821"; a numeric 1 or a missing result ends in the kTooManyToast branch.
        out.sent =
            result != reply.json.end() && result->is_string() && result->get<std::string>() == "1";
        if (out.sent) {
            const auto code = reply.json.find("confirmCode");
            // An empty or non-string code is treated as absent, so sent can be true with no code.
            // Because an empty code is never kept, empty input can't match in confirm.
            if (code != reply.json.end() && code->is_string() && !code->get<std::string>().empty())
                out.code = code->get<std::string>();
            if (!out.code) {
                out.toast = kDataErrorToast;
                runLog.failed(
                    loc,
                    "服务端返回结果:result=" +
                        platform::describe(result == reply.json.end() ? nullptr : &*result),
                    "Server Response Data Error");
            }
        } else {
            out.toast = kTooManyToast;
            runLog.failed(loc, kTooManyToast, "Server Response Data Error");
        }
    }
    return out;
}

void VerifyCodeViewController::handleReply(const platform::net::Response& response,
                                           const RequestRunLog& runLog) {
    const CodeReply reply = finishGetCode(response, runLog);
    if (reply.toast)
        makeToast(view(), *reply.toast, Toast::kDefaultDuration, ToastPosition::Center);
    if (reply.sent) {
        // Assigned even when the reply has no code, which clears an earlier one. A reply that
        // isn't marked sent leaves the earlier code in place.
        verifyCode_ = reply.code;
        if (verifyCode_) {
            tfCode_->setEnabled(true);
            haveSendTip_->setHidden(false);
        }
    }
    // Runs whatever the reply was, so a failed request also takes the overlay down.
    if (progress_) progress_->hide(true);
}

void VerifyCodeViewController::confirm(Control* /*sender*/) {
    tfCode_->resignFirstResponder();
    writeClick("点击确定");
    const std::string typed = StringUtil::trimTypedText(tfCode_->text());
    // Without a received code this fails for any input, and the user gets the same tip and shake
    // as for a wrong code.
    if (verifyCode_ && typed == *verifyCode_) {
        // The dialog still closes when there is no delegate to tell.
        if (auto* delegate = delegate_.get()) delegate->verifyOK();
        dismissViewController(true);
        return;
    }
    wrongTipLabel_->setHidden(false);
    UIUtil::shakeView(bgView_.get());
    ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, "验证码错误", "", "", ZAM_LOCATION(),
                                             GlobalSets::getCurrentTime(), "", "", "INFO");
}

void VerifyCodeViewController::cancle(Control* /*sender*/) {
    tfCode_->resignFirstResponder();
    writeClick("点击取消");
    if (auto* delegate = delegate_.get()) delegate->verifyCancle();
    dismissViewController(true);
}

void VerifyCodeViewController::bgTaped(Control* /*sender*/) {
    tfCode_->resignFirstResponder();
}

void VerifyCodeViewController::tfChanged(Control* /*sender*/) {
    // The error tip refers to the previous attempt, so the first edit removes it.
    wrongTipLabel_->setHidden(true);
}

// ---- keyboard ----

void VerifyCodeViewController::moveBgView(double top, const platform::Notification& notification) {
    AnimationOptions options = AnimationOptions::withCurve(Keyboard::animationCurve(notification));
    options.beginFromCurrentState = true;
    std::weak_ptr<Control> panel = bgView_;
    View::animateWithDuration(Keyboard::animationDuration(notification), 0, options, [panel, top] {
        if (auto v = panel.lock()) {
            Rect frame = v->frame();
            frame.origin.y = top;
            v->setFrame(frame);
        }
    });
}

void VerifyCodeViewController::keyboardWillShow(const platform::Notification& notification) {
    Rect keyboard = Keyboard::frameEnd(notification);
    const InterfaceOrientation o = Application::shared().statusBarOrientation();
    // In landscape the reported frame's width and height are exchanged, so that height below means
    // the keyboard's extent along the view's vertical side.
    if (o != InterfaceOrientation::Portrait && o != InterfaceOrientation::PortraitUpsideDown)
        std::swap(keyboard.size.width, keyboard.size.height);
    auto k = static_cast<float>(keyboard.size.height);
    if (GlobalSets::whetherDeviceIsIpad()) k -= kPadKeyboardAllowance;
    const Rect panel = bgView_->frame();
    const double viewHeight = view()->bounds().height();
    // Moves the panel only when the keyboard would cover its lower edge, and then rests it on the
    // keyboard's top. On a phone view 568 high the panel ends at 120 + 230 = 350: a keyboard of
    // 216 leaves 352 and nothing moves, while one of 253 leaves 315 and the panel goes to 315 -
    // 230 = 85.
    if (panel.origin.y + panel.size.height > viewHeight - k)
        moveBgView(viewHeight - k - panel.size.height, notification);
}

void VerifyCodeViewController::keyboardWillHide(const platform::Notification& notification) {
    // Returns to the stored top rather than undoing an offset, so several show notifications in a
    // row can't make the panel drift.
    moveBgView(bgViewOriginY_, notification);
}
