#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LifeToken.h"

namespace platform::net {
class HttpTask;
struct Request;
struct Response;
}  // namespace platform::net
class RequestRunLog;

// The receiver of a QumLogin's replies. Every operation is optional; each request calls one of
// its pair: "...Finished" when a reply arrived (whatever it holds: the receiver judges it) and
// "...Failed" when none did. The callbacks get the finished exchange, from which they read the
// reply text and bytes or the transport error. Held without ownership: a receiver that has gone
// hears nothing.
class QumLoginDelegate : public virtual platform::LifeToken {
  public:
    virtual ~QumLoginDelegate() = default;

    virtual void loginSSOFinished(const platform::net::Response& /*request*/) {}
    virtual void loginSSOFailed(const platform::net::Response& /*request*/) {}
    virtual void loginWithSelectedWebIdFinished(const platform::net::Response& /*request*/) {}
    virtual void loginWithSelectedWebIdFailed(const platform::net::Response& /*request*/) {}
    virtual void getUserInfoFinished(const platform::net::Response& /*request*/) {}
    virtual void getUserInfoFailed(const platform::net::Response& /*request*/) {}
    virtual void keepUserActiveFinished(const platform::net::Response& /*request*/) {}
    virtual void keepUserActiveFailed(const platform::net::Response& /*request*/) {}
};

// The client of the login service and of the user-information request. A login is the chain
// pre-login (which names the password scheme), login, identity selection (accounts of several
// identities) and user information; the first two run inside loginSSOServerWithUserName, the
// others are started by the caller after it has read the replies. Keep-alive stands alone.
//
// Each user keeps its own instance (create()); requests in flight hold only a weak reference, so
// replies that come after the instance has gone are dropped. A new login on an instance
// supersedes its earlier chain: replies to the earlier chain's requests are dropped. The
// password is held only until the login request has been built. Main thread only.
class QumLogin : public std::enable_shared_from_this<QumLogin> {
  public:
    static inline const std::string kPageId = "qumLogin.view";
    static inline const std::string kPreLoginPath = "/login/ajax/loginpre.do";
    static inline const std::string kLoginPath = "/login/ajax/login4json.do";
    static inline const std::string kSelectPath = "/login/ajax/userselect4json.do";
    static inline const std::string kKeepAlivePath = "/login/ajax/loginbyticket2.do";
    static inline const std::string kUserInfoPath = "/client/getuserinfo.do";
    static inline const std::string kClientVersion = "V0.3.0";

    static std::shared_ptr<QumLogin> create();

    QumLogin(const QumLogin&) = delete;
    QumLogin& operator=(const QumLogin&) = delete;

    // Keeps the user name and password, sends the pre-login request and, when its reply has
    // been read, the login request. Returns at once. The delegate hears loginSSOFinished /
    // loginSSOFailed (a pre-login without a reply, or whose reply is not JSON, is a failure).
    void loginSSOServerWithUserName(const std::string& userName, const std::string& password,
                                    QumLoginDelegate* delegate);
    // The identity-selection request for `webId`.
    void loginWithSelectedWebId(const std::string& webId, QumLoginDelegate* delegate);
    // The user-information request: webId and orgId travel in the address only.
    void getUserInfo(const std::string& webId, const std::string& orgId,
                     QumLoginDelegate* delegate);
    // The keep-alive request.
    void keepUserActive(QumLoginDelegate* delegate);

    // Gives up the chain under way: its requests still in flight are cancelled (so that their
    // replies set no cookies) and their replies are dropped.
    void invalidateChain();

    // ---- properties ----
    const std::string& zamUserName() const { return zamUserName_; }
    void setZamUserName(std::string userName) { zamUserName_ = std::move(userName); }
    // The password of the latest login until its login request has been built; "" afterwards.
    const std::string& zamPassword() const { return zamPassword_; }
    void setZamPassword(std::string password) { zamPassword_ = std::move(password); }
    // The scheme named by the latest pre-login reply; nothing when it named none.
    const std::optional<std::string>& cryptType() const { return cryptType_; }
    void setCryptType(std::optional<std::string> cryptType) { cryptType_ = std::move(cryptType); }
    // The key of the latest pre-login reply ("" when it had none or a null one).
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }

    // ---- the wire ----
    // The password field of the login request: for the scheme "A" the upper-case SHA-1 of the
    // upper-case SHA-1 of the password followed by the key; for any other scheme (or none)
    // Base64 of Base64 of the password followed by the key.
    static std::string encodePassword(const std::string& password,
                                      const std::optional<std::string>& cryptType,
                                      const std::string& key);
    // Base64 text of the text's UTF-8 bytes.
    static std::string base64Text(const std::string& text);
    // The addresses of the requests, from the settings' hosts.
    static std::string preLoginUrl();
    static std::string loginUrl();
    static std::string selectUrl();
    static std::string keepAliveUrl();
    // The user-information address with the percent-encoded webId and orgId.
    static std::string userInfoUrl(const std::string& webId, const std::string& orgId);
    // The root address of the content host, the login request's Referer.
    static std::string refererUrl();

  private:
    QumLogin() = default;

    // The delegate of one request: nullptr once it has gone.
    using DelegateRef = platform::WeakRef<QumLoginDelegate>;
    using Callback = void (QumLoginDelegate::*)(const platform::net::Response&);

    // Starts `request`; its reply goes to `finished` or `failed` of the delegate, unless the
    // instance or the delegate has gone, or (for a chain request) a newer chain has begun.
    void start(platform::net::Request request, const DelegateRef& delegate, bool chainRequest,
               Callback finished, Callback failed);
    void preLoginReplied(uint64_t chain, const std::string& base64UserName,
                         const std::string& password, const DelegateRef& delegate,
                         const RequestRunLog& runLog, const platform::net::Response& response);

    std::string zamUserName_;
    std::string zamPassword_;
    std::optional<std::string> cryptType_;
    std::string key_;
    uint64_t chain_ = 0;
    std::vector<std::weak_ptr<platform::net::HttpTask>> chainTasks_;
};
