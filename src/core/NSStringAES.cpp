/*
 * Passes texts to the shared cipher helper, except that an empty text to encipher is handled here
 * by building its padding block by hand and encoding the result as Base64.
 */
#include "core/NSStringAES.h"

#include <algorithm>

#include "core/AESUtil.h"
#include "platform/security/Crypto.h"

std::optional<std::string> NSStringAES::encryptWithKey(const std::string& text,
                                                       const std::string& withKey,
                                                       const std::string& withIv) {
    if (!text.empty()) return AESUtil::encrypt(text, withKey, withIv);
    // The empty text is one whole block of padding, sixteen bytes of value 16.
    static constexpr size_t kBlock = 16;
    // Fits key and IV to exactly 16 bytes: a 5-byte text is followed by eleven zero bytes, and a
    // 20-byte text loses its last four. The minimum keeps the replaced span within the text's own
    // length, so the size stays 16.
    auto field = [](const std::string& t) {
        std::string bytes(kBlock, '\0');
        bytes.replace(0, std::min(t.size(), kBlock), t, 0, kBlock);
        return bytes;
    };
    const auto cipher = platform::crypto::aes128CbcEncrypt(
        std::string(kBlock, static_cast<char>(kBlock)), field(withKey), field(withIv));
    if (!cipher) return std::nullopt;
    return platform::crypto::base64Encode(*cipher);
}

std::optional<std::string> NSStringAES::decryptWithKey(const std::string& text,
                                                       const std::string& withKey,
                                                       const std::string& withIv) {
    return AESUtil::decrypt(text, withKey, withIv);
}

std::string NSStringAES::filter(const std::string& text) {
    return AESUtil::filter(text);
}
