/*
 * Converts between microsecond instants and local wall-clock dates, by letter patterns and by
 * calendar arithmetic. Both format and parse walk the tokens made by tokenize, so they read a
 * pattern alike. Going out, an instant is floored to whole seconds and split by localtime_r; going
 * back, the fields become a day number and localToUtc subtracts the zone offset that holds at the
 * result. LocalZone takes the same way back but remembers offsets by day. The time zone is
 * process-wide state, which tzset loads before the conversions.
 */
#include "platform/foundation/Dates.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace platform::dates {

namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;

// One piece of a pattern: either literal text, or a run of one field letter whose length is the
// width to write or the digits to read.
struct Token {
    char field = 0;  // 0 for literal text
    int count = 0;
    std::string literal;
};

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isFieldLetter(char c) {
    return c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's' || c == 'S';
}

// Splits a pattern into fields and literals, joining neighbouring literal pieces into one token.
// "yyyy-MM" becomes y with count 4, the literal "-" and M with count 2. A letter that is no field,
// such as T, stands for itself even without quotes.
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    auto addLiteral = [&tokens](std::string_view text) {
        if (tokens.empty() || tokens.back().field != 0) tokens.push_back(Token{});
        tokens.back().literal += text;
    };
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                addLiteral("'");
                i += 2;
                continue;
            }
            // Quoted text up to the closing quote; "''" inside is one quote.
            ++i;
            // A quote that is never closed makes the rest of the pattern literal.
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        addLiteral("'");
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                addLiteral(pattern.substr(i, 1));
                ++i;
            }
            continue;
        }
        if (isLetter(c)) {
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            if (isFieldLetter(c)) {
                tokens.push_back(Token{c, static_cast<int>(j - i), {}});
            } else {
                addLiteral(pattern.substr(i, j - i));
            }
            i = j;
            continue;
        }
        addLiteral(pattern.substr(i, 1));
        ++i;
    }
    return tokens;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month. For 2000-03-01, era is 5 and doe is 0,
    // giving 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: year -1 falls in era -1
    // with yoe 399, not in era 0 with a negative yoe.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The proleptic Gregorian date of a day number since 1970-01-01.
void civilFromDays(int64_t days, int64_t& y, int& m, int& d) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. Day 1460 of an era is a 29 February: 1460 /
    // 365 would give year 4, while (1460 - 1) / 365 keeps it in year 3.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool isLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int64_t y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Whether the fields name a wall time of the calendar (no leap second).
bool fieldsExist(int64_t year, int month, int day, int hour, int minute, int second) {
    // The month is checked before daysInMonth uses it as an index into its table of twelve.
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour <= 23 &&
           minute <= 59 && second <= 59;
}

int64_t floorDiv(int64_t a, int64_t b) {
    // Rounds down also below zero, so an instant before 1970 keeps a non-negative fraction: -1
    // microsecond is second -1 plus 999999 microseconds, where plain division would give second 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool localFields(int64_t seconds, struct tm& out) {
    const time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

int64_t offsetAt(int64_t seconds) {
    struct tm tm {};
    // Falls back to offset 0, that is UTC, when the instant cannot be converted.
    return localFields(seconds, tm) ? tm.tm_gmtoff : 0;
}

// The instant a local wall time names. A repeated wall time (clocks turned back) is the later
// instant; a skipped one (clocks turned forward) is read with the offset before the change, so
// it lands just as far past the change.
int64_t localToUtc(int64_t year, int month, int day, int hour, int minute, int second) {
    const int64_t wall =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // The wall time is treated as if it were UTC to probe the zone. Offsets are shorter than a
    // day, so probing a day to either side sees the offsets before and after a nearby change.
    const int64_t before = offsetAt(wall - 86400);
    const int64_t candidates[] = {before, offsetAt(wall), offsetAt(wall + 86400)};
    bool found = false;
    int64_t best = 0;
    for (size_t i = 0; i < 3; ++i) {
        const int64_t offset = candidates[i];
        // An offset met before gives the same instant and the same check again.
        if ((i > 0 && offset == candidates[0]) || (i > 1 && offset == candidates[1])) continue;
        const int64_t instant = wall - offset;
        // An offset counts only if it is really in force at the instant it yields. Where clocks go
        // back from +2 h to +1 h at 01:00 UTC, 02:30 fits both 00:30 and 01:30 UTC, and the later
        // wins.
        if (offsetAt(instant) == offset && (!found || instant > best)) {
            best = instant;
            found = true;
        }
    }
    // No offset fits a skipped time. Where clocks go from +1 h to +2 h at 01:00 UTC, 02:30 becomes
    // 01:30 UTC, which reads 03:30 locally.
    return found ? best : wall - before;
}

// The sign is not part of the width: -5 at width 4 gives "-0005". A number longer than the width
// is written whole.
void appendNumber(std::string& out, int64_t value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    if (value < 0) out += '-';
    out += digits;
}

int64_t currentLocalYear() {
    tzset();
    struct tm tm {};
    const int64_t now = floorDiv(Clock::currentTime().time_since_epoch().count(), kMicrosPerSecond);
    return localFields(now, tm) ? tm.tm_year + 1900 : 2000;
}

TimePoint fromSeconds(int64_t seconds, int64_t micros = 0) {
    return TimePoint(Duration(seconds * kMicrosPerSecond + micros));
}

}  // namespace

std::string format(TimePoint t, std::string_view pattern) {
    // localtime_r need not look at the TZ setting again by itself, so tzset comes first to pick up
    // a changed zone.
    tzset();
    const int64_t total = t.time_since_epoch().count();
    const int64_t seconds = floorDiv(total, kMicrosPerSecond);
    const int64_t micros = total - seconds * kMicrosPerSecond;
    struct tm tm {};
    if (!localFields(seconds, tm)) return {};
    std::string out;
    for (const Token& token : tokenize(pattern)) {
        switch (token.field) {
            case 0:
                out += token.literal;
                break;
            case 'y': {
                const int64_t year = tm.tm_year + 1900LL;
                if (token.count == 2) {
                    // The remainder of a negative year is negative, so it is lifted into 0 to 99
                    // before writing.
                    appendNumber(out, ((year % 100) + 100) % 100, 2);
                } else {
                    appendNumber(out, year, token.count);
                }
                break;
            }
            case 'M':
                appendNumber(out, tm.tm_mon + 1, token.count);
                break;
            case 'd':
                appendNumber(out, tm.tm_mday, token.count);
                break;
            case 'H':
                appendNumber(out, tm.tm_hour, token.count);
                break;
            case 'm':
                appendNumber(out, tm.tm_min, token.count);
                break;
            case 's':
                appendNumber(out, tm.tm_sec, token.count);
                break;
            case 'S': {
                // Fractional seconds, truncated to the pattern's digits.
                std::string digits = std::to_string(micros);
                // Leading zeros must be restored before cutting: 4500 microseconds become
                // "004500", and SSS then writes "004" rather than "450". A count above six is
                // filled with zeros on the right.
                digits.insert(0, 6 - digits.size(), '0');
                digits.resize(static_cast<size_t>(token.count), '0');
                out += digits;
                break;
            }
        }
    }
    return out;
}

// Fields the pattern lacks keep their starting values, so "HH:mm" alone yields a time on
// 1970-01-01. The text must match from start to end; anything left over makes the result empty.
std::optional<TimePoint> parse(std::string_view text, std::string_view pattern) {
    int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int64_t micros = 0;
    bool twoDigitYear = false;
    size_t pos = 0;
    for (const Token& token : tokenize(pattern)) {
        if (token.field == 0) {
            // At the end of the text substr returns a shorter piece, which fails the comparison.
            // pos cannot pass the end, which substr would answer by throwing.
            if (text.substr(pos, token.literal.size()) != token.literal) return std::nullopt;
            pos += token.literal.size();
            continue;
        }
        // Fields of two or more letters take exactly that many digits; a single letter takes
        // one or more (up to two, four for the year).
        int minDigits = token.count, maxDigits = token.count;
        if (token.count == 1) {
            minDigits = 1;
            maxDigits = token.field == 'y' ? 4 : 2;
        }
        int64_t value = 0;
        int digits = 0;
        // The upper limit lets fields touch: with "yyyyMMdd", "20240315" splits into 2024, 3 and
        // 15.
        while (digits < maxDigits && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the eighteenth are consumed but not added, which keeps value within 64
            // bits.
            if (digits < 18) value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits < minDigits) return std::nullopt;
        switch (token.field) {
            case 'y':
                year = value;
                twoDigitYear = token.count == 2;
                break;
            case 'M':
                month = static_cast<int>(value);
                break;
            case 'd':
                day = static_cast<int>(value);
                break;
            case 'H':
                hour = static_cast<int>(value);
                break;
            case 'm':
                minute = static_cast<int>(value);
                break;
            case 's':
                second = static_cast<int>(value);
                break;
            case 'S': {
                // Scale the digits to microseconds; digits past the sixth are dropped.
                const size_t start = pos - static_cast<size_t>(digits);
                int64_t scaled = 0;
                for (int i = 0; i < 6; ++i) {
                    // Missing digits count as zeros on the right, so "25" means 250000
                    // microseconds.
                    scaled = scaled * 10 + (i < digits ? text[start + i] - '0' : 0);
                }
                micros = scaled;
                break;
            }
        }
    }
    if (pos != text.size()) return std::nullopt;
    if (twoDigitYear) {
        // The century that puts the year within 80 years before and 20 after the current one.
        const int64_t start = currentLocalYear() - 80;
        // If the current year is 2024, start is 1944: "44" gives 1944, while "43" gives 1943,
        // which is too early and moves to 2043.
        year += (start / 100) * 100;
        if (year < start) year += 100;
    }
    // Checked only now because whether 29 February exists depends on the final year.
    if (!fieldsExist(year, month, day, hour, minute, second)) return std::nullopt;
    tzset();
    return fromSeconds(localToUtc(year, month, day, hour, minute, second), micros);
}

// Reads one fixed shape without tokenizing a pattern. The result stays a wall time; no zone is
// applied here.
std::optional<LocalDateTime> readDateTime(std::string_view text) {
    static constexpr std::string_view kShape = "0000-00-00 00:00:00";
    if (text.size() != kShape.size()) return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the shape accepts any digit, and every other character must match exactly. The
        // length check above keeps both indexes in range.
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [text](size_t at, size_t digits) {
        int value = 0;
        for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    LocalDateTime t{number(0, 4),  number(5, 2),  number(8, 2),
                    number(11, 2), number(14, 2), number(17, 2)};
    if (!fieldsExist(t.year, t.month, t.day, t.hour, t.minute, t.second)) return std::nullopt;
    return t;
}

// Loads the zone once for the conversions that follow. Offsets already held in days_ are not
// looked up again, so a later zone change does not reach them.
LocalZone::LocalZone() {
    tzset();
}

int64_t LocalZone::instantOf(const LocalDateTime& t) const {
    const int64_t number = daysFromCivil(t.year, t.month, t.day);
    const int64_t wall = number * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    const Day* day = nullptr;
    for (const Day& known : days_) {
        if (known.number == number) day = &known;
    }
    // nextDay_ goes round the slots, so a new day replaces the one filled longest ago.
    if (day == nullptr) {
        // The zone's changes lie months apart, never within six hours of each other: an offset
        // seen at every sixth hour of the window is the offset of the whole window, and then
        // localToUtc takes it for every wall time of the day.
        Day& made = days_[nextDay_++ % std::size(days_)];
        made.number = number;
        made.offset = offsetAt(number * 86400 - 2 * 86400);
        made.steady = true;
        // The window is wider than the day because localToUtc probes a day to either side of the
        // wall time and then checks the instants shifted by those offsets.
        for (int64_t at = number * 86400 - 2 * 86400; at <= number * 86400 + 4 * 86400;
             at += 6 * 3600) {
            if (offsetAt(at) != made.offset) {
                made.steady = false;
                break;
            }
        }
        day = &made;
    }
    if (day->steady) return wall - day->offset;
    // A day near a zone change needs the full search for each wall time; its entry still saves
    // sampling the window again.
    return localToUtc(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Positive when a is the later one. The difference is real elapsed time, so noon to noon across a
// one-hour change forward is 23 hours, not 24.
Duration LocalZone::between(const LocalDateTime& a, const LocalDateTime& b) const {
    if (a == b) return Duration(0);
    return Duration((instantOf(a) - instantOf(b)) * kMicrosPerSecond);
}

// Moves the calendar date and keeps the wall time and the microseconds, so a step over a clock
// change is not a multiple of 24 hours. If the new date skips that wall time, localToUtc moves it
// past the gap.
TimePoint addingLocalDays(TimePoint t, int64_t days) {
    tzset();
    const int64_t total = t.time_since_epoch().count();
    const int64_t seconds = floorDiv(total, kMicrosPerSecond);
    struct tm tm {};
    // Without local fields, days are taken as 24 hours each.
    if (!localFields(seconds, tm)) return t + Duration(days * 86400 * kMicrosPerSecond);
    int64_t year = 0;
    int month = 1;
    int day = 1;
    civilFromDays(daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) + days, year, month,
                  day);
    return fromSeconds(localToUtc(year, month, day, tm.tm_hour, tm.tm_min, tm.tm_sec),
                       total - seconds * kMicrosPerSecond);
}

TimePoint startOfLocalDay(TimePoint t) {
    tzset();
    const int64_t seconds = floorDiv(t.time_since_epoch().count(), kMicrosPerSecond);
    struct tm tm {};
    if (!localFields(seconds, tm)) return t;
    // Midnight may not exist: where clocks jump from 00:00 to 01:00, the result is the instant of
    // the jump, which reads 01:00.
    return fromSeconds(localToUtc(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0));
}

int weekday(TimePoint t) {
    tzset();
    const int64_t seconds = floorDiv(t.time_since_epoch().count(), kMicrosPerSecond);
    struct tm tm {};
    if (!localFields(seconds, tm)) return 1;
    // tm_wday counts from 0 for Sunday, so the answer runs from 1 for Sunday to 7 for Saturday; 1
    // is also the answer when the conversion fails.
    return tm.tm_wday + 1;
}

}  // namespace platform::dates
