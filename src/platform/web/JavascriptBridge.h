#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Object.h"
#include "platform/web/WebView.h"

namespace platform::web {

// The native side of the bridge between a web view's page and native code. The bridge is the
// web view's delegate and passes every delegate call on to the delegate behind it; it takes the
// page's message signals itself. Native messages sent before the web view's first load has
// finished are held and delivered when it has. A page message that names no handler, or one not
// registered here, goes to the default handler; without one it is dropped.
// Handlers run on the main loop and may answer later (a request's completion): answers reach
// the page in the order the page sent its calls, a later answer waiting for the earlier ones. A
// handler that lets its reply callback go without calling it answers nothing and holds no later
// answer. A new load drops the answers still owed to the page before it.
// A reply callback that outlives its bridge does nothing.
class JavascriptBridge : public ui::Object,
                         public WebViewDelegate,
                         public std::enable_shared_from_this<JavascriptBridge> {
  public:
    using ResponseCallback = std::function<void(const Value& responseData)>;
    // `responseCallback` is always callable (a no-op when the page wants no reply); only its
    // first call answers.
    using Handler = std::function<void(const Value& data, ResponseCallback responseCallback)>;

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

    // Handles the page's queue as the page-side script hands it over (a JSON array of messages,
    // read with the replies' nesting limit); also without a web view, where the answers are held.
    void handleQueueText(const std::string& queueText);

    // Registered names, in registration order.
    std::vector<std::string> handlerNames() const;
    bool hasHandler(const std::string& handlerName) const;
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

    // A call to `handlerName`, or to the page's default handler when absent.
    void sendCall(const std::optional<std::string>& handlerName, const Value& data,
                  ResponseCallback responseCallback);
    void queueMessage(Value message);
    void dispatchMessage(const Value& message);
    void flushMessageQueue();
    void handlePageMessage(const Value& message);
    Handler handlerFor(const std::optional<std::string>& handlerName) const;
    // Sends the answers at the front of the line that are settled.
    void deliverAnswers();

    // An answer the page is owed, in the order of its calls.
    struct OwedAnswer {
        std::string callbackId;
        std::optional<Value> data;  // absent when settled without an answer
        bool settled = false;
    };
    class AnswerSlot;

    std::weak_ptr<ui::View> webView_;
    ui::WeakRef<WebViewDelegate> webViewDelegate_;
    std::vector<std::pair<std::string, Handler>> handlers_;
    Handler defaultHandler_;
    std::optional<std::vector<Value>> startupQueue_;
    std::map<std::string, ResponseCallback> responseCallbacks_;
    uint64_t nextCallbackId_ = 1;
    std::deque<std::shared_ptr<OwedAnswer>> owedAnswers_;
    bool deliveringAnswers_ = false;
    bool flushing_ = false;        // handling a fetched queue
    bool signalledAgain_ = false;  // the page signalled while its queue was being handled
};

}  // namespace platform::web
