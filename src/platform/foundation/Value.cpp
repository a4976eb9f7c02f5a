#include "platform/foundation/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Shortest "%g" text that reads back as the same double, as the platform prints a real.
std::string describeReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[64];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
        if (std::strtod(buffer, nullptr) == d) break;
    }
    return buffer;
}

template <typename Int>
Int saturatingCast(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    if (d <= static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(d);
}

// The leading real of a text, as the platform's scanner reads it: blanks, sign, digits, an
// optional fraction and exponent; 0 when there is none.
double leadingReal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    // strtod follows the C locale, which is what the platform's scanner used for numbers.
    const std::string number = text.substr(start, i - start);
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::string:
            return v.get_ref<const std::string&>();
        case Value::value_t::number_integer:
            return std::to_string(v.get<int64_t>());
        case Value::value_t::number_unsigned:
            return std::to_string(v.get<uint64_t>());
        case Value::value_t::number_float:
            return describeReal(v.get<double>());
        case Value::value_t::boolean:
            return v.get<bool>() ? "1" : "0";
        case Value::value_t::null:
            return "<null>";
        case Value::value_t::discarded:
            return "(null)";
        default:
            // Arrays, objects and binary: their JSON text, lenient about bad UTF-8.
            return v.dump(-1, ' ', false, Value::error_handler_t::replace);
    }
}

std::string describe(const Value* v) {
    return v ? describe(*v) : "(null)";
}

std::string describe(const std::optional<Value>& v) {
    return v ? describe(*v) : "(null)";
}

std::string describeKey(const Value& v, const std::string& key) {
    if (!v.is_object()) return "(null)";
    auto it = v.find(key);
    if (it == v.end()) return "(null)";
    return describe(*it);
}

int64_t leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that INT64_MIN is reachable without overflow.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        if (saturated) continue;
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

int64_t integerValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_integer:
            return v.get<int64_t>();
        case Value::value_t::number_unsigned: {
            const uint64_t u = v.get<uint64_t>();
            return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(u);
        }
        case Value::value_t::number_float:
            return saturatingCast<int64_t>(v.get<double>());
        case Value::value_t::boolean:
            return v.get<bool>() ? 1 : 0;
        case Value::value_t::string:
            return leadingInteger(v.get_ref<const std::string&>());
        default:
            return 0;
    }
}

int32_t intValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            // A number keeps its low 32 bits, as the platform's intValue of a long does.
            return static_cast<int32_t>(static_cast<uint32_t>(v.get<uint64_t>()));
        case Value::value_t::number_float:
            return saturatingCast<int32_t>(v.get<double>());
        case Value::value_t::string: {
            // A text saturates at the int range.
            const int64_t n = leadingInteger(v.get_ref<const std::string&>());
            if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
            if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
            return static_cast<int32_t>(n);
        }
        case Value::value_t::boolean:
            return v.get<bool>() ? 1 : 0;
        default:
            return 0;
    }
}

bool boolValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::boolean:
            return v.get<bool>();
        case Value::value_t::number_integer:
            return v.get<int64_t>() != 0;
        case Value::value_t::number_unsigned:
            return v.get<uint64_t>() != 0;
        case Value::value_t::number_float:
            return v.get<double>() != 0.0;
        case Value::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            size_t i = 0;
            while (i < s.size() && isBlank(s[i])) ++i;
            if (i == s.size()) return false;
            const char c = s[i];
            if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
            if (c == '+' || c == '-') ++i;
            while (i < s.size() && s[i] == '0') ++i;
            return i < s.size() && s[i] >= '1' && s[i] <= '9';
        }
        default:
            return false;
    }
}

double doubleValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            return v.get<double>();
        case Value::value_t::boolean:
            return v.get<bool>() ? 1.0 : 0.0;
        case Value::value_t::string:
            return leadingReal(v.get_ref<const std::string&>());
        default:
            return 0.0;
    }
}

}  // namespace platform
