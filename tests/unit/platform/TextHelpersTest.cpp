/*
 * Exercises three text services: collation, regular-expression replacement and the escaping of web
 * addresses. The collation tests check an order, through a sort or through single comparisons. The
 * other two walk a table of inputs and expected results, in which std::nullopt means that the call
 * refuses the input instead of returning it changed or unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Collation.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Text.h"

namespace {

using platform::text::AddressCharset;

TEST(CollationTest, NamesSortAsThePhoneSortsThemInChinese) {
    std::vector<std::string> names = {"张伟", "bob",  "安娜",   "Alice", "陈晨", "李雷", "白雪",
                                      "Zoe",  "阿姨", "韩梅梅", "alice", "10班", "2班"};
    const platform::text::Collator zh("zh");
    // std::sort gives no promise about the order of ties, so the expected list is reliable only
    // because the collator tells all these names apart, even "alice" from "Alice", which differ in
    // case alone.
    std::sort(names.begin(), names.end(),
              [&zh](const std::string& a, const std::string& b) { return zh(a, b); });
    // Digits first (as text, not as numbers), then Chinese by pinyin, then Latin letters.
    EXPECT_EQ(names,
              (std::vector<std::string>{"10班", "2班", "阿姨", "安娜", "白雪", "陈晨", "韩梅梅",
                                        "李雷", "张伟", "alice", "Alice", "bob", "Zoe"}));
}

TEST(CollationTest, ComparisonAnswersOrderAndFallsBackForUnknownLocales) {
    using platform::text::localizedCompare;
    EXPECT_TRUE(std::is_lt(localizedCompare("安", "白")));
    EXPECT_TRUE(std::is_gt(localizedCompare("张", "李")));
    EXPECT_TRUE(std::is_eq(localizedCompare("同", "同")));
    // By byte value "B" (0x42) would come before "a" (0x61), so this result shows that an unknown
    // locale still compares as letters and not as bytes.
    EXPECT_TRUE(std::is_lt(localizedCompare("a", "B", "xx_NOT_A_LOCALE")));
    // Invalid UTF-8 compares without harm.
    EXPECT_TRUE(std::is_neq(localizedCompare("\xff", "a")));
}

TEST(RegularExpressionTest, ReplacesWithCaptureReferences) {
    struct Case {
        std::string text, pattern, replacement;
        std::optional<std::string> result;
    };
    // In the first row the group captures "12" and then "3", and $1 puts each into its own input
    // tag. A backslash before the dollar sign makes it literal, so "\$5" gives "$5". Text without
    // a match comes back as it was, which is a success and not std::nullopt.
    const std::vector<Case> cases = {
        {"题[#12#]与[#3#]", R"(\[\#(\d+)\b\#\])", "<input id=\"q7_$1\"/>",
         "题<input id=\"q7_12\"/>与<input id=\"q7_3\"/>"},
        {"no match", "x+", "y", "no match"},
        {"a-b", "(a)-(b)", "$2-$1", "b-a"},
        {"cost", "cost", "\\$5", "$5"},
        {"", "a*", "-", "-"},
        {"abc", "(", "x", std::nullopt},                            // invalid pattern
        {"abc", "(a)", "$2", std::nullopt},                         // no such group
        {"\xff", "a", "b", std::nullopt},                           // not UTF-8
        {std::string(40, 'a') + "!", "(a+)+$", "x", std::nullopt},  // backtracks without end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " on " + c.text.substr(0, 20));
        EXPECT_EQ(platform::text::replaceMatches(c.text, c.pattern, c.replacement), c.result);
    }
}

TEST(EscapeAddressTest, EscapesWhatIsNotAnAddressCharacter) {
    struct Case {
        std::string address;
        AddressCharset charset;
        std::optional<std::string> escaped;
    };
    // The address is given as UTF-8 under both charsets; the charset picks the bytes that get
    // escaped, so 中 becomes %E4%B8%AD or %D6%D0. A percent sign followed by two hex digits is kept
    // as an existing escape, while the ones in "%zz%" become %25.
    const std::vector<Case> cases = {
        {"http://h.localhost/a/b.do?x=1&y=2:3;@$,+", AddressCharset::Utf8,
         "http://h.localhost/a/b.do?x=1&y=2:3;@$,+"},
        {"http://h/s?q=a b\"c'<>", AddressCharset::Utf8, "http://h/s?q=a%20b%22c'%3C%3E"},
        {"http://h/s?q=中文", AddressCharset::Utf8, "http://h/s?q=%E4%B8%AD%E6%96%87"},
        {"http://h/s?q=中文", AddressCharset::Gb18030, "http://h/s?q=%D6%D0%CE%C4"},
        // 丂 is 0x81 0x40 in GB 18030: its trail byte "@" is escaped with the character.
        {"http://h/s?q=丂", AddressCharset::Gb18030, "http://h/s?q=%81%40"},
        {"http://h/s?q=%E4%B8%AD&r=%zz%", AddressCharset::Utf8,
         "http://h/s?q=%E4%B8%AD&r=%25zz%25"},
        {"http://h/p#frag{|}\\^`[]", AddressCharset::Utf8,
         "http://h/p%23frag%7B%7C%7D%5C%5E%60%5B%5D"},
        {"-_.!~*'()", AddressCharset::Utf8, "-_.!~*'()"},
        {"\x01\x7f", AddressCharset::Utf8, "%01%7F"},
        {"\xff", AddressCharset::Utf8, std::nullopt},
        {"\xff", AddressCharset::Gb18030, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(platform::text::escapeAddress(c.address, c.charset), c.escaped);
    }
}

}  // namespace
