/*
 * Checks AES-128-CBC, MD5, SHA-1, hex and Base64 helpers against fixed vectors, and checks that
 * unusable input comes back as std::nullopt. Binary data is held in std::string throughout, so
 * literals with NUL bytes need an explicit length. The NIST constants are built by unhex() before
 * the tests run and are shared by the AES tests; the ciphertext stays as hex because it is
 * compared with hexLower() output.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/security/Crypto.h"

namespace crypto = platform::crypto;

namespace {

// Bytes from hex digits, for the published vectors.
std::string unhex(const std::string& hex) {
    std::string out;
    // A digit left over at an odd length is dropped, and std::stoi throws on a pair such as "zz".
    // "2b7e" gives the two bytes 0x2b and 0x7e.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt (F.2.2 is the same vector deciphered).
const std::string kNistKey = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const std::string kNistIv = unhex("000102030405060708090a0b0c0d0e0f");
const std::string kNistPlain = unhex(
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710");
const std::string kNistCipher =
    "7649abac8119b246cee98e9b12e9197d"
    "5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516"
    "3ff1caa1681fac09120eca307586e1a7";

TEST(CryptoTest, AesCbcMatchesTheNistVector) {
    // First block alone, then all four chained.
    auto first = crypto::aes128CbcEncrypt(kNistPlain.substr(0, 16), kNistKey, kNistIv);
    // CBC makes the first block from the key, the IV and that block alone, so it must equal the
    // first 32 hex digits of the four-block result.
    ASSERT_TRUE(first);
    EXPECT_EQ(crypto::hexLower(*first), kNistCipher.substr(0, 32));

    auto all = crypto::aes128CbcEncrypt(kNistPlain, kNistKey, kNistIv);
    ASSERT_TRUE(all);
    EXPECT_EQ(crypto::hexLower(*all), kNistCipher);

    auto back = crypto::aes128CbcDecrypt(unhex(kNistCipher), kNistKey, kNistIv);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, kNistPlain);
}

TEST(CryptoTest, AesAddsAndRemovesNoPadding) {
    // Sixteen bytes of 0x10 look exactly like a full block of PKCS#7 padding. A decryption that
    // stripped padding would return an empty string here.
    const std::string block(16, '\x10');
    auto cipher = crypto::aes128CbcEncrypt(block, kNistKey, kNistIv);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), 16u);
    EXPECT_EQ(crypto::aes128CbcDecrypt(*cipher, kNistKey, kNistIv), block);
    // Zero bytes is a whole number of blocks, so the result is an empty string and not
    // std::nullopt.
    EXPECT_EQ(crypto::aes128CbcEncrypt("", kNistKey, kNistIv), std::string());
}

TEST(CryptoTest, AesRefusesWrongLengths) {
    struct Case {
        const char* what;
        std::string data, key, iv;
    };
    // Together with kNistKey and kNistIv this block is valid, so each row below has one wrong
    // argument to blame.
    const std::string block(16, 'a');
    const Case cases[] = {
        {"data of 15 bytes", std::string(15, 'a'), kNistKey, kNistIv},
        {"data of 20 bytes", std::string(20, 'a'), kNistKey, kNistIv},
        {"key of 15 bytes", block, kNistKey.substr(0, 15), kNistIv},
        {"key of 17 bytes", block, kNistKey + "x", kNistIv},
        {"key of 32 bytes", block, kNistKey + kNistKey, kNistIv},
        {"iv of 15 bytes", block, kNistKey, kNistIv.substr(0, 15)},
        {"empty iv", block, kNistKey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(crypto::aes128CbcEncrypt(c.data, c.key, c.iv), std::nullopt);
        EXPECT_EQ(crypto::aes128CbcDecrypt(c.data, c.key, c.iv), std::nullopt);
    }
}

TEST(CryptoTest, DigestsMatchKnownVectors) {
    struct Case {
        std::string input;
        const char* md5;
        const char* sha1;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // Twelve UTF-8 bytes, three per character.
        {"家校通讯", "80fb8493d5c94ca3abc808d3f0de14f2",
         "81fa7f11e6be70cc167657503af2cc493feccccc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(crypto::md5(c.input).size(), 16u);
        EXPECT_EQ(crypto::sha1(c.input).size(), 20u);
        EXPECT_EQ(crypto::hexLower(crypto::md5(c.input)), c.md5);
        EXPECT_EQ(crypto::hexLower(crypto::sha1(c.input)), c.sha1);
    }
}

TEST(CryptoTest, HexIsLowerCaseTwoDigitsPerByte) {
    // The length of 4 is needed because the first byte is NUL and would otherwise end the string.
    EXPECT_EQ(crypto::hexLower(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
    EXPECT_EQ(crypto::hexLower(""), "");
}

TEST(CryptoTest, Base64EncodesAndDecodesTheRfcVectors) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    // The rows cover remainders of 0, 1 and 2 bytes after groups of three. The bytes FB FF split
    // into the six-bit values 62, 63 and 60, which reach "+" and "/".
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff", 2), "+/8="},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {"家", "5a62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(crypto::base64Encode(c.bytes), c.text);
        EXPECT_EQ(crypto::base64Decode(c.text), c.bytes);
    }
}

TEST(CryptoTest, Base64RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // The steps leave 256, 171, 86 and 1 bytes, so the round trip meets two, no and one padding
    // characters.
    for (size_t n = 0; n <= all.size(); n += 85) {
        std::string bytes = all.substr(n);
        EXPECT_EQ(crypto::base64Decode(crypto::base64Encode(bytes)), bytes);
    }
}

TEST(CryptoTest, Base64DecodingRejectsAnythingAnEncoderWouldNotWrite) {
    // Held as std::string so that the row with a NUL keeps its four characters. In "Zh==" the "h"
    // stands for 33, binary 100001, whose low four bits belong to no byte and must be zero.
    const std::string cases[] = {
        "Zg",                     // length not a multiple of four
        "Zg=",                    //
        "Zm9vY",                  //
        "Zm9v\n",                 // line break
        "Zm9v YmFy",              // blank
        " Zm9v",                  //
        "Zm-v",                   // URL-safe alphabet
        "Zm_v",                   //
        "Zm9\xe5",                // non-ASCII
        std::string("Zm9\0", 4),  // NUL
        "Zg=a",                   // "=" before the end
        "=Zg=",                   //
        "Zm9vYg==Zm9v",           // padding inside the text
        "Z===",                   // three padding characters
        "====",                   //
        "Zh==",                   // bits under the padding not zero
        "Zm9=",                   //
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(crypto::base64Decode(text), std::nullopt);
    }
}

}  // namespace
