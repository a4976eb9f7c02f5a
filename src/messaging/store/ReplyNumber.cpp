/*
 * Reads numbers and ids out of reply values, with an empty optional for what cannot be used. The
 * number readers share the rules of value, while id is stricter and takes positive 64-bit integers
 * only.
 */
#include "messaging/store/ReplyNumber.h"

#include <string_view>

std::optional<int64_t> ReplyNumber::value(const platform::Value* v) {
    // A missing key reaches this as a null pointer and counts as 0, unlike a key that holds JSON
    // null, which gives nothing.
    if (v == nullptr) return 0;
    if (v->is_null() || v->is_array() || v->is_object() || v->is_binary()) return std::nullopt;
    return platform::integerValue(*v);
}

std::optional<int64_t> ReplyNumber::valueOfKey(const platform::Value& object,
                                               const std::string& key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    return value(it == object.end() ? nullptr : &*it);
}

std::optional<std::string> ReplyNumber::text(const platform::Value* v) {
    const auto n = value(v);
    if (!n) return std::nullopt;
    return std::to_string(*n);
}

std::optional<std::string> ReplyNumber::id(const platform::Value* v) {
    if (!v) return std::nullopt;
    // SQLite keeps integers in 64 signed bits: a greater one would be stored as a real.
    if (v->is_number_unsigned()) {
        // Tested before the signed case, because is_number_integer also holds for unsigned values.
        const auto n = v->get<uint64_t>();
        return n > 0 && n <= static_cast<uint64_t>(INT64_MAX) ? std::optional(std::to_string(n))
                                                              : std::nullopt;
    }
    if (v->is_number_integer()) {
        const auto n = v->get<int64_t>();
        return n > 0 ? std::optional(std::to_string(n)) : std::nullopt;
    }
    if (!v->is_string()) return std::nullopt;
    const auto& digits = v->get_ref<const std::string&>();
    constexpr std::string_view kMax = "9223372036854775807";
    if (digits.empty() || digits.size() > kMax.size()) return std::nullopt;
    bool nonZero = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        nonZero = nonZero || c != '0';
    }
    // Texts of equal length compare like numbers, so "9223372036854775808" is refused here.
    // Leading zeros are kept: "007" passes and is returned as "007".
    if (!nonZero || (digits.size() == kMax.size() && digits > kMax)) return std::nullopt;
    return digits;
}
