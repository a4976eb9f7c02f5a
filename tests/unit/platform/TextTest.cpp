/*
 * Pins down the conversions between UTF-8, UTF-16, GB 18030, Latin-1 and percent-encoding,
 * together with the small trimming, replacing and case helpers. Most tests are tables run through
 * one loop, often in both directions, so that a row proves the encoder and the decoder together.
 * Two policies for bad input stand side by side: the UTF-16 functions put U+FFFD in its place,
 * while the charset functions answer std::nullopt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Text.h"

namespace text = platform::text;

namespace {

// Builds a string from raw byte values, so a test can hold sequences that are not valid UTF-8. The
// cast is needed because values above 0x7F may not fit a signed char without narrowing.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

TEST(TextTest, Utf16RoundTripKeepsEmojiAsSurrogatePairs) {
    const std::string s = "a中😀";
    const std::u16string units = text::toUtf16(s);
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(units, (std::u16string{u'a', u'中', 0xD83D, 0xDE00}));
    EXPECT_EQ(text::fromUtf16(units), s);
}

TEST(TextTest, InvalidUtf8BecomesReplacementCharacters) {
    // The number of replacements matters: a sequence that starts well but is cut short counts
    // once, while in a sequence that could never be valid each byte counts. So E4 B8 gives one
    // U+FFFD and ED A0 80 gives three.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xE4\xB8", "\uFFFD"},  // truncated sequence: one replacement
        {"\xE4\xB8"
         "a",
         "\uFFFDa"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(text::fromUtf16(text::toUtf16(input)), expected);
        // The conversion itself reports no error, so a caller that must reject bad input has to
        // ask isValidUtf8 first.
        EXPECT_FALSE(text::isValidUtf8(input));
    }
    EXPECT_EQ(text::fromUtf16(std::u16string{u'x', 0xD800}), "x\uFFFD");
    EXPECT_EQ(text::fromUtf16(std::u16string{0xDC00, u'y'}), "\uFFFDy");
    EXPECT_TRUE(text::isValidUtf8("plain 中文 😀 \xF4\x8F\xBF\xBF"));
    EXPECT_TRUE(text::isValidUtf8(""));
}

TEST(TextTest, AppendUtf8WritesEachLengthAndNothingPastTheLastCodePoint) {
    const struct {
        char32_t cp;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, bytes({0x7F})},
        {0x80, bytes({0xC2, 0x80})},
        {0x7FF, bytes({0xDF, 0xBF})},
        {0x800, bytes({0xE0, 0xA0, 0x80})},
        {0x4F60, "你"},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1F600, "😀"},
        {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0x110000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.cp));
        // Starting with "x" shows that the function appends and does not overwrite what the string
        // already holds.
        std::string out = "x";
        text::appendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes);
    }
}

TEST(TextTest, Utf16LengthCountsCodeUnits) {
    // The family emoji is three emoji of two units each, joined by two zero-width joiners of one
    // unit each: 3 * 2 + 2 = 8. An invalid byte counts as the one unit of its replacement
    // character.
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"", 0},     {"abc", 3}, {"中文", 2}, {"😀", 2}, {"a😀b", 4}, {"👨‍👩‍👧", 8},
        {"\xFF", 1},
    };
    for (const auto& [s, length] : cases) EXPECT_EQ(text::utf16Length(s), length) << s;
}

TEST(TextTest, Utf16SubstringTakesCodeUnitsAndClamps) {
    // In code units, "a" is at 0, the emoji takes 1 and 2, "b" is at 3 and "中" at 4, so the length
    // is 5. A start at or past 5 gives an empty result.
    const std::string s = "a😀b中";
    EXPECT_EQ(text::utf16Substring(s, 0, 1), "a");
    EXPECT_EQ(text::utf16Substring(s, 1, 2), "😀");
    EXPECT_EQ(text::utf16Substring(s, 3, 100), "b中");
    EXPECT_EQ(text::utf16Substring(s, 5, 1), "");
    EXPECT_EQ(text::utf16Substring(s, 99, 1), "");
    // Half of a pair cannot stand alone in UTF-8.
    EXPECT_EQ(text::utf16Substring(s, 1, 1), "\uFFFD");
}

TEST(TextTest, Gb18030RoundTripsChineseAndFourByteSequences) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"中文消息：你好，老师！",
         bytes({0xD6, 0xD0, 0xCE, 0xC4, 0xCF, 0xFB, 0xCF, 0xA2, 0xA3, 0xBA, 0xC4,
                0xE3, 0xBA, 0xC3, 0xA3, 0xAC, 0xC0, 0xCF, 0xCA, 0xA6, 0xA3, 0xA1})},
        {"😀", bytes({0x94, 0x39, 0xFC, 0x36})},
        {"𠀀", bytes({0x95, 0x32, 0x82, 0x36})},
        {"abc 123", "abc 123"},
        {"", ""},
    };
    for (const auto& [utf8, gb] : cases) {
        EXPECT_EQ(text::encodeGb18030(utf8), gb) << utf8;
        EXPECT_EQ(text::decodeGb18030(gb), utf8) << utf8;
    }
}

TEST(TextTest, Gb18030IsStrict) {
    // One bad sequence makes the whole input fail, even after good text such as "ok"; no partial
    // result comes back. The rows include a lead byte with no trail byte and a four-byte sequence
    // cut after three.
    for (const std::string& bad : {bytes({0xD6}), bytes({0x81, 0x20}), bytes({0xFF}),
                                   bytes({0x94, 0x39, 0xFC}), "ok" + bytes({0x80})}) {
        EXPECT_EQ(text::decodeGb18030(bad), std::nullopt);
    }
    EXPECT_EQ(text::encodeGb18030("a\xFF"), std::nullopt);
}

TEST(TextTest, DecodeCharsetByContentTypeName) {
    const std::string gbk = bytes({0xBC, 0xD2, 0xB3, 0xA4});  // 家长
    const std::string latin = bytes({0x63, 0x61, 0x66, 0xE9});
    // Charset names match whatever their case, and also with the double quotes that a Content-Type
    // parameter may carry. A known name is not enough: 0xE9 is "é" in Latin-1 but is refused as
    // UTF-8 and as ASCII.
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
        {gbk, "GBK", "家长"},
        {gbk, "gb2312", "家长"},
        {gbk, "GB18030", "家长"},
        {"家长", "UTF-8", "家长"},
        {"家长", "utf8", "家长"},
        {"家长", "\"utf-8\"", "家长"},
        {latin, "ISO-8859-1", "café"},
        {latin, "latin1", "café"},
        {latin, "utf-8", std::nullopt},
        {latin, "us-ascii", std::nullopt},
        {"abc", "x-no-such-charset", std::nullopt},
        {"abc", "", std::nullopt},
        {bytes({0xD6}), "gbk", std::nullopt},
    };
    for (const auto& [input, charset, expected] : cases) {
        EXPECT_EQ(text::decodeCharset(input, charset), expected) << charset;
    }
    // The length is given because a plain literal would end at the NUL. It counts UTF-8 bytes:
    // "caf" is 3, "é" is 2, the NUL is 1 and "ÿ" is 2, which makes 8.
    EXPECT_EQ(text::decodeLatin1(latin + bytes({0x00, 0xFF})), std::string("café\0ÿ", 8));
}

TEST(TextTest, PercentEncoding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d/e?f+g", "a%20b%26c%3Dd%2Fe%3Ff%2Bg"},
        {"中", "%E4%B8%AD"},
        {bytes({0xD6, 0xD0}), "%D6%D0"},
        {"", ""},
    };
    for (const auto& [raw, encoded] : cases) {
        // Encoding works on bytes and knows no charset, so the GB bytes D6 D0 become %D6%D0 just
        // as UTF-8 bytes would.
        EXPECT_EQ(text::percentEncode(raw), encoded);
        EXPECT_EQ(text::percentDecode(encoded), raw);
    }
    // A plus sign means a space by default, but an escaped plus stays a plus. Turning plus signs
    // into spaces after the escapes were decoded would lose that difference.
    EXPECT_EQ(text::percentDecode("a+b%2b"), "a b+");
    EXPECT_EQ(text::percentDecode("a+b", false), "a+b");
    EXPECT_EQ(text::percentDecode("100%"), "100%");
    // Broken or cut-off escapes pass through unchanged instead of failing the call.
    EXPECT_EQ(text::percentDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(text::percentDecode("%e4%b8%ad"), "中");
}

TEST(TextTest, TrimmingAndSmallHelpers) {
    EXPECT_EQ(text::trimWhitespace(" \t a b \t "), "a b");
    // The newline is not trimmed here and also shields the spaces behind it.
    EXPECT_EQ(text::trimWhitespace("\n a \n"), "\n a \n");
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\r\n\t a b \n\r"), "a b");
    EXPECT_EQ(text::trimWhitespaceAndNewlines("　中　"), "　中　");  // U+3000 stays
    EXPECT_EQ(text::trimWhitespaceAndNewlines(" \n "), "");
    // The inserted text is not searched again; otherwise replacing "-" by "--" would never end.
    EXPECT_EQ(text::replaceAll("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(text::replaceAll("abc", "", "x"), "abc");
    EXPECT_TRUE(text::startsWith("http://x", "http://"));
    EXPECT_FALSE(text::startsWith("ht", "http"));
    EXPECT_TRUE(text::endsWith("a.json", ".json"));
    EXPECT_FALSE(text::endsWith("json", ".json"));
    // Only ASCII letters change, so the bytes of multi-byte characters stay intact.
    EXPECT_EQ(text::toLowerAscii("AbC中"), "abc中");
    EXPECT_EQ(text::toUpperAscii("AbC中"), "ABC中");
}

}  // namespace
