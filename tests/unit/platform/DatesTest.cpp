/*
 * Checks formatting, parsing and local-calendar arithmetic against known instants in several time
 * zones. The zone comes from the TZ environment variable, which is state of the whole process, so
 * a test calls useZone() before it touches a date and the fixture puts the old value back
 * afterwards. Instants are written as seconds since 1970 through at(), and texts are read with the
 * pattern that wrote them. The harder cases lie around clock changes, where a wall time can be
 * missing or occur twice.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"

namespace dates = platform::dates;
using platform::TimePoint;

namespace {

// POSIX rules rather than zone names, so the tests do not depend on the tz database.
constexpr const char* kShanghai = "CST-8";
// POSIX offsets count westwards, so EST5 is UTC-5 while CST-8 above is UTC+8. Summer time runs
// from the second Sunday of March to the first Sunday of November, changing at 02:00 by default.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// The names contain signs and digits and so need angle brackets. The "/0" moves both changes to
// midnight, which gives a day without a 00:00.
constexpr const char* kSaoPaulo2018 = "<-03>3<-02>,M11.1.0/0,M2.3.0/0";

// Durations count microseconds, so the seconds are scaled by a million before the rest is added.
TimePoint at(int64_t seconds, int64_t micros = 0) {
    return TimePoint(platform::Duration(seconds * 1'000'000 + micros));
}

class DatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text is copied because setenv() may invalidate the pointer that getenv() returned.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        // A variable that was unset is removed again; setting it to an empty text would be a
        // different state.
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps its own copy of the zone, so it has to be told to read TZ again
        // after each change.
        tzset();
        platform::Clock::install(nullptr);
    }
    // Must come before the dates are read or written in a test; the 1 makes setenv() replace a
    // value that is already there.
    static void useZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

  private:
    // Holds nothing when TZ was not set before the test.
    std::optional<std::string> saved_;
};

// One row serves both directions: the time must give the text, and the text must parse and give
// itself again.
struct FormatCase {
    const char* zone;
    TimePoint time;
    const char* pattern;
    const char* text;
};

// 1700000000 is 2023-11-14 22:13:20 UTC.
const std::vector<FormatCase> kFormatCases = {
    {"UTC", at(1700000000), "yyyy-MM-dd HH:mm:ss", "2023-11-14 22:13:20"},
    {kShanghai, at(1700000000), "yyyy-MM-dd HH:mm:ss", "2023-11-15 06:13:20"},
    {kShanghai, at(1700000000), "yyyyMMddHHmmss", "20231115061320"},
    {kShanghai, at(1700000000), "yyyy-MM-dd", "2023-11-15"},
    {kShanghai, at(1700000000), "HH:mm", "06:13"},
    {kShanghai, at(1700000000, 123456), "yyyy-MM-dd HH:mm:ss.SSS", "2023-11-15 06:13:20.123"},
    {kShanghai, at(1700000000), "yyyy'年'MM'月'dd'日' HH'h'", "2023年11月15日 06h"},
    {kShanghai, at(1700000000), "yyyy-MM-dd'T'HH:mm:ss", "2023-11-15T06:13:20"},
    {kShanghai, at(0), "yyyy-MM-dd HH:mm:ss", "1970-01-01 08:00:00"},
    {"UTC", at(4133980799), "yyyy-MM-dd HH:mm:ss", "2100-12-31 23:59:59"},
    {"UTC", at(951782400), "yyyy-MM-dd", "2000-02-29"},
    {kNewYork, at(1720612800), "yyyy-MM-dd HH:mm", "2024-07-10 08:00"},  // summer time
    {kNewYork, at(1704888000), "yyyy-MM-dd HH:mm", "2024-01-10 07:00"},  // standard time
};

TEST_F(DatesTest, FormatAndParseRoundTrip) {
    for (const auto& c : kFormatCases) {
        useZone(c.zone);
        // A row such as "HH:mm" cannot give its instant back, since the date is gone, so the
        // second comparison is between texts and not between times.
        EXPECT_EQ(dates::format(c.time, c.pattern), c.text) << c.zone << " " << c.pattern;
        const auto parsed = dates::parse(c.text, c.pattern);
        ASSERT_TRUE(parsed) << c.text;
        // What the pattern leaves out is lost: compare at the pattern's precision.
        EXPECT_EQ(dates::format(*parsed, c.pattern), c.text);
    }
}

TEST_F(DatesTest, ParsedFieldsNameTheInstantInTheLocalZone) {
    useZone(kShanghai);
    EXPECT_EQ(dates::parse("2023-11-15 06:13:20", "yyyy-MM-dd HH:mm:ss"), at(1700000000));
    // The digits after the point are a fraction of a second: "5" under a single S is 500000
    // microseconds, not 5 milliseconds.
    EXPECT_EQ(dates::parse("2023-11-15 06:13:20.5", "yyyy-MM-dd HH:mm:ss.S"),
              at(1700000000, 500000));
    // Taking 6 h 13 min 20 s off the instant above leaves local midnight, which is what a text
    // without a time names.
    EXPECT_EQ(dates::parse("2023-11-15", "yyyy-MM-dd"), at(1700000000 - 6 * 3600 - 13 * 60 - 20));
    // Missing fields default to 1970-01-01 00:00:00.
    EXPECT_EQ(dates::parse("08:30", "HH:mm"), at(30 * 60));
    // The same instant has another text here, 22:13:20 on the day before, because the eight hours
    // no longer apply.
    useZone("UTC");
    EXPECT_EQ(dates::parse("2023-11-14 22:13:20", "yyyy-MM-dd HH:mm:ss"), at(1700000000));
    // Single pattern letters accept one digit, so "5", "9" and "7" are read. Under "MM" a lone "1"
    // is refused, as the rejection test below shows.
    EXPECT_EQ(dates::parse("2024-5-9 7:05:03", "yyyy-M-d H:mm:ss"), at(1715238303));
}

TEST_F(DatesTest, RoundTripsAcrossTheYearsInEveryZone) {
    for (const char* zone : {"UTC", kShanghai, kNewYork}) {
        useZone(zone);
        // Steps of a little over 37 days from 1970 to 2100 hit every month and hour over time.
        for (int64_t s = 12345; s < 4133980799; s += 37 * 86400 + 3671) {
            // The odd 3671 seconds in the step shift the time of day by 1 h 1 min 11 s on each
            // pass, so the samples do not stay at one hour.
            const std::string text = dates::format(at(s), "yyyy-MM-dd HH:mm:ss");
            const auto parsed = dates::parse(text, "yyyy-MM-dd HH:mm:ss");
            ASSERT_TRUE(parsed) << zone << " " << text;
            EXPECT_EQ(dates::format(*parsed, "yyyy-MM-dd HH:mm:ss"), text) << zone;
            // This compares pointers, which works because the loop's list holds kNewYork itself.
            // New York is left out because an hour that occurs twice has one text for two
            // instants, and parse() picks the later.
            if (zone != kNewYork) {
                EXPECT_EQ(*parsed, at(s)) << zone << " " << text;
            }
        }
    }
}

TEST_F(DatesTest, TextsThatDoNotMatchOrNameNoDateAreRejected) {
    useZone(kShanghai);
    // The rows fall into dates that do not exist, times out of range, fields with too few digits,
    // and text left over or missing. 2100 is not a leap year, because a century must be divisible
    // by 400.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2024-02-30", "yyyy-MM-dd"},
        {"2023-02-29", "yyyy-MM-dd"},
        {"2100-02-29", "yyyy-MM-dd"},
        {"2024-13-01", "yyyy-MM-dd"},
        {"2024-00-10", "yyyy-MM-dd"},
        {"2024-04-31", "yyyy-MM-dd"},
        {"2024-01-00", "yyyy-MM-dd"},
        {"2024-01-01 24:00:00", "yyyy-MM-dd HH:mm:ss"},
        {"2024-01-01 23:60:00", "yyyy-MM-dd HH:mm:ss"},
        {"2024-01-01 23:00:60", "yyyy-MM-dd HH:mm:ss"},
        {"2024-1-01", "yyyy-MM-dd"},
        {"24-01-01", "yyyy-MM-dd"},
        {"2024-01-01 ", "yyyy-MM-dd"},
        {"2024-01-01x", "yyyy-MM-dd"},
        {"2024/01/01", "yyyy-MM-dd"},
        {"", "yyyy-MM-dd"},
        {"2024-01-01 10:00", "yyyy-MM-dd HH:mm:ss"},
        {"202401011200", "yyyyMMddHHmmss"},
        {"2024-01-01 10:00:00.12", "yyyy-MM-dd HH:mm:ss.SSS"},
        {"+2024-01-01", "yyyy-MM-dd"},
    };
    for (const auto& [text, pattern] : cases) {
        EXPECT_EQ(dates::parse(text, pattern), std::nullopt) << text;
    }
    // Real leap days must still pass, or the rows above could be met by refusing every 29
    // February.
    EXPECT_TRUE(dates::parse("2024-02-29", "yyyy-MM-dd"));
    EXPECT_TRUE(dates::parse("2000-02-29", "yyyy-MM-dd"));
}

TEST_F(DatesTest, TwoDigitYearsFallWithinEightyYearsBeforeAndTwentyAfterNow) {
    // The clock is fixed below because the century depends on the current year; with the real
    // clock the expected years would shift as time passes.
    useZone("UTC");
    // 2024-05-10
    platform::Clock::install(std::make_shared<platform::VirtualClock>(at(1715299200)));
    // The window goes by whole years: in 2024, 43 is still 2043 while 44 falls back to 1944, even
    // though 1 January 2044 is less than twenty years ahead.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"24-05-10", "2024-05-10"}, {"43-01-01", "2043-01-01"}, {"44-01-01", "1944-01-01"},
        {"99-12-31", "1999-12-31"}, {"00-01-01", "2000-01-01"},
    };
    for (const auto& [text, full] : cases) {
        const auto parsed = dates::parse(text, "yy-MM-dd");
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(dates::format(*parsed, "yyyy-MM-dd"), full);
    }
}

TEST_F(DatesTest, WallTimesAcrossDaylightSavingChanges) {
    // 1710055800 is 07:30 UTC, which is 02:30 at UTC-5 and 03:30 at UTC-4. A missing time is thus
    // read with the offset from before the change.
    useZone(kNewYork);
    // 2024-03-10 02:30 does not exist: it reads as 03:30 summer time.
    EXPECT_EQ(dates::parse("2024-03-10 02:30", "yyyy-MM-dd HH:mm"), at(1710055800));
    EXPECT_EQ(dates::format(at(1710055800), "HH:mm"), "03:30");
    // 2024-11-03 01:30 happens twice: the later one (standard time).
    EXPECT_EQ(dates::parse("2024-11-03 01:30", "yyyy-MM-dd HH:mm"), at(1730615400));
    // By 03:00 standard time is in force again, so this is 08:00 UTC, an hour and a half after the
    // later 01:30.
    EXPECT_EQ(dates::parse("2024-11-03 03:00", "yyyy-MM-dd HH:mm"), at(1730620800));
}

TEST_F(DatesTest, OneZoneMeasuresWallTimesAsTheGeneralReaderDoes) {
    // Every quarter hour of the days around each change, against a wall time before, on and
    // after the change: the remembered days' offsets give parse()'s instants.
    struct Case {
        const char* zone;
        const char* from;  // "yyyy-MM-dd", four days are walked from it
    };
    const Case cases[] = {{kNewYork, "2024-03-08"},
                          {kNewYork, "2024-11-01"},
                          {kSaoPaulo2018, "2018-11-02"},
                          {kShanghai, "2024-05-18"},
                          {"UTC", "2024-02-28"}};
    const char* marks[] = {"2024-03-10 01:59:59", "2024-03-10 03:00:00", "2024-11-03 01:30:00",
                           "2018-11-04 01:00:00", "2024-05-20 09:00:00"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        useZone(c.zone);
        // One object serves the whole case, so the offsets it remembers are used again for later
        // quarters and marks. It is made after useZone() so that it belongs to this zone.
        const dates::LocalZone zone;
        const TimePoint start =
            *dates::parse(std::string(c.from) + " 00:00:00", "yyyy-MM-dd HH:mm:ss");
        // Four days of 96 quarters make 384 steps.
        for (int quarter = 0; quarter < 4 * 24 * 4; ++quarter) {
            // Walks wall texts, skipped and repeated ones included.
            const int64_t wall = quarter * 900;
            std::string text = dates::format(start, "yyyy-MM-dd") + " 00:00:00";
            const auto day0 = dates::readDateTime(text);
            ASSERT_TRUE(day0);
            dates::LocalDateTime t = *day0;
            // The wall time is put together field by field, never by adding to an instant, so
            // missing and repeated times are reached too. Quarter 150 is 135000 s: one day on, at
            // 13:30.
            t.day += static_cast<int>(wall / 86400);
            t.hour = static_cast<int>(wall % 86400 / 3600);
            t.minute = static_cast<int>(wall % 3600 / 60);
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d:%02d",
                          static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute,
                          t.second);
            // Adding to the day can leave the month: from 2024-02-28 the third and fourth days
            // become 30 and 31 February, which the reader refuses.
            const auto read = dates::readDateTime(buffer);
            if (!read) continue;  // past the month's end
            for (const char* mark : marks) {
                // The slow way gives the expected value: both texts are parsed to instants, whose
                // difference is real elapsed time with clock changes included.
                const auto expected = *dates::parse(buffer, "yyyy-MM-dd HH:mm:ss") -
                                      *dates::parse(mark, "yyyy-MM-dd HH:mm:ss");
                EXPECT_EQ(zone.between(*read, *dates::readDateTime(mark)), expected)
                    << buffer << " - " << mark;
            }
        }
    }
}

// Thirty days are 720 hours unless a clock change lies between: 719 across the spring change, 721
// across the autumn one. Both the resulting text and the elapsed time are checked, since adding a
// fixed 720 hours would give a wrong wall time in those rows.
TEST_F(DatesTest, AddingLocalDaysKeepsTheWallTimeAcrossClockChanges) {
    struct Case {
        const char* zone;
        const char* from;  // "yyyy-MM-dd HH:mm:ss.SSS"
        int64_t days;
        const char* to;
        int64_t hours;  // the time between them
    };
    const Case cases[] = {
        {kShanghai, "2024-05-10 10:00:00.250", 30, "2024-06-09 10:00:00.250", 720},
        {kNewYork, "2024-03-01 12:00:00.000", 30, "2024-03-31 12:00:00.000", 719},
        {kNewYork, "2024-10-20 12:00:00.000", 30, "2024-11-19 12:00:00.000", 721},
        {kNewYork, "2024-03-31 12:00:00.000", -30, "2024-03-01 12:00:00.000", -719},
        {"UTC", "2024-01-31 23:59:59.500", 30, "2024-03-01 23:59:59.500", 720},
        {"UTC", "2024-12-15 08:00:00.000", 30, "2025-01-14 08:00:00.000", 720},
        // 02:30 does not exist on 2024-03-10: read as parse() reads it, 03:30 summer time.
        {kNewYork, "2024-02-09 02:30:00.000", 30, "2024-03-10 03:30:00.000", 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.from);
        useZone(c.zone);
        const auto from = dates::parse(c.from, "yyyy-MM-dd HH:mm:ss.SSS");
        ASSERT_TRUE(from);
        const TimePoint to = dates::addingLocalDays(*from, c.days);
        EXPECT_EQ(dates::format(to, "yyyy-MM-dd HH:mm:ss.SSS"), c.to);
        EXPECT_EQ(to - *from, std::chrono::hours(c.hours));
    }
}

TEST_F(DatesTest, StartOfLocalDayAndWeekday) {
    // 2024-05-09 20:00 UTC is Friday 2024-05-10 04:00 in Shanghai.
    const TimePoint t = at(1715284800);
    useZone(kShanghai);
    // Midnight in Shanghai is 16:00 UTC of the day before, so the start lies four hours before t.
    EXPECT_EQ(dates::startOfLocalDay(t), at(1715270400));  // 2024-05-09 16:00 UTC
    // Weekdays count from Sunday as 1, so Friday is 6 and Thursday is 5.
    EXPECT_EQ(dates::weekday(t), 6);
    useZone("UTC");
    EXPECT_EQ(dates::startOfLocalDay(t), at(1715212800));
    EXPECT_EQ(dates::weekday(t), 5);
    EXPECT_EQ(dates::weekday(at(0)), 5);           // 1970-01-01 was a Thursday
    EXPECT_EQ(dates::weekday(at(1715558400)), 2);  // Monday 2024-05-13 00:00
    // One second before the Monday midnight above, which pins the change of weekday to midnight
    // exactly.
    EXPECT_EQ(dates::weekday(at(1715558399)), 1);  // the Sunday before
    // A day shortened by summer time starts at local midnight of standard time.
    useZone(kNewYork);
    // The argument is noon in summer time, yet midnight lies only eleven hours earlier because one
    // hour was skipped.
    EXPECT_EQ(dates::startOfLocalDay(at(1710086400)), at(1710046800));  // 2024-03-10 05:00 UTC
    // Where summer time starts at midnight, the day starts at 01:00.
    useZone(kSaoPaulo2018);
    // The argument is 11:00 local time. Ten hours earlier is 01:00, the first moment that day has.
    EXPECT_EQ(dates::startOfLocalDay(at(1541336400)), at(1541300400));
    EXPECT_EQ(dates::format(at(1541300400), "yyyy-MM-dd HH:mm"), "2018-11-04 01:00");
}

}  // namespace
