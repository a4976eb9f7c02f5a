/*
 * Turns text into padded, Base64-coded cipher blocks and back. Both directions shape key and IV
 * through the same helper, so a text is only recovered with matching fields. Decryption drops the
 * padding by cutting at a byte value, not by reading the pad length.
 */
#include "core/AESUtil.h"

#include <algorithm>

#include "platform/foundation/Text.h"
#include "platform/security/Crypto.h"

namespace {

constexpr size_t kBlock = 16;

// The 16-byte field the cipher reads: the text's first bytes, zero-filled.
std::string keyField(const std::string& text) {
    std::string field(kBlock, '\0');
    // At most 16 bytes are overwritten one for one, so the field keeps its length: "abc" gives
    // three letters and thirteen zero bytes.
    field.replace(0, std::min(text.size(), kBlock), text, 0, kBlock);
    return field;
}

}  // namespace

std::optional<std::string> AESUtil::encrypt(const std::optional<std::string>& plain,
                                            const std::string& withKey, const std::string& withIv) {
    if (!plain || plain->empty()) return plain;
    std::string data = *plain;
    // Ranges from 1 to 16: 5 bytes gain 11 bytes of value 11, and 16 bytes gain a whole extra
    // block. These values lie below 32, which lets filter cut them off.
    const size_t n = kBlock - data.size() % kBlock;
    data.append(n, static_cast<char>(n));
    const auto cipher =
        platform::crypto::aes128CbcEncrypt(data, keyField(withKey), keyField(withIv));
    if (!cipher) return std::nullopt;
    return platform::crypto::base64Encode(*cipher);
}

std::optional<std::string> AESUtil::decrypt(const std::optional<std::string>& cipher,
                                            const std::string& withKey, const std::string& withIv) {
    if (!cipher || cipher->empty()) return cipher;
    const auto data = platform::crypto::base64Decode(*cipher);
    if (!data || data->size() % kBlock != 0) return std::nullopt;
    const auto plain =
        platform::crypto::aes128CbcDecrypt(*data, keyField(withKey), keyField(withIv));
    if (!plain || !platform::text::isValidUtf8(*plain)) return std::nullopt;
    return filter(*plain);
}

std::string AESUtil::filter(const std::string& text) {
    // As signed values, bytes from 0x80 up are negative, so one comparison stops at them and at
    // control characters.
    size_t end = 0;
    while (end < text.size() && static_cast<signed char>(text[end]) > 31) ++end;
    return text.substr(0, end);
}
