#pragma once

#include <memory>
#include <string>

#include "platform/ui/UI.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

// The find-password page, presented over the login screen: the web-site host's page in a web
// view, whose "close" message dismisses it, whichever page is shown. Main thread.
class GetPwdViewController : public platform::ui::ViewController,
                             public platform::web::WebViewDelegate {
  public:
    static inline const std::string kSceneIdentifier = "getPwdVC";
    static inline const std::string kPageId = "getPwd.view";
    static inline const std::string kPageTitle = "获取用户密码页面";
    static inline const std::string kPath = "/android/zc/findpwd.jsp";

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<platform::web::WebView>& webView() const { return webView_; }
    const std::shared_ptr<platform::web::JavascriptBridge>& jsBridge() const { return jsBridge_; }

  private:
    std::shared_ptr<platform::web::WebView> webView_;
    std::shared_ptr<platform::web::JavascriptBridge> jsBridge_;
};
