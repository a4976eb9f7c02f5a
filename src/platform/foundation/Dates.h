#pragma once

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

// Local midnight of the day that holds `t`.
TimePoint startOfLocalDay(TimePoint t);
// Gregorian weekday of `t` in local time: 1 Sunday ... 7 Saturday.
int weekday(TimePoint t);

}  // namespace platform::dates
