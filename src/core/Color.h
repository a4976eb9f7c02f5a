#pragma once

#include <string>

#include "platform/ui/Color.h"

// Colours written as hexadecimal text, as designers and the service give them.
class Color {
  public:
    Color() = delete;

    // "#RRGGBB", "0XRRGGBB" or "RRGGBB" in any case, blanks and line breaks around it ignored:
    // the opaque colour; any other text the clear colour. A pair that is not hexadecimal reads
    // as far as it has hexadecimal digits (0 without any).
    static platform::ui::Color colorWithHexString(const std::string& text);
};
