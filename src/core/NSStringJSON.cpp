/*
 * Builds JSON text by hand through recursion: jsonStringWithObject picks a writer by the value's
 * type, and the array and dictionary writers call it again for each child. Strings and dictionary
 * keys all end in appendQuoted, the one place where escaping happens. No state is kept between
 * calls; the nesting depth of the value is the depth of the call stack.
 */
#include "core/NSStringJSON.h"

#include <cmath>

std::optional<std::string> NSStringJSON::jsonStringWithObject(
    const platform::OrderedValue* object) {
    if (object == nullptr) return std::nullopt;
    return jsonStringWithObject(*object);
}

// The array and dictionary writers hand a value of the wrong type back to this method. That cannot
// loop, because a value goes to one of them only after its type has been tested here.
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
    std::string out;
    out.reserve(string.size() + 2);
    appendQuoted(out, string);
    return out;
}

// Ordinary texts come out as before: only the line feed and the double quote are touched; the
// backslash and the other control characters are escaped as well so that the result always reads
// back as JSON. Runs of plain bytes are copied whole.
void NSStringJSON::appendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be
        // negative, fall below 0x20 and be escaped.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the run before the special byte and restarts behind it. For a"b the quote at i =
        // 1 flushes "a" and sets plain to 2; the append after the loop then adds "b". Two specials
        // in a row flush an empty run.
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
                break;
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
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
        appendQuoted(out, it.key());
        out += ':';
        out += jsonStringWithObject(it.value());
    }
    out += '}';
    return out;
}
