/*
 * Pins the exact results of the string helpers, from escaping and version comparison to trimming,
 * shortening and decoding of escapes. Each test builds its own inputs and needs no fixture.
 * Helpers with many cases are driven by a table whose rows go through one loop, so a new case is
 * one more row. Absent, null, empty and ill-formed inputs have rows of their own because the
 * helpers answer them with a fixed result.
 */
#include "core/StringUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Text.h"

namespace {

TEST(StringUtilTest, TransSymbolEscapesColonAndQuoteOnly) {
    EXPECT_EQ(StringUtil::transSymbol(std::string("a:\"b")), "a\\:\\\"b");
    // Only the colon gains a backslash. The backslash and the line feed already in the text pass
    // through as they are.
    EXPECT_EQ(StringUtil::transSymbol(std::string("C:\\dir\nnext")), "C\\:\\dir\nnext");
    EXPECT_EQ(StringUtil::transSymbol(std::string("")), "");
    EXPECT_EQ(StringUtil::transSymbol(std::optional<std::string>()), "");

    // A default-constructed value is a null value, which is a different input from the null
    // pointer below; both have to give the empty string.
    const platform::Value null;
    const platform::Value text = "k:v";
    const platform::Value number = 404;
    EXPECT_EQ(StringUtil::transSymbol(static_cast<const platform::Value*>(nullptr)), "");
    EXPECT_EQ(StringUtil::transSymbol(&null), "");
    EXPECT_EQ(StringUtil::transSymbol(&text), "k\\:v");
    EXPECT_EQ(StringUtil::transSymbol(&number), "404");
}

TEST(StringUtilTest, CheckStringisNullGivesDescriptionOrEmpty) {
    const platform::Value null;
    const platform::Value five = 5;
    const platform::Value text = "abc";
    const platform::Value yes = true;
    EXPECT_EQ(StringUtil::checkStringisNull(static_cast<const platform::Value*>(nullptr)), "");
    EXPECT_EQ(StringUtil::checkStringisNull(&null), "");
    EXPECT_EQ(StringUtil::checkStringisNull(&five), "5");
    EXPECT_EQ(StringUtil::checkStringisNull(&text), "abc");
    // A boolean is described as a number, so true reads "1" and not "true".
    EXPECT_EQ(StringUtil::checkStringisNull(&yes), "1");
    EXPECT_EQ(StringUtil::checkStringisNull(std::optional<platform::Value>()), "");
    EXPECT_EQ(StringUtil::checkStringisNull(std::optional<platform::Value>(7)), "7");
}

TEST(StringUtilTest, CompareVersionTable) {
    struct Case {
        std::optional<std::string> a;
        std::optional<std::string> b;
        int32_t expected;
    };
    // Parts are compared as numbers: 3.10 beats 3.9 because 10 is greater than 9, although it
    // sorts lower as text. When one version is the start of the other, the longer one wins, so 8.0
    // is below 8.0.0. The rows 1.0 against 1.00 give -1 in both orders, so the result is no
    // ordering to sort by.
    const std::vector<Case> cases = {
        {"3.1.0", "3.1.0", 0},     {"3.10", "3.9", 1},
        {"1.2", "1.2.1", -1},      {"1.2", "1.10", -1},
        {"2.0", "1.9.9", 1},       {"8.0", "8.0.0", -1},
        {"8.0.0", "8.0", 1},       {"1.0", "1.00", -1},
        {"1.00", "1.0", -1},       {"", "", 0},
        {"2a.1", "2.1", -1},       {"1.x", "1.0", -1},
        {"99999999999", "1", 1},  // saturates at the 32-bit maximum
        {std::nullopt, "1.0", -1}, {"1.0", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // The message prints "(nil)" for an absent version, which keeps it apart from the row of
        // empty strings.
        EXPECT_EQ(StringUtil::compareVersion(c.a, c.b), c.expected)
            << c.a.value_or("(nil)") << " vs " << c.b.value_or("(nil)");
    }
}

TEST(StringUtilTest, CompareVersionOfValuesThatAreNoText) {
    const platform::Value number = 3;
    const platform::Value null;
    const platform::Value text = "3.1";
    // A value that exists but holds no text gives 0, while the null pointer further down counts as
    // an absent version and gives -1, as std::nullopt does in the table above. A result of 0
    // therefore does not prove that two versions match.
    EXPECT_EQ(StringUtil::compareVersion(&number, &text), 0);
    EXPECT_EQ(StringUtil::compareVersion(&text, &null), 0);
    EXPECT_EQ(StringUtil::compareVersion(nullptr, &text), -1);
    EXPECT_EQ(StringUtil::compareVersion(&text, &text), 0);
}

TEST(StringUtilTest, MobileNumberNeedsElevenAsciiDigitsStartingWithOne) {
    struct Case {
        std::string text;
        bool expected;
    };
    // Spaces around the number are refused, so typed text has to be trimmed before the check. The
    // last two rows hold eleven digits by Unicode's notion of a digit; a check built on character
    // classes instead of the ASCII range would accept them.
    const std::vector<Case> cases = {
        {"13812345678", true},
        {"10000000000", true},
        {"138123456789", false},
        {" 13812345678", false},
        {"13812345678 ", false},
        {"23812345678", false},
        {"1381234567", false},
        {"1381234567x", false},
        {"", false},
        {"1٣٨١٢٣٤٥٦٧٨", false},             // Arabic-Indic digits
        {"１３８１２３４５６７８", false},  // full-width digits
    };
    for (const auto& c : cases) EXPECT_EQ(StringUtil::isMobileNumber(c.text), c.expected) << c.text;
}

TEST(StringUtilTest, TrimTypedTextKnowsTheUnicodeSeparators) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The trim works from both ends on whole code points and stops at the first one that is no
    // space. The row with mixed ASCII whitespace leaves 13800000101, a text that isMobileNumber
    // accepts.
    const std::vector<Case> cases = {
        {"\u3000", ""},
        {"\u3000全角\u3000", "全角"},
        {"\u00A0张\u00A0三\u00A0", "张\u00A0三"},  // inside stays
        {" \t\r\n\v\f13800000101\n", "13800000101"},
        {"\u0085\u2028\u2029\u2003\u202Fa\u205F", "a"},
        {"\u200Bzero-width\uFEFF", "\u200Bzero-width\uFEFF"},  // format characters, not space
        {"", ""},
        {"\u3000\xFF\u3000", "\xFF"},  // an ill-formed byte stops the trim
        {"\xE3\x80", "\xE3\x80"},      // a cut U+3000 is not a space
    };
    for (const auto& c : cases) EXPECT_EQ(StringUtil::trimTypedText(c.text), c.expected) << c.text;
    // The protocol trim keeps to ASCII.
    EXPECT_EQ(platform::text::trimWhitespaceAndNewlines("\u3000全角\u3000"), "\u3000全角\u3000");
}

TEST(StringUtilTest, SubSuffixShortensByPosition) {
    const std::string twenty = "abcdefghijklmnopqrst";
    // The suffix counts as one unit whatever its length, so a maximum of 9 keeps 8 units of the
    // text: 4 and 4 for position 1, the last 8 for position 0, the first 8 for position 2. With
    // 14, 13 units are left and the odd one goes to the tail, 6 and 7. The result can thus be
    // longer than the maximum: "abcd...qrst" has 11 units.
    EXPECT_EQ(StringUtil::getStringSubSuffix(twenty, 9, "...", 1), "abcd...qrst");
    EXPECT_EQ(StringUtil::getStringSubSuffix(twenty, 14, "...", 1), "abcdef...nopqrst");
    EXPECT_EQ(StringUtil::getStringSubSuffix(twenty, 9, "...", 0), "...mnopqrst");
    EXPECT_EQ(StringUtil::getStringSubSuffix(twenty, 9, "...", 2), "abcdefgh...");
    // A text exactly as long as the maximum is returned whole, without a suffix.
    EXPECT_EQ(StringUtil::getStringSubSuffix(twenty, 20, "...", 1), twenty);

    const std::string thousand(1000, 'x');
    EXPECT_EQ(StringUtil::getStringSubSuffix(thousand, 1000, "...", 2), thousand);
    // One unit over the limit is enough to cut: of 1001 units 999 stay, and the suffix takes the
    // place of the last one allowed.
    EXPECT_EQ(StringUtil::getStringSubSuffix(thousand + "y", 1000, "...", 2),
              std::string(999, 'x') + "...");

    // Chinese characters count one unit each.
    EXPECT_EQ(StringUtil::getStringSubSuffix("一二三四五六七八九十", 5, "...", 1), "一二...九十");
}

TEST(StringUtilTest, SubSuffixWithTinyMaximumKeepsOnlyTheSuffix) {
    // A maximum of 1 is used up by the suffix, leaving 1 - 1 = 0 units of text. Zero and negative
    // maxima must end the same way and not turn into a huge unsigned count.
    EXPECT_EQ(StringUtil::getStringSubSuffix("abc", 1, "...", 1), "...");
    EXPECT_EQ(StringUtil::getStringSubSuffix("abc", 0, "...", 1), "...");
    EXPECT_EQ(StringUtil::getStringSubSuffix("abc", -5, "...", 0), "...");
    EXPECT_EQ(StringUtil::getStringSubSuffix("abc", -5, "...", 2), "...");
}

TEST(StringUtilTest, SubSuffixNeverSplitsASurrogatePair) {
    // "a😀bcdefg": the emoji takes units 1 and 2.
    const std::string text = "a😀bcdefg";
    // The table's arithmetic rests on this length: 1 unit for the a, 2 for the emoji and 6 for the
    // remaining letters.
    ASSERT_EQ(platform::text::utf16Length(text), 9u);
    struct Case {
        int64_t max;
        int64_t position;
        std::string expected;
    };
    // A maximum of 6 keeps 5 units, 2 in front and 3 behind. The front would end after unit 1,
    // half of the emoji, so the whole pair is dropped and the result is shorter than allowed. A
    // maximum of 7 keeps 3 and 3, and the pair fits.
    const std::vector<Case> cases = {
        {6, 1, "a...efg"},  // head of 2 units would end inside the pair: the pair goes
        {7, 1, "a😀...efg"}, {3, 2, "a..."},       // first 2 units
        {4, 2, "a😀..."},    {8, 0, "...bcdefg"},  // last 7 units would start inside the pair
        {9, 0, text},
    };
    for (const auto& c : cases) {
        const std::string got = StringUtil::getStringSubSuffix(text, c.max, "...", c.position);
        EXPECT_EQ(got, c.expected) << c.max << "/" << c.position;
        // Half a surrogate pair has no valid UTF-8 form, so this catches a split even if the
        // expected text were wrong.
        EXPECT_TRUE(platform::text::isValidUtf8(got));
    }
}

TEST(StringUtilTest, IsStrIsLiteralAndCaseSensitive) {
    EXPECT_TRUE(StringUtil::isStr("张三丰", "三"));
    EXPECT_TRUE(StringUtil::isStr("abc", "abc"));
    EXPECT_FALSE(StringUtil::isStr("abc", "B"));
    // An empty search text counts as not found, unlike std::string::find, which would report
    // position 0.
    EXPECT_FALSE(StringUtil::isStr("abc", ""));
    EXPECT_FALSE(StringUtil::isStr("", "a"));
    EXPECT_FALSE(StringUtil::isStr("a.c", ".*"));
}

TEST(StringUtilTest, HighlightGivesTheWholeText) {
    // A local struct serves as the colour, so the helper has to accept a type it does not know.
    // The result is plain text and shows no trace of the colour.
    struct Colour {
        int rgb = 0x11891d;
    };
    EXPECT_EQ(StringUtil::highlightSubStr("三", "张三", Colour{}), "张三");
    EXPECT_EQ(StringUtil::highlightSubStr("", "", Colour{}), "");
}

TEST(StringUtilTest, EmojiOperationsAreTheExtensions) {
    EXPECT_TRUE(StringUtil::isContainEmoji("hi😀"));
    EXPECT_FALSE(StringUtil::isContainEmoji("hi"));
    EXPECT_EQ(StringUtil::filterEmoji("a😀b"), "ab");
}

TEST(StringUtilTest, Dict2JsonStringIsCompactOrEmpty) {
    EXPECT_EQ(StringUtil::dict2JSONString(platform::Value{{"crash", "a\"b"}}),
              R"({"crash":"a\"b"})");
    // The ordered value keeps the order of insertion, so z has to stay ahead of a in the output.
    platform::OrderedValue ordered;
    ordered["z"] = 1;
    ordered["a"] = "中";
    EXPECT_EQ(StringUtil::dict2JSONString(ordered), R"({"z":1,"a":"中"})");
    // The byte C3 opens a two-byte UTF-8 sequence that never ends. Text that cannot be encoded
    // gives the empty string instead of an exception, and so does a top level that is no
    // container.
    EXPECT_EQ(StringUtil::dict2JSONString(platform::Value{{"bad", std::string("\xc3")}}), "");
    EXPECT_EQ(StringUtil::dict2JSONString(platform::Value("text")), "");
    EXPECT_EQ(StringUtil::dict2JSONString(platform::Value()), "");
}

TEST(StringUtilTest, ReplaceUnicodeDecodesEscapes) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    // A surrogate pair is joined into one code point: d83d and de00 give 10000 + (3d << 10) + 200
    // = 1f600 in hexadecimal. An unpaired half becomes U+FFFD and decoding goes on. std::nullopt
    // means the input could not be read as a string at all, which callers must keep apart from the
    // empty input, a success with an empty result.
    const std::vector<Case> cases = {
        {R"({"_rc":"\u767b\u5f55\u5931\u8d25"})", R"({"_rc":"登录失败"})"},
        {R"(\ud83d\ude00)", "😀"},
        {R"(\ud83d!)", "\xEF\xBF\xBD!"},                  // a lone surrogate
        {R"(\u00e9\u07ff\u0800)", "\u00E9\u07FF\u0800"},  // each UTF-8 length
        {R"(\udbff\udfff)", "\U0010FFFF"},                // the last code point
        {R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // partners in the wrong order
        {"plain 你好 \"quoted\"", "plain 你好 \"quoted\""},
        {R"(a\r\nb)", "a\r\nb"},  // escapes of the property list
        {R"(a\\r\\nb)", "a\nb"},  // the literal four characters become a line feed
        {R"(tab\tend)", "tab\tend"},
        {R"(x\"y)", std::nullopt},  // a backslash before a quote ends the string early
        {"ends with \\", std::nullopt},
        {std::string("\xff"), std::nullopt},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::replaceUnicode(c.input), c.expected) << c.input;
    }
}

TEST(StringUtilTest, KeptOperationsWithoutCaller) {
    // Each tag is replaced by one space, so neighbouring words do not run together. A "<" that no
    // ">" closes is no tag and stays.
    EXPECT_EQ(StringUtil::flattenHTML("<p>a</p>b<br/>"), " a b ");
    EXPECT_EQ(StringUtil::flattenHTML("a<b"), "a<b");
    EXPECT_EQ(StringUtil::replaceChineseCharatorToEnglish("（一）【二】"), "(一)[二]");
    // An absent text counts as meaningless, just like one made of whitespace alone.
    EXPECT_TRUE(StringUtil::isAllMeaninglessChar(std::nullopt));
    EXPECT_TRUE(StringUtil::isAllMeaninglessChar(std::string(" \n\t")));
    EXPECT_FALSE(StringUtil::isAllMeaninglessChar(std::string(" a ")));
}

}  // namespace
