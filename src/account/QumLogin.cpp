/*
 * Runs the requests of a login and hands their replies to a delegate. A login first asks for the
 * password scheme and key, and the reply handler then builds and sends the real login request;
 * identity selection and user information are separate calls that join the chain current at that
 * moment. The chain_ counter ties these requests together: each remembers its value when sent, and
 * a reply whose value no longer matches is dropped. Keep-alive uses the same sending path but
 * stays outside the chain.
 */
#include "account/QumLogin.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/SHA1.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Crypto.h"

using platform::net::HttpClient;
using platform::net::Request;
using platform::net::Response;

namespace {

constexpr std::chrono::milliseconds kTimeout{5000};
const std::string kRequestNameLogin = "登录";
const std::string kRequestNameUserInfo = "获取用户信息";

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A key of the pre-login reply as text; nothing when it is missing or null.
std::optional<std::string> replyText(const platform::Value& reply, const std::string& key) {
    // Valid JSON may still be an array or a plain value, which has no keys; that counts as a
    // missing key.
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) return std::nullopt;
    return platform::describe(*it);
}

std::string host(const std::string& family) {
    return Settings::current().host(family);
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required:
// without it weak_from_this() would give an empty reference and every reply would be dropped.
std::shared_ptr<QumLogin> QumLogin::create() {
    return std::shared_ptr<QumLogin>(new QumLogin());
}

std::string QumLogin::base64Text(const std::string& text) {
    return platform::crypto::base64Encode(text);
}

// The match on "A" is exact, so "a" takes the Base64 branch. There, password "ab" with key "k"
// gives "YWI=", then "YWI=k", then "WVdJPWs=". In the SHA-1 branch the inner digest must be
// upper-cased before the key is appended, because the outer hash depends on letter case; the key
// itself is used unchanged.
std::string QumLogin::encodePassword(const std::string& password,
                                     const std::optional<std::string>& cryptType,
                                     const std::string& key) {
    if (cryptType && *cryptType == "A") {
        return upper(SHA1::sha1(upper(SHA1::sha1(password)) + key));
    }
    return base64Text(base64Text(password) + key);
}

std::string QumLogin::preLoginUrl() {
    return host("login") + kPreLoginPath;
}
std::string QumLogin::loginUrl() {
    return host("login") + kLoginPath;
}
std::string QumLogin::selectUrl() {
    return host("login") + kSelectPath;
}
std::string QumLogin::keepAliveUrl() {
    return host("login") + kKeepAlivePath;
}
std::string QumLogin::refererUrl() {
    return host("content") + "/";
}

std::string QumLogin::userInfoUrl(const std::string& webId, const std::string& orgId) {
    // Encoded, so that an id can never add parameters of its own to the address.
    return host("groupMessage") + kUserInfoPath + "?webId=" + platform::text::percentEncode(webId) +
           "&orgId=" + platform::text::percentEncode(orgId);
}

void QumLogin::start(Request request, const DelegateRef& delegate, bool chainRequest,
                     Callback finished, Callback failed) {
    const std::weak_ptr<QumLogin> weak = weak_from_this();
    // Copied at sending time to be compared when the reply arrives: a request sent in chain 3 is
    // ignored once a new login has raised the counter to 4.
    const uint64_t chain = chain_;
    auto task = HttpClient::shared().send(
        std::move(request),
        [weak, delegate, chainRequest, chain, finished, failed](const Response& response) {
            const auto self = weak.lock();
            if (!self) return;
            if (chainRequest && chain != self->chain_) return;
            QumLoginDelegate* receiver = delegate.get();
            if (!receiver) return;
            (receiver->*(response.succeeded() ? finished : failed))(response);
        });
    if (chainRequest) {
        // Drops the entries of tasks that no longer exist, so the list does not keep growing while
        // one chain stays current.
        std::erase_if(chainTasks_, [](const auto& weak) { return weak.expired(); });
        chainTasks_.push_back(task);
    }
}

void QumLogin::invalidateChain() {
    // Raised before cancelling, so a reply delivered during or after the cancellation already
    // fails the chain comparison.
    ++chain_;
    // The list is moved out first, so the loop is not disturbed if cancelling a task leads to code
    // that changes chainTasks_.
    const auto tasks = std::move(chainTasks_);
    chainTasks_.clear();
    for (const auto& weak : tasks) {
        if (const auto task = weak.lock()) task->cancel();
    }
}

void QumLogin::loginSSOServerWithUserName(const std::string& userName, const std::string& password,
                                          QumLoginDelegate* delegate) {
    zamUserName_ = userName;
    zamPassword_ = password;
    // Must come before chain_ is copied below; otherwise this login's own pre-login reply would
    // look outdated and be dropped.
    invalidateChain();
    const uint64_t chain = chain_;
    const std::string base64UserName = base64Text(userName);
    const std::string entry = GlobalSets::getEntryName();

    // The pre-login request keeps the HTTP client's default time-out.
    Request request = Request::post(
        preLoginUrl(), {{"username", base64UserName}, {"entry", entry}, {"accountType", "0"}});

    RequestRunLog runLog(
        kPageId, kRequestNameLogin,
        preLoginUrl() + "?username=" + base64UserName + "&entry=" + entry + "&accountType=0");
    runLog.begin(ZAM_LOCATION(), "获取加密类型");

    const std::weak_ptr<QumLogin> weak = weak_from_this();
    const DelegateRef receiver(delegate);
    // Does not go through start(), because a successful reply is consumed here to build the next
    // request and is not passed to the delegate. The user name and password are captured by value,
    // so the second step does not depend on the members, which may change in the meantime.
    chainTasks_.push_back(HttpClient::shared().send(
        std::move(request),
        [weak, chain, base64UserName, password, receiver, runLog](const Response& response) {
            if (const auto self = weak.lock()) {
                self->preLoginReplied(chain, base64UserName, password, receiver, runLog, response);
            }
        }));
}

void QumLogin::preLoginReplied(uint64_t chain, const std::string& base64UserName,
                               const std::string& password, const DelegateRef& delegate,
                               const RequestRunLog& runLog, const Response& response) {
    // Has to precede the clearing below: when a newer login has replaced this one, zamPassword_
    // already holds the newer password.
    if (chain != chain_) return;
    // The password is needed only to build the login request below.
    zamPassword_.clear();

    if (!response.succeeded()) {
        if (auto* receiver = delegate.get()) receiver->loginSSOFailed(response);
        return;
    }

    const std::string text = response.text();
    std::string parseError;
    const auto reply = RequestRunLog::parseJson(text, &parseError);
    if (!reply) {
        runLog.unreadable(ZAM_LOCATION(), parseError, text);
        // The delegate gets an exchange that did succeed as a transfer, so a receiver of
        // loginSSOFailed cannot take a transport error for granted.
        if (auto* receiver = delegate.get()) receiver->loginSSOFailed(response);
        return;
    }
    runLog.succeeded(ZAM_LOCATION(), "获取加密类型成功");

    // Stays empty when no scheme was named, which selects the Base64 encoding; the form field then
    // carries "".
    cryptType_ = replyText(*reply, "cryptType");
    // A missing or null key is an empty one, never the text of a null.
    key_ = replyText(*reply, "key").value_or("");

    // Nobody would read the login reply.
    if (!delegate.get()) return;

    const std::string entry = GlobalSets::getEntryName();
    const std::string cryptType = cryptType_.value_or("");
    Request request =
        Request::post(loginUrl(), {{"entry", entry},
                                   {"clientVersion", kClientVersion},
                                   {"username", base64UserName},
                                   {"password", encodePassword(password, cryptType_, key_)},
                                   {"accountType", "0"},
                                   {"cryptType", cryptType},
                                   {"key", key_},
                                   {"callbackFn", "getResult"},
                                   {"saveState", "1"}});
    request.timeout = kTimeout;
    request.headers.set("Referer", refererUrl());

    // The form's fields without the password and the key.
    RequestRunLog loginLog(kPageId, kRequestNameLogin,
                           loginUrl() + "?entry=" + entry + "&clientVersion=" + kClientVersion +
                               "&username=" + base64UserName + "&accountType=0&cryptType=" +
                               cryptType + "&callbackFn=getResult&saveState=1");
    loginLog.begin(ZAM_LOCATION());
    // Sent as part of the same chain, whose number was checked on entry, so a later login or
    // invalidateChain() drops this reply too.
    start(std::move(request), delegate, true, &QumLoginDelegate::loginSSOFinished,
          &QumLoginDelegate::loginSSOFailed);
}

// Joins the current chain without raising the counter, so it does not cancel requests already
// under way, but a login started afterwards drops its reply.
void QumLogin::loginWithSelectedWebId(const std::string& webId, QumLoginDelegate* delegate) {
    Request request = Request::post(selectUrl(), {{"wid", webId}});
    request.timeout = kTimeout;
    RequestRunLog runLog(kPageId, kRequestNameLogin, selectUrl() + "?wid=" + webId);
    runLog.begin(ZAM_LOCATION(), "loginWithSelectedWebId");
    start(std::move(request), DelegateRef(delegate), true,
          &QumLoginDelegate::loginWithSelectedWebIdFinished,
          &QumLoginDelegate::loginWithSelectedWebIdFailed);
}

void QumLogin::getUserInfo(const std::string& webId, const std::string& orgId,
                           QumLoginDelegate* delegate) {
    const std::string url = userInfoUrl(webId, orgId);
    // The form is empty because both ids are already in the address.
    Request request = Request::post(url, {});
    request.timeout = kTimeout;
    RequestRunLog runLog(kPageId, kRequestNameUserInfo, url);
    runLog.begin(ZAM_LOCATION());
    start(std::move(request), DelegateRef(delegate), true, &QumLoginDelegate::getUserInfoFinished,
          &QumLoginDelegate::getUserInfoFailed);
}

void QumLogin::keepUserActive(QumLoginDelegate* delegate) {
    const std::string entry = GlobalSets::getEntryName();
    Request request = Request::post(keepAliveUrl(), {{"entry", entry}});
    request.timeout = kTimeout;
    RequestRunLog runLog(kPageId, kRequestNameLogin, keepAliveUrl() + "?entry=" + entry);
    runLog.begin(ZAM_LOCATION(), "快速登录");
    // Passing false keeps this request out of chainTasks_ and skips the chain comparison, so a new
    // login neither cancels it nor drops its reply. The instance and the delegate must still exist
    // when the reply comes.
    start(std::move(request), DelegateRef(delegate), false,
          &QumLoginDelegate::keepUserActiveFinished, &QumLoginDelegate::keepUserActiveFailed);
}
