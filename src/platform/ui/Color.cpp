/*
 * Turns a colour's components into hex text, two digits each, leaving alpha out when it is 1 or
 * more.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

std::string Color::hexString() const {
    auto byte = [](double c) {
        // Clamped before scaling: 1.2 gives FF, and 0.5 gives 127.5, rounded to 80.
        return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    };
    char text[16];
    if (isOpaque()) {
        std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
    } else {
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", byte(red), byte(green), byte(blue),
                      byte(alpha));
    }
    return text;
}

}  // namespace platform::ui
