/*
 * Shows a remote page and turns two of its script messages into dial or text URLs. loadView builds
 * the web view, and viewDidLoad then starts the page and registers both handlers on the bridge, so
 * loadView has to run first. Each handler passes its own URL scheme to one shared routine, which
 * checks the page and the number before it loads a URL.
 */
#include "account/ContactUsViewController.h"

#include <algorithm>

#include "account/InfoPageBridge.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"

using namespace platform::ui;
using platform::web::JavascriptBridge;
using platform::web::URLRequest;
using platform::web::WebView;

void ContactUsViewController::loadView() {
    ViewController::loadView();
    setTitle("联系我们");
    webView_ = std::make_shared<WebView>(view()->bounds());
    view()->addSubview(webView_);
}

void ContactUsViewController::viewDidLoad() {
    webView_->loadRequest(
        URLRequest::requestWithURL(Settings::current().host("mobilePages") + kPath));
    jsBridge_ = JavascriptBridge::bridgeForWebView(webView_, this, nullptr);
    jsBridge_->registerHandler(
        "dealPhone", [this](const platform::Value& data, JavascriptBridge::ResponseCallback) {
            dealPhone(data);
        });
    jsBridge_->registerHandler(
        "dealMsg",
        [this](const platform::Value& data, JavascriptBridge::ResponseCallback) { dealMsg(data); });
}

void ContactUsViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

void ContactUsViewController::dealPhone(const platform::Value& data) {
    openNumber("tel://", data);
}

void ContactUsViewController::dealMsg(const platform::Value& data) {
    openNumber("sms://", data);
}

void ContactUsViewController::openNumber(const std::string& scheme, const platform::Value& data) {
    // Only the service's own page may ask, and only for a number: nothing else reaches the URL.
    if (!InfoPageBridge::pageHostAllowed(*webView_)) return;
    auto number = InfoPageBridge::phoneNumber(data);
    if (!number) return;
    number->erase(std::remove(number->begin(), number->end(), ' '), number->end());
    auto caller = std::make_shared<WebView>(Rect{0, 0, 0, 0});
    // It shows nothing; hidden, it is not taken for the page.
    caller->setHidden(true);
    view()->addSubview(caller);
    // A separate web view takes the URL, so the contact page in webView_ stays loaded.
    caller->loadRequest(URLRequest::requestWithURL(scheme + *number));
}
