#include "core/Color.h"

#include <string_view>

#include "platform/foundation/Text.h"

namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The pair as a hexadecimal number, read as far as it holds hexadecimal digits.
int readPair(std::u16string_view pair) {
    int value = 0;
    for (char16_t c : pair) {
        const int d = hexDigit(c);
        if (d < 0) break;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

platform::ui::Color Color::colorWithHexString(const std::string& text) {
    // Lengths are counted in UTF-16 units, as the platform counts them.
    const std::u16string s = platform::text::toUtf16(
        platform::text::toUpperAscii(platform::text::trimWhitespaceAndNewlines(text)));
    if (s.size() < 6) return platform::ui::Color::clearColor();
    std::u16string_view v(s);
    if (v.starts_with(u"0X")) v.remove_prefix(2);
    if (v.starts_with(u"#")) v.remove_prefix(1);
    if (v.size() != 6) return platform::ui::Color::clearColor();
    return platform::ui::Color::rgb255(readPair(v.substr(0, 2)), readPair(v.substr(2, 2)),
                                       readPair(v.substr(4, 2)));
}
