#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::web {
class WebView;
}

// The checks of the native handlers that the contact and find-password pages offer their pages.
class InfoPageBridge {
  public:
    InfoPageBridge() = delete;

    // The most characters a number handed to "dealPhone" / "dealMsg" may have.
    static constexpr size_t kMaxNumberLength = 32;

    // True while the page shown in `webView` comes from a host the bridge may serve
    // (bridgeAllowedHosts of the settings).
    static bool pageHostAllowed(const platform::web::WebView& webView);
    // The number a page handed over, when it is a text of digits, "+", "-" and spaces with at
    // least one digit and at most kMaxNumberLength characters; nothing otherwise.
    static std::optional<std::string> phoneNumber(const platform::Value& data);
};
