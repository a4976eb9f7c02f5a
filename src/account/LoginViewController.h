#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/LoginChainGuard.h"
#include "account/LoginChainStep.h"
#include "account/QumLogin.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UI.h"

class IdentityRecord;

// The first screen, storyboard id "loginVC", and the screen that logout makes the window's root
// again. Each appearance forgets the current identity and the login cookies; the first one logs
// in by itself when a user name and a password are saved. A login runs the chain of QumLogin:
// for one identity, login then user information; for several, identity selection with the
// identity used last (automatic login) or the identity chooser. After the user information it
// writes the identity record, saves the credentials and opens the main screens.
class LoginViewController : public platform::ui::ViewController, public QumLoginDelegate {
  public:
    static inline const std::string kSceneIdentifier = "loginVC";
    static inline const std::string kPageId = "login.view";
    static inline const std::string kPageTitle = "登录页面";
    static inline const std::string kLoginToMainSegue = "LoginToMainSegue";
    static inline const std::string kLoginToChooseSegue = "LoginToChoose";
    // The find-password page the "忘记密码？" button presents.
    static inline const std::string kGetPwdScene = "getPwdVC";
    static inline const std::string kEmptyInputToast = "用户名或密码不能为空";
    static inline const std::string kLoginFailToast = "登录失败，请检查网络并尝试重新登录";
    // How far the views move up while the keyboard shows.
    static constexpr double kKeyboardShift = 20;

    LoginViewController();
    ~LoginViewController() override;

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    // ---- actions ----
    void login(platform::ui::Object* sender);
    // Starts an attempt; nothing while one is under way.
    void loginWithUsername(const std::optional<std::string>& username,
                           const std::optional<std::string>& password, bool autoLogin);
    void getPwd(platform::ui::Object* sender);
    void backgroundTap(platform::ui::Object* sender);
    void returnOnKeyBorad(platform::ui::Object* sender);

    // ---- QumLoginDelegate ----
    void loginSSOFinished(const platform::net::Response& request) override;
    void loginSSOFailed(const platform::net::Response& request) override;
    void loginWithSelectedWebIdFinished(const platform::net::Response& request) override;
    void loginWithSelectedWebIdFailed(const platform::net::Response& request) override;
    void getUserInfoFinished(const platform::net::Response& request) override;
    void getUserInfoFailed(const platform::net::Response& request) override;

    void getUserInfo();
    void loginFail();
    void unableLogin();
    void enableLogin();

    // ---- keyboard ----
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    static void moveUpView(platform::ui::View& view, double height);
    static void moveDownView(platform::ui::View& view, double height);

    // ---- outlets and properties ----
    const std::shared_ptr<platform::ui::TextField>& userNameTextField() const {
        return userNameTextField_;
    }
    const std::shared_ptr<platform::ui::TextField>& passwordTextField() const {
        return passwordTextField_;
    }
    const std::shared_ptr<platform::ui::Button>& loginButton() const { return loginButton_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& loginIndicatorView() const {
        return loginIndicatorView_;
    }
    const std::shared_ptr<platform::ui::Button>& getPwdButton() const { return getPwdButton_; }
    const std::shared_ptr<platform::ui::ImageView>& zamLogo() const { return zamLogo_; }
    const std::shared_ptr<QumLogin>& qumLogin() const { return qumLogin_; }
    bool autoLogin() const { return autoLogin_; }
    bool isFirstLoad() const { return isFirstLoad_; }
    bool moveFalg() const { return moveFalg_; }
    bool isFromMainApp() const { return isFromMainApp_; }
    // Set before the screen loads: the screen then neither uses nor saves credentials.
    void setIsFromMainApp(bool fromMainApp) { isFromMainApp_ = fromMainApp; }
    // Whether an attempt is under way.
    bool isLoggingIn() const { return chainHold_ != nullptr; }

  private:
    void openSegue(const std::string& identifier);
    // The ten views that move with the keyboard.
    std::vector<std::shared_ptr<platform::ui::View>> keyboardMovedViews() const;
    void moveViewsForKeyboard(const platform::Notification& notification, bool up);
    // The end of an attempt, success or failure: the chain mark goes and the attempt's password
    // is forgotten.
    void endAttempt();
    // A run record of this screen: no begin time, the end time now.
    void writeRunLog(const std::string& location, const std::string& content,
                     const std::string& result, const std::string& level,
                     const std::string& requestName = "登录",
                     const std::string& requestUrl = std::string(),
                     const std::string& pageId = kPageId) const;
    void writeClickLog(const std::string& clickName) const;

    std::shared_ptr<platform::ui::TextField> userNameTextField_;
    std::shared_ptr<platform::ui::TextField> passwordTextField_;
    std::shared_ptr<platform::ui::Button> loginButton_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> loginIndicatorView_;
    std::shared_ptr<platform::ui::Button> getPwdButton_;
    std::shared_ptr<platform::ui::ImageView> zamLogo_;
    std::shared_ptr<platform::ui::ImageView> operatorLogo_;
    std::shared_ptr<platform::ui::ImageView> editImg_;
    std::shared_ptr<platform::ui::ImageView> usernameImg_;
    std::shared_ptr<platform::ui::ImageView> pwdImg_;

    std::shared_ptr<QumLogin> qumLogin_;
    bool autoLogin_ = false;
    bool isFirstLoad_ = false;
    bool moveFalg_ = false;
    bool isFromMainApp_ = false;

    // The attempt under way: the credentials it started with (saved after success, handed to
    // the chooser), its identity-record writer and its chain mark.
    std::string attemptUsername_;
    std::string attemptPassword_;
    std::unique_ptr<IdentityRecord> record_;
    std::shared_ptr<LoginChainGuard::Hold> chainHold_;
    LoginChainStep step_{kPageId};

    platform::ObserverToken keyboardShowObserver_;
    platform::ObserverToken keyboardHideObserver_;
};
