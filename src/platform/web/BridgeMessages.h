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

namespace platform::web {

// The native side's share of the bridge's messages, apart from any page: handlers by name and a
// default one, native calls waiting for the page's answers, and the page's calls answered in the
// order it made them. Every message for the page goes to the sender, in order. The page's queue
// text is read here, so a web view's page and a bare input are handled alike.
// A page message that names no handler, or one not registered here, goes to the default handler;
// without one it is dropped. A reply names a pending native call's callback id and reaches that
// callback once; any other reply is dropped. Handlers may answer later: an answer waits for the
// answers to the page's earlier calls. A handler that lets its reply callback go without calling
// it answers nothing and holds no later answer (settled on the main loop's next turn). A reply
// callback that outlives its messages does nothing.
class BridgeMessages : public std::enable_shared_from_this<BridgeMessages> {
  public:
    using ResponseCallback = std::function<void(const Value& responseData)>;
    // `responseCallback` is always callable (a no-op when the page wants no reply); only its
    // first call answers.
    using Handler = std::function<void(const Value& data, ResponseCallback responseCallback)>;
    using Sender = std::function<void(Value message)>;

    static std::shared_ptr<BridgeMessages> create(Sender sender, Handler defaultHandler = nullptr);

    // Registering a name again replaces its handler in place.
    void registerHandler(const std::string& handlerName, Handler handler);
    // Registered names, in registration order.
    std::vector<std::string> handlerNames() const;
    bool hasHandler(const std::string& handlerName) const;

    // A call to the page's handler `handlerName`, or to its default handler when absent.
    void call(const std::optional<std::string>& handlerName, const Value& data,
              ResponseCallback responseCallback);

    // Handles the page's queue as its script hands it over: a JSON array of messages, read with
    // the replies' nesting limit (anything else is dropped whole). `stop`, asked before each
    // message, ends the handling early (the bridge's owner went away in a handler).
    void handleQueueText(const std::string& queueText, const std::function<bool()>& stop = nullptr);

    // The page that made the calls is going: the answers still owed to it are dropped.
    void dropOwedAnswers() { owedAnswers_.clear(); }

  private:
    BridgeMessages() = default;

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

    Sender sender_;
    std::vector<std::pair<std::string, Handler>> handlers_;
    Handler defaultHandler_;
    std::map<std::string, ResponseCallback> responseCallbacks_;
    uint64_t nextCallbackId_ = 1;
    std::deque<std::shared_ptr<OwedAnswer>> owedAnswers_;
    bool deliveringAnswers_ = false;
};

}  // namespace platform::web
