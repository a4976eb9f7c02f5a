/*
 * Holds NSStringAES against AESUtil on the same texts, key and IV, and checks two fixed
 * ciphertexts. The two agree on the non-empty texts but part ways on the empty one, which AESUtil
 * leaves empty and NSStringAES turns into a block of padding. Ciphertext is handled as base64
 * text, so it has to be decoded before its raw blocks can be examined.
 */
#include "core/NSStringAES.h"

#include <gtest/gtest.h>

#include <string>

#include "core/AESUtil.h"
#include "platform/security/Crypto.h"

namespace nsstringaestest {

namespace {

const std::string kKey = "1234567890abcdef";
const std::string kIv = "fedcba0987654321";

TEST(NSStringAESTest, FollowsTheClassCipher) {
    // The third text is exactly 16 bytes long, the case where padding adds a whole extra block.
    for (const std::string text : {"a", "hello", "0123456789abcdef", "abc\ndef", "ab中文"}) {
        SCOPED_TRACE(text);
        const auto cipher = NSStringAES::encryptWithKey(text, kKey, kIv);
        EXPECT_EQ(cipher, AESUtil::encrypt(text, kKey, kIv));
        ASSERT_TRUE(cipher);
        EXPECT_EQ(NSStringAES::decryptWithKey(*cipher, kKey, kIv),
                  AESUtil::decrypt(*cipher, kKey, kIv));
        EXPECT_EQ(NSStringAES::filter(text), AESUtil::filter(text));
    }
    EXPECT_EQ(NSStringAES::decryptWithKey("lRaUwiklfl0mKjrzXTlFCw==", kKey, kIv), "hello");
    EXPECT_EQ(NSStringAES::decryptWithKey("AAAAAAAAAAAAAAAAAAAAAAAAAAA=", kKey, kIv),
              std::nullopt);  // 20 bytes: not whole blocks
}

TEST(NSStringAESTest, TheEmptyTextIsOneBlockOfPadding) {
    const auto cipher = NSStringAES::encryptWithKey("", kKey, kIv);
    ASSERT_TRUE(cipher);
    // One block of 16 bytes takes 24 base64 characters.
    EXPECT_EQ(cipher->size(), 24u);
    const auto bytes = platform::crypto::base64Decode(*cipher);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(platform::crypto::aes128CbcDecrypt(*bytes, kKey, kIv), std::string(16, '\x10'));
    EXPECT_EQ(NSStringAES::decryptWithKey(*cipher, kKey, kIv), "");
    EXPECT_EQ(NSStringAES::decryptWithKey("", kKey, kIv), "");
    EXPECT_EQ(AESUtil::encrypt(std::string(), kKey, kIv), "");
}

}  // namespace

}  // namespace nsstringaestest
