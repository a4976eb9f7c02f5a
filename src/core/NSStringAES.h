#pragma once

#include <optional>
#include <string>

// The text cipher of AESUtil as operations on a text itself. Unlike AESUtil it does not pass an
// empty text through: enciphering "" gives the one block of padding, deciphering "" gives "".
// No caller in the client. Stateless and thread-safe.
class NSStringAES {
  public:
    NSStringAES() = delete;

    // Base64 cipher text of `text`; nothing when the cipher fails.
    static std::optional<std::string> encryptWithKey(const std::string& text,
                                                     const std::string& withKey,
                                                     const std::string& withIv);
    // The plain text of the Base64 `text`, cut as AESUtil::filter cuts; nothing when it does not
    // decipher or is not UTF-8.
    static std::optional<std::string> decryptWithKey(const std::string& text,
                                                     const std::string& withKey,
                                                     const std::string& withIv);
    // `text` up to its first byte below 0x20 or above 0x7F.
    static std::string filter(const std::string& text);
};
