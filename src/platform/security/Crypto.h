#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

// Raw AES-128-CBC with no padding of its own: `data` must be a whole number of 16-byte blocks.
// `key` and `iv` are exactly 16 bytes. Nothing on a wrong length or a cipher failure.
std::optional<std::string> aes128CbcEncrypt(std::string_view data, std::string_view key,
                                            std::string_view iv);
std::optional<std::string> aes128CbcDecrypt(std::string_view data, std::string_view key,
                                            std::string_view iv);

// Digests as raw bytes.
std::string md5(std::string_view data);
std::string sha1(std::string_view data);
// Lower-case hex text of bytes.
std::string hexLower(std::string_view bytes);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding ignores nothing:
// any character outside the alphabet, or a wrong length or padding, gives nothing.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace platform::crypto
