/*
 * Takes a user name and password through the client's QumLogin to a written identity record, with
 * a delegate standing where the login screen would be. Each reply handler starts the next request:
 * the login reply leads straight to the user information, or first to the selection of one web id.
 * The record is written before the user information is asked for, because that request takes its
 * ids from the stored record. The first failure or the last reply sets the outcome, which ends the
 * run of the main loop in logIn.
 */
#include "support/RealLoginChain.h"

#include <memory>
#include <optional>

#include "account/IdentityRecord.h"
#include "account/QumLogin.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"

namespace testsupport {

namespace {

// The login screen's chain without its screen.
class ChainRunner : public QumLoginDelegate {
  public:
    ChainRunner(std::string username, std::string password, std::string webId)
        : username_(std::move(username)),
          password_(std::move(password)),
          webId_(std::move(webId)) {}

    void start() {
        // The HTTP client is shared by the whole process, so cookies left by an earlier login
        // would otherwise go out with this one.
        platform::net::HttpClient::shared().cookieStore().clear();
        login_->loginSSOServerWithUserName(username_, password_, this);
    }
    std::optional<bool> outcome() const { return outcome_; }

    void loginSSOFinished(const platform::net::Response& r) override {
        const auto reply = successfulReply(r);
        if (!reply) return;
        const auto& result = (*reply)["jsonResult"];
        if (result.contains("userInfo")) {
            record_.writeLoginReply(result["userInfo"]);
            getUserInfo();
        } else if (result.contains("usableAccounts")) {
            record_.writeAccountList(&result["usableAccounts"]);
            login_->loginWithSelectedWebId(webId_, this);
        } else {
            // A successful reply with neither key starts no further request, so the outcome must
            // be set here or logIn would wait out its whole limit.
            outcome_ = false;
        }
    }
    void loginWithSelectedWebIdFinished(const platform::net::Response& r) override {
        const auto reply = successfulReply(r);
        if (!reply) return;
        const auto& result = (*reply)["jsonResult"];
        if (!result.contains("userInfo")) {
            outcome_ = false;
            return;
        }
        // Only the address of the list is handed over, so `list` has to stay alive across the
        // call; null stands for no stored list.
        const auto list = platform::UserDefaults::standard().object(IdentityRecord::kAccountList);
        record_.writeLoginReply(result["userInfo"], list ? &*list : nullptr);
        getUserInfo();
    }
    void getUserInfoFinished(const platform::net::Response& r) override {
        const auto reply = successfulReply(r);
        if (!reply) return;
        record_.writeUserInfo(reply->value("userInfo", platform::Value::object()),
                              IdentityRecord::Credentials{username_, password_});
        outcome_ = true;
    }
    void loginSSOFailed(const platform::net::Response&) override { outcome_ = false; }
    void loginWithSelectedWebIdFailed(const platform::net::Response&) override { outcome_ = false; }
    void getUserInfoFailed(const platform::net::Response&) override { outcome_ = false; }

  private:
    // Gives the body when it is an object whose "_rc" is "success". Otherwise it records the
    // failure itself, so a handler that gets nothing just returns.
    std::optional<platform::Value> successfulReply(const platform::net::Response& r) {
        auto reply = r.json();
        if (!reply || !reply->is_object() || reply->value("_rc", "") != "success") {
            outcome_ = false;
            return std::nullopt;
        }
        // The handlers index "jsonResult" on a const reply, which cannot add a missing key, so an
        // empty object is put in beforehand.
        if (!reply->contains("jsonResult")) (*reply)["jsonResult"] = platform::Value::object();
        return reply;
    }
    void getUserInfo() {
        login_->getUserInfo(IdentityRecord::storedText(IdentityRecord::kWebId),
                            IdentityRecord::storedText(IdentityRecord::kOrgId), this);
    }

    std::string username_;
    std::string password_;
    std::string webId_;
    std::shared_ptr<QumLogin> login_ = QumLogin::create();
    IdentityRecord record_{IdentityFlow::LoginScreen};
    // Empty while the chain is under way; the loop in logIn waits for it to hold a value.
    std::optional<bool> outcome_;
};

}  // namespace

bool RealLoginChain::logIn(const std::string& username, const std::string& password,
                           const std::string& webId, platform::Duration limit) {
    ChainRunner runner(username, password, webId);
    runner.start();
    platform::RunLoop::main().runUntil([&] { return runner.outcome().has_value(); }, limit);
    // A chain still unfinished when `limit` passes has no outcome and counts as failed.
    return runner.outcome().value_or(false);
}

}  // namespace testsupport
