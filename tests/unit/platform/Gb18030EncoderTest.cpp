#include <gtest/gtest.h>

#include "platform/foundation/Gb18030Encoder.h"
#include "platform/foundation/Text.h"

namespace {

TEST(Gb18030EncoderTest, EncodesAsTheOneOffConversionAndCountsUtf16Units) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"ASCII", "{\"a\":\"b\"}\n"},
        {"Chinese", "中文"},
        {"outside the BMP", "a😀b"},
        {"empty", ""},
    };
    platform::text::Gb18030Encoder encoder;
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::string out = "kept:";
        size_t units = 99;
        ASSERT_TRUE(encoder.append(text, out, units));
        EXPECT_EQ(out, "kept:" + *platform::text::encodeGb18030(text));
        EXPECT_EQ(units, platform::text::utf16Length(text));
    }
    std::string out = "kept";
    size_t units = 0;
    EXPECT_FALSE(encoder.append("bad \xFF", out, units));
    EXPECT_EQ(out, "kept");
}

}  // namespace
