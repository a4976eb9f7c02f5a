#include "core/GetAES.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/ClientLog.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "core/ZamAESUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

namespace {

// A reply that is not JSON may still be a cut-off key reply: its text is logged only up to the
// first key name that carries key material.
std::string withoutKeyMaterial(const std::string& reply) {
    const size_t cut = std::min(reply.find("uname"), reply.find("uid"));
    if (cut == std::string::npos) return reply;
    return reply.substr(0, cut) + "[removed]";
}

// A half of the material as the reply carries it: a non-empty text that deciphers with the wrap
// key; anything else counts as missing.
std::optional<std::string> half(const platform::Value& reply, const std::string& key) {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    std::string text = it->get<std::string>();
    if (!ZamAESUtil::unwrap(text)) return std::nullopt;
    return text;
}

}  // namespace

std::shared_ptr<GetAES> GetAES::create() {
    return std::shared_ptr<GetAES>(new GetAES());
}

void GetAES::refresh() {
    const std::string url = Settings::current().host("messaging") + kPath;
    auto request = platform::net::Request::post(url, {}, platform::net::FormEncoding::UTF8);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    flag_ = 0;

    RequestRunLog runLog(kPageId, kRequestName, url);
    runLog.begin(ZAM_LOCATION());
    auto self = shared_from_this();
    platform::net::HttpClient::shared().send(
        std::move(request), [self, runLog](const platform::net::Response& response) {
            self->requestDone(runLog, RequestRunLog::read(response));
        });
}

void GetAES::requestDone(const RequestRunLog& runLog, const RequestRunLog::Reply& reply) {
    using Outcome = RequestRunLog::Outcome;
    switch (reply.outcome) {
        case Outcome::ConnectFailed:
            post();
            runLog.failed(ZAM_LOCATION(), StringUtil::transSymbol(reply.error),
                          "Connect Server Failed");
            return;
        case Outcome::NotJson:
            runLog.unreadable(ZAM_LOCATION(), reply.error, withoutKeyMaterial(reply.text));
            break;
        case Outcome::ServerError:
            // A refusal writes no record.
            break;
        case Outcome::Success: {
            const auto kCode = half(reply.json, "uname");
            const auto iCode = half(reply.json, "uid");
            if (!kCode || !iCode) {
                // Half a key is no key: the material held so far stays in use.
                runLog.failed(ZAM_LOCATION(), "error=服务端返回的uname或uid缺失或无效",
                              "Server Response Data Error");
            } else if (!ZamAESUtil::saveKCode(kCode, iCode)) {
                runLog.failed(ZAM_LOCATION(), "error=保存AES失败", "Save Data Failed");
            } else {
                runLog.succeeded(ZAM_LOCATION());
                platform::UserDefaults::standard().setString(ZamAESUtil::kRefreshKey, "1");
                flag_ = 1;
            }
            break;
        }
    }
    post();
}

void GetAES::post() const {
    platform::NotificationCenter::defaultCenter().post(kNotificationName, platform::Value(flag_));
}
