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
#include "platform/ui/View.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/ScriptContext.h"

namespace platform::net {
class HttpTask;
struct Response;
}  // namespace platform::net

namespace platform::web {

class WebView;
class JavascriptBridge;

// The wire between the page-side script of the bridge (resources/H5NativeBridge.js) and native
// code. A message is a JSON object: a call {"handlerName"?, "data"?, "callbackId"?} or a reply
// {"responseId", "responseData"?}. The page queues its messages and signals by navigating a frame
// to kQueueMessageURL; the bridge then fetches the queue as soon as the page's script has returned
// (in the same turn). Native messages are handed to the page one by one and dispatched at once,
// or, when they come while the page's script runs, right after it, in order.
inline const std::string kBridgeGlobalObject = "H5NativeBridge";
inline const std::string kBridgeScheme = "h5nativebridge";
inline const std::string kQueueMessageURL = "h5nativebridge://__QUEUE_MESSAGE__/";
// The page-side script in the application bundle, run in every page before the page's own.
inline const std::string kBridgeScriptResource = "H5NativeBridge";

// A document loaded in a web view. Its classic scripts (inline, and those of its own origin,
// fetched with the client's headers and cookies) run in order in the page's own ScriptContext,
// after the bridge's page-side script. Tests and the console can also play the page side from
// native code (registerHandler, callHandler, ...): that goes through the page's H5NativeBridge
// like the page's own script. A page that the web view has replaced, or whose web view has gone,
// is detached: its timers stop and it sends and handles nothing.
class WebPage : public std::enable_shared_from_this<WebPage> {
  public:
    using ResponseCallback = std::function<void(const Value& responseData)>;
    // `responseCallback` is always callable; only its first call answers.
    using Handler = std::function<void(const Value& data, ResponseCallback responseCallback)>;

    // One message native code handed to the page.
    struct Message {
        enum class Kind { Call, Reply };
        Kind kind = Kind::Call;
        std::optional<std::string> handlerName;  // a call's handler (absent: the default one)
        Value data;                              // the call's or the reply's data; null when none
        bool expectsReply = false;               // a call that carried a callback
    };

    ~WebPage();

    const std::string& url() const { return url_; }
    const std::string& content() const { return content_; }
    // document.title: the <title> text until a script sets it.
    const std::string& title() const { return title_; }
    // The text the page shows (outside scripts, styles and the head), one line per block.
    const std::string& visibleText() const { return document_.visibleText; }
    // The page's links, in document order.
    const std::vector<HtmlDocument::Link>& links() const { return document_.links; }
    // The web view showing this page; nullptr once detached.
    WebView* webView() const;
    bool isAttached() const { return webView() != nullptr; }

    // ---- script ----
    // Runs `script` in the page; an error is also reported to the web view's delegate.
    ScriptResult evaluate(const std::string& script);
    // What the page wrote with console.log, oldest first (the last few hundred lines).
    std::deque<std::string> consoleLines() const;
    // The script errors of this page, in order.
    const std::vector<ScriptError>& scriptErrors() const { return errors_; }
    // The page ran past its time budget: it runs no script any more.
    bool scriptsStopped() const;

    // ---- H5NativeBridge, played from native code ----
    void registerHandler(const std::string& handlerName, Handler handler);
    // Takes the native messages that name no handler, or one the page did not register.
    void setDefaultHandler(Handler handler);
    void callHandler(const std::string& handlerName, const Value& data = nullptr,
                     ResponseCallback responseCallback = nullptr);
    // To the native default handler.
    void send(const Value& data, ResponseCallback responseCallback = nullptr);

    // ---- what native code sent ----
    const std::deque<Message>& received() const { return received_; }
    // The data of the native calls of `handlerName`, in order.
    std::vector<Value> callsTo(const std::string& handlerName) const;
    void clearReceived() { received_.clear(); }

    // The page follows a link: a main-frame navigation of type LinkClicked.
    void followLink(const std::string& url);

  private:
    friend class WebView;
    friend class JavascriptBridge;

    WebPage(std::string url, std::string content, ScriptLimits limits);

    // Starts the page's scripts; `done` runs when the last one has run (at once when none needs
    // fetching), unless the load is stopped first.
    void runScripts(std::function<void()> done);
    void runNextScript();
    void scriptFetched(const net::Response& response, const std::string& scriptUrl);
    void stopScriptLoading();
    void dispatchLoadEvents();
    void detach();

    // The page-side script's two entry points for native code. The queue comes as the script's
    // JSON text, read by the bridge (empty when the page has no bridge).
    std::string fetchQueueText();
    void handleMessageFromNative(Value message);

    void frameNavigation(const std::string& url);
    // What the page asked for while its script ran: frame navigations (the bridge's signal) and
    // native messages handed over meanwhile, done once the entry has returned, in order.
    void entryEnded();
    void deliverInbox();
    void scriptError(const ScriptError& error);
    void played(const std::string& kind, double id, const std::string& json, double respondId);
    std::shared_ptr<WebView> attachedWebView() const;

    std::string url_;
    std::string content_;
    HtmlDocument document_;
    std::string title_;
    ScriptLimits limits_;
    std::shared_ptr<ScriptContext> context_;
    bool bridgeReady_ = false;
    size_t nextScript_ = 0;
    std::function<void()> scriptsDone_;
    std::shared_ptr<net::HttpTask> scriptTask_;
    std::vector<std::string> pendingFrames_;
    std::deque<Value> inbox_;  // native messages not yet dispatched
    bool inEntryEnd_ = false;
    bool deliveryPosted_ = false;
    std::weak_ptr<ui::View> webView_;
    std::map<double, Handler> playedHandlers_;
    std::map<double, ResponseCallback> playedCallbacks_;
    double nextPlayedId_ = 1;
    std::deque<Message> received_;
    std::vector<ScriptError> errors_;
};

}  // namespace platform::web
