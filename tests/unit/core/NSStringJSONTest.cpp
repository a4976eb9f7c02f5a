/*
 * Pins the exact bytes of the JSON that NSStringJSON writes for strings, arrays, objects and
 * single values. Expected texts are spelled out for ordinary input, while awkward input is also
 * parsed back or compared with the output of OrderedValue's own dump. Together they hold the
 * writer to compact output, insertion order and complete escaping, with booleans as the one
 * visible departure from usual JSON.
 */
#include "core/NSStringJSON.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using platform::OrderedValue;

// Keys come out as inserted, z before a, and the boolean true is written as the number 1.
TEST(NSStringJSONTest, DictionaryKeepsItsOrderWithoutBlanks) {
    OrderedValue dict;
    dict["z"] = "last";
    dict["a"] = 5;
    dict["list"] = OrderedValue::array({1, "二", OrderedValue{{"k", "v"}}});
    dict["flag"] = true;
    EXPECT_EQ(NSStringJSON::jsonStringWithDictionary(dict),
              R"({"z":"last","a":5,"list":[1,"二",{"k":"v"}],"flag":1})");
    EXPECT_EQ(NSStringJSON::jsonStringWithDictionary(OrderedValue::object()), "{}");
    EXPECT_EQ(NSStringJSON::jsonStringWithArray(OrderedValue::array()), "[]");
}

TEST(NSStringJSONTest, OrdinaryTextsAreWrittenAsBefore) {
    EXPECT_EQ(NSStringJSON::jsonStringWithString("line1\nline2"), "\"line1\\nline2\"");
    EXPECT_EQ(NSStringJSON::jsonStringWithString("say \"hi\""), R"("say \"hi\"")");
    EXPECT_EQ(NSStringJSON::jsonStringWithString("中文 / ok"), "\"中文 / ok\"");
    EXPECT_EQ(NSStringJSON::jsonStringWithDictionary(OrderedValue{{"content", "a\nb"}}),
              "{\"content\":\"a\\nb\"}");
}

TEST(NSStringJSONTest, BackslashesAndControlCharactersAreEscaped) {
    EXPECT_EQ(NSStringJSON::jsonStringWithString("C:\\tmp"), R"("C:\\tmp")");
    EXPECT_EQ(NSStringJSON::jsonStringWithString("a\r\tb"), R"("a\r\tb")");
    // The explicit lengths here and below matter: built from a plain literal, the second string
    // would end at its zero byte and lose the b.
    EXPECT_EQ(NSStringJSON::jsonStringWithString(std::string("\x01\x1f", 2)), R"("\u0001\u001f")");
    EXPECT_EQ(NSStringJSON::jsonStringWithString(std::string("a\0b", 3)), R"("a\u0000b")");

    // Whatever the texts hold, keys included, the result reads back as the same values.
    OrderedValue dict;
    dict["key \"q\"\\\n"] = "v\\\"\r\n\t\b\f\x02";
    dict["n"] = OrderedValue();
    // JSON has no form for NaN, so it is expected to read back as null, just like the empty value
    // above.
    dict["x"] = std::numeric_limits<double>::quiet_NaN();
    const std::string json = NSStringJSON::jsonStringWithDictionary(dict);
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // check reports together with the text.
    const auto parsed = OrderedValue::parse(json, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << json;
    EXPECT_EQ(parsed["key \"q\"\\\n"], dict["key \"q\"\\\n"]);
    EXPECT_TRUE(parsed["n"].is_null());
    EXPECT_TRUE(parsed["x"].is_null());
}

TEST(NSStringJSONTest, QuotedTextsHaveTheJsonWritersBytes) {
    std::string everyControl;
    for (char c = 0; c < 0x20; ++c) everyControl += c;
    // The last text needs its length because of the embedded zero: 5 letters, the zero, 3 bytes,
    // newline, quote, escape and 3 bytes make 15.
    const std::string cases[] = {
        "",
        "plain text",
        "中文，标点。",
        everyControl,
        "\"quoted\" and \\ back\\slash\\",
        "\x7f stays raw",
        std::string("mixed\0中\n\"\x1b文", 15),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string written = OrderedValue(text).dump();
        EXPECT_EQ(NSStringJSON::jsonStringWithString(text), written);
        // Starting from a non-empty string shows that appendQuoted adds to its target and does not
        // replace what is there.
        std::string appended = "prefix:";
        NSStringJSON::appendQuoted(appended, text);
        EXPECT_EQ(appended, "prefix:" + written);
    }
}

TEST(NSStringJSONTest, ObjectDispatchesByKind) {
    // A null pointer gives no text at all, whereas a value that is null gives the text null.
    EXPECT_EQ(NSStringJSON::jsonStringWithObject(nullptr), std::nullopt);
    const OrderedValue number = 42;
    EXPECT_EQ(NSStringJSON::jsonStringWithObject(&number), "42");
    EXPECT_EQ(NSStringJSON::jsonStringWithObject(OrderedValue(-7)), "-7");
    EXPECT_EQ(NSStringJSON::jsonStringWithObject(OrderedValue("t")), "\"t\"");
    EXPECT_EQ(NSStringJSON::jsonStringWithObject(OrderedValue::array({"a"})), "[\"a\"]");
    EXPECT_EQ(NSStringJSON::jsonStringWithObject(OrderedValue{{"a", 1}}), "{\"a\":1}");
    EXPECT_EQ(NSStringJSON::jsonStringWithObject(OrderedValue()), "null");
    // A value of another kind handed to a specific writer is written as what it is.
    EXPECT_EQ(NSStringJSON::jsonStringWithDictionary(OrderedValue::array({1})), "[1]");
    EXPECT_EQ(NSStringJSON::jsonStringWithArray(OrderedValue("s")), "\"s\"");
}

}  // namespace
