/*
 * Keeps the process's single application object and plays the system's part towards its delegate.
 * Life-cycle steps that change the state do so before telling the delegate and then posting the
 * notification, so both see the new state. Registrations are answered later through the main run
 * loop, while URL opening only checks the scheme and records the URL. A final function returns the
 * application and the other shared UI objects to their starting state.
 */
#include "platform/ui/Application.h"

#include <cctype>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/CustomAlertDialog.h"
#include "platform/ui/Detail.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Toast.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
std::string defaultToken() {
    std::string token;
    // The first byte is zero, so the token has to be handled by its length and not as a C string.
    for (int i = 0; i < 32; ++i) token += static_cast<char>(i);
    return token;
}
std::set<std::string> defaultSchemes() {
    return {"http", "https", "tel", "telprompt", "sms", "mailto", "itms-apps", "itms"};
}
}  // namespace

Application::Application() : token_(defaultToken()), schemes_(defaultSchemes()) {}

Application& Application::shared() {
    static Application app;
    return app;
}

void Application::post(const std::string& name) {
    NotificationCenter::defaultCenter().post(name, nullptr, nullptr, this);
}

bool Application::launch(const Value& options) {
    state_ = ApplicationState::Inactive;
    bool result = true;
    // The delegate's answer is only passed back at the end; false does not stop the launch.
    if (delegate_) result = delegate_->didFinishLaunchingWithOptions(*this, options);
    post(ApplicationDidFinishLaunchingNotification);
    // Checked after the delegate has run, so a window with a root that it installed is kept. A key
    // window without a root is reused for the storyboard's initial scene.
    if (!keyWindow_ || !keyWindow_->rootViewController()) {
        auto board = Storyboard::main();
        if (board->initialScene()) {
            auto window = keyWindow_ ? keyWindow_ : std::make_shared<Window>();
            window->setRootViewController(board->instantiateInitialViewController());
            window->makeKeyAndVisible();
        }
    } else if (keyWindow_->isHidden()) {
        keyWindow_->makeKeyAndVisible();
    }
    // The state was set to Inactive at the top, so this sends didBecomeActive unless a callback
    // has already activated the application.
    becomeActive();
    return result;
}

void Application::becomeActive() {
    // Repeated calls stop here, so the delegate and observers hear of each activation once.
    if (state_ == ApplicationState::Active) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(ApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    post(ApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    // From Active this passes through Inactive and sends willResignActive first. From Inactive or
    // Background it does nothing, and the check below then stops a repeated move to the
    // background.
    resignActive();
    if (state_ == ApplicationState::Background) return;
    state_ = ApplicationState::Background;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    post(ApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ == ApplicationState::Background) {
        state_ = ApplicationState::Inactive;
        if (delegate_) delegate_->applicationWillEnterForeground(*this);
        post(ApplicationWillEnterForegroundNotification);
    }
    // Also reached when the application was not in the background: from Inactive it just
    // activates, from Active nothing happens.
    becomeActive();
}

void Application::terminate() {
    if (delegate_) delegate_->applicationWillTerminate(*this);
    post(ApplicationWillTerminateNotification);
}

void Application::setKeyWindow(std::shared_ptr<Window> window) {
    keyWindow_ = std::move(window);
}

void Application::registerUserNotificationSettings(const UserNotificationSettings& settings) {
    UserNotificationSettings granted = settings;
    // Keeps only the bits present in both masks: asking for 7 when 5 is allowed grants 5.
    granted.types &= allowedTypes_;
    notificationSettings_ = granted;
    // The settings can be read at once, but the delegate hears of them on a later turn of the
    // loop. The task holds its own copy, since the caller's object may be gone by then, and it
    // uses whichever delegate is set when it runs.
    RunLoop::main().post([granted] {
        Application& app = Application::shared();
        if (app.delegate_) app.delegate_->didRegisterUserNotificationSettings(app, granted);
    });
}

void Application::registerForRemoteNotifications() {
    // Counts requests as they are made, whatever the answer turns out to be.
    ++registrationRequests_;
    RunLoop::main().post([] {
        Application& app = Application::shared();
        // Token and failure are read when the task runs, so a value set after the request but
        // before the loop turns still decides the answer. A failure takes precedence over the
        // token.
        if (app.failure_) {
            app.registered_ = false;
            if (app.delegate_)
                app.delegate_->didFailToRegisterForRemoteNotificationsWithError(app, *app.failure_);
            return;
        }
        app.registered_ = true;
        if (app.delegate_)
            app.delegate_->didRegisterForRemoteNotificationsWithDeviceToken(app, app.token_);
    });
}

void Application::registerForRemoteNotificationTypes(unsigned types) {
    // Stored before the registration is answered, so the types stay enabled even if it fails.
    enabledTypes_ = types & allowedTypes_;
    registerForRemoteNotifications();
}

void Application::setRemoteNotificationToken(std::string token) {
    token_ = std::move(token);
    // A failure left in place would win over the new token at the next registration.
    failure_.reset();
}

namespace {
// Gives the part before the first colon in lower case, "Tel:123" giving "tel". It is empty when
// there is no colon, when the colon comes first, or when a character other than a letter, digit,
// "+", "-" or "." precedes it.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return "";
    }
    return scheme;
}
}  // namespace

bool Application::canOpenURL(const std::string& url) const {
    const std::string scheme = schemeOf(url);
    // The URL's scheme has been lowered but the set is compared as it stands, so openable schemes
    // must be given in lower case to match.
    return !scheme.empty() && schemes_.count(scheme) > 0;
}

bool Application::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    openedUrls_.push_back(url);
    return true;
}

std::vector<std::string> Application::dialledNumbers() const {
    std::vector<std::string> numbers;
    for (const auto& url : openedUrls_) {
        const std::string scheme = schemeOf(url);
        if (scheme != "tel" && scheme != "telprompt") continue;
        std::string rest = url.substr(scheme.size() + 1);
        while (rest.rfind("/", 0) == 0) rest.erase(0, 1);
        numbers.push_back(rest);
    }
    return numbers;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
    // Setting the same orientation again posts nothing. On a change the field is updated first, so
    // an observer that asks gets the new value.
    if (orientation == orientation_) return;
    orientation_ = orientation;
    NotificationCenter::defaultCenter().post(ApplicationDidChangeStatusBarOrientationNotification,
                                             static_cast<int>(orientation), nullptr, this);
}

// Sets the fields back directly, without telling the delegate or posting anything. The values
// repeat the initial ones in the class, so a new field or a changed default needs the same change
// here.
void Application::reset() {
    delegate_.reset();
    state_ = ApplicationState::Inactive;
    keyWindow_.reset();
    badge_ = 0;
    notificationSettings_.reset();
    allowedTypes_ = 7;
    enabledTypes_ = 0;
    registered_ = false;
    token_ = defaultToken();
    failure_.reset();
    registrationRequests_ = 0;
    openedUrls_.clear();
    schemes_ = defaultSchemes();
    orientation_ = InterfaceOrientation::Portrait;
    statusBarHidden_ = false;
    statusBarAnimation_ = StatusBarAnimation::None;
    networkActivity_ = false;
    idleTimerDisabled_ = false;
}

void resetUiState() {
    detail::resetTransitions();
    detail::resetLayoutPass();
    Responder::resetFirstResponder();
    Keyboard::shared().reset();
    MenuController::sharedMenuController().reset();
    Pasteboard::generalPasteboard().reset();
    Toast::reset();
    AlertController::resetHistory();
    MessageComposeViewController::reset();
    ProgressOverlay::reset();
    CustomAlertDialog::reset();
    View::clearAnimationLog();
    Device::currentDevice().reset();
    media::ImageLoader::resetShared();
    // The application goes last, so its key window and delegate are still set while the other
    // parts are reset. Registration tasks still queued on the loop are not cancelled here and
    // would act on the reset object, which is why the loop is reset beforehand.
    Application::shared().reset();
}

}  // namespace platform::ui
