#include "platform/web/JavascriptBridge.h"

#include <cctype>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/web/WebPage.h"

namespace platform::web {

namespace {

std::optional<std::string> textOf(const Value& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool isQueueSignal(const std::string& url) {
    const std::string prefix = kBridgeScheme + "://";
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<JavascriptBridge> JavascriptBridge::bridgeForWebView(
    const std::shared_ptr<WebView>& webView, Handler handler) {
    return bridgeForWebView(webView, nullptr, std::move(handler));
}

std::shared_ptr<JavascriptBridge> JavascriptBridge::bridgeForWebView(
    const std::shared_ptr<WebView>& webView, WebViewDelegate* webViewDelegate, Handler handler) {
    auto bridge = std::shared_ptr<JavascriptBridge>(new JavascriptBridge());
    bridge->webView_ = webView;
    bridge->webViewDelegate_.reset(webViewDelegate);
    bridge->defaultHandler_ = std::move(handler);
    if (!webView || !webView->hasFinishedLoad()) bridge->startupQueue_.emplace();
    if (webView) webView->setDelegate(bridge.get());
    return bridge;
}

WebView* JavascriptBridge::webView() const {
    return std::static_pointer_cast<WebView>(webView_.lock()).get();
}

void JavascriptBridge::registerHandler(const std::string& handlerName, Handler handler) {
    for (auto& [name, existing] : handlers_) {
        if (name == handlerName) {
            existing = std::move(handler);
            return;
        }
    }
    handlers_.emplace_back(handlerName, std::move(handler));
}

std::vector<std::string> JavascriptBridge::handlerNames() const {
    std::vector<std::string> names;
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
}

bool JavascriptBridge::hasHandler(const std::string& handlerName) const {
    for (const auto& entry : handlers_) {
        if (entry.first == handlerName) return true;
    }
    return false;
}

void JavascriptBridge::callHandler(const std::string& handlerName, const Value& data,
                                   ResponseCallback responseCallback) {
    sendCall(handlerName, data, std::move(responseCallback));
}

void JavascriptBridge::send(const Value& data, ResponseCallback responseCallback) {
    sendCall(std::nullopt, data, std::move(responseCallback));
}

void JavascriptBridge::sendCall(const std::optional<std::string>& handlerName, const Value& data,
                                ResponseCallback responseCallback) {
    Value message = Value::object();
    if (handlerName) message["handlerName"] = *handlerName;
    if (!data.is_null()) message["data"] = data;
    if (responseCallback) {
        const std::string id = "native_cb_" + std::to_string(nextCallbackId_++);
        responseCallbacks_[id] = std::move(responseCallback);
        message["callbackId"] = id;
    }
    queueMessage(std::move(message));
}

void JavascriptBridge::queueMessage(Value message) {
    if (startupQueue_) {
        startupQueue_->push_back(std::move(message));
    } else {
        dispatchMessage(message);
    }
}

void JavascriptBridge::dispatchMessage(const Value& message) {
    auto view = std::static_pointer_cast<WebView>(webView_.lock());
    if (!view) return;
    if (auto page = view->page()) page->handleMessageFromNative(message);
}

void JavascriptBridge::flushMessageQueue() {
    // A handler's answer may make the page call again: that batch waits for this one, so the
    // page's messages are handled in the order it sent them.
    if (flushing_) {
        signalledAgain_ = true;
        return;
    }
    const auto keep = weak_from_this().lock();
    const long owners = keep.use_count();
    flushing_ = true;
    do {
        signalledAgain_ = false;
        auto view = std::static_pointer_cast<WebView>(webView_.lock());
        auto page = view ? view->page() : nullptr;
        if (!page) break;
        for (const Value& message : page->fetchQueue()) {
            // A handler may have let the bridge's owner (the screen) go: the handlers of the
            // messages after it would act on a screen that is gone.
            if (keep && keep.use_count() < owners) {
                flushing_ = false;
                return;
            }
            handlePageMessage(message);
        }
    } while (signalledAgain_);
    flushing_ = false;
}

void JavascriptBridge::handleQueueText(const std::string& queueText) {
    const auto keep = weak_from_this().lock();
    const long owners = keep.use_count();
    const auto queue = platform::parseJson(queueText);
    if (!queue || !queue->is_array()) return;
    for (const Value& message : *queue) {
        if (keep && keep.use_count() < owners) return;
        handlePageMessage(message);
    }
}

// Owns one owed answer for the reply callback's copies: settled by the first call, or without
// an answer when the last copy goes uncalled (on any thread: the settling is posted to the loop).
class JavascriptBridge::AnswerSlot {
  public:
    AnswerSlot(std::weak_ptr<JavascriptBridge> bridge, std::shared_ptr<OwedAnswer> answer)
        : bridge_(std::move(bridge)), answer_(std::move(answer)) {}
    ~AnswerSlot() {
        if (answered_) return;
        RunLoop::main().post([bridge = bridge_, answer = answer_] {
            answer->settled = true;
            if (auto b = bridge.lock()) b->deliverAnswers();
        });
    }
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    void answer(const Value& responseData) {
        if (answered_) return;
        answered_ = true;
        answer_->data = responseData;
        answer_->settled = true;
        if (auto b = bridge_.lock()) b->deliverAnswers();
    }

  private:
    std::weak_ptr<JavascriptBridge> bridge_;
    std::shared_ptr<OwedAnswer> answer_;
    bool answered_ = false;
};

void JavascriptBridge::deliverAnswers() {
    if (deliveringAnswers_) return;  // the outer loop sends what this call settled
    deliveringAnswers_ = true;
    const auto keep = weak_from_this().lock();
    while (!owedAnswers_.empty() && owedAnswers_.front()->settled) {
        const auto owed = std::move(owedAnswers_.front());
        owedAnswers_.pop_front();
        if (!owed->data) continue;
        Value reply = Value::object();
        reply["responseId"] = owed->callbackId;
        reply["responseData"] = std::move(*owed->data);
        queueMessage(std::move(reply));
    }
    deliveringAnswers_ = false;
}

void JavascriptBridge::handlePageMessage(const Value& message) {
    if (!message.is_object()) return;
    const auto value = [&](const char* key) {
        auto it = message.find(key);
        return it == message.end() ? Value() : *it;
    };

    if (const auto responseId = textOf(message, "responseId")) {
        auto it = responseCallbacks_.find(*responseId);
        if (it == responseCallbacks_.end()) return;
        ResponseCallback callback = std::move(it->second);
        responseCallbacks_.erase(it);
        if (callback) callback(value("responseData"));
        return;
    }

    const Handler handler = handlerFor(textOf(message, "handlerName"));
    if (!handler) return;  // no handler and no default handler: dropped

    ResponseCallback respond = [](const Value&) {};
    if (const auto callbackId = textOf(message, "callbackId")) {
        auto owed = std::make_shared<OwedAnswer>();
        owed->callbackId = *callbackId;
        owedAnswers_.push_back(owed);
        auto slot = std::make_shared<AnswerSlot>(weak_from_this(), std::move(owed));
        respond = [slot](const Value& responseData) { slot->answer(responseData); };
    }
    handler(value("data"), std::move(respond));
}

JavascriptBridge::Handler JavascriptBridge::handlerFor(
    const std::optional<std::string>& handlerName) const {
    if (handlerName) {
        for (const auto& [name, handler] : handlers_) {
            if (name == *handlerName) return handler;
        }
    }
    return defaultHandler_;
}

bool JavascriptBridge::shouldStartLoadWithRequest(WebView* webView, const URLRequest& request,
                                                  NavigationType navigationType) {
    const auto keep = weak_from_this().lock();  // a handler may let the bridge's owner go
    if (isQueueSignal(request.url)) {
        if (webView == this->webView()) flushMessageQueue();
        return false;
    }
    if (auto* d = webViewDelegate_.get()) {
        return d->shouldStartLoadWithRequest(webView, request, navigationType);
    }
    return true;
}

void JavascriptBridge::webViewDidStartLoad(WebView* webView) {
    const auto keep = weak_from_this().lock();
    // The page that made those calls is going: an answer it never got must not hold the next
    // page's answers.
    if (webView == this->webView()) owedAnswers_.clear();
    if (auto* d = webViewDelegate_.get()) d->webViewDidStartLoad(webView);
}

void JavascriptBridge::webViewDidFinishLoad(WebView* webView) {
    const auto keep = weak_from_this().lock();
    if (startupQueue_ && webView == this->webView()) {
        std::vector<Value> held = std::move(*startupQueue_);
        startupQueue_.reset();
        for (const Value& message : held) dispatchMessage(message);
    }
    if (auto* d = webViewDelegate_.get()) d->webViewDidFinishLoad(webView);
}

void JavascriptBridge::didFailLoadWithError(WebView* webView, const WebError& error) {
    const auto keep = weak_from_this().lock();
    if (auto* d = webViewDelegate_.get()) d->didFailLoadWithError(webView, error);
}

void JavascriptBridge::didReportScriptError(WebView* webView, const ScriptError& error) {
    const auto keep = weak_from_this().lock();
    if (auto* d = webViewDelegate_.get()) d->didReportScriptError(webView, error);
}

}  // namespace platform::web
