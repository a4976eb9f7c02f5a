// Bridge messages: the input as the page's queue text (what its script's _fetchQueue hands over)
// and as one message, handled by the bridge's messages (what JavascriptBridge hands a page's
// queue to) without a web view, with handlers that record every call. What should happen is
// worked out from the text on its own and compared call by call.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/Fuzz.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/web/BridgeMessages.h"

namespace fuzz {

namespace {

using platform::Value;
using platform::web::BridgeMessages;

// One call that reached native code: a handler by name ("default" for the default handler) or a
// native reply callback by its id.
struct Call {
    std::string to;
    Value data;
    bool operator==(const Call&) const = default;
};

// The calls native code makes to the page before the input comes, each waiting for an answer;
// the bridge numbers its callback ids from one.
constexpr int kNativeCalls = 2;
// The page may hand over the same queue again: the replies it answered find nothing the second
// time.
constexpr int kPasses = 2;
std::string nativeCallbackId(int n) {
    return "native_cb_" + std::to_string(n);
}

// "record" answers with what it got, "silent" lets its reply callback go unanswered, the default
// handler answers true; any other name goes to the default handler, if there is one.
bool isRegistered(const std::string& name) {
    return name == "record" || name == "silent";
}

std::string textOf(const Value& message, const char* key, bool* present) {
    const auto it = message.find(key);
    *present = it != message.end() && it->is_string();
    return *present ? it->get<std::string>() : std::string();
}

Value valueOf(const Value& message, const char* key) {
    const auto it = message.find(key);
    return it == message.end() ? Value() : *it;
}

struct Outcome {
    std::vector<Call> calls;
    std::vector<Value> sent;  // to the page: the native calls, then the answers
};

// What the bridge must do with `queueText`: a text that is not a JSON array, or nests deeper
// than replies may, is refused whole; a reply reaches its callback once, and only a pending one.
Outcome expectedOutcome(const std::string& queueText, bool withDefault) {
    Outcome outcome;
    for (int n = 1; n <= kNativeCalls; ++n) {
        outcome.sent.push_back(
            {{"handlerName", "pageHandler"}, {"data", n}, {"callbackId", nativeCallbackId(n)}});
    }
    const auto queue = platform::parseJson(queueText, nullptr, SIZE_MAX);
    if (!queue || !queue->is_array() || platform::depthOf(*queue) > platform::kMaxJsonDepth)
        return outcome;
    std::set<std::string> pending;
    for (int n = 1; n <= kNativeCalls; ++n) pending.insert(nativeCallbackId(n));
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const Value& message : *queue) {
            if (!message.is_object()) continue;
            bool isReply = false;
            const std::string responseId = textOf(message, "responseId", &isReply);
            if (isReply) {
                if (pending.erase(responseId))
                    outcome.calls.push_back({responseId, valueOf(message, "responseData")});
                continue;
            }
            bool named = false;
            std::string handler = textOf(message, "handlerName", &named);
            if (!named || !isRegistered(handler)) {
                if (!withDefault) continue;
                handler = "default";
            }
            outcome.calls.push_back({handler, valueOf(message, "data")});
            // The answers go out in the order of the calls, an unanswered call holding none.
            bool wantsAnswer = false;
            const std::string callbackId = textOf(message, "callbackId", &wantsAnswer);
            if (!wantsAnswer || handler == "silent") continue;
            const Value answer = handler == "record" ? valueOf(message, "data") : Value(true);
            outcome.sent.push_back({{"responseId", callbackId}, {"responseData", answer}});
        }
    }
    return outcome;
}

Outcome handledOutcome(const std::string& queueText, bool withDefault) {
    Outcome outcome;
    auto& calls = outcome.calls;
    const auto recorder = [&calls](const std::string& name) {
        return [&calls, name](const Value& data, const BridgeMessages::ResponseCallback& reply) {
            calls.push_back({name, data});
            if (name == "record") reply(data);
            if (name == "default") reply(true);
        };
    };
    BridgeMessages::Handler defaultHandler;
    if (withDefault) defaultHandler = recorder("default");
    auto& sent = outcome.sent;
    const auto messages = BridgeMessages::create(
        [&sent](Value message) { sent.push_back(std::move(message)); }, defaultHandler);
    messages->registerHandler("record", recorder("record"));
    messages->registerHandler("silent", recorder("silent"));
    for (int n = 1; n <= kNativeCalls; ++n) {
        messages->call("pageHandler", n, [&calls, id = nativeCallbackId(n)](const Value& data) {
            calls.push_back({id, data});
        });
    }
    for (int pass = 0; pass < kPasses; ++pass) messages->handleQueueText(queueText);
    // An answer left unanswered is settled on the loop's next turn; nothing else is posted.
    platform::RunLoop::main().runFor(platform::Duration::zero());
    return outcome;
}

void check(const std::string& queueText, bool withDefault) {
    const Outcome handled = handledOutcome(queueText, withDefault);
    for (const Call& call : handled.calls)
        FUZZ_CHECK(platform::depthOf(call.data) + 2 <= platform::kMaxJsonDepth);
    const Outcome expected = expectedOutcome(queueText, withDefault);
    FUZZ_CHECK(handled.calls.size() == expected.calls.size());
    FUZZ_CHECK(handled.calls == expected.calls);
    FUZZ_CHECK(handled.sent == expected.sent);
}

}  // namespace

void bridgeMessage(std::string_view input) {
    const std::string text(input);
    check(text, true);
    check("[" + text + "]", false);
}

}  // namespace fuzz
