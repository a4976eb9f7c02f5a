#pragma once

#include <memory>
#include <optional>
#include <string>

#include "classes/VerifyCodeDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"

namespace platform::net {
struct Response;
}
class RequestRunLog;

// The SMS verification-code dialog of class management: asks the messaging service to send a
// code, lets the user type it and answers its delegate (the class roster) with verifyOK when the
// typed code is the one the service reported, or verifyCancle, then dismisses itself. A pad gets
// its own layout (both made here, chosen by the device's idiom). Neither code is written to any
// record; a "confirmCode" that is absent, null, empty or not a text counts as no code. Main
// thread.
class VerifyCodeViewController : public platform::ui::ViewController {
  public:
    static inline const std::string kPageId = "verifyCode.view";
    static inline const std::string kPageTitle = "获取验证码页面";
    static inline const std::string kRequestName = "获取验证码";
    static inline const std::string kDataErrorToast = "加载失败，获取数据异常";
    static inline const std::string kNetworkToast = "加载失败，请检查网络连接并重试";
    static inline const std::string kTooManyToast = "您获取验证码次数过多，请稍后再试";
    // The pad's keyboard covers less of the dialog than its frame says.
    static constexpr float kPadKeyboardAllowance = 110;

    // ---- set by the opener ----
    const std::string& getCodeURL() const { return getCodeURL_; }
    void setGetCodeURL(std::string url) { getCodeURL_ = std::move(url); }
    VerifyCodeDelegate* VCDelegate() const { return delegate_.get(); }
    void setVCDelegate(VerifyCodeDelegate* delegate) { delegate_.reset(delegate); }

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- actions ----
    void getCode(platform::ui::Control* sender);
    void confirm(platform::ui::Control* sender);
    void cancle(platform::ui::Control* sender);
    void bgTaped(platform::ui::Control* sender);
    void tfChanged(platform::ui::Control* sender);
    void getVerifyCode();
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);

    // ---- state ----
    const std::optional<std::string>& verifyCode() const { return verifyCode_; }
    const std::shared_ptr<platform::ui::TextField>& tfCode() const { return tfCode_; }
    const std::shared_ptr<platform::ui::Label>& haveSendTip() const { return haveSendTip_; }
    const std::shared_ptr<platform::ui::Label>& wrongTipLabel() const { return wrongTipLabel_; }
    const std::shared_ptr<platform::ui::Control>& bgView() const { return bgView_; }
    const std::shared_ptr<platform::ui::Button>& btnGetCode() const { return btnGetCode_; }
    double bgViewOriginY() const { return bgViewOriginY_; }

    // What a get-code reply tells the dialog.
    struct CodeReply {
        std::optional<std::string> toast;  // shown centred
        bool sent = false;                 // "result" "1": the reported code replaces verifyCode
        std::optional<std::string> code;   // nothing when the reply carried no usable code
    };
    // The closing records of a get-code reply, written also when the dialog has gone.
    static CodeReply finishGetCode(const platform::net::Response& response,
                                   const RequestRunLog& runLog);
    // The reply of the get-code request: records written, toast shown, state changed.
    void handleReply(const platform::net::Response& response, const RequestRunLog& runLog);

  private:
    void writeClick(const std::string& clickName) const;
    void moveBgView(double top, const platform::Notification& notification);

    std::string getCodeURL_;
    std::optional<std::string> verifyCode_;
    platform::ui::WeakRef<VerifyCodeDelegate> delegate_;
    std::shared_ptr<platform::ui::TextField> tfCode_;
    std::shared_ptr<platform::ui::Label> haveSendTip_;
    std::shared_ptr<platform::ui::Label> wrongTipLabel_;
    std::shared_ptr<platform::ui::Control> bgView_;
    std::shared_ptr<platform::ui::Button> btnGetCode_;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    double bgViewOriginY_ = 0;
    platform::ObserverToken showObserver_;
    platform::ObserverToken hideObserver_;
};
