/*
 * Pins down how date texts turn into short labels, differences in seconds and a before-today
 * answer, and how a count of seconds turns into hours, minutes and seconds. The fixture freezes
 * both the zone and the clock, because the labels depend on the distance between the given date
 * and now. Tests outside the fixture set their own zone where daylight saving matters. Reading
 * failures have no error channel: a label function hands its input back, a comparison gives 0, and
 * the before-today check answers true.
 */
#include "core/DateUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "unit/core/CoreTestSupport.h"

namespace {

// Today is Friday 2024-05-10, 10:00 in UTC+8.
class DateUtilTest : public ::testing::Test {
  protected:
    // The zone has to be fixed along with the clock: 1715306400 is 02:00 UTC, and only UTC+8 makes
    // it 10:00 on the 10th.
    coretest::ScopedTimeZone tz_{"Asia/Shanghai"};
    coretest::ScopedVirtualClock clock_{coretest::atSeconds(1715306400)};
};

// An absent format and an empty one both select the full "yyyy-MM-dd HH:mm:ss" form. Moving the
// clock 14 hours on from 10:00 lands exactly on midnight, so the last check also shows that the
// day rolls over in local time.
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
    // The list label steps from time to 昨天 to weekday to yy-MM-dd as the date recedes; the header
    // keeps the time in every form. Six days back still gives the weekday, seven gives the date,
    // since the same weekday name would then mean today. A date from another year adds the year
    // and weekday to the header only.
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

// Text that cannot be read must reach the screen as it came, so all three label functions echo it.
// The samples cover input that is too short, a month and day out of range, letters in the time,
// and multi-byte characters that fixed byte positions could cut apart.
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

// The result is the first date minus the second, so it is positive when the first is later:
// 08:05:00 against 08:00:00 gives 300. A 0 can mean equal dates or an unreadable text, and a
// caller cannot tell which. Unlike the labels, this comparison needs the seconds.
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

// compareDate1 reads its one fixed form at fixed positions; it must answer exactly as the
// general pattern reader would, for every pair of texts and in zones with daylight saving
// (skipped and repeated hours, a change at midnight, a half-hour change).
TEST(DateUtilCompareTest, FixedFormReadingAnswersAsThePatternReader) {
    // The reference answer: the general parser reads both texts, and either failure gives 0 just
    // as compareDate1 does.
    const auto byPattern = [](const std::string& a, const std::string& b) {
        const auto first = platform::dates::parse(a, "yyyy-MM-dd HH:mm:ss");
        const auto second = platform::dates::parse(b, "yyyy-MM-dd HH:mm:ss");
        if (!first || !second) return 0.0;
        return std::chrono::duration<double>(*first - *second).count();
    };
    // Many of the unreadable texts are also 19 characters long, so a length check alone would let
    // them through. The last one is built with an explicit length to keep its trailing NUL, which
    // would otherwise end the string at 18.
    const std::vector<std::string> texts = {
        "2024-05-10 08:00:00", "2024-05-10 08:00:01", "2024-05-09 23:59:59", "2024-03-10 01:59:59",
        "2024-03-10 02:00:00", "2024-03-10 02:30:00",  // New York gap
        "2024-03-10 03:00:00", "2024-03-10 03:30:00", "2024-11-03 00:59:59", "2024-11-03 01:00:00",
        "2024-11-03 01:30:00", "2024-11-03 02:00:00",                         // repeated hour
        "2018-11-04 00:00:00", "2018-11-04 00:30:00", "2018-11-03 23:59:59",  // midnight gap
        "2019-02-16 23:30:00", "2024-10-06 02:15:00", "2024-04-07 01:45:00",  // half-hour
        "2024-02-29 12:00:00", "2000-02-29 00:00:00", "1970-01-01 00:00:00", "0000-01-01 00:00:00",
        "9999-12-31 23:59:59", "2100-02-28 23:59:59",
        // Texts that hold no date of the form.
        "", "2024-05-10", "2024-05-10 08:00", "2024-05-10 08:00:00 ", " 2024-05-10 08:00:00",
        "2024-05-10T08:00:00", "2024/05/10 08:00:00", "2024-5-10 08:00:00", "+024-05-10 08:00:00",
        "2024-05-10 8:00:000", "2023-02-29 08:00:00", "2100-02-29 08:00:00", "2024-04-31 08:00:00",
        "2024-00-10 08:00:00", "2024-13-10 08:00:00", "2024-05-00 08:00:00", "2024-05-10 24:00:00",
        "2024-05-10 23:60:00", "2024-05-10 23:59:60", "2024-05-10 08:00:00.5",
        "２０２４-05-10 08:00:00", "2024-05-10\t08:00:00", "yesterday", "-024-05-10 08:00:00",
        std::string("2024-05-10 08:00:0\0", 19)};
    // POSIX zone rules, where the offset sign is reversed: -10:30 lies east of UTC. The fourth
    // changes at midnight, so 2018-11-04 00:30 is skipped and 2019-02-16 23:30 occurs twice. The
    // fifth shifts by 30 minutes, so 2024-10-06 02:15 is skipped and 2024-04-07 01:45 occurs
    // twice.
    const char* zones[] = {"UTC", "Asia/Shanghai", "EST5EDT,M3.2.0,M11.1.0",
                           "<-03>3<-02>,M11.1.0/0,M2.3.0/0",
                           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"};
    for (const char* zone : zones) {
        coretest::ScopedTimeZone tz(zone);
        // Built after the zone is set and renewed for each zone, so no instance is carried from
        // one zone into another.
        const DateUtil::Comparer comparer;
        for (const auto& a : texts) {
            for (const auto& b : texts) {
                SCOPED_TRACE(std::string(zone) + " | " + a + " | " + b);
                const double expected = byPattern(a, b);
                // Exact equality is intended here, with no floating-point tolerance: the fast
                // reading has to give the very same value as the reference.
                EXPECT_EQ(DateUtil::compareDate1(a, b), expected);
                EXPECT_EQ(comparer.compareDate1(a, b), expected);
            }
        }
    }
}

// True covers both an earlier day and a text without a date, so true alone does not prove that a
// date was read. "9999-99-99 00:00:00" would sort after today as plain text, yet it counts as old
// because it is no real date.
TEST_F(DateUtilTest, OldDayIsBeforeTodayOrNoDate) {
    EXPECT_TRUE(DateUtil::isOldDay("2024-05-09 23:59:59"));
    EXPECT_TRUE(DateUtil::isOldDay("2023-12-31"));
    EXPECT_FALSE(DateUtil::isOldDay("2024-05-10 00:00:00"));
    EXPECT_FALSE(DateUtil::isOldDay("2024-05-11 08:00:00"));
    EXPECT_TRUE(DateUtil::isOldDay(""));
    EXPECT_TRUE(DateUtil::isOldDay("garbage"));
    EXPECT_TRUE(DateUtil::isOldDay("9999-99-99 00:00:00"));
}

// Only today gives the time. Every other day here, tomorrow included, gives yy-MM-dd, with none of
// the 昨天 or weekday steps of the list label.
TEST_F(DateUtilTest, DealDateString) {
    EXPECT_EQ(DateUtil::dealDateString("2024-05-10 08:05:00"), "08:05");
    EXPECT_EQ(DateUtil::dealDateString("2024-05-09 08:05:00"), "24-05-09");
    EXPECT_EQ(DateUtil::dealDateString("2024-05-11 08:05:00"), "24-05-11");
}

// From midnight on the 10th to midnight on the 11th only 82,800 seconds pass, so the day before
// misses the 86,400 test and is labelled by its weekday, 星期日. The same day is still recognised and
// gives the time.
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
    // Leading units are dropped until one is above zero, and the smaller ones then stay even at 0:
    // 7200 gives 2时0分0秒. Hours do not roll into days, so 90061 is 25 hours, 1 minute and 1 second.
    // For -65 the minutes are -1, which is not above zero, so only the remainder -5 shows. "90s"
    // is read by its leading number, while "0", "abc" and "" come back unchanged.
    const std::vector<Case> cases = {
        {"59", "59秒"}, {"60", "1分0秒"}, {"3661", "1时1分1秒"},   {"7200", "2时0分0秒"},
        {"-5", "-5秒"}, {"-65", "-5秒"},  {"90s", "1分30秒"},      {"0", "0"},
        {"abc", "abc"}, {"", ""},         {"90061", "25时1分1秒"},
    };
    for (const auto& c : cases) EXPECT_EQ(DateUtil::secsToHMS(c.input), c.expected) << c.input;
}

}  // namespace
