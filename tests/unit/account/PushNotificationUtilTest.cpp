/*
 * Checks that a raw device token, held as a byte string, becomes upper-case hex text with two
 * digits per byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "account/PushNotificationUtil.h"

namespace {

TEST(PushNotificationUtilTest, EachByteBecomesTwoUpperCaseHexDigitsInOrder) {
    // The explicit lengths keep zero bytes: without one, the string starting with "\x00" would be
    // empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(), ""},
        {std::string("\x0a", 1), "0A"},
        {std::string("\x00\xff\x10\xab", 4), "00FF10AB"},
        {std::string("\x01\x02\x03", 3), "010203"},
    };
    for (const auto& [token, text] : cases) {
        EXPECT_EQ(PushNotificationUtil::stringWithDeviceToken(token), text) << text;
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // 256 bytes give 512 digits, so the last three bytes start at offset 506.
    const std::string hex = PushNotificationUtil::stringWithDeviceToken(all);
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 6), "000102");
    EXPECT_EQ(hex.substr(506), "FDFEFF");
}

}  // namespace
