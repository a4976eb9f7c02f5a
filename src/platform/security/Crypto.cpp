/*
 * Wraps OpenSSL's EVP interface for AES-CBC and digests, and converts bytes to hex and Base64 text
 * by hand. Both cipher directions go through one helper that checks sizes before OpenSSL is
 * touched, and both digests share another. Failure comes back as a value: an empty optional from
 * the cipher and the Base64 decoder, an empty string from the digests. Nothing is kept between
 * calls, so they can be made in any order.
 */
#include "platform/security/Crypto.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

#include <openssl/evp.h>

namespace platform::crypto {

namespace {

constexpr size_t kAesBlock = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> aes128Cbc(std::string_view data, std::string_view key,
                                     std::string_view iv, bool encrypt) {
    // The upper limit keeps the later cast to int in range even with one spare block added. A
    // length of 32 passes, 17 is refused.
    if (key.size() != kAesBlock || iv.size() != kAesBlock || data.size() % kAesBlock != 0 ||
        data.size() > static_cast<size_t>(INT_MAX) - kAesBlock) {
        return std::nullopt;
    }
    // Zero is a multiple of 16, so empty data gets this far; it gives an empty string, distinct
    // from the failure value.
    if (data.empty()) return std::string();

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
    // EVP pads by default, so padding is switched off after the cipher is set and before data goes
    // in. With it on, encrypting 16 bytes would give 32, and decrypting would try to strip
    // padding.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keyBytes, ivBytes,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return std::nullopt;
    }

    // One block more than the input, since an update call may write up to a block beyond its input
    // length.
    std::string out(data.size() + kAesBlock, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &tail) != 1) {
        return std::nullopt;
    }
    // Cuts the spare block off again: 32 bytes in give 32 bytes out.
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(tail));
    return out;
}

std::string digest(const EVP_MD* type, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int size = 0;
    // OpenSSL reports the real length in `size`, 16 for MD5 and 20 for SHA-1. The result is built
    // from that length because a digest may contain zero bytes.
    if (!type || EVP_Digest(data.data(), data.size(), md.data(), &size, type, nullptr) != 1) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(md.data()), size);
}

// A character's index here is its six-bit value; sextet() is the inverse, so the two must change
// together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character, -1 for anything outside the alphabet ("=" included).
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> aes128CbcEncrypt(std::string_view data, std::string_view key,
                                            std::string_view iv) {
    return aes128Cbc(data, key, iv, true);
}

std::optional<std::string> aes128CbcDecrypt(std::string_view data, std::string_view key,
                                            std::string_view iv) {
    return aes128Cbc(data, key, iv, false);
}

std::string md5(std::string_view data) {
    return digest(EVP_md5(), data);
}

std::string sha1(std::string_view data) {
    return digest(EVP_sha1(), data);
}

std::string hexLower(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned loop variable keeps bytes from 0x80 up from becoming negative indexes: 0xAB
    // gives 10 and 11, written "ab".
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes become one 24-bit number, cut into four six-bit indexes. "abc" is 0x616263,
        // giving 24, 22, 9, 35 and so "YWJj".
        uint32_t n = (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                     static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    // One or two bytes may be left over. "a" gives n = 0x610000, indexes 24 and 16, and the text
    // "YQ==".
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Empty text passes and decodes to an empty string. Other text has at least four characters
    // from here on, so looking at the second last is in range.
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Only the last group may be padded; an "=" in an earlier group reaches sextet() and fails
        // the decoding.
        size_t pad = last ? padding : 0;
        // "YQ==" gathers 0x610000 and yields one byte, while "YR==" gathers 0x611000 and is
        // refused for its leftover bits.
        uint32_t n = 0;
        for (size_t j = 0; j < 4; ++j) {
            if (j >= 4 - pad) {
                n <<= 6;  // a padding position, checked to be "=" above
                continue;
            }
            int v = sextet(static_cast<unsigned char>(text[i + j]));
            if (v < 0) return std::nullopt;  // foreign character or "=" inside the text
            n = (n << 6) | static_cast<uint32_t>(v);
        }
        // The bits under the padding must be zero, or the text is not what an encoder writes.
        if ((pad == 1 && (n & 0xff) != 0) || (pad == 2 && (n & 0xffff) != 0)) return std::nullopt;
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

}  // namespace platform::crypto
