/*
 * Asks the mobile pages host for the device's address and keeps the last accepted answer. fetch
 * sends the request and returns; its reply handler sorts the outcome, checks the text and stores
 * it through set, while value hands out a copy. Both accessors share one mutex, and a failed or
 * malformed reply leaves the stored address as it was.
 */
#include "logging/ZamPublicIp.h"

#include <arpa/inet.h>

#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

namespace {

// A public address as the service should report it: IPv4 or IPv6 text, nothing else.
bool isAddressText(const platform::Value& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty() || text.size() > 45 || text.find('\0') != std::string::npos) return false;
    // Sixteen bytes hold either family; the parsed bytes are dropped, only the verdict counts.
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

}  // namespace

std::string ZamPublicIp::value() const {
    std::lock_guard lock(mutex_);
    return ip_;
}

void ZamPublicIp::set(const std::string& ip) {
    std::lock_guard lock(mutex_);
    ip_ = ip;
    // Counted after the text is stored and still under the lock, so a reader who sees the new
    // number and then calls value gets this address or a later one. Setting the same text again
    // counts too.
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

void ZamPublicIp::fetch(const std::string& pageId, const std::string& requestName,
                        const std::string& path) {
    const std::string url = Settings::current().host("mobilePages") + path;
    auto request = platform::net::Request::get(url);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;

    RequestRunLog runLog(pageId, requestName, url);
    runLog.begin(ZAM_LOCATION());
    // The handler keeps a bare `this`, so the object must outlive the request; runLog is copied
    // in.
    platform::net::HttpClient::shared().send(
        std::move(request), [this, runLog](const platform::net::Response& response) {
            const auto reply = RequestRunLog::read(response);
            switch (reply.outcome) {
                case RequestRunLog::Outcome::ConnectFailed:
                    runLog.failed(ZAM_LOCATION(), "error=" + StringUtil::transSymbol(reply.error),
                                  "Connect Server Failed");
                    break;
                case RequestRunLog::Outcome::NotJson:
                    runLog.unreadable(ZAM_LOCATION(), reply, "resString");
                    break;
                case RequestRunLog::Outcome::ServerError:
                    runLog.failed(
                        ZAM_LOCATION(),
                        "error=返回失败, resString=" + StringUtil::transSymbol(reply.text),
                        "FAILED");
                    break;
                case RequestRunLog::Outcome::Success: {
                    const auto ip = reply.json.find("ip");
                    // A missing or null "ip" still counts as success and clears the stored
                    // address.
                    const bool present = ip != reply.json.end() && !ip->is_null();
                    if (present && !isAddressText(*ip)) {
                        // It goes into every later record: only an address is taken.
                        runLog.failed(ZAM_LOCATION(), "error=ip is not an IPv4 or IPv6 address",
                                      "Response Data Format Error");
                        break;
                    }
                    set(present ? platform::describe(*ip) : std::string());
                    runLog.succeeded(ZAM_LOCATION(),
                                     "publicIip=" + platform::describeKey(reply.json, "ip"));
                    break;
                }
            }
        });
}
