#pragma once

#include <optional>
#include <string>
#include <utility>

#include "account/LoginReply.h"

class QumLogin;
class QumLoginDelegate;

namespace platform::net {
struct Response;
}  // namespace platform::net

// The reply checks the login chain's screens (login screen, identity chooser, identity switcher)
// share, with the run records they write under the screen's page id: level "WARNING", no begin
// time, no request address, the end time now. `location` is the caller's ZAM_LOCATION(), so a
// record names the screen's callback.
class LoginChainStep {
  public:
    static inline const std::string kLoginRequest = "登录";
    static inline const std::string kUserInfoRequest = "获取用户信息";

    explicit LoginChainStep(std::string pageId) : pageId_(std::move(pageId)) {}

    // A login or identity-selection reply (LoginReply::read). When it is not JSON, writes
    // "error=%@, <replyWord>=%@" / "Response Data Format Error" under "登录" and the json is
    // empty.
    LoginReply readLoginReply(const std::string& location, const platform::net::Response& response,
                              const std::string& replyWord) const;
    // The user-information reply; its record text is the reply text escaped, its "\u" escapes
    // kept. When it is not JSON, writes "error=%@, resString=%@" / "Response Data Format Error"
    // under "获取用户信息" and the json is empty.
    LoginReply readUserInfoReply(const std::string& location,
                                 const platform::net::Response& response) const;
    // A reply whose "_rc" is not "success": "error=服务端返回结果失败, resString=%@" /
    // "Server Response Data Error".
    void writeServerError(const std::string& location, const LoginReply& reply,
                          const std::string& requestName) const;

    // The reply's JSON when it is JSON whose "_rc" is "success"; otherwise nothing, after the
    // format-error record and, when `refusalRequest` names a request, the refusal record under
    // it (a screen that records nothing for a refusal passes none).
    std::optional<platform::Value> acceptLoginReply(
        const std::string& location, const platform::net::Response& response,
        const std::string& replyWord, const std::optional<std::string>& refusalRequest) const;
    std::optional<platform::Value> acceptUserInfoReply(
        const std::string& location, const platform::net::Response& response,
        const std::optional<std::string>& refusalRequest) const;

    // A record of the screen's own text.
    void writeWarning(const std::string& location, const std::string& content,
                      const std::string& requestName, const std::string& result) const;

    // Asks for the user information of the identity the record stores now.
    static void requestStoredUserInfo(QumLogin& login, QumLoginDelegate* delegate);

  private:
    std::optional<platform::Value> accepted(const std::string& location, const LoginReply& reply,
                                            const std::optional<std::string>& refusalRequest) const;

    std::string pageId_;
};
