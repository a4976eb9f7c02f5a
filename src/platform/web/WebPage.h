#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace platform::web {

class WebView;
class JavascriptBridge;

// The wire between the page-side script of the bridge (resources/H5NativeBridge.js) and native
// code. A message is a JSON object: a call {"handlerName"?, "data"?, "callbackId"?} or a reply
// {"responseId", "responseData"?}. The page queues its messages and signals by navigating a frame
// to kQueueMessageURL; the bridge then fetches the queue. Native messages are handed to the page
// one by one and dispatched on the page's next turn.
inline const std::string kBridgeGlobalObject = "H5NativeBridge";
inline const std::string kBridgeScheme = "h5nativebridge";
inline const std::string kQueueMessageURL = "h5nativebridge://__QUEUE_MESSAGE__/";

// A document loaded in a web view, played by tests and the console in place of its script: the
// page side of the bridge (the `H5NativeBridge` object), the record of what native code sent to
// it, and the page's own navigation. A page that the web view has replaced, or whose web view has
// gone, is detached: it sends nothing and handles nothing.
class WebPage : public std::enable_shared_from_this<WebPage> {
  public:
    using ResponseCallback = std::function<void(const Value& responseData)>;
    // `responseCallback` is always callable; only its first call answers.
    using Handler = std::function<void(const Value& data, ResponseCallback responseCallback)>;

    // One message native code sent to the page, as the page handled it.
    struct Message {
        enum class Kind { Call, Reply };
        Kind kind = Kind::Call;
        // Call: the handler it named (absent: the page's default handler). Reply: the handler of
        // the page's call it answers (absent for a send).
        std::optional<std::string> handlerName;
        Value data;                 // the call's data or the reply's data; null when none
        bool expectsReply = false;  // a call that carried a callback
        bool handled = false;       // a handler, or the waiting callback, took it
    };

    const std::string& url() const { return url_; }
    const std::string& content() const { return content_; }
    // The text of the document's <title> element, trimmed ("" when none).
    std::string title() const;
    // The web view showing this page; nullptr once detached.
    WebView* webView() const;
    bool isAttached() const { return webView() != nullptr; }

    // ---- H5NativeBridge ----
    void registerHandler(const std::string& handlerName, Handler handler);
    // Takes the native messages that name no handler, or one the page did not register.
    void setDefaultHandler(Handler handler) { defaultHandler_ = std::move(handler); }
    void callHandler(const std::string& handlerName, const Value& data = nullptr,
                     ResponseCallback responseCallback = nullptr);
    // To the native default handler.
    void send(const Value& data, ResponseCallback responseCallback = nullptr);

    // ---- what native code sent ----
    const std::vector<Message>& received() const { return received_; }
    // The data of the native calls of `handlerName`, in order.
    std::vector<Value> callsTo(const std::string& handlerName) const;
    void clearReceived() { received_.clear(); }

    // The page follows a link: a main-frame navigation of type LinkClicked.
    void followLink(const std::string& url);

  private:
    friend class WebView;
    friend class JavascriptBridge;

    WebPage(std::string url, std::string content);

    // The page-side script's two entry points for native code.
    std::vector<Value> fetchQueue();
    void handleMessageFromNative(const Value& message);

    void queueMessage(Value message);
    void dispatchMessageFromNative(const Value& message);
    std::shared_ptr<WebView> attachedWebView() const;

    std::string url_;
    std::string content_;
    std::weak_ptr<ui::View> webView_;
    std::vector<std::pair<std::string, Handler>> handlers_;
    Handler defaultHandler_;
    std::vector<Value> sendQueue_;
    // callback id -> the handler it called and the callback waiting for its reply
    std::map<std::string, std::pair<std::optional<std::string>, ResponseCallback>> callbacks_;
    uint64_t nextCallbackId_ = 1;
    std::vector<Message> received_;
};

}  // namespace platform::web
