#include "platform/web/JavascriptBridge.h"

#include <cctype>
#include <utility>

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
    auto view = std::static_pointer_cast<WebView>(webView_.lock());
    if (!view) return;
    auto page = view->page();
    if (!page) return;
    for (const Value& message : page->fetchQueue()) {
        // A handler may have let the bridge's owner (the screen) go: the handlers of the messages
        // after it would act on a screen that is gone.
        if (weak_from_this().use_count() <= 1) return;
        handlePageMessage(message);
    }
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
        std::weak_ptr<JavascriptBridge> weak = weak_from_this();
        auto done = std::make_shared<bool>(false);
        respond = [weak, done, id = *callbackId](const Value& responseData) {
            if (*done) return;
            *done = true;
            auto bridge = weak.lock();
            if (!bridge) return;  // the screen has gone
            Value reply = Value::object();
            reply["responseId"] = id;
            reply["responseData"] = responseData;
            bridge->queueMessage(std::move(reply));
        };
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
