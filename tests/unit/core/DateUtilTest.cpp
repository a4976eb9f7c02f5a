#include "core/DateUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "unit/core/CoreTestSupport.h"

namespace {

// Today is Friday 2024-05-10, 10:00 in UTC+8.
class DateUtilTest : public ::testing::Test {
  protected:
    coretest::ScopedTimeZone tz_{"Asia/Shanghai"};
    coretest::ScopedVirtualClock clock_{coretest::atSeconds(1715306400)};
};

TEST_F(DateUtilTest, DayStringFormatsNow) {
    EXPECT_EQ(DateUtil::getDayString(std::nullopt), "2024-05-10 10:00:00");
    EXPECT_EQ(DateUtil::getDayString(std::string()), "2024-05-10 10:00:00");
    EXPECT_EQ(DateUtil::getDayString(std::string("yyyyMMdd")), "20240510");
    clock_.clock().advance(std::chrono::hours(14));
    EXPECT_EQ(DateUtil::getDayString(std::string("yyyy-MM-dd HH:mm")), "2024-05-11 00:00");
}

TEST_F(DateUtilTest, ListAndHeaderLabels) {
    struct Case {
        const char* date;
        const char* list;
        const char* header;
    };
    const std::vector<Case> cases = {
        {"2024-05-10 08:05:00", "08:05", "今天 08:05"},
        {"2024-05-10 23:59:59", "23:59", "今天 23:59"},
        {"2024-05-09 23:59:59", "昨天", "昨天 23:59"},
        {"2024-05-08 00:00:00", "星期三", "周三 00:00"},
        {"2024-05-05 12:00:00", "星期日", "周日 12:00"},
        {"2024-05-04 12:00:00", "星期六", "周六 12:00"},     // six days back
        {"2024-05-03 12:00:00", "24-05-03", "05-03 12:00"},  // seven days back
        {"2024-03-01 07:30:00", "24-03-01", "03-01 07:30"},
        {"2023-12-31 18:00:00", "23-12-31", "2023-12-31 周日 18:00"},
        {"2024-05-11 09:00:00", "星期六", "周六 09:00"},  // the future gives the weekday
        {"2025-01-01 09:00:00", "星期三", "周三 09:00"},
        {"2024-05-10 08:05", "08:05", "今天 08:05"},  // seconds are not read
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateUtil::getDayStringAfterFormat(c.date), c.list) << c.date;
        EXPECT_EQ(DateUtil::getDayStringAfterFormat2(c.date), c.header) << c.date;
    }
}

TEST_F(DateUtilTest, TextsThatHoldNoDateComeBackUnchanged) {
    const std::vector<std::string> texts = {"",
                                            "2024-05",
                                            "2024-05-10",
                                            "2024-05-10 08",
                                            "hello, world text",
                                            "2024-13-45 10:00:00",
                                            "2024-05-10 xx:yy:zz",
                                            "二〇二四年五月十日 十点"};
    for (const auto& text : texts) {
        EXPECT_EQ(DateUtil::getDayStringAfterFormat(text), text);
        EXPECT_EQ(DateUtil::getDayStringAfterFormat2(text), text);
        EXPECT_EQ(DateUtil::dealDateString(text), text);
    }
}

TEST_F(DateUtilTest, CompareDateGivesSecondsOrZero) {
    EXPECT_DOUBLE_EQ(DateUtil::compareDate1("2024-05-10 08:05:00", "2024-05-10 08:00:00"), 300);
    EXPECT_DOUBLE_EQ(DateUtil::compareDate1("2024-05-10 08:00:00", "2024-05-10 08:05:00"), -300);
    EXPECT_DOUBLE_EQ(DateUtil::compareDate1("2024-05-11 00:00:00", "2024-05-10 23:59:59"), 1);
    EXPECT_DOUBLE_EQ(DateUtil::compareDate1("2024-05-10 08:00:00", "2024-05-10 08:00:00"), 0);
    // Either text without a date gives 0.
    EXPECT_DOUBLE_EQ(DateUtil::compareDate1("", "2024-05-10 08:00:00"), 0);
    EXPECT_DOUBLE_EQ(DateUtil::compareDate1("2024-05-10 08:00:00", "yesterday"), 0);
    EXPECT_DOUBLE_EQ(DateUtil::compareDate1("2024-05-10 08:00", "2024-05-10 08:00:00"), 0);
}

TEST_F(DateUtilTest, OldDayIsBeforeTodayOrNoDate) {
    EXPECT_TRUE(DateUtil::isOldDay("2024-05-09 23:59:59"));
    EXPECT_TRUE(DateUtil::isOldDay("2023-12-31"));
    EXPECT_FALSE(DateUtil::isOldDay("2024-05-10 00:00:00"));
    EXPECT_FALSE(DateUtil::isOldDay("2024-05-11 08:00:00"));
    EXPECT_TRUE(DateUtil::isOldDay(""));
    EXPECT_TRUE(DateUtil::isOldDay("garbage"));
    EXPECT_TRUE(DateUtil::isOldDay("9999-99-99 00:00:00"));
}

TEST_F(DateUtilTest, DealDateString) {
    EXPECT_EQ(DateUtil::dealDateString("2024-05-10 08:05:00"), "08:05");
    EXPECT_EQ(DateUtil::dealDateString("2024-05-09 08:05:00"), "24-05-09");
    EXPECT_EQ(DateUtil::dealDateString("2024-05-11 08:05:00"), "24-05-11");
}

TEST(DateUtilDaylightTest, ShortDayFallsToTheWeekday) {
    // 2024-03-10 is 23 hours long in New York: "yesterday" is only an exact 86,400 seconds.
    coretest::ScopedTimeZone tz("America/New_York");
    coretest::ScopedVirtualClock clock(coretest::atSeconds(1710172800));  // 2024-03-11 12:00 EDT
    EXPECT_EQ(DateUtil::getDayStringAfterFormat("2024-03-10 09:00:00"), "星期日");
    EXPECT_EQ(DateUtil::getDayStringAfterFormat2("2024-03-10 09:00:00"), "周日 09:00");
    EXPECT_EQ(DateUtil::getDayStringAfterFormat("2024-03-11 09:00:00"), "09:00");
}

TEST(DateUtilSecsTest, SecsToHms) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"59", "59秒"}, {"60", "1分0秒"}, {"3661", "1时1分1秒"},   {"7200", "2时0分0秒"},
        {"-5", "-5秒"}, {"-65", "-5秒"},  {"90s", "1分30秒"},      {"0", "0"},
        {"abc", "abc"}, {"", ""},         {"90061", "25时1分1秒"},
    };
    for (const auto& c : cases) EXPECT_EQ(DateUtil::secsToHMS(c.input), c.expected) << c.input;
}

}  // namespace
