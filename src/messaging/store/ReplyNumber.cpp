#include "messaging/store/ReplyNumber.h"

std::optional<int64_t> ReplyNumber::value(const platform::Value* v) {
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
