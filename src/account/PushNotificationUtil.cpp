/*
 * Turns raw push token bytes into hex text and posts device registrations without waiting for a
 * result. The two operations are independent: registration sends the token text as it is given and
 * does no conversion itself.
 */
#include "account/PushNotificationUtil.h"

#include <chrono>

#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/net/HttpClient.h"

std::string PushNotificationUtil::stringWithDeviceToken(const std::string& deviceToken) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(deviceToken.size() * 2);
    for (const char c : deviceToken) {
        // Where char is signed, a byte of 0x80 or more would be negative and its shift would give
        // a negative index. As unsigned, 0xAF gives the indexes 10 and 15, hence "AF".
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

void PushNotificationUtil::registerDeviceWithUid(const std::string& uid, const std::string& webId,
                                                 const std::string& token) {
    const std::string url = Settings::current().host("mobilePages") + kRegisterPath;
    auto request = platform::net::Request::post(url, {{"pushToken.uid", uid},
                                                      {"pushToken.webId", webId},
                                                      {"pushToken.token", token},
                                                      {"pushToken.appType", "1"}});
    request.timeout = std::chrono::milliseconds(5000);
    RequestRunLog runLog("push.view", "注册UUID",
                         url + "?pushToken.uid=" + uid + "&pushToken.webId=" + webId +
                             "&pushToken.token=" + token + "&pushToken.appType=1");
    runLog.begin(ZAM_LOCATION());
    // The empty handler means that neither a refusal nor a time-out reaches the caller.
    platform::net::HttpClient::shared().send(std::move(request),
                                             [](const platform::net::Response&) {});
}
