#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::net {
struct Response;
}

// The two run records around one request: begin() before it starts (begin time now, end time
// and result empty, level "INFO"), then one outcome record when it ends, with the kept begin
// time and the end time now. A plain value: copy it into the request's completion.
//
//   RequestRunLog runLog("login.view", "登录", url);
//   runLog.begin(ZAM_LOCATION());
//   client.send(request, [runLog](const Response& response) {
//       auto reply = runLog.finish(ZAM_LOCATION(), response);
//       if (reply.outcome != RequestRunLog::Outcome::Success) return;
//       ... reply.json ...
//   });
//
// finish() writes the common outcome: transport failure "error=%@" / "Connect Server Failed"
// ("Response Too Large" when the reply went beyond its cap);
// reply not JSON "error=%@, responseStr=%@" / "Response Data Format Error"; "_rc" not "success"
// "error=服务端返回结果失败, resString=%@" / "Server Response Data Error" (all "WARNING");
// success "SUCCESS" / "INFO". Calls with texts of their own use read() and end(). Texts taken
// from errors and replies pass through StringUtil transSymbol. A failure record quotes the reply
// text: a request whose reply carries secrets (key material) writes texts of its own instead.
class RequestRunLog {
  public:
    enum class Outcome {
        ConnectFailed,  // no reply
        NotJson,        // the reply text is not JSON
        ServerError,    // JSON whose "_rc" is not "success" (also JSON that is not an object)
        Success,
    };

    // The error of a reply that is JSON but not an object.
    static inline const std::string kNotAnObject = "JSON text is not an object";

    // A reply as the common pattern reads it.
    struct Reply {
        Outcome outcome = Outcome::ConnectFailed;
        platform::Value json;  // the parsed reply (NotJson, ServerError, Success)
        std::string text;      // the reply text as UTF-8
        std::string error;     // the transport's or the parser's description, not escaped
    };

    RequestRunLog(std::string pageId, std::string requestName, std::string requestUrl);

    // The record before the request; notes the begin time. With `endTimeNow` its end time is
    // the current time read a second time instead of empty.
    void begin(const std::string& location, const std::string& content = std::string(),
               bool endTimeNow = false);
    // An outcome record of the call's own texts.
    void end(const std::string& location, const std::string& content, const std::string& result,
             const std::string& level) const;
    void succeeded(const std::string& location, const std::string& content = std::string()) const;
    // A failure: level "WARNING".
    void failed(const std::string& location, const std::string& content,
                const std::string& result) const;

    // The record of a reply that cannot be read: "error=%@, <replyWord>=%@" /
    // "Response Data Format Error" ("WARNING"), the error and the reply text escaped.
    void unreadable(const std::string& location, const std::string& error, const std::string& text,
                    const std::string& replyWord = "responseStr") const;
    // The same for a reply as read: its parser's error when it is not JSON, else kNotAnObject.
    void unreadable(const std::string& location, const Reply& reply,
                    const std::string& replyWord = "responseStr") const;

    // Writes the common outcome record of `response` and answers the reply as read.
    // `replyWord` names the reply text in the not-JSON content ("responseStr" or "resString").
    Reply finish(const std::string& location, const platform::net::Response& response,
                 const std::string& replyWord = "responseStr") const;

    // The reply as read, without writing anything.
    static Reply read(const platform::net::Response& response);
    // Parses a reply text; nothing (and a description in `error`) when it is not JSON.
    static std::optional<platform::Value> parseJson(const std::string& text, std::string* error);
    // The transfer's failure as record text, escaped; "" when there is none.
    static std::string transportError(const platform::net::Response& response);

    const std::string& pageId() const { return pageId_; }
    const std::string& requestName() const { return requestName_; }
    const std::string& requestUrl() const { return requestUrl_; }
    // "" before begin().
    const std::string& beginTime() const { return beginTime_; }

  private:
    std::string pageId_;
    std::string requestName_;
    std::string requestUrl_;
    std::string beginTime_;
};
