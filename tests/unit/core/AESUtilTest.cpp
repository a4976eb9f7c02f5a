/*
 * Checks AESUtil from both ends: text goes in, Base64 of AES-128-CBC ciphertext comes out, and
 * decryption turns it back. Fixed reference strings pin the wire format, and the other cases probe
 * block boundaries, short or long keys and input that cannot be decoded. Where AESUtil hides a
 * step, such as the padding bytes, the tests call the platform crypto functions with the same key
 * and IV. They share only constants, so their order does not matter.
 */
#include "core/AESUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/security/Crypto.h"

namespace {

const std::string kKey = "1234567890abcdef";
const std::string kIv = "fedcba0987654321";

std::string allPrintableAscii() {
    std::string s;
    // Both ends are included, DEL too, which gives 96 characters or exactly six blocks.
    for (int c = 0x20; c <= 0x7F; ++c) s += static_cast<char>(c);
    return s;
}

TEST(AESUtilTest, MatchesTheServiceWireFormat) {
    // Reference values from an independent AES-128-CBC with PKCS#7 padding.
    EXPECT_EQ(AESUtil::encrypt(std::string("hello"), kKey, kIv), "lRaUwiklfl0mKjrzXTlFCw==");
    // The key has five characters, so this also pins the zero fill. The 18 characters of text need
    // two blocks, 32 bytes, hence 44 characters of Base64.
    EXPECT_EQ(AESUtil::encrypt(std::string("teacher:0123456789"), "short", kIv),
              "6pVZuSiL9e3mUJjuJ4NRPx5GWk1pV06+gBmM7uHS0+o=");
    EXPECT_EQ(AESUtil::decrypt(std::string("lRaUwiklfl0mKjrzXTlFCw=="), kKey, kIv), "hello");
}

TEST(AESUtilTest, RoundTripsAsciiTexts) {
    // Lengths 15, 16 and 17 sit on either side of a block boundary.
    const std::vector<std::string> texts = {"a",
                                            std::string(15, 'x'),
                                            std::string(16, 'y'),
                                            std::string(17, 'z'),
                                            std::string(64, 'q'),
                                            allPrintableAscii()};
    for (const auto& text : texts) {
        const auto cipher = AESUtil::encrypt(text, kKey, kIv);
        ASSERT_TRUE(cipher.has_value()) << text;
        EXPECT_EQ(AESUtil::decrypt(cipher, kKey, kIv), text);
    }
}

TEST(AESUtilTest, PaddingAlwaysAddsOneToSixteenBytes) {
    struct Case {
        size_t length;
        size_t base64Length;
    };
    // Base64 writes four characters for every three bytes begun: 15 characters pad to 16 bytes and
    // give 24, 16 pad to 32 and give 44, 32 pad to 48 and give 64.
    const std::vector<Case> cases = {{1, 24}, {15, 24}, {16, 44}, {17, 44}, {31, 44}, {32, 64}};
    for (const auto& c : cases) {
        const auto cipher = AESUtil::encrypt(std::string(c.length, 'a'), kKey, kIv);
        ASSERT_TRUE(cipher.has_value());
        EXPECT_EQ(cipher->size(), c.base64Length) << c.length;
    }
    // Sixteen bytes get a whole block of padding, sixteen bytes of value 16.
    const auto cipher = AESUtil::encrypt(std::string(16, 'a'), kKey, kIv);
    // The platform function leaves the padding in its result, which AESUtil::decrypt would not
    // show.
    const auto raw =
        platform::crypto::aes128CbcDecrypt(*platform::crypto::base64Decode(*cipher), kKey, kIv);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->substr(16), std::string(16, '\x10'));
}

TEST(AESUtilTest, NothingAndEmptyComeBackUnchanged) {
    // An absent text stays absent and an empty one stays empty, so callers can still tell them
    // apart; no padding block is made for the empty text.
    EXPECT_EQ(AESUtil::encrypt(std::nullopt, kKey, kIv), std::nullopt);
    EXPECT_EQ(AESUtil::encrypt(std::string(), kKey, kIv), "");
    EXPECT_EQ(AESUtil::decrypt(std::nullopt, kKey, kIv), std::nullopt);
    EXPECT_EQ(AESUtil::decrypt(std::string(), kKey, kIv), "");
}

TEST(AESUtilTest, DecryptionCutsAtControlOrNonAsciiCharacters) {
    struct Case {
        std::string plain;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"line1\nline2", "line1"}, {"tab\there", "tab"},   {"abc中文", "abc"},
        {"中文abc", ""},           {"end\x7f", "end\x7f"},  // DEL is kept
    };
    for (const auto& c : cases) {
        // The cut happens on the way back. A text that starts outside ASCII gives an empty string,
        // not nullopt.
        EXPECT_EQ(AESUtil::decrypt(AESUtil::encrypt(c.plain, kKey, kIv), kKey, kIv), c.expected)
            << c.plain;
    }
}

TEST(AESUtilTest, KeyTextsAreZeroFilledOrCutToSixteenBytes) {
    const std::string plain = "contact-field";
    // The explicit length is needed: built from the bare literal, the string would end at the
    // first zero byte.
    const std::string padded("short\0\0\0\0\0\0\0\0\0\0\0", 16);
    EXPECT_EQ(AESUtil::encrypt(plain, "short", "iv"),
              AESUtil::encrypt(plain, padded, std::string("iv\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)));
    EXPECT_EQ(
        AESUtil::decrypt(AESUtil::encrypt(plain, "short", "iv"), padded, std::string("iv", 2)),
        plain);
    // All sixteen bytes count; a seventeenth is not read.
    EXPECT_NE(AESUtil::encrypt(plain, "1234567890abcdeX", kIv), AESUtil::encrypt(plain, kKey, kIv));
    EXPECT_EQ(AESUtil::encrypt(plain, kKey + "extra", kIv), AESUtil::encrypt(plain, kKey, kIv));
}

TEST(AESUtilTest, UndecodableInputGivesNothing) {
    // Twenty bytes are no whole number of blocks.
    EXPECT_EQ(AESUtil::decrypt(platform::crypto::base64Encode(std::string(20, 'x')), kKey, kIv),
              std::nullopt);
    EXPECT_EQ(AESUtil::decrypt(std::string("not base64!"), kKey, kIv), std::nullopt);
    // The ciphertext of "hello" without its closing "==" is refused; the Base64 padding is
    // required.
    EXPECT_EQ(AESUtil::decrypt(std::string("lRaUwiklfl0mKjrzXTlFCw"), kKey, kIv), std::nullopt);
    // Deciphered bytes that are not UTF-8.
    const auto cipher = platform::crypto::aes128CbcEncrypt(std::string(16, '\xff'), kKey, kIv);
    ASSERT_TRUE(cipher.has_value());
    EXPECT_EQ(AESUtil::decrypt(platform::crypto::base64Encode(*cipher), kKey, kIv), std::nullopt);
}

TEST(AESUtilTest, FilterStopsAtFirstByteOutsideAscii) {
    EXPECT_EQ(AESUtil::filter("abc"), "abc");
    // Length 5 keeps the zero byte inside the string, so the filter itself has to stop there.
    EXPECT_EQ(AESUtil::filter(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(AESUtil::filter("ab\x1f"), "ab");
    EXPECT_EQ(AESUtil::filter(" ~\x7f"), " ~\x7f");
    EXPECT_EQ(AESUtil::filter("é"), "");
    EXPECT_EQ(AESUtil::filter(""), "");
}

}  // namespace
