/*
 * Builds the request for a recipient set's conversation id from a hand-off record, posts it, and
 * turns the reply into a Result. start derives the address and the id list, then hands both the
 * reply and the ids to finish, which checks the reply in a fixed order: transport, JSON shape,
 * "_rc", then "groupId". The first check that fails decides the outcome, and the message store is
 * written only after the last one has passed. The completion runs after finish, so a Usable
 * outcome reaches the chooser once the store call has been made.
 */
#include "contacts/ConversationIdExchange.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/ReplyNumber.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"

namespace {

using platform::Value;
using ExchangeOutcome = ConversationIdExchange::Outcome;

}  // namespace

// Drops the last character of a text that contains a comma, without looking at what that character
// is, so a list of ids has to arrive with its closing comma. "12,34," becomes "12,34" and "12,"
// becomes "12"; a single "12" and an empty text come back unchanged.
std::string ConversationIdExchange::objectIds(const std::string& destId) {
    if (destId.find(',') == std::string::npos || destId.empty()) return destId;
    return destId.substr(0, destId.size() - 1);
}

// "gg" decides the result before destUserType is looked at, so the user type has no influence on a
// "gg" message.
std::string ConversationIdExchange::objectType(const std::string& msgType,
                                               const std::string& destUserType) {
    if (msgType == "gg") return "BJ";
    switch (platform::leadingInteger(destUserType)) {
        case -1:
            return "NO";
        case 0:
            return "JS";
        case 1:
            return "XS";
        case 2:
            return "JZ";
        case 3:
            return "GL";
        case 99:
            return "FK";
        default:
            return "";
    }
}

namespace {

// Percent-encodes everything but the commas, which the service reads as the separators.
std::string encodeKeepingCommas(const std::string& text) {
    std::string out;
    size_t at = 0;
    // The bound includes text.size() so that a closing comma is followed by one last empty piece:
    // for "1," the second pass starts at 2, finds no comma and leaves by the break. An empty text
    // also takes a single pass.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        out += platform::text::percentEncode(text.substr(at, end - at));
        if (comma == std::string::npos) break;
        out += ',';
        at = comma + 1;
    }
    return out;
}

}  // namespace

std::string ConversationIdExchange::requestUrl(const Value& record, const std::string& msgType) {
    return Settings::current().host("groupMessage") + kPath +
           "?objectIds=" + encodeKeepingCommas(objectIds(StringUtil::stringOf(record, "destId"))) +
           "&objectType=" +
           platform::text::percentEncode(
               objectType(msgType, StringUtil::stringOf(record, "destUserType")));
}

// The request's closure holds its own copies of the kind, the ids and the run log, and nothing of
// the caller or the record, which may therefore go away while the reply is pending. The form body
// is empty because all parameters travel in the address. An empty `done` is allowed.
void ConversationIdExchange::start(Kind kind, const Value& record, const std::string& msgType,
                                   Completion done) {
    const std::string url = requestUrl(record, msgType);
    RequestRunLog runLog(kPageId, kRequestName, url);
    runLog.begin(ZAM_LOCATION());
    auto request = platform::net::Request::post(url, {}, platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    platform::net::HttpClient::shared().send(
        std::move(request), [kind, ids = objectIds(StringUtil::stringOf(record, "destId")), runLog,
                             done = std::move(done)](const platform::net::Response& response) {
            const Result result = finish(kind, ids, response, runLog);
            if (done) done(result);
        });
}

ConversationIdExchange::Result ConversationIdExchange::finish(
    Kind kind, const std::string& objectIds, const platform::net::Response& response,
    const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const RequestRunLog::Reply reply = RequestRunLog::read(response);
    Result result;
    if (reply.outcome == RequestRunLog::Outcome::ConnectFailed) {
        runLog.failed(loc, RequestRunLog::transportError(response), "Connect Server Failed");
        return result;
    }
    // A reply can be valid JSON and still be an array or a bare value; it ends here because the
    // key look-ups below need an object.
    if (reply.outcome == RequestRunLog::Outcome::NotJson || !reply.json.is_object()) {
        runLog.unreadable(loc, reply);
        result.outcome = ExchangeOutcome::FormatError;
        return result;
    }
    const auto rc = reply.json.find("_rc");
    if (rc == reply.json.end()) {
        runLog.end(loc,
                   kind == Kind::Forward
                       ? std::string()
                       : "error=服务端返回数据中不包含rc,解析出错，responseStr=" + reply.text,
                   "", "WARNING");
        result.outcome = ExchangeOutcome::NoRc;
        return result;
    }
    // The type test comes first, so an "_rc" that is a number or null counts as refused and is not
    // read as a string.
    if (!rc->is_string() || rc->get<std::string>() != "success") {
        runLog.failed(loc,
                      "error=服务端返回结果失败, resString=" + StringUtil::transSymbol(reply.text),
                      "Server Response Data Error");
        result.outcome = ExchangeOutcome::Refused;
        return result;
    }
    // The success record concerns "_rc" alone: a reply without a usable id is logged as succeeded
    // too and then ends as NoConversation.
    runLog.succeeded(loc);
    const auto groupId = reply.json.find("groupId");
    const Value* id = groupId == reply.json.end() ? nullptr : &*groupId;
    // Only an id a row can be keyed by: a number beyond 64 bits would read as a rounded real.
    const auto accepted = ReplyNumber::id(id);
    // An id that is not accepted is still passed back as text. The kinds differ for a JSON null:
    // Recipient gets an empty text, Forward gets what describe makes of the null.
    result.msgGroupId = accepted ? *accepted
                        : kind == Kind::Recipient && id != nullptr && id->is_null()
                            ? ""
                            : platform::describe(id);
    if (!accepted) {
        // The service named no conversation: nothing is recorded or handed on.
        result.outcome = ExchangeOutcome::NoConversation;
        return result;
    }
    // Every piece in order, a repeated id again, all in one transaction: a transaction per id
    // kept the conversation of a grade's parents waiting for seconds.
    std::vector<std::string> destIds;
    size_t at = 0;
    // "12,34" gives "12" at 0 and "34" at 3, after which `at` is 6, past the size of 5, and the
    // loop ends. A closing comma would add an empty id, which is why start passes the ids through
    // objectIds first.
    while (at <= objectIds.size()) {
        const size_t comma = objectIds.find(',', at);
        const size_t end = comma == std::string::npos ? objectIds.size() : comma;
        destIds.push_back(objectIds.substr(at, end - at));
        at = end + 1;
    }
    BektMsgGroupDB::getBektDBInstance().replaceGroupInfo(result.msgGroupId, destIds);
    result.outcome = ExchangeOutcome::Usable;
    return result;
}

const std::string& ConversationIdExchange::toastOf(ExchangeOutcome outcome) {
    return outcome == ExchangeOutcome::ConnectFailed ? kNetworkToast : kDataErrorToast;
}
