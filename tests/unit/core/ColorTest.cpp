#include "core/Color.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UiColor = platform::ui::Color;

TEST(ColorTest, HexTextsGiveOpaqueColoursAndAnythingElseClear) {
    struct Case {
        std::string text;
        UiColor colour;
    };
    const UiColor red = UiColor::rgb255(255, 0, 0);
    const UiColor clear = UiColor::clearColor();
    const std::vector<Case> cases = {
        {"#FF0000", red},
        {"0xff0000", red},
        {" ff0000 ", red},
        {"\n\t#ff0000\r\n", red},
        {"FF0000", red},
        {"0X#00FF00", UiColor::rgb255(0, 255, 0)},  // both prefixes go
        {"#1A2b3C", UiColor::rgb255(0x1A, 0x2B, 0x3C)},
        {"#FFF", clear},
        {"FF00000", clear},
        {"#FF00000", clear},
        {"", clear},
        {"0x", clear},
        {"#FF00", clear},
        {"#G0FF0Z", UiColor::rgb255(0, 0xFF, 0)},  // a pair reads as far as it is hexadecimal
        {"#0G0000", UiColor::rgb255(0, 0, 0)},
        {"中中", clear},  // two characters, however many bytes
        // Six characters that are no hexadecimal digits: each pair reads 0.
        {"#中中中中中中", UiColor::rgb255(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const UiColor got = ::Color::colorWithHexString(c.text);
        EXPECT_EQ(got, c.colour) << "'" << c.text << "' gave " << got.hexString();
    }
}

}  // namespace
