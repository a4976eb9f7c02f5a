#include "account/LoginViewController.h"

#include "account/ChooseIdentifyViewController.h"
#include "account/IdentityRecord.h"
#include "account/LoginReply.h"
#include "account/SavedCredentials.h"
#include "core/GlobalSets.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"

using namespace platform::ui;
using platform::Value;
using platform::net::Response;

namespace {

std::string transportError(const Response& response) {
    return response.error ? response.error->describe() : std::string();
}

}  // namespace

LoginViewController::LoginViewController() = default;

LoginViewController::~LoginViewController() {
    // A chain given up with its screen must not hold the mark.
    if (chainHold_) chainHold_->release();
}

// ---- life cycle ----

void LoginViewController::loadView() {
    ViewController::loadView();
    auto root = view();

    zamLogo_ = std::make_shared<ImageView>(Rect{127, 80, 120, 120});
    editImg_ = std::make_shared<ImageView>(Rect{30, 230, 315, 100});
    usernameImg_ = std::make_shared<ImageView>(Rect{40, 242, 24, 24});
    pwdImg_ = std::make_shared<ImageView>(Rect{40, 292, 24, 24});

    userNameTextField_ = std::make_shared<TextField>(Rect{72, 236, 263, 36});
    userNameTextField_->setPlaceholder("请输入用户名");
    userNameTextField_->setReturnKeyType(ReturnKeyType::Next);
    userNameTextField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    userNameTextField_->addTarget(this, &LoginViewController::returnOnKeyBorad,
                                  ControlEvent::EditingDidEndOnExit);

    passwordTextField_ = std::make_shared<TextField>(Rect{72, 286, 263, 36});
    passwordTextField_->setPlaceholder("请输入密码");
    passwordTextField_->setSecureTextEntry(true);
    passwordTextField_->setReturnKeyType(ReturnKeyType::Done);
    passwordTextField_->addTarget(this, &LoginViewController::returnOnKeyBorad,
                                  ControlEvent::EditingDidEndOnExit);

    loginButton_ = std::make_shared<Button>(Rect{30, 350, 315, 44});
    loginButton_->setTitle("登录");
    loginButton_->setTitleColor(Color::whiteColor());
    loginButton_->addTarget(this, &LoginViewController::login, ControlEvent::TouchUpInside);

    loginIndicatorView_ =
        std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::White);
    loginIndicatorView_->setFrame({60, 362, 20, 20});

    getPwdButton_ = std::make_shared<Button>(Rect{245, 404, 100, 30});
    getPwdButton_->setTitle("忘记密码？");
    getPwdButton_->setTitleColor(Color::grayColor());
    getPwdButton_->addTarget(this, &LoginViewController::getPwd, ControlEvent::TouchUpInside);

    operatorLogo_ = std::make_shared<ImageView>(Rect{137, 600, 100, 30});

    for (const auto& v : std::vector<std::shared_ptr<View>>{
             zamLogo_, editImg_, usernameImg_, pwdImg_, userNameTextField_, passwordTextField_,
             loginButton_, loginIndicatorView_, getPwdButton_, operatorLogo_}) {
        root->addSubview(v);
    }
    root->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>(this, &LoginViewController::backgroundTap));
}

void LoginViewController::viewDidLoad() {
    loginButton_->setBackgroundColor(Color::rgb255(126, 171, 45, 1));
    if (isFromMainApp_) {
        SavedCredentials::removeUsername();
        SavedCredentials::removePassword();
    } else {
        isFirstLoad_ = true;
    }
}

void LoginViewController::viewWillAppear(bool /*animated*/) {
    GlobalSets::clearUserInfo();
    platform::net::HttpClient::shared().cookieStore().clear();

    const auto username = SavedCredentials::username();
    const auto password = SavedCredentials::password();
    userNameTextField_->setText(username.value_or(""));
    passwordTextField_->setText(password.value_or(""));
    if (username && password && isFirstLoad_) loginWithUsername(username, password, true);

    auto& center = platform::NotificationCenter::defaultCenter();
    keyboardShowObserver_ =
        center.addObserver(KeyboardWillShowNotification, nullptr,
                           [this](const platform::Notification& n) { keyboardWillShow(n); });
    keyboardHideObserver_ =
        center.addObserver(KeyboardWillHideNotification, nullptr,
                           [this](const platform::Notification& n) { keyboardWillHide(n); });

    isFirstLoad_ = false;
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

void LoginViewController::viewWillDisappear(bool /*animated*/) {
    keyboardShowObserver_.reset();
    keyboardHideObserver_.reset();
}

void LoginViewController::viewDidDisappear(bool /*animated*/) {
    enableLogin();
}

void LoginViewController::prepareForSegue(StoryboardSegue& segue, Object* /*sender*/) {
    if (segue.identifier() != kLoginToChooseSegue) return;
    if (auto chooser = segue.destination<ChooseIdentifyViewController>()) {
        chooser->setUsername(attemptUsername_);
        chooser->setPassword(attemptPassword_);
    }
}

// ---- actions ----

void LoginViewController::login(Object* /*sender*/) {
    userNameTextField_->resignFirstResponder();
    passwordTextField_->resignFirstResponder();
    loginWithUsername(userNameTextField_->text(), passwordTextField_->text(), false);
    writeClickLog("点击登录");
}

void LoginViewController::loginWithUsername(const std::optional<std::string>& username,
                                            const std::optional<std::string>& password,
                                            bool autoLogin) {
    if (!username || username->empty() || !password || password->empty()) {
        makeToast(view(), kEmptyInputToast);
        writeRunLog(ZAM_LOCATION(), "用户名或密码为空", "", "WARNING");
        return;
    }
    // One attempt at a time: its credentials are the ones saved after it succeeds.
    if (isLoggingIn()) return;

    if (!qumLogin_) qumLogin_ = QumLogin::create();
    unableLogin();
    platform::net::HttpClient::shared().cookieStore().clear();
    chainHold_ = LoginChainGuard::acquireForScreen();
    attemptUsername_ = *username;
    attemptPassword_ = *password;
    record_ = std::make_unique<IdentityRecord>(IdentityFlow::LoginScreen);
    autoLogin_ = autoLogin;
    qumLogin_->loginSSOServerWithUserName(*username, *password, this);
}

void LoginViewController::getPwd(Object* /*sender*/) {
    writeClickLog("获取密码");
    // Presented over the login screen; it closes itself.
    try {
        auto storyboard = Storyboard::main();
        if (!storyboard) return;
        presentViewController(storyboard->instantiateViewControllerWithIdentifier(kGetPwdScene),
                              true);
    } catch (const platform::Exception& exception) {
        ZamLog::saveException(exception);
    }
}

void LoginViewController::backgroundTap(Object* /*sender*/) {
    userNameTextField_->resignFirstResponder();
    passwordTextField_->resignFirstResponder();
    writeClickLog("点击登陆背景");
}

void LoginViewController::returnOnKeyBorad(Object* sender) {
    if (sender == userNameTextField_.get()) {
        passwordTextField_->becomeFirstResponder();
        writeClickLog("点击用户名");
    } else if (sender == passwordTextField_.get()) {
        passwordTextField_->resignFirstResponder();
        writeClickLog("点击密码");
    }
}

// ---- replies ----

void LoginViewController::loginSSOFinished(const Response& request) {
    if (!isLoggingIn()) return;
    const auto reply = step_.acceptLoginReply(ZAM_LOCATION(), request, "responseStr", std::nullopt);
    if (!reply) {
        loginFail();
        return;
    }
    const Value* userInfo = LoginReply::result(*reply, "userInfo");
    const Value* usableAccounts = LoginReply::result(*reply, "usableAccounts");

    if (userInfo) {
        record_->writeLoginReply(*userInfo);
        writeRunLog(ZAM_LOCATION(), "单身份用户", "", "INFO");
        getUserInfo();
        return;
    }
    if (usableAccounts) {
        record_->writeAccountList(usableAccounts);
        const std::string webId = IdentityRecord::storedText(IdentityRecord::kWebId);
        const std::string query = "?userName=" + attemptUsername_ + "&webId=" + webId;
        if (autoLogin_) {
            qumLogin_->loginWithSelectedWebId(webId, this);
            writeRunLog(ZAM_LOCATION(), "多身份用户，自动登录", "", "INFO", "登录",
                        QumLogin::selectUrl() + query);
        } else {
            writeRunLog(ZAM_LOCATION(), "多身份用户，一般登录", "", "INFO", "登录", "",
                        kPageId + query);
            // The chooser takes the chain over from here, with this attempt's credentials.
            openSegue(kLoginToChooseSegue);
            endAttempt();
        }
        return;
    }
    // The service refused the login and says why.
    enableLogin();
    endAttempt();
    const Value* remindMsg = LoginReply::result(*reply, "loginResult.remindMsg");
    makeToast(view(), StringUtil::checkStringisNull(remindMsg));
}

void LoginViewController::loginSSOFailed(const Response& request) {
    if (!isLoggingIn()) return;
    loginFail();
    writeRunLog(ZAM_LOCATION(),
                "connect server failed, error=" + StringUtil::transSymbol(transportError(request)),
                "Connect Server Failed", "WARNING");
}

void LoginViewController::loginWithSelectedWebIdFinished(const Response& request) {
    if (!isLoggingIn()) return;
    const auto reply = step_.acceptLoginReply(ZAM_LOCATION(), request, "responseStr",
                                              LoginChainStep::kLoginRequest);
    if (!reply) {
        loginFail();
        return;
    }
    const Value* userInfo = LoginReply::result(*reply, "userInfo");
    if (!userInfo) {
        loginFail();
        return;
    }
    writeRunLog(ZAM_LOCATION(), "单身份用户登录", "SUCCESS", "INFO", "获取用户身份");
    const auto accountList =
        platform::UserDefaults::standard().object(IdentityRecord::kAccountList);
    record_->writeLoginReply(*userInfo, accountList ? &*accountList : nullptr);
    getUserInfo();
}

void LoginViewController::loginWithSelectedWebIdFailed(const Response& request) {
    if (!isLoggingIn()) return;
    loginFail();
    writeRunLog(ZAM_LOCATION(),
                "connect server failed, error=" + StringUtil::transSymbol(transportError(request)),
                "Connect Server Failed", "WARNING");
}

void LoginViewController::getUserInfoFinished(const Response& request) {
    if (!isLoggingIn()) return;
    const auto reply =
        step_.acceptUserInfoReply(ZAM_LOCATION(), request, LoginChainStep::kUserInfoRequest);
    if (!reply) {
        loginFail();
        return;
    }
    writeRunLog(ZAM_LOCATION(), "获取用户信息", "SUCCESS", "INFO", "获取用户信息");

    std::optional<IdentityRecord::Credentials> credentials;
    if (!isFromMainApp_)
        credentials = IdentityRecord::Credentials{attemptUsername_, attemptPassword_};
    const Value* userInfo = LoginReply::member(*reply, "userInfo");
    record_->writeUserInfo(userInfo ? *userInfo : Value(), credentials);
    endAttempt();
    passwordTextField_->setText("");

    openSegue(kLoginToMainSegue);
    IdentityRecord::registerPushToken();
}

void LoginViewController::getUserInfoFailed(const Response& request) {
    if (!isLoggingIn()) return;
    const std::string error = request.error ? request.error->description : std::string();
    writeRunLog(ZAM_LOCATION(), "error=" + StringUtil::transSymbol(error), "FAILED", "WARNING",
                "获取用户信息");
    loginFail();
}

void LoginViewController::getUserInfo() {
    LoginChainStep::requestStoredUserInfo(*qumLogin_, this);
}

void LoginViewController::loginFail() {
    endAttempt();
    enableLogin();
    makeToast(view(), kLoginFailToast);
}

void LoginViewController::endAttempt() {
    if (chainHold_) chainHold_->release();
    chainHold_.reset();
    if (qumLogin_) qumLogin_->invalidateChain();
    attemptPassword_.clear();
    attemptUsername_.clear();
    record_.reset();
}

void LoginViewController::unableLogin() {
    loginIndicatorView_->startAnimating();
    loginButton_->setEnabled(false);
    loginButton_->setAlpha(0.5);
}

void LoginViewController::enableLogin() {
    loginIndicatorView_->stopAnimating();
    loginButton_->setEnabled(true);
    loginButton_->setAlpha(1.0);
}

// ---- keyboard ----

std::vector<std::shared_ptr<View>> LoginViewController::keyboardMovedViews() const {
    return {zamLogo_,           editImg_,
            userNameTextField_, passwordTextField_,
            loginButton_,       loginIndicatorView_,
            getPwdButton_,      operatorLogo_,
            usernameImg_,       pwdImg_};
}

void LoginViewController::moveViewsForKeyboard(const platform::Notification& notification,
                                               bool up) {
    const auto views = keyboardMovedViews();
    View::animateWithDuration(Keyboard::animationDuration(notification), 0,
                              AnimationOptions::withCurve(Keyboard::animationCurve(notification)),
                              [&views, up] {
                                  for (const auto& v : views) {
                                      if (up) {
                                          moveUpView(*v, kKeyboardShift);
                                      } else {
                                          moveDownView(*v, kKeyboardShift);
                                      }
                                  }
                              });
}

void LoginViewController::keyboardWillShow(const platform::Notification& notification) {
    if (moveFalg_) return;
    moveViewsForKeyboard(notification, true);
    moveFalg_ = true;
}

void LoginViewController::keyboardWillHide(const platform::Notification& notification) {
    if (!moveFalg_) return;
    moveViewsForKeyboard(notification, false);
    moveFalg_ = false;
}

void LoginViewController::moveUpView(View& view, double height) {
    Rect frame = view.frame();
    frame.origin.y -= height;
    view.setFrame(frame);
}

void LoginViewController::moveDownView(View& view, double height) {
    Rect frame = view.frame();
    frame.origin.y += height;
    view.setFrame(frame);
}

// ---- records ----

void LoginViewController::writeRunLog(const std::string& location, const std::string& content,
                                      const std::string& result, const std::string& level,
                                      const std::string& requestName, const std::string& requestUrl,
                                      const std::string& pageId) const {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(pageId, content, requestName, requestUrl, location,
                                             std::string(), GlobalSets::getCurrentTime(), result,
                                             level);
}

void LoginViewController::writeClickLog(const std::string& clickName) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(clickName, kPageTitle, kPageId, std::string());
}

void LoginViewController::openSegue(const std::string& identifier) {
    // A storyboard without the segue raises; the reply callback that asked must not.
    try {
        performSegueWithIdentifier(identifier, this);
    } catch (const platform::Exception& exception) {
        ZamLog::saveException(exception);
    }
}
