#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::net {
struct Response;
}
class RequestRunLog;

// Asks the group-message service for the conversation id of a recipient set
// ("/client/getgroupid.do"), records the set's members in the message store under that id, and
// hands the outcome to the chooser that asked. The exchange does not depend on the chooser: it
// runs on and records the members when the chooser has gone; the chooser decides what it still
// does with the outcome. Main thread.
class ConversationIdExchange {
  public:
    // The two choosers differ in how they read the id and in one record's content.
    enum class Kind { Recipient, Forward };
    enum class Outcome {
        Usable,          // an id other than 0; the members are recorded
        NoConversation,  // "groupId" 0, null or absent
        FormatError,     // the reply is not a JSON object
        NoRc,            // no "_rc"
        Refused,         // "_rc" is not "success"
        ConnectFailed,   // no reply
    };
    struct Result {
        Outcome outcome = Outcome::ConnectFailed;
        std::string msgGroupId;  // the id text as read
    };
    using Completion = std::function<void(const Result&)>;

    static inline const std::string kPath = "/client/getgroupid.do";
    static inline const std::string kPageId = "chooseContact.view";
    static inline const std::string kRequestName = "获取发信息的groupId";
    static inline const std::string kDataErrorToast = "加载失败，数据异常";
    static inline const std::string kNetworkToast = "加载失败，请检查网络连接并重试";

    ConversationIdExchange() = delete;

    // "destId" without its final ",": the sorted recipient ids joined by ",".
    static std::string objectIds(const std::string& destId);
    // "BJ" for "gg"; else by the integer value of destUserType: -1 "NO", 0 "JS", 1 "XS", 2 "JZ",
    // 3 "GL", 99 "FK", anything else "".
    static std::string objectType(const std::string& msgType, const std::string& destUserType);
    // The request address with its query: digits and "," as they are, any other character
    // percent-encoded.
    static std::string requestUrl(const platform::Value& record, const std::string& msgType);

    // Writes the start record, sends the request and returns; `done` runs once with the outcome.
    static void start(Kind kind, const platform::Value& record, const std::string& msgType,
                      Completion done);
    // What a reply comes to: the outcome record is written and, for a usable id, the members are
    // recorded.
    static Result finish(Kind kind, const std::string& objectIds,
                         const platform::net::Response& response, const RequestRunLog& runLog);
    // The toast of an outcome other than Usable.
    static const std::string& toastOf(Outcome outcome);
};
