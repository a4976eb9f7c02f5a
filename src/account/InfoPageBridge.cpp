#include "account/InfoPageBridge.h"

#include <algorithm>

#include "core/Settings.h"
#include "platform/net/Url.h"
#include "platform/web/WebView.h"

bool InfoPageBridge::pageHostAllowed(const platform::web::WebView& webView) {
    const auto url = webView.url();
    if (!url) return false;
    const auto parts = platform::net::parseUrl(*url);
    if (!parts || !platform::net::isHttpScheme(parts->scheme)) return false;
    const auto& allowed = Settings::current().bridgeAllowedHosts;
    return std::find(allowed.begin(), allowed.end(), parts->host) != allowed.end();
}

std::optional<std::string> InfoPageBridge::phoneNumber(const platform::Value& data) {
    if (!data.is_string()) return std::nullopt;
    const auto& number = data.get_ref<const std::string&>();
    if (number.empty() || number.size() > kMaxNumberLength) return std::nullopt;
    if (number.find_first_not_of("0123456789+- ") != std::string::npos) return std::nullopt;
    if (number.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    return number;
}
