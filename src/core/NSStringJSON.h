#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// A hand-built JSON text of a value, keys in the dictionary's own order and no blanks, as the
// click-log contents and the web bridge carry it. Stateless and thread-safe.
class NSStringJSON {
  public:
    NSStringJSON() = delete;

    // Nothing for an absent object; otherwise as the reference form below.
    static std::optional<std::string> jsonStringWithObject(const platform::OrderedValue* object);
    // A dictionary, array or text by its writer below; null as "null"; any other value as its
    // description text, unquoted (a number in decimal, a bool 1 or 0).
    static std::string jsonStringWithObject(const platform::OrderedValue& object);
    // The text between double quotes, with backslash, double quote and control characters
    // escaped (a line feed as backslash-n).
    static std::string jsonStringWithString(const std::string& string);
    // Appends that quoted text to `out`; the escapes are the JSON writer's, so a record line
    // built by hand has its bytes (any other byte, UTF-8 or not, is copied as it is).
    static void appendQuoted(std::string& out, std::string_view text);
    // "[" + the elements' texts joined by "," + "]"; a value that is no array goes to
    // jsonStringWithObject.
    static std::string jsonStringWithArray(const platform::OrderedValue& array);
    // "{" + "\"key\":value" pairs in the dictionary's order joined by "," + "}"; keys are escaped
    // like texts. A value that is no dictionary goes to jsonStringWithObject.
    static std::string jsonStringWithDictionary(const platform::OrderedValue& dictionary);
};
