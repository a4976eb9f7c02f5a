/*
 * Covers a set of global helpers: names derived from device facts, the current time and local date
 * texts, JSON writing, clearing of the user's defaults, and small lookup tables. The helpers read
 * process-wide state, so each test swaps in its own device, clock, zone or defaults for one scope
 * and then calls the helper. The tables are checked at their edges, because values outside them
 * have fixed fallbacks that callers receive instead of an error.
 */
#include "core/GlobalSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "support/TestNames.h"
#include "unit/core/CoreTestSupport.h"

namespace {

// Builds device facts with just the three values these helpers depend on. The idiom defaults to
// "phone", so tablet tests have to pass "pad" explicitly.
platform::DeviceFacts device(const std::string& model, const std::string& machine,
                             const std::string& idiom = "phone") {
    platform::DeviceFacts facts;
    facts.model = model;
    facts.machine = machine;
    facts.idiom = idiom;
    return facts;
}

struct ModelCase {
    const char* machine;
    const char* expected;
};

// Each machine identifier becomes a test of its own, so one wrong entry in the table fails alone
// and under its own name.
class GlobalSetsDeviceTypeTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(GlobalSetsDeviceTypeTest, MapsMachineIdentifier) {
    // The model stays "iPhone" even for iPad and iPod identifiers, which shows that the result
    // comes from the machine identifier alone.
    coretest::ScopedDevice scoped(device("iPhone", GetParam().machine));
    EXPECT_EQ(GlobalSets::getDeviceType(), GetParam().expected);
}

// Matching is exact and case-sensitive: "iphone7,2" is not found although "iPhone7,2" is, so it
// takes the fallback and becomes "iphone7-2". The fallback replaces every separator, as
// "Watch1_2,3" shows, and an empty identifier stays empty. Adding a device to the table changes
// its result from the fallback to the name.
INSTANTIATE_TEST_SUITE_P(
    GlobalSets, GlobalSetsDeviceTypeTest,
    ::testing::Values(ModelCase{"iPhone7,2", "iPhone 6"}, ModelCase{"iPhone8,1", "iPhone 6s"},
                      ModelCase{"iPhone6,2", "iPhone 5S"},
                      ModelCase{"iPhone3,2", "Verizon iPhone 4"},
                      ModelCase{"iPod5,1", "iPod Touch 5G"}, ModelCase{"iPad4,2", "iPad Air"},
                      ModelCase{"iPad5,4", "iPad Air 2"}, ModelCase{"iPad4,9", "iPad mini 3"},
                      ModelCase{"iPad3,1", "iPad 3(WiFi)"}, ModelCase{"iPad3,4", "iPad 4 (WiFi)"},
                      ModelCase{"i386", "Simulator"}, ModelCase{"x86_64", "Simulator"},
                      // Unknown identifiers: "_" and "," become "-".
                      ModelCase{"iPhone9,1", "iPhone9-1"}, ModelCase{"Watch1_2,3", "Watch1-2-3"},
                      ModelCase{"iphone7,2", "iphone7-2"}, ModelCase{"", ""}),
    [](const auto& info) { return testsupport::testName(info.param.machine); });

struct EntryCase {
    const char* model;
    const char* expected;
};

class GlobalSetsEntryNameTest : public ::testing::TestWithParam<EntryCase> {};

// The machine is the same in every case, so only the model text can make a difference.
TEST_P(GlobalSetsEntryNameTest, FirstMatchingModelWordDecides) {
    coretest::ScopedDevice scoped(device(GetParam().model, "x86_64"));
    EXPECT_EQ(GlobalSets::getEntryName(), GetParam().expected);
}

// The order of the tests decides, not the order of the words: "iPad iPhone" gives the phone name
// although iPad comes first in the text. Case counts as well, so "iPod Touch" with a capital T
// misses the iPod entry and gets the general name.
INSTANTIATE_TEST_SUITE_P(GlobalSets, GlobalSetsEntryNameTest,
                         ::testing::Values(EntryCase{"iPhone", "ios_pho_qum"},
                                           EntryCase{"iPad", "ios_pad_qum"},
                                           EntryCase{"iPod touch", "ios_tou_qum"},
                                           EntryCase{"iPad iPhone", "ios_pho_qum"},
                                           EntryCase{"iPod Touch", "ios_qum"},
                                           EntryCase{"Linux", "ios_qum"}),
                         [](const auto& info) { return testsupport::testName(info.param.model); });

// The two questions read different facts, so they are not opposites: an iPod with the phone idiom
// is neither. Each block ends its scope so that its device is gone before the next one is set.
TEST(GlobalSetsTest, DeviceKindComesFromIdiomAndModel) {
    {
        coretest::ScopedDevice scoped(device("iPad", "iPad4,1", "pad"));
        EXPECT_TRUE(GlobalSets::whetherDeviceIsIpad());
        EXPECT_FALSE(GlobalSets::whetherDeviceIsIphone());
    }
    {
        // The phone test reads the model text, the tablet test the idiom.
        coretest::ScopedDevice scoped(device("iPhone Simulator", "x86_64", "phone"));
        EXPECT_FALSE(GlobalSets::whetherDeviceIsIpad());
        EXPECT_TRUE(GlobalSets::whetherDeviceIsIphone());
    }
    {
        coretest::ScopedDevice scoped(device("iPod touch", "iPod5,1", "phone"));
        EXPECT_FALSE(GlobalSets::whetherDeviceIsIpad());
        EXPECT_FALSE(GlobalSets::whetherDeviceIsIphone());
    }
}

TEST(GlobalSetsTest, CurrentTimeIsRoundedWholeMilliseconds) {
    struct Case {
        int64_t micros;
        const char* expected;
    };
    // The inputs are microseconds. 1,715,306,400,123,600 divided by 1000 ends in 123.6 and rounds
    // up to 124, while the same value ending in 123.4 rounds down to 123. Truncating would give
    // 123 for both.
    const std::vector<Case> cases = {
        {0, "0"},
        {1'000, "1"},
        {1'400, "1"},
        {1'600, "2"},  // nearest, not truncated
        {1'715'306'400'123'600, "1715306400124"},
        {1'715'306'400'123'400, "1715306400123"},
    };
    coretest::ScopedVirtualClock clock(platform::TimePoint{});
    for (const auto& c : cases) {
        clock.clock().set(platform::TimePoint(platform::Duration(c.micros)));
        const std::string now = GlobalSets::getCurrentTime();
        EXPECT_EQ(now, c.expected) << c.micros;
        // The result must stay a whole number written in digits, with no decimal part left over
        // from the division.
        EXPECT_EQ(now.find('.'), std::string::npos);
    }
}

// Zero seconds reads as 08:00 because the result is local to UTC+8. Negative input is valid and
// counts back from 1970: -86400 gives the same hour one day earlier.
TEST(GlobalSetsTest, DateStringFromSecondsIsLocalTime) {
    coretest::ScopedTimeZone tz("Asia/Shanghai");
    EXPECT_EQ(GlobalSets::getDateStringWithInterval(0, "yyyy-MM-dd HH:mm:ss"),
              "1970-01-01 08:00:00");
    EXPECT_EQ(GlobalSets::getDateStringWithInterval(1715306400, "yyyy-MM-dd HH:mm"),
              "2024-05-10 10:00");
    EXPECT_EQ(GlobalSets::getDateStringWithInterval(-86400, "yyyy-MM-dd HH:mm:ss"),
              "1969-12-31 08:00:00");
    // Milliseconds passed by mistake stay far in the future instead of overflowing.
    EXPECT_FALSE(GlobalSets::getDateStringWithInterval(INT64_MAX, "yyyy").empty());
}

// Only an object or an array is written; null and a bare string give no result, while an empty
// object still gives "{}". Bytes that are not valid UTF-8, such as 0xFF 0xFE, also give no result,
// so callers have to handle the empty optional even for an object.
TEST(GlobalSetsTest, DictToStringWritesCompactJsonOrNothing) {
    EXPECT_EQ(GlobalSets::dictToString(platform::Value{{"a", 1}, {"b", "二"}}),
              R"({"a":1,"b":"二"})");
    EXPECT_EQ(GlobalSets::dictToString(platform::Value::array({1, "x"})), R"([1,"x"])");
    EXPECT_EQ(GlobalSets::dictToString(platform::Value::object()), "{}");
    EXPECT_EQ(GlobalSets::dictToString(platform::Value()), std::nullopt);
    EXPECT_EQ(GlobalSets::dictToString(platform::Value("text")), std::nullopt);
    EXPECT_EQ(GlobalSets::dictToString(platform::Value{{"bad", std::string("\xff\xfe")}}),
              std::nullopt);
    EXPECT_EQ(GlobalSets::dictToStringSingle(platform::Value{{"a", true}}), R"({"a":true})");
    EXPECT_EQ(GlobalSets::dictToStringSingle(platform::Value()), std::nullopt);
}

TEST(GlobalSetsTest, ClearUserInfoRemovesOnlyTheIdentityRecord) {
    coretest::ScopedInMemoryDefaults scoped;
    auto& defaults = scoped.defaults();
    // These keys have to match the stored ones letter for letter, spelling included, or the helper
    // would leave the value behind.
    const std::vector<std::string> removed = {"nickname",
                                              "bektUserType",
                                              "uid",
                                              "image",
                                              "orgId",
                                              "userId",
                                              "province",
                                              "info",
                                              "personName",
                                              "refreshContact",
                                              "verifyUnitDataManagePower",
                                              "cancleVerifyUnitDataManagePower",
                                              "unitDataManagePower",
                                              "accountList",
                                              "refreshMyHeader",
                                              "refreshGradeInfo",
                                              "refreshUserModule"};
    // These survive the clearing, among them webId, the key refresh flag and the entries ending in
    // _w1. A key moved between the two lists changes what the next user of the device finds.
    const std::vector<std::string> kept = {
        "webId",          "username",           "areaCode",        "deviceToken",
        "refreshAES",     "AESKCode",           "AESICode",        "gradeId_w1",
        "bookVersion_w1", "msg_executeDate_w1", "bektdbversionnow"};
    for (const auto& key : removed) defaults.setString(key, "v-" + key);
    // Replaces the text written just above with an array, so the removal is also shown for a value
    // that is not a string.
    defaults.setObject("accountList", platform::Value::array({{{"webId", "w1"}}}));
    for (const auto& key : kept) defaults.setString(key, "v-" + key);

    GlobalSets::clearUserInfo();

    for (const auto& key : removed) EXPECT_FALSE(defaults.contains(key)) << key;
    // Each key was given a value of its own, so this also catches a key that survived with another
    // key's value.
    for (const auto& key : kept) EXPECT_EQ(defaults.string(key), "v-" + key) << key;
    // Clearing again when nothing is there is harmless.
    GlobalSets::clearUserInfo();
    EXPECT_EQ(defaults.string("webId"), "v-webId");
}

TEST(GlobalSetsTest, QuestionTypesAndNumerals) {
    // Types 1 and 3 are not subjective, while 2 and even -1 are: a number outside the known types
    // counts as subjective. Type 2 is therefore subjective and yet described as 未知 below.
    EXPECT_FALSE(GlobalSets::isSubjectiveQuestionType(1));
    EXPECT_FALSE(GlobalSets::isSubjectiveQuestionType(3));
    EXPECT_TRUE(GlobalSets::isSubjectiveQuestionType(2));
    EXPECT_TRUE(GlobalSets::isSubjectiveQuestionType(-1));

    EXPECT_EQ(GlobalSets::getQuestionTypeDescriptionByKey(1), "单选题");
    EXPECT_EQ(GlobalSets::getQuestionTypeDescriptionByKey(9), "作图题");
    EXPECT_EQ(GlobalSets::getQuestionTypeDescriptionByKey(2), "未知");
    // 9 is the last type with a description here; 10 lies just past it and falls back to 未知.
    EXPECT_EQ(GlobalSets::getQuestionTypeDescriptionByKey(10), "未知");

    EXPECT_EQ(GlobalSets::getStringOfNumber(1), "一");
    EXPECT_EQ(GlobalSets::getStringOfNumber(8), "八");
    // Numerals exist for 1 to 8. The neighbours 0 and 9 give an empty text, so a label built from
    // them would simply lack its number.
    EXPECT_EQ(GlobalSets::getStringOfNumber(0), "");
    EXPECT_EQ(GlobalSets::getStringOfNumber(9), "");
}

}  // namespace
