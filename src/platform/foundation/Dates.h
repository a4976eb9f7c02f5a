#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Clock.h"

namespace platform::dates {

// Fixed date patterns in the platform's notation ("yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd",
// "yyyyMMddHHmmss", "HH:mm", "yyyy-MM-dd HH:mm:ss.SSS" ...), always on the Gregorian calendar
// with a POSIX locale, in the local time zone (the TZ environment). Supported fields: yyyy yy MM
// dd HH mm ss SSS; any other letter is copied; text in single quotes is literal.
std::string format(TimePoint t, std::string_view pattern);
// Parses the whole text with the pattern; nothing when it does not match or names no valid date.
std::optional<TimePoint> parse(std::string_view text, std::string_view pattern);

// The fields of a local wall time.
struct LocalDateTime {
    int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const LocalDateTime&) const = default;
};
// Reads a "yyyy-MM-dd HH:mm:ss" text at its fixed positions, with the same answer as
// parse(text, "yyyy-MM-dd HH:mm:ss") (nothing for another form or a date that does not exist),
// without the general pattern reader.
std::optional<LocalDateTime> readDateTime(std::string_view text);
// The local time zone for conversions made together: TZ and the zone file are looked up once,
// when it is made (not once per conversion as parse() does). A day whose offset holds from two
// days before to three days after it converts by that offset alone (the same instant parse()
// gives, without asking the zone again); the last few such days are remembered. Not to be shared
// between threads.
class LocalZone {
  public:
    LocalZone();
    // The time from wall time `b` to wall time `a`, each read as parse() reads it.
    Duration between(const LocalDateTime& a, const LocalDateTime& b) const;

  private:
    // Seconds since 1970 of a wall time.
    int64_t instantOf(const LocalDateTime& t) const;

    struct Day {
        int64_t number = INT64_MIN;  // days since 1970 of the wall day
        bool steady = false;
        int64_t offset = 0;  // seconds east of UTC, when steady
    };
    mutable Day days_[4];
    mutable unsigned nextDay_ = 0;
};

// The same local wall time `days` calendar days after `t` (before it when negative), on the
// Gregorian calendar: a day that a clock change shortens or lengthens counts as one day. A wall
// time the clocks skip or repeat on the day reached is read as parse() reads it.
TimePoint addingLocalDays(TimePoint t, int64_t days);
// Local midnight of the day that holds `t`.
TimePoint startOfLocalDay(TimePoint t);
// Gregorian weekday of `t` in local time: 1 Sunday ... 7 Saturday.
int weekday(TimePoint t);

}  // namespace platform::dates
