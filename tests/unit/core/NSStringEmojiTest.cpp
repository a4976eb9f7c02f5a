/*
 * Runs one table of texts through both emoji functions, so that a row states what the test and the
 * filter must answer for the same input. The two answers are independent: a text can count as
 * containing emoji and still come back unchanged, or lose an emoji and be reported as having none.
 * The rows cover range edges, keycaps, the presentation selector U+FE0F and combining marks.
 */
#include "core/NSStringEmoji.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EmojiCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold just
    // letters, digits or underscores.
    const char* name;
    std::string text;
    bool contains;
    std::string filtered;
};

class NSStringEmojiTest : public ::testing::TestWithParam<EmojiCase> {};

TEST_P(NSStringEmojiTest, TestAndFilter) {
    const auto& c = GetParam();
    EXPECT_EQ(NSStringEmoji::isContainEmoji(c.text), c.contains);
    EXPECT_EQ(NSStringEmoji::filterEmoji(c.text), c.filtered);
}

// A pair is two UTF-16 units: U+1F77F is D83D DF7F and still in range, while U+1F914 is D83E DD14
// and stays in the text.
INSTANTIATE_TEST_SUITE_P(
    NSStringEmoji, NSStringEmojiTest,
    ::testing::Values(
        EmojiCase{"PlainText", "abc 中文，。", false, "abc 中文，。"},
        EmojiCase{"Empty", "", false, ""}, EmojiCase{"PairClass", "hi\U0001F600!", true, "hi!"},
        EmojiCase{"PairRangeStart", "\U0001D000", true, ""},
        EmojiCase{"PairRangeEnd", "\U0001F77F", true, ""},
        // Outside U+1D000..U+1F77F a pair is no emoji by these rules.
        EmojiCase{"PairOutsideRange", "\U0001F914", false, "\U0001F914"},
        EmojiCase{"Keycap", "1\u20E3x", true, "x"},
        EmojiCase{"KeycapAfterPresentation", "1\uFE0F\u20E3", true, "1\uFE0F\u20E3"},
        EmojiCase{"HeartAlone", "\u2764", true, ""},
        EmojiCase{"HeartPresentationStays", "\u2764\uFE0F", true, "\u2764\uFE0F"},
        EmojiCase{"MixedHearts", "a\u2764\uFE0Fb\u2764c", true, "a\u2764\uFE0Fbc"},
        EmojiCase{"Copyright", "\u00A9 2024", true, " 2024"}, EmojiCase{"Star", "\u2B50", true, ""},
        EmojiCase{"WavyDash", "\u3030", true, ""}, EmojiCase{"Congratulations", "\u3297", true, ""},
        EmojiCase{"BlackSmileIsNot", "\u263B", false, "\u263B"},
        // The circled digits U+278B..U+2792 stay and reset the answer when they come last.
        EmojiCase{"CircledDigitLast", "\U0001F600\u278B", false, "\u278B"},
        EmojiCase{"CircledDigitFirst", "\u278B\U0001F600", true, "\u278B"},
        EmojiCase{"CircledDigitPresentation", "\u278B\uFE0F", true, "\u278B\uFE0F"},
        // A combining mark belongs to the character before it.
        EmojiCase{"CombiningAccent", "e\u0301", false, "e\u0301"},
        EmojiCase{"SingleWithMarkIsNotSingle", "\u2764\u0301", false, "\u2764\u0301"}),
    [](const ::testing::TestParamInfo<EmojiCase>& info) { return std::string(info.param.name); });

}  // namespace
