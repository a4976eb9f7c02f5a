#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// The one reading of counts and other numbers that come in service replies and are merged into
// the message stores: absent gives 0, a text its leading integer ("abc" 0, "3x" 3), a number its
// value (a fraction dropped), a bool 1 or 0. Null, an array or an object is no number at all:
// the merge that meets one stores nothing of its list.
class ReplyNumber {
  public:
    ReplyNumber() = delete;

    // Nothing when the value is null, an array or an object; nullptr is an absent value.
    static std::optional<int64_t> value(const platform::Value* v);
    // The value under `key` of an object (absent when the key is missing).
    static std::optional<int64_t> valueOfKey(const platform::Value& object, const std::string& key);
    // Decimal text of value(); nothing when value() is nothing.
    static std::optional<std::string> text(const platform::Value* v);
    // An id the stores key rows by (compared as text): a positive whole number within 64 signed
    // bits (as SQLite keeps it), given as a number or as its decimal digits. Nothing otherwise: a
    // number beyond 2^64 reads as a rounded real, and two such ids would fall on one row.
    static std::optional<std::string> id(const platform::Value* v);
};
