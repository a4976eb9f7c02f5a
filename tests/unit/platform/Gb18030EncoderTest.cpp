/*
 * Checks that one reused encoder appends the same bytes as the one-off conversion, counts UTF-16
 * units, and refuses text that is not UTF-8 without touching the output.
 */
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
        {"runs of both", "{\"co\":\"发送消息成功，msgId=12\",\"op\":\"中国移动\"} 😀 end\n"},
        {"long ASCII then Chinese", "0123456789abcdefghij中"},
    };
    platform::text::Gb18030Encoder encoder;
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::string out = "kept:";
        // The start values show the difference between the two results: `out` is appended to,
        // while `units` is overwritten.
        size_t units = 99;
        ASSERT_TRUE(encoder.append(text, out, units));
        EXPECT_EQ(out, "kept:" + *platform::text::encodeGb18030(text));
        EXPECT_EQ(units, platform::text::utf16Length(text));
    }
    // Text that is not UTF-8, also after good runs of both kinds, leaves `out` as it was.
    for (const std::string bad : {"bad \xFF", "ok 中文 then \xE4\xB8", "中 \xED\xA0\x80 surrogate",
                                  "0123456789 over \xF4\x90\x80\x80"}) {
        // The rows hold a byte that never occurs in UTF-8, a character cut short, an encoded
        // surrogate and a value above U+10FFFF.
        SCOPED_TRACE(bad);
        std::string out = "kept";
        size_t units = 0;
        EXPECT_FALSE(encoder.append(bad, out, units));
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
