#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

// The contact page: the mobile pages host's contact page in a web view, which may ask the client
// to offer a call ("dealPhone") or a text message ("dealMsg") to a number. The handlers act only
// while the page shown comes from an allowed host and only on a plain phone number; neither
// answers the page. Main thread.
class ContactUsViewController : public platform::ui::ViewController,
                                public platform::web::WebViewDelegate {
  public:
    static inline const std::string kPageId = "contactUs.view";
    static inline const std::string kPageTitle = "联系我们页面";
    static inline const std::string kPath = "/web/html/contactus.html";

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Offer a call / a text message to `data` (a phone number).
    void dealPhone(const platform::Value& data);
    void dealMsg(const platform::Value& data);

    const std::shared_ptr<platform::web::WebView>& webView() const { return webView_; }
    const std::shared_ptr<platform::web::JavascriptBridge>& jsBridge() const { return jsBridge_; }

  private:
    // Loads `scheme` + the number in a web view of zero size added to the page's view; the
    // platform then offers the call or the message.
    void openNumber(const std::string& scheme, const platform::Value& data);

    std::shared_ptr<platform::web::WebView> webView_;
    std::shared_ptr<platform::web::JavascriptBridge> jsBridge_;
};
