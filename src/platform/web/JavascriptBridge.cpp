/*
 * Links a web view's page with native code. As the web view's delegate it picks out the page's
 * signals, fetches the queued messages and passes them to BridgeMessages; native messages go the
 * other way through queueMessage and wait in startupQueue_ until a load finishes. A handler or
 * delegate may release the bridge during a call, so the delegate methods and the queue handling
 * hold a reference to it until they return.
 */
#include "platform/web/JavascriptBridge.h"

#include <cctype>
#include <utility>

#include "platform/web/WebPage.h"

namespace platform::web {

namespace {

bool isQueueSignal(const std::string& url) {
    const std::string prefix = kBridgeScheme + "://";
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Only the address is lowered, so kBridgeScheme itself must be lower case to match.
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
    // The bridge owns messages_, so a shared_ptr in this callback would form a cycle and neither
    // would be freed.
    std::weak_ptr<JavascriptBridge> weak = bridge;
    bridge->messages_ = BridgeMessages::create(
        [weak](Value message) {
            if (auto b = weak.lock()) b->queueMessage(std::move(message));
        },
        std::move(handler));
    if (!webView || !webView->hasFinishedLoad()) bridge->startupQueue_.emplace();
    if (webView) webView->setDelegate(bridge.get());
    return bridge;
}

WebView* JavascriptBridge::webView() const {
    // No ownership passes to the caller: the pointer is null once the view is gone, and lasts only
    // while someone else owns the view.
    return std::static_pointer_cast<WebView>(webView_.lock()).get();
}

void JavascriptBridge::registerHandler(const std::string& handlerName, Handler handler) {
    messages_->registerHandler(handlerName, std::move(handler));
}

void JavascriptBridge::callHandler(const std::string& handlerName, const Value& data,
                                   ResponseCallback responseCallback) {
    messages_->call(handlerName, data, std::move(responseCallback));
}

void JavascriptBridge::send(const Value& data, ResponseCallback responseCallback) {
    messages_->call(std::nullopt, data, std::move(responseCallback));
}

void JavascriptBridge::queueMessage(Value message) {
    // The optional itself is the switch: an empty queue still means that messages are held.
    if (startupQueue_) {
        startupQueue_->push_back(std::move(message));
    } else {
        dispatchMessage(std::move(message));
    }
}

void JavascriptBridge::dispatchMessage(Value message) {
    auto view = std::static_pointer_cast<WebView>(webView_.lock());
    // Without a view or a page the message is dropped, not queued again.
    if (!view) return;
    if (auto page = view->page()) page->handleMessageFromNative(std::move(message));
}

void JavascriptBridge::flushMessageQueue() {
    // A handler's answer may make the page call again: that batch waits for this one, so the
    // page's messages are handled in the order it sent them.
    if (flushing_) {
        signalledAgain_ = true;
        return;
    }
    const auto keep = weak_from_this().lock();
    // The count includes `keep`. With one owner and the caller's own reference it is 3; when a
    // handler releases the owner it falls to 2, and the loop below stops.
    const long owners = keep.use_count();
    flushing_ = true;
    do {
        // Cleared before the fetch, so that a signal raised while this batch is handled brings
        // another round.
        signalledAgain_ = false;
        auto view = std::static_pointer_cast<WebView>(webView_.lock());
        auto page = view ? view->page() : nullptr;
        if (!page) break;
        handleQueueText(page->fetchQueueText());
        if (keep && keep.use_count() < owners) break;  // the owner let the bridge go
    } while (signalledAgain_);
    flushing_ = false;
}

void JavascriptBridge::handleQueueText(const std::string& queueText) {
    const auto keep = weak_from_this().lock();
    const long owners = keep.use_count();
    // A handler may have let the bridge's owner (the screen) go: the handlers of the messages
    // after it would act on a screen that is gone.
    messages_->handleQueueText(queueText, [&] { return keep && keep.use_count() < owners; });
}

bool JavascriptBridge::shouldStartLoadWithRequest(WebView* webView, const URLRequest& request,
                                                  NavigationType navigationType) {
    const auto keep = weak_from_this().lock();  // a handler may let the bridge's owner go
    if (isQueueSignal(request.url)) {
        if (webView == this->webView()) flushMessageQueue();
        // A signal never loads as a page and never reaches the delegate behind, even when it comes
        // from another web view.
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
    if (webView == this->webView()) messages_->dropOwedAnswers();
    if (auto* d = webViewDelegate_.get()) d->webViewDidStartLoad(webView);
}

void JavascriptBridge::webViewDidFinishLoad(WebView* webView) {
    const auto keep = weak_from_this().lock();
    if (startupQueue_ && webView == this->webView()) {
        // The queue is emptied and switched off before delivery, so a message sent meanwhile goes
        // straight out and does not change the vector being looped over.
        std::vector<Value> held = std::move(*startupQueue_);
        startupQueue_.reset();
        for (Value& message : held) dispatchMessage(std::move(message));
    }
    if (auto* d = webViewDelegate_.get()) d->webViewDidFinishLoad(webView);
}

void JavascriptBridge::didFailLoadWithError(WebView* webView, const WebError& error) {
    const auto keep = weak_from_this().lock();
    // Held messages stay in startupQueue_ after a failed load and wait for one that finishes.
    if (auto* d = webViewDelegate_.get()) d->didFailLoadWithError(webView, error);
}

void JavascriptBridge::didReportScriptError(WebView* webView, const ScriptError& error) {
    const auto keep = weak_from_this().lock();
    if (auto* d = webViewDelegate_.get()) d->didReportScriptError(webView, error);
}

}  // namespace platform::web
