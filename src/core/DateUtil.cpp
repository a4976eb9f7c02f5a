/*
 * Turns the stored date texts into short Chinese labels, compares them and spells out durations.
 * The label methods share one path: readLabelText checks the text once, the distance in seconds
 * between local midnights or a comparison of day texts picks the form, and the pieces are cut
 * straight out of the original text. A text that fails the check goes back to the caller as it
 * came. Nothing is kept between calls except the zone inside a Comparer.
 */
#include "core/DateUtil.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Value.h"

namespace {

// Used when a caller of getDayString gives no format or an empty one.
constexpr const char* kDefaultFormat = "yyyy-MM-dd HH:mm:ss";
// Indexed by weekdayIndex, so Sunday has to stay first here and in kHeaderWeekdays.
constexpr std::array<std::string_view, 7> kListWeekdays = {"星期日", "星期一", "星期二", "星期三",
                                                           "星期四", "星期五", "星期六"};
constexpr std::array<std::string_view, 7> kHeaderWeekdays = {"周日", "周一", "周二", "周三",
                                                             "周四", "周五", "周六"};

// Both limits are in seconds, the unit dayDistance returns.
constexpr int64_t kDay = 86'400;
constexpr int64_t kWeek = 604'800;

// A date text read at its fixed positions: 0-9 the day, 11-15 the time of day.
struct DateText {
    // The whole text as given. The cuts below need no length checks because readLabelText admits
    // only texts of at least 16 bytes.
    std::string text;
    platform::TimePoint midnight;

    // For "2024-05-12 08:05:00" the cuts are "2024-05-12", "24-05-12", "08:05" and "05-12 08:05",
    // in the order of these methods.
    std::string day() const { return text.substr(0, 10); }
    std::string shortDay() const { return text.substr(2, 8); }
    std::string hourMinute() const { return text.substr(11, 5); }
    std::string monthDayTime() const { return text.substr(5, 11); }
    int year() const { return static_cast<int>(platform::leadingInteger(text.substr(0, 4))); }
};

// Positions count bytes, so a multi-byte character among them would shift the fields or be cut in
// half.
bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The day of the text, when its first ten characters are a "yyyy-MM-dd" date.
std::optional<platform::TimePoint> parseDay(const std::string& text) {
    // The length is tested first because only the leading ten bytes are read; whatever follows the
    // day is ignored here.
    if (text.size() < 10 || !isAscii(std::string_view(text).substr(0, 10))) return std::nullopt;
    return platform::dates::parse(std::string_view(text).substr(0, 10), "yyyy-MM-dd");
}

// A text the labels can read: a date in 0-9 and a time "HH:mm" in 11-15.
std::optional<DateText> readLabelText(const std::string& text) {
    if (text.size() < 16 || !isAscii(std::string_view(text).substr(0, 16))) return std::nullopt;
    const auto midnight = parseDay(text);
    if (!midnight) return std::nullopt;
    // Only the validity of the time matters. Its value is dropped, since the labels copy the
    // characters from the text.
    if (!platform::dates::parse(std::string_view(text).substr(11, 5), "HH:mm")) {
        return std::nullopt;
    }
    return DateText{text, *midnight};
}

std::string today() {
    return DateUtil::getDayString(std::string("yyyy-MM-dd"));
}

// Today's local midnight minus the text's, in seconds.
int64_t dayDistance(const DateText& date, const std::string& todayText) {
    const auto todayMidnight = platform::dates::parse(todayText, "yyyy-MM-dd");
    // If today cannot be read, the largest distance makes the text count as older than a week, so
    // a label still comes out.
    if (!todayMidnight) return std::numeric_limits<int64_t>::max();
    return std::chrono::duration_cast<std::chrono::seconds>(*todayMidnight - date.midnight).count();
}

// 0 for Sunday ... 6 for Saturday.
size_t weekdayIndex(const DateText& date) {
    // The platform's weekday is taken as 1 to 7; the clamp keeps the index inside the seven-name
    // tables whatever comes back.
    return static_cast<size_t>(std::clamp(platform::dates::weekday(date.midnight), 1, 7) - 1);
}

}  // namespace

std::string DateUtil::getDayString(const std::optional<std::string>& format) {
    const std::string pattern = format && !format->empty() ? *format : kDefaultFormat;
    return platform::dates::format(platform::Clock::currentTime(), pattern);
}

std::string DateUtil::getDayStringAfterFormat(const std::string& date) {
    const auto parsed = readLabelText(date);
    if (!parsed) return date;
    // With today 2024-05-15, "2024-05-12 08:05:00" is 259200 seconds back and gives "星期日", while
    // 2024-05-08 is exactly 604800 back, not below kWeek, and gives "24-05-08".
    const int64_t d = dayDistance(*parsed, today());
    if (d == 0) return parsed->hourMinute();
    if (d == kDay) return "昨天";
    if (d < kWeek) return std::string(kListWeekdays[weekdayIndex(*parsed)]);
    return parsed->shortDay();
}

std::string DateUtil::getDayStringAfterFormat2(const std::string& date) {
    const auto parsed = readLabelText(date);
    if (!parsed) return date;
    // Read once, so the distance and the year below refer to the same day even if midnight passes
    // in between.
    const std::string todayText = today();
    const int64_t d = dayDistance(*parsed, todayText);
    if (d == 0) return "今天 " + parsed->hourMinute();
    if (d == kDay) return "昨天 " + parsed->hourMinute();
    const std::string weekday(kHeaderWeekdays[weekdayIndex(*parsed)]);
    // Tested before the year, so on 2024-01-02 the text "2023-12-31 08:05:00" gives "周日 08:05"; by
    // 2024-05-15 it has become "2023-12-31 周日 08:05".
    if (d < kWeek) return weekday + " " + parsed->hourMinute();
    const int currentYear = static_cast<int>(platform::leadingInteger(todayText.substr(0, 4)));
    if (currentYear > parsed->year()) {
        return parsed->day() + " " + weekday + " " + parsed->hourMinute();
    }
    return parsed->monthDayTime();
}

double DateUtil::compareDate1(const std::string& a, const std::string& b) {
    // Only that one fixed form parses: read at its positions; the zone is looked up only when
    // both are dates, once for both.
    const auto first = platform::dates::readDateTime(a);
    const auto second = platform::dates::readDateTime(b);
    if (!first || !second) return 0;
    // Equal readings need no zone, which spares the lookup. A result of 0 therefore means either
    // equal or unreadable.
    if (*first == *second) return 0;
    const platform::dates::LocalZone zone;
    return std::chrono::duration<double>(zone.between(*first, *second)).count();
}

// Uses the zone taken when the comparer was made, so make one for a batch of comparisons rather
// than keeping it for long.
double DateUtil::Comparer::compareDate1(std::string_view a, std::string_view b) const {
    const auto first = platform::dates::readDateTime(a);
    const auto second = platform::dates::readDateTime(b);
    if (!first || !second) return 0;
    return std::chrono::duration<double>(zone_.between(*first, *second)).count();
}

bool DateUtil::isOldDay(const std::string& date) {
    // Only the day part has to be readable; the time is never looked at, and today itself is not
    // old.
    if (!parseDay(date)) return true;
    // Both are "yyyy-MM-dd", so the text order is the date order.
    return date.substr(0, 10) < today();
}

std::string DateUtil::dealDateString(const std::string& date) {
    const auto parsed = readLabelText(date);
    if (!parsed) return date;
    // Compares the day texts instead of a distance, so any other day, past or future, takes the
    // short form.
    if (parsed->day() == today()) return parsed->hourMinute();
    return parsed->shortDay();
}

std::string DateUtil::secsToHMS(const std::string& seconds) {
    // The platform read the number as a 32-bit int.
    const int64_t n =
        std::clamp<int64_t>(platform::leadingInteger(seconds), std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
    if (n == 0) return seconds;
    // Built from the right, each larger unit put in front. 3661 gives "1秒", then 61 % 60 = 1 for
    // "1分", then 3661 / 3600 = 1 for "1时".
    std::string out = std::to_string(n % 60) + "秒";
    if (n >= 60) out = std::to_string((n / 60) % 60) + "分" + out;
    // Hours are not folded into days: 90000 gives "25时0分0秒".
    if (n >= 3600) out = std::to_string(n / 3600) + "时" + out;
    return out;
}
