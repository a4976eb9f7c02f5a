/*
 * Carries calls both ways between native code and a page as JSON-like messages. Native calls go
 * out through the sender, and a callback waits under a generated id until a page message with that
 * responseId arrives. Other page messages are routed to a handler, and each one with a callbackId
 * gets a place in a queue of owed answers. Handlers may settle these in any order, yet replies
 * leave only from the front of the queue, so the page gets them in the order of its calls.
 */
#include "platform/web/BridgeMessages.h"

#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform::web {

namespace {

std::optional<std::string> textOf(const Value& message, const char* key) {
    auto it = message.find(key);
    // A value of the wrong type counts as absent: a numeric handlerName leads to the default
    // handler, and a numeric responseId leaves the message to be treated as a call.
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Value valueOf(const Value& message, const char* key) {
    auto it = message.find(key);
    return it == message.end() ? Value() : *it;
}

}  // namespace

std::shared_ptr<BridgeMessages> BridgeMessages::create(Sender sender, Handler defaultHandler) {
    auto messages = std::shared_ptr<BridgeMessages>(new BridgeMessages());
    messages->sender_ = std::move(sender);
    messages->defaultHandler_ = std::move(defaultHandler);
    return messages;
}

void BridgeMessages::registerHandler(const std::string& handlerName, Handler handler) {
    for (auto& [name, existing] : handlers_) {
        if (name == handlerName) {
            existing = std::move(handler);
            return;
        }
    }
    handlers_.emplace_back(handlerName, std::move(handler));
}

std::vector<std::string> BridgeMessages::handlerNames() const {
    std::vector<std::string> names;
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
}

bool BridgeMessages::hasHandler(const std::string& handlerName) const {
    for (const auto& entry : handlers_) {
        if (entry.first == handlerName) return true;
    }
    return false;
}

void BridgeMessages::call(const std::optional<std::string>& handlerName, const Value& data,
                          ResponseCallback responseCallback) {
    Value message = Value::object();
    if (handlerName) message["handlerName"] = *handlerName;
    if (!data.is_null()) message["data"] = data;
    if (responseCallback) {
        // Only calls with a callback use up a number, so the first such call gets "native_cb_1".
        const std::string id = "native_cb_" + std::to_string(nextCallbackId_++);
        // Stored before the message is sent, so a reply that arrives while sender_ is still
        // running finds its callback.
        responseCallbacks_[id] = std::move(responseCallback);
        message["callbackId"] = id;
    }
    sender_(std::move(message));
}

void BridgeMessages::handleQueueText(const std::string& queueText,
                                     const std::function<bool()>& stop) {
    // A handler may release the last outside reference; this one keeps the object alive until the
    // loop ends.
    const auto keep = shared_from_this();
    const auto queue = platform::parseJson(queueText);
    if (!queue || !queue->is_array()) return;
    for (const Value& message : *queue) {
        if (stop && stop()) return;
        handlePageMessage(message);
    }
}

// Owns one owed answer for the reply callback's copies: settled by the first call, or without
// an answer when the last copy goes uncalled (on any thread: the settling is posted to the loop).
class BridgeMessages::AnswerSlot {
  public:
    AnswerSlot(std::weak_ptr<BridgeMessages> messages, std::shared_ptr<OwedAnswer> answer)
        : messages_(std::move(messages)), answer_(std::move(answer)) {}
    ~AnswerSlot() {
        if (answered_) return;
        // The task captures copies because the slot itself is gone by the time it runs.
        RunLoop::main().post([messages = messages_, answer = answer_] {
            answer->settled = true;
            if (auto m = messages.lock()) m->deliverAnswers();
        });
    }
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    void answer(const Value& responseData) {
        if (answered_) return;
        // Set before delivery, so a nested call through another copy is ignored and the destructor
        // posts nothing.
        answered_ = true;
        answer_->data = responseData;
        answer_->settled = true;
        if (auto m = messages_.lock()) m->deliverAnswers();
    }

  private:
    std::weak_ptr<BridgeMessages> messages_;
    std::shared_ptr<OwedAnswer> answer_;
    bool answered_ = false;
};

void BridgeMessages::deliverAnswers() {
    if (deliveringAnswers_) return;  // the outer loop sends what this call settled
    deliveringAnswers_ = true;
    const auto keep = shared_from_this();
    // With calls A, B and C owed, answering B first sends nothing; answering A then sends A and B,
    // and C stays queued.
    while (!owedAnswers_.empty() && owedAnswers_.front()->settled) {
        const auto owed = std::move(owedAnswers_.front());
        // Removed before sending, so the sender may settle or drop other owed answers without
        // disturbing this entry.
        owedAnswers_.pop_front();
        if (!owed->data) continue;
        Value reply = Value::object();
        reply["responseId"] = owed->callbackId;
        reply["responseData"] = std::move(*owed->data);
        sender_(std::move(reply));
    }
    deliveringAnswers_ = false;
}

void BridgeMessages::handlePageMessage(const Value& message) {
    if (!message.is_object()) return;

    if (const auto responseId = textOf(message, "responseId")) {
        auto it = responseCallbacks_.find(*responseId);
        if (it == responseCallbacks_.end()) return;  // not a call of ours, or answered already
        ResponseCallback callback = std::move(it->second);
        // Erased before the callback runs, so a repeated reply finds nothing and the callback may
        // itself make new calls.
        responseCallbacks_.erase(it);
        if (callback) callback(valueOf(message, "responseData"));
        return;
    }

    const Handler handler = handlerFor(textOf(message, "handlerName"));
    if (!handler) return;  // no handler and no default handler: dropped

    ResponseCallback respond = [](const Value&) {};
    if (const auto callbackId = textOf(message, "callbackId")) {
        auto owed = std::make_shared<OwedAnswer>();
        owed->callbackId = *callbackId;
        // Queued before the handler runs, so the place in line follows the page's call order and
        // not the time of the answer.
        owedAnswers_.push_back(owed);
        auto slot = std::make_shared<AnswerSlot>(weak_from_this(), std::move(owed));
        // Copies of this callback share one slot, whose destructor runs when the last copy is
        // gone.
        respond = [slot](const Value& responseData) { slot->answer(responseData); };
    }
    handler(valueOf(message, "data"), std::move(respond));
}

BridgeMessages::Handler BridgeMessages::handlerFor(
    const std::optional<std::string>& handlerName) const {
    if (handlerName) {
        for (const auto& [name, handler] : handlers_) {
            if (name == *handlerName) return handler;
        }
    }
    return defaultHandler_;
}

}  // namespace platform::web
