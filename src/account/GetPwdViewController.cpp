/*
 * Loads a remote page into a web view that fills the screen's view, and leaves the decision to
 * close to a script message from that page.
 */
#include "account/GetPwdViewController.h"

#include "core/Settings.h"
#include "logging/ZamLog.h"

using namespace platform::ui;
using platform::web::JavascriptBridge;
using platform::web::URLRequest;
using platform::web::WebView;

void GetPwdViewController::loadView() {
    ViewController::loadView();
    setTitle("找回密码");
    webView_ = std::make_shared<WebView>(view()->bounds());
    view()->addSubview(webView_);
}

void GetPwdViewController::viewDidLoad() {
    webView_->loadRequest(URLRequest::requestWithURL(Settings::current().host("webSite") + kPath));
    // The bridge is bound to webView_, so loadView must have created it. The "close" handler
    // ignores the message's data and its reply callback.
    jsBridge_ = JavascriptBridge::bridgeForWebView(webView_, this, nullptr);
    jsBridge_->registerHandler(
        "close", [this](const platform::Value& /*data*/, JavascriptBridge::ResponseCallback) {
            // Closing protects nothing whatever the page, and the modal page has no other way out.
            dismissViewController(true);
        });
}

void GetPwdViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}
