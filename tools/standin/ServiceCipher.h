#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

// The service's side of the client's text cipher: AES-128-CBC over the UTF-8 bytes with PKCS#7
// padding, key and IV texts as their first 16 bytes (zero-filled), Base64 text out.
std::optional<std::string> serviceEncrypt(const std::string& plain, const std::string& key,
                                          const std::string& iv);

// The contact-data key and IV the service provisions: the model's "contactKey" {"key", "iv"},
// else fixed defaults.
struct ContactKey {
    std::string key;
    std::string iv;
};
ContactKey contactKey(const nlohmann::json& modelData);

}  // namespace standin
