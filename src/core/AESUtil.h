#pragma once

#include <optional>
#include <string>

// The service's text cipher: AES-128-CBC over the UTF-8 bytes with PKCS#7-style padding added
// here, carried as Base64 text. Key and IV texts give their first 16 UTF-8 bytes, a shorter text
// is filled with zero bytes. Stateless and thread-safe.
class AESUtil {
  public:
    AESUtil() = delete;

    // Base64 cipher text; nothing when the cipher fails. Nothing or "" comes back unchanged.
    static std::optional<std::string> encrypt(const std::optional<std::string>& plain,
                                              const std::string& withKey,
                                              const std::string& withIv);
    // The plain text cut before its first control or non-ASCII character (which removes the
    // padding); nothing when the Base64 does not decode, the length is not whole blocks or the
    // bytes are not UTF-8. Nothing or "" comes back unchanged.
    static std::optional<std::string> decrypt(const std::optional<std::string>& cipher,
                                              const std::string& withKey,
                                              const std::string& withIv);
    // The text up to its first byte below 0x20 or above 0x7F.
    static std::string filter(const std::string& text);
};
