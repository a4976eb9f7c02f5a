/*
 * Decides whether a page may use the native handlers and whether the number it hands over is
 * acceptable. The two checks are independent, so a handler has to call both.
 */
#include "account/InfoPageBridge.h"

#include "core/Settings.h"
#include "platform/web/WebView.h"

bool InfoPageBridge::pageHostAllowed(const platform::web::WebView& webView) {
    const auto url = webView.url();
    // A view without a URL is refused.
    return url && Settings::current().bridgeAllows(*url);
}

std::optional<std::string> InfoPageBridge::phoneNumber(const platform::Value& data) {
    if (!data.is_string()) return std::nullopt;
    const auto& number = data.get_ref<const std::string&>();
    if (number.empty() || number.size() > kMaxNumberLength) return std::nullopt;
    // "+86 10-1234" passes and is returned unchanged, spaces included; "12#3" fails here, and "+-"
    // fails the next check for want of a digit.
    if (number.find_first_not_of("0123456789+- ") != std::string::npos) return std::nullopt;
    if (number.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    return number;
}
