#include "core/NSStringJSON.h"

#include <cmath>
#include <cstdio>

namespace {

// Escapes what a JSON text may not hold raw. Ordinary texts come out as before: only the line
// feed and the double quote are touched; the backslash and the other control characters are
// escaped as well so that the result always reads back as JSON.
std::string quoted(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::optional<std::string> NSStringJSON::jsonStringWithObject(
    const platform::OrderedValue* object) {
    if (object == nullptr) return std::nullopt;
    return jsonStringWithObject(*object);
}

std::string NSStringJSON::jsonStringWithObject(const platform::OrderedValue& object) {
    if (object.is_object()) return jsonStringWithDictionary(object);
    if (object.is_array()) return jsonStringWithArray(object);
    if (object.is_string()) return jsonStringWithString(object.get_ref<const std::string&>());
    // "<null>", "nan" or "inf" would make the whole text unreadable.
    if (object.is_null()) return "null";
    if (object.is_number_float() && !std::isfinite(object.get<double>())) return "null";
    return platform::describe(platform::Value(object));
}

std::string NSStringJSON::jsonStringWithString(const std::string& string) {
    return quoted(string);
}

std::string NSStringJSON::jsonStringWithArray(const platform::OrderedValue& array) {
    if (!array.is_array()) return jsonStringWithObject(array);
    std::string out = "[";
    bool first = true;
    for (const auto& element : array) {
        if (!first) out += ',';
        first = false;
        out += jsonStringWithObject(element);
    }
    out += ']';
    return out;
}

std::string NSStringJSON::jsonStringWithDictionary(const platform::OrderedValue& dictionary) {
    if (!dictionary.is_object()) return jsonStringWithObject(dictionary);
    std::string out = "{";
    bool first = true;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += quoted(it.key());
        out += ':';
        out += jsonStringWithObject(it.value());
    }
    out += '}';
    return out;
}
