/*
 * Writes the run records around one request and sorts its reply into four outcomes. begin stores
 * the time that later records reuse, so it has to run before the object is copied into a
 * completion; a copy taken earlier carries an empty begin time. finish calls read to classify the
 * response, then writes the matching record through succeeded, failed or unreadable, which all end
 * in end. read itself logs nothing, so callers with their own texts can combine it with end.
 */
#include "core/RequestRunLog.h"

#include "core/ClientLog.h"
#include "core/GlobalSets.h"
#include "core/StringUtil.h"
#include "platform/net/HttpResponse.h"

RequestRunLog::RequestRunLog(std::string pageId, std::string requestName, std::string requestUrl)
    : pageId_(std::move(pageId)),
      requestName_(std::move(requestName)),
      requestUrl_(std::move(requestUrl)) {}

void RequestRunLog::begin(const std::string& location, const std::string& content,
                          bool endTimeNow) {
    // Kept in the member because the outcome record repeats it. With endTimeNow the clock is read
    // again, so the two times can differ.
    beginTime_ = GlobalSets::getCurrentTime();
    ClientLog::shared().ZamWriteRunLog(pageId_, content, requestName_, requestUrl_, location,
                                       beginTime_,
                                       endTimeNow ? GlobalSets::getCurrentTime() : std::string(),
                                       std::string(), std::string("INFO"));
}

void RequestRunLog::end(const std::string& location, const std::string& content,
                        const std::string& result, const std::string& level) const {
    ClientLog::shared().ZamWriteRunLog(pageId_, content, requestName_, requestUrl_, location,
                                       beginTime_, GlobalSets::getCurrentTime(), result, level);
}

void RequestRunLog::succeeded(const std::string& location, const std::string& content) const {
    end(location, content, "SUCCESS", "INFO");
}

void RequestRunLog::failed(const std::string& location, const std::string& content,
                           const std::string& result) const {
    end(location, content, result, "WARNING");
}

void RequestRunLog::unreadable(const std::string& location, const std::string& error,
                               const std::string& text, const std::string& replyWord) const {
    // Both texts are escaped here, so callers pass them raw; text escaped beforehand would go
    // through transSymbol twice. An error e and a text t give "error=e, responseStr=t" with the
    // default word.
    failed(location,
           "error=" + StringUtil::transSymbol(error) + ", " + replyWord + "=" +
               StringUtil::transSymbol(text),
           "Response Data Format Error");
}

void RequestRunLog::unreadable(const std::string& location, const Reply& reply,
                               const std::string& replyWord) const {
    // Any outcome but NotJson is reported as kNotAnObject, so a caller holding parsed JSON should
    // come here only after finding that it is not an object.
    unreadable(location, reply.outcome == Outcome::NotJson ? reply.error : kNotAnObject, reply.text,
               replyWord);
}

std::string RequestRunLog::transportError(const platform::net::Response& response) {
    return StringUtil::transSymbol(
        response.error ? std::optional<std::string>(response.error->description) : std::nullopt);
}

std::optional<platform::Value> RequestRunLog::parseJson(const std::string& text,
                                                        std::string* error) {
    return platform::parseJson(text, error);
}

// Checks run from transport to syntax to "_rc", and the first failure settles the outcome. Text
// and JSON therefore stay empty after a failed transfer, and JSON is not filled from text that did
// not parse.
RequestRunLog::Reply RequestRunLog::read(const platform::net::Response& response) {
    Reply reply;
    if (!response.succeeded()) {
        reply.outcome = Outcome::ConnectFailed;
        // Left unescaped, since finish escapes it when building the record.
        reply.error = response.error ? response.error->describe() : std::string();
        return reply;
    }
    reply.text = response.text();
    // A parse failure puts its description straight into reply.error, which unreadable later
    // quotes.
    auto json = parseJson(reply.text, &reply.error);
    if (!json) {
        reply.outcome = Outcome::NotJson;
        return reply;
    }
    reply.json = std::move(*json);
    reply.outcome = platform::describeKey(reply.json, "_rc") == "success" ? Outcome::Success
                                                                          : Outcome::ServerError;
    return reply;
}

RequestRunLog::Reply RequestRunLog::finish(const std::string& location,
                                           const platform::net::Response& response,
                                           const std::string& replyWord) const {
    // The reply is returned whatever the outcome, so the caller must test outcome before using
    // json.
    Reply reply = read(response);
    switch (reply.outcome) {
        case Outcome::ConnectFailed:
            // A reply beyond its cap did reach us: it is not a connection failure.
            failed(
                location, "error=" + StringUtil::transSymbol(reply.error),
                response.error && response.error->code == platform::net::ErrorCode::ResponseTooLarge
                    ? "Response Too Large"
                    : "Connect Server Failed");
            break;
        case Outcome::NotJson:
            unreadable(location, reply, replyWord);
            break;
        case Outcome::ServerError:
            failed(location,
                   "error=服务端返回结果失败, resString=" + StringUtil::transSymbol(reply.text),
                   "Server Response Data Error");
            break;
        case Outcome::Success:
            succeeded(location);
            break;
    }
    return reply;
}
