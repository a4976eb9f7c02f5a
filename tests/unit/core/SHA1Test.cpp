/*
 * Compares SHA1::sha1 with known digests, including UTF-8 input, and checks the form of its
 * result.
 */
#include "core/SHA1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SHA1Test, KnownDigests) {
    EXPECT_EQ(SHA1::sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(SHA1::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Every UTF-8 byte counts, three per Chinese character.
    EXPECT_EQ(SHA1::sha1("中文abc"), "b0168f4a008851a740690247c3be00745f49cb7e");
    EXPECT_EQ(SHA1::sha1("登录密码"), "1a317b13780386d7668b19c2879db82c6ef62f45");
}

// SHA-1 yields 160 bits, that is 20 bytes of two hex digits each, whatever the input length, so
// even the empty text gives 40 characters.
TEST(SHA1Test, DigestIsFortyLowerCaseHexDigits) {
    for (const std::string& text :
         {std::string(), std::string("a"), std::string("登录"), std::string(1000, 'z')}) {
        const std::string digest = SHA1::sha1(text);
        EXPECT_EQ(digest.size(), 40u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    }
}

}  // namespace
