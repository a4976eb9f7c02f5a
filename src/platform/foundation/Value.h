#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// Dynamic values: replies, dictionaries, notification objects and user-defaults values.
using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

// How deep replies and stored values may nest. Deeper text is not taken as JSON: nothing the
// client reads nests beyond a few levels, and every deeper level only costs stack elsewhere.
inline constexpr size_t kMaxJsonDepth = 256;

// The JSON text parsed, or nothing (with a description in `error`) when it is not JSON or nests
// deeper than `maxDepth` arrays and objects.
std::optional<Value> parseJson(std::string_view text, std::string* error = nullptr,
                               size_t maxDepth = kMaxJsonDepth);
// Compact JSON text of `v` (no spaces or line breaks, bad UTF-8 replaced), written without
// recursion so that any depth is safe.
std::string compactJson(const Value& v);
// The deepest nesting of arrays and objects in `v` (a scalar is 0), counted without recursion.
size_t depthOf(const Value& v);

// The "%@" text of a value: a string as is, an integer in decimal, a bool "1"/"0", a real as the
// platform prints it, null "<null>"; absent (nullptr or a missing key) "(null)". Arrays and
// objects give their compact JSON text, safely at any depth.
std::string describe(const Value& v);
std::string describe(const Value* v);
std::string describe(const std::optional<Value>& v);
// The value under `key` of an object, as described; "(null)" when missing or `v` is not an object.
std::string describeKey(const Value& v, const std::string& key);

// The platform's intValue / integerValue / boolValue / doubleValue coercions: a number gives its
// value (truncated), a text its leading integer ("3x" is 3, "abc" 0, " 12" 12), a bool 1/0,
// anything else 0.
int32_t intValue(const Value& v);
int64_t integerValue(const Value& v);
// A text is true when it starts (after blanks) with Y, y, T, t or a digit 1-9 after optional
// sign and zeros; a number when non-zero.
bool boolValue(const Value& v);
double doubleValue(const Value& v);

// Leading integer of a text as the platform's scanner reads it (saturating, 0 when none).
int64_t leadingInteger(const std::string& text);

}  // namespace platform
