#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::net {
struct Response;
}  // namespace platform::net

// A login reply as the login screen, the identity chooser and the silent re-login read it: the
// JSON of its text, and the text for the records after its "\u" escapes were decoded.
struct LoginReply {
    std::optional<platform::Value> json;
    std::string parseError;
    std::string logText;

    static LoginReply read(const platform::net::Response& response);
    // The reply's "_rc" is "success".
    static bool succeeded(const platform::Value& reply);
    // object[key]; nullptr when `object` is not an object or has no such key.
    static const platform::Value* member(const platform::Value& object, const std::string& key);
    // reply["jsonResult"][key]; nullptr when either is missing.
    static const platform::Value* result(const platform::Value& reply, const std::string& key);
};
