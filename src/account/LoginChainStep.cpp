/*
 * Reads the replies of a login chain's two requests and passes on only those that parsed and
 * report success. The accept methods join a reader, which logs an unreadable reply, with the
 * shared check in accepted(). A caller gets nothing for either kind of failure and learns the
 * difference only by using the readers directly.
 */
#include "account/LoginChainStep.h"

#include "account/IdentityRecord.h"
#include "account/QumLogin.h"
#include "core/RequestRunLog.h"
#include "core/StringUtil.h"
#include "platform/net/HttpResponse.h"

LoginReply LoginChainStep::readLoginReply(const std::string& location,
                                          const platform::net::Response& response,
                                          const std::string& replyWord) const {
    LoginReply reply = LoginReply::read(response);
    // The reply is returned even when it is unreadable, so callers must test `json` before using
    // it.
    if (!reply.json) {
        writeWarning(location,
                     "error=" + StringUtil::transSymbol(reply.parseError) + ", " + replyWord + "=" +
                         reply.logText,
                     kLoginRequest, "Response Data Format Error");
    }
    return reply;
}

LoginReply LoginChainStep::readUserInfoReply(const std::string& location,
                                             const platform::net::Response& response) const {
    LoginReply reply;
    const std::string text = response.text();
    reply.json = RequestRunLog::parseJson(text, &reply.parseError);
    // Kept for readable replies too, because writeServerError() quotes it when the service
    // refuses.
    reply.logText = StringUtil::transSymbol(text);
    if (!reply.json) {
        RequestRunLog(pageId_, kUserInfoRequest, std::string())
            .unreadable(location, reply.parseError, text, "resString");
    }
    return reply;
}

void LoginChainStep::writeServerError(const std::string& location, const LoginReply& reply,
                                      const std::string& requestName) const {
    writeWarning(location, "error=服务端返回结果失败, resString=" + reply.logText, requestName,
                 "Server Response Data Error");
}

std::optional<platform::Value> LoginChainStep::acceptLoginReply(
    const std::string& location, const platform::net::Response& response,
    const std::string& replyWord, const std::optional<std::string>& refusalRequest) const {
    return accepted(location, readLoginReply(location, response, replyWord), refusalRequest);
}

std::optional<platform::Value> LoginChainStep::acceptUserInfoReply(
    const std::string& location, const platform::net::Response& response,
    const std::optional<std::string>& refusalRequest) const {
    return accepted(location, readUserInfoReply(location, response), refusalRequest);
}

std::optional<platform::Value> LoginChainStep::accepted(
    const std::string& location, const LoginReply& reply,
    const std::optional<std::string>& refusalRequest) const {
    // The reader has already logged this case, so nothing is written a second time.
    if (!reply.json) return std::nullopt;
    if (!LoginReply::succeeded(*reply.json)) {
        // Without a request name a refusal is dropped silently, which leaves the reporting to the
        // caller.
        if (refusalRequest) writeServerError(location, reply, *refusalRequest);
        return std::nullopt;
    }
    return reply.json;
}

void LoginChainStep::requestStoredUserInfo(QumLogin& login, QumLoginDelegate* delegate) {
    // Both ids come from the store. A writer that commits at once has not put its new ids there
    // before commit(), so until then this would ask for the previous identity.
    login.getUserInfo(IdentityRecord::storedText(IdentityRecord::kWebId),
                      IdentityRecord::storedText(IdentityRecord::kOrgId), delegate);
}

void LoginChainStep::writeWarning(const std::string& location, const std::string& content,
                                  const std::string& requestName, const std::string& result) const {
    // Not begun: no begin time.
    RequestRunLog(pageId_, requestName, std::string()).failed(location, content, result);
}
