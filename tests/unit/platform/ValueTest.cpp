/*
 * Checks the conversions that turn a loosely typed Value into text, integers, booleans and reals,
 * along with the limits of the JSON parser and the exception type. Most tests are tables: a row
 * pairs an input with its exact result, a loop runs the rows, and a failure prints the row's dump
 * or name to tell which one broke. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/Exception.h"
#include "platform/foundation/Value.h"

using platform::Value;

namespace {

struct DescribeCase {
    Value value;
    std::string text;
};

TEST(ValueTest, DescribeGivesThePlatformsText) {
    // At the top level a string comes out bare and a boolean as 1 or 0, while inside an array or
    // object the JSON form is kept: "a" alone gives a, but within the array it keeps its quotes.
    // Whole reals lose their fraction, so 2.0 gives 2.
    const std::vector<DescribeCase> cases = {
        {"abc", "abc"},
        {"", ""},
        {"中文", "中文"},
        {42, "42"},
        {-7, "-7"},
        {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {true, "1"},
        {false, "0"},
        {3.5, "3.5"},
        {2.0, "2"},
        {0.1, "0.1"},
        {-0.25, "-0.25"},
        {1e20, "1e+20"},
        {nullptr, "<null>"},
        {Value::array({1, "a"}), R"([1,"a"])"},
        {Value{{"k", 1}}, R"({"k":1})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::describe(c.value), c.text) << c.value.dump();
    }
}

TEST(ValueTest, AbsentIsDescribedAsNullInParentheses) {
    const Value object = {{"a", "x"}, {"n", nullptr}};
    // The cast picks the pointer overload, since a bare nullptr can also become a Value holding
    // null, which reads as <null>. A key that is present with a null value therefore differs from
    // a missing key, and asking a non-object for a key counts as missing.
    EXPECT_EQ(platform::describe(static_cast<const Value*>(nullptr)), "(null)");
    EXPECT_EQ(platform::describe(std::optional<Value>()), "(null)");
    EXPECT_EQ(platform::describeKey(object, "a"), "x");
    EXPECT_EQ(platform::describeKey(object, "n"), "<null>");
    EXPECT_EQ(platform::describeKey(object, "missing"), "(null)");
    EXPECT_EQ(platform::describeKey(Value("not an object"), "a"), "(null)");
}

struct IntegerCase {
    Value value;
    int64_t integer;
    int32_t int32;
};

// Text is read as C's strtol reads it: leading white space and one sign are accepted, digits are
// taken up to the first other character, and no digits at all give 0. Thus "1.9" gives 1 and "- 7"
// gives 0, because the space parts the sign from its digit. Reals are cut toward zero, and null,
// arrays and objects give 0.
TEST(ValueTest, IntegerCoercionsReadNumbersTextsAndBools) {
    const int64_t max64 = std::numeric_limits<int64_t>::max();
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    const int32_t max32 = std::numeric_limits<int32_t>::max();
    const int32_t min32 = std::numeric_limits<int32_t>::min();
    const std::vector<IntegerCase> cases = {
        {12, 12, 12},
        {-12, -12, -12},
        {3.9, 3, 3},
        {-3.9, -3, -3},
        {"3x", 3, 3},
        {"abc", 0, 0},
        {" 12", 12, 12},
        {"\t\n-45abc", -45, -45},
        {"+7", 7, 7},
        {"- 7", 0, 0},
        {"", 0, 0},
        {"0012", 12, 12},
        {"1.9", 1, 1},
        {"99999999999999999999", max64, max32},
        {"-99999999999999999999", min64, min32},
        {"9223372036854775807", max64, max32},
        {"-9223372036854775808", min64, min32},
        {"4294967297", 4294967297LL, max32},
        {true, 1, 1},
        {false, 0, 0},
        {nullptr, 0, 0},
        {Value::array({5}), 0, 0},
        {Value::object(), 0, 0},
        {1e30, max64, max32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::integerValue(c.value), c.integer) << c.value.dump();
        EXPECT_EQ(platform::intValue(c.value), c.int32) << c.value.dump();
    }
}

// 4294967297 is 2^32 + 1, so its low 32 bits are 1. The same digits as text, and a real such as
// 1e30, clamp to the int32 maximum instead, as the table above shows; only integer numbers wrap.
TEST(ValueTest, IntValueOfALargeNumberKeepsTheLow32Bits) {
    EXPECT_EQ(platform::intValue(Value(4294967297LL)), 1);
    EXPECT_EQ(platform::integerValue(Value(4294967297LL)), 4294967297LL);
}

TEST(ValueTest, LeadingIntegerSaturates) {
    EXPECT_EQ(platform::leadingInteger("123456789012345678901234"),
              std::numeric_limits<int64_t>::max());
    EXPECT_EQ(platform::leadingInteger("-123456789012345678901234"),
              std::numeric_limits<int64_t>::min());
    // One more than the int64 maximum, the smallest positive text that has to clamp.
    EXPECT_EQ(platform::leadingInteger("9223372036854775808"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(platform::leadingInteger("12 34"), 12);
}

struct BoolCase {
    Value value;
    bool expected;
};

// For text, white space, a sign and leading zeros are passed over, and the next character decides:
// Y, y, T, t or a digit from 1 to 9 means true. "-01" is therefore true, while "0.5" stops at the
// point and is false, although the number 0.5 is true because it is not zero.
TEST(ValueTest, BoolValueFollowsTheFirstCharacter) {
    const std::vector<BoolCase> cases = {
        {"YES", true},
        {"yes", true},
        {"true", true},
        {"T", true},
        {"1", true},
        {"9", true},
        {" 1", true},
        {"-01", true},
        {"+2", true},
        {"0001", true},
        {"NO", false},
        {"no", false},
        {"false", false},
        {"0", false},
        {"000", false},
        {"", false},
        {"  ", false},
        {"0.5", false},
        {"abc", false},
        {"-", false},
        {1, true},
        {0, false},
        {-1, true},
        {0.5, true},
        {0.0, false},
        {true, true},
        {false, false},
        {nullptr, false},
        {Value::array({1}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::boolValue(c.value), c.expected) << c.value.dump();
    }
}

// The longest leading part that forms a real is used: " -1.5e2x" gives -150, and "1e" falls back
// to 1 because no digits follow the exponent mark.
TEST(ValueTest, DoubleValueReadsALeadingReal) {
    const std::vector<std::pair<Value, double>> cases = {
        {"3.25", 3.25}, {" -1.5e2x", -150.0}, {"2.", 2.0}, {".5", 0.5},
        {"1e", 1.0},    {"abc", 0.0},         {"", 0.0},   {7, 7.0},
        {true, 1.0},    {nullptr, 0.0},       {2.5, 2.5},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_DOUBLE_EQ(platform::doubleValue(value), expected) << value.dump();
    }
}

// Repeats `open` and `close` `depth` times around `inner`: depth 2 with brackets around 1 gives
// [[1]]. An empty `close` leaves the text unclosed.
std::string nested(size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(ValueTest, ParsingRefusesTextNestedBeyondTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
        const char* error;
    };
    const size_t limit = platform::kMaxJsonDepth;
    // Syntax errors count bytes from 1: the five bytes of {"a": fail at byte 6, just past the end.
    // NUL positions count from 0, so a NUL after 17 bytes is at byte 17. The texts with a NUL need
    // an explicit length, as a string built from a plain literal would end at it. Deep text that
    // is also unclosed reports its depth, not the syntax error.
    const Case cases[] = {
        {"arrays at the limit", nested(limit, "[", "1", "]"), true, ""},
        {"objects at the limit", nested(limit, "{\"a\":", "1", "}"), true, ""},
        {"one array too deep", nested(limit + 1, "[", "", "]"), false,
         "JSON text nests deeper than 256 levels"},
        // About 120 KB of nesting, as a hostile reply would send it.
        {"sixty thousand levels", nested(60000, "[", "", "]"), false,
         "JSON text nests deeper than 256 levels"},
        {"deep and unclosed", nested(60000, "{\"a\":[", "", ""), false,
         "JSON text nests deeper than 256 levels"},
        {"not JSON", "{\"a\":", false, "JSON text did not parse at byte 6"},
        {"trailing text", "{} x", false, "JSON text did not parse at byte 4"},
        // The parser would stop at the NUL and take the object before it.
        {"a NUL after the reply", std::string("{\"_rc\":\"success\"}\0{garbage", 27), false,
         "JSON text holds a NUL byte at byte 17"},
        {"a NUL in a string", std::string("{\"a\":\"x\0y\"}", 11), false,
         "JSON text holds a NUL byte at byte 7"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto value = platform::parseJson(c.text, &error);
        EXPECT_EQ(value.has_value(), c.parsed) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // The limit is a parameter, so text one level past the default parses once the caller allows
    // it. A null error pointer is accepted.
    EXPECT_TRUE(platform::parseJson(nested(limit + 1, "[", "", "]"), nullptr, limit + 1));
}

TEST(ValueTest, TheTextOfAValueIsSafeAtAnyDepth) {
    // Built in code, past any parse limit: its text and its depth come without recursion.
    Value deep = Value::array();
    // Moving hands the tree built so far to the new outer array, so no round copies it. The
    // starting array and 100000 wraps make 100001 levels, each adding one opening and one closing
    // bracket to the text.
    for (int i = 0; i < 100000; ++i) {
        Value outer = Value::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    EXPECT_EQ(platform::depthOf(deep), 100001u);
    const std::string text = platform::describe(deep);
    EXPECT_EQ(text.size(), 2u * 100001u);
    EXPECT_EQ(text.substr(0, 3), "[[[");

    // Ordinary values read exactly as the library writes them.
    const Value ordinary = Value::parse(R"({"b":[1,2.5,"x\n\u00e9",null,true,{}],"a":{"k":[]}})");
    EXPECT_EQ(platform::describe(ordinary), ordinary.dump());
    EXPECT_EQ(platform::compactJson(ordinary), ordinary.dump());
    // Depth counts containers on the longest path: the outer object, the array under b and the
    // empty object inside it make 3. A scalar has depth 0.
    EXPECT_EQ(platform::depthOf(ordinary), 3u);
    EXPECT_EQ(platform::depthOf(Value(1)), 0u);
}

TEST(ExceptionTest, CarriesNameReasonAndTheRaisingStack) {
    try {
        throw platform::Exception("NSRangeException", "index 3 beyond bounds [0 .. 1]");
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "NSRangeException");
        EXPECT_EQ(e.reason(), "index 3 beyond bounds [0 .. 1]");
        EXPECT_EQ(std::string(e.what()), "NSRangeException: index 3 beyond bounds [0 .. 1]");
        // Only the presence of frames is checked, since their text varies with the build.
        EXPECT_FALSE(e.callStackSymbols().empty());
    }
    EXPECT_FALSE(platform::currentCallStack().empty());
}

}  // namespace
