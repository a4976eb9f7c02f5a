#include "platform/web/WebPage.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/web/WebView.h"

namespace platform::web {

namespace {

// Position of `needle` in `text` from `from`, ignoring ASCII case.
size_t findNoCase(const std::string& text, const std::string& needle, size_t from) {
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                          text.end(), needle.begin(), needle.end(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

std::string trimmed(const std::string& s) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto b = std::find_if_not(s.begin(), s.end(), blank);
    auto e = std::find_if_not(s.rbegin(), s.rend(), blank).base();
    return b < e ? std::string(b, e) : std::string();
}

// A reply callback that answers once.
WebPage::ResponseCallback once(std::function<void(const Value&)> answer) {
    auto done = std::make_shared<bool>(false);
    return [done, answer = std::move(answer)](const Value& data) {
        if (*done) return;
        *done = true;
        answer(data);
    };
}

}  // namespace

WebPage::WebPage(std::string url, std::string content)
    : url_(std::move(url)), content_(std::move(content)) {}

std::string WebPage::title() const {
    const size_t open = findNoCase(content_, "<title", 0);
    if (open == std::string::npos) return "";
    const size_t start = content_.find('>', open);
    if (start == std::string::npos) return "";
    const size_t end = findNoCase(content_, "</title", start + 1);
    if (end == std::string::npos) return "";
    return trimmed(content_.substr(start + 1, end - start - 1));
}

std::shared_ptr<WebView> WebPage::attachedWebView() const {
    return std::static_pointer_cast<WebView>(webView_.lock());
}

WebView* WebPage::webView() const {
    return attachedWebView().get();
}

void WebPage::registerHandler(const std::string& handlerName, Handler handler) {
    for (auto& [name, existing] : handlers_) {
        if (name == handlerName) {
            existing = std::move(handler);
            return;
        }
    }
    handlers_.emplace_back(handlerName, std::move(handler));
}

void WebPage::callHandler(const std::string& handlerName, const Value& data,
                          ResponseCallback responseCallback) {
    Value message = Value::object();
    message["handlerName"] = handlerName;
    if (!data.is_null()) message["data"] = data;
    if (responseCallback) {
        const std::string id = "page_cb_" + std::to_string(nextCallbackId_++);
        callbacks_[id] = {handlerName, std::move(responseCallback)};
        message["callbackId"] = id;
    }
    queueMessage(std::move(message));
}

void WebPage::send(const Value& data, ResponseCallback responseCallback) {
    Value message = Value::object();
    if (!data.is_null()) message["data"] = data;
    if (responseCallback) {
        const std::string id = "page_cb_" + std::to_string(nextCallbackId_++);
        callbacks_[id] = {std::nullopt, std::move(responseCallback)};
        message["callbackId"] = id;
    }
    queueMessage(std::move(message));
}

std::vector<Value> WebPage::callsTo(const std::string& handlerName) const {
    std::vector<Value> calls;
    for (const auto& m : received_) {
        if (m.kind == Message::Kind::Call && m.handlerName == handlerName) calls.push_back(m.data);
    }
    return calls;
}

void WebPage::followLink(const std::string& url) {
    if (auto view = attachedWebView()) {
        view->navigate({URLRequest::requestWithURL(url), std::nullopt}, NavigationType::LinkClicked,
                       std::nullopt);
    }
}

std::vector<Value> WebPage::fetchQueue() {
    std::vector<Value> queue;
    queue.swap(sendQueue_);
    return queue;
}

void WebPage::queueMessage(Value message) {
    if (!isAttached()) return;
    sendQueue_.push_back(std::move(message));
    // The page script signals through a frame navigation, which the web view reports later.
    std::weak_ptr<WebPage> weak = weak_from_this();
    RunLoop::main().post([weak] {
        auto page = weak.lock();
        if (!page) return;
        if (auto view = page->attachedWebView()) {
            view->frameNavigation(URLRequest::requestWithURL(kQueueMessageURL));
        }
    });
}

void WebPage::handleMessageFromNative(const Value& message) {
    // The page dispatches on its next turn, as a timer of zero would.
    std::weak_ptr<WebPage> weak = weak_from_this();
    RunLoop::main().post([weak, message] {
        auto page = weak.lock();
        if (page && page->isAttached()) page->dispatchMessageFromNative(message);
    });
}

void WebPage::dispatchMessageFromNative(const Value& message) {
    if (!message.is_object()) return;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = message.find(key);
        if (it == message.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto value = [&](const char* key) {
        auto it = message.find(key);
        return it == message.end() ? Value() : *it;
    };

    if (const auto responseId = text("responseId")) {
        Message record{Message::Kind::Reply, std::nullopt, value("responseData"), false, false};
        ResponseCallback callback;
        if (auto it = callbacks_.find(*responseId); it != callbacks_.end()) {
            record.handlerName = it->second.first;
            callback = std::move(it->second.second);
            callbacks_.erase(it);
        }
        record.handled = static_cast<bool>(callback);
        received_.push_back(record);
        if (callback) callback(record.data);
        return;
    }

    const auto handlerName = text("handlerName");
    const auto callbackId = text("callbackId");
    Handler handler;
    if (handlerName) {
        for (const auto& [name, h] : handlers_) {
            if (name == *handlerName) handler = h;
        }
    }
    if (!handler) handler = defaultHandler_;
    received_.push_back({Message::Kind::Call, handlerName, value("data"), callbackId.has_value(),
                         static_cast<bool>(handler)});
    if (!handler) return;

    ResponseCallback respond = [](const Value&) {};
    if (callbackId) {
        std::weak_ptr<WebPage> weak = weak_from_this();
        respond = once([weak, id = *callbackId](const Value& responseData) {
            auto page = weak.lock();
            if (!page) return;
            Value reply = Value::object();
            reply["responseId"] = id;
            reply["responseData"] = responseData;
            page->queueMessage(std::move(reply));
        });
    }
    handler(received_.back().data, std::move(respond));
}

}  // namespace platform::web
