#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Object.h"
#include "platform/web/BridgeMessages.h"
#include "platform/web/WebView.h"

namespace platform::web {

// The native side of the bridge between a web view's page and native code. The bridge is the
// web view's delegate and passes every delegate call on to the delegate behind it; it takes the
// page's message signals itself and hands the page's queue to its BridgeMessages, which holds the
// handlers and the answers (and says how messages are handled). Native messages sent before the
// web view's first load has finished are held and delivered when it has. Handlers run on the
// main loop. A new load drops the answers still owed to the page before it.
class JavascriptBridge : public ui::Object,
                         public WebViewDelegate,
                         public std::enable_shared_from_this<JavascriptBridge> {
  public:
    using ResponseCallback = BridgeMessages::ResponseCallback;
    using Handler = BridgeMessages::Handler;

    static std::shared_ptr<JavascriptBridge> bridgeForWebView(
        const std::shared_ptr<WebView>& webView, Handler handler = nullptr);
    // `webViewDelegate` (held without ownership) gets the web view's delegate calls behind the
    // bridge.
    static std::shared_ptr<JavascriptBridge> bridgeForWebView(
        const std::shared_ptr<WebView>& webView, WebViewDelegate* webViewDelegate, Handler handler);

    // Registering a name again replaces its handler in place.
    void registerHandler(const std::string& handlerName, Handler handler);
    void callHandler(const std::string& handlerName, const Value& data = nullptr,
                     ResponseCallback responseCallback = nullptr);
    // To the page's default handler.
    void send(const Value& data, ResponseCallback responseCallback = nullptr);

    // Handles the page's queue as the page-side script hands it over; also without a web view,
    // where the answers are held. Stops when a handler lets the bridge's owner go.
    void handleQueueText(const std::string& queueText);

    // Registered names, in registration order.
    std::vector<std::string> handlerNames() const { return messages_->handlerNames(); }
    bool hasHandler(const std::string& handlerName) const {
        return messages_->hasHandler(handlerName);
    }
    // Messages held until the first load finishes.
    size_t heldMessageCount() const { return startupQueue_ ? startupQueue_->size() : 0; }
    WebView* webView() const;
    WebViewDelegate* webViewDelegate() const { return webViewDelegate_.get(); }
    void setWebViewDelegate(WebViewDelegate* delegate) { webViewDelegate_.reset(delegate); }

    // ---- WebViewDelegate ----
    bool shouldStartLoadWithRequest(WebView* webView, const URLRequest& request,
                                    NavigationType navigationType) override;
    void webViewDidStartLoad(WebView* webView) override;
    void webViewDidFinishLoad(WebView* webView) override;
    void didFailLoadWithError(WebView* webView, const WebError& error) override;
    void didReportScriptError(WebView* webView, const ScriptError& error) override;

  private:
    JavascriptBridge() = default;

    void queueMessage(Value message);
    void dispatchMessage(Value message);
    void flushMessageQueue();

    std::weak_ptr<ui::View> webView_;
    ui::WeakRef<WebViewDelegate> webViewDelegate_;
    std::shared_ptr<BridgeMessages> messages_;
    std::optional<std::vector<Value>> startupQueue_;
    bool flushing_ = false;        // handling a fetched queue
    bool signalledAgain_ = false;  // the page signalled while its queue was being handled
};

}  // namespace platform::web
