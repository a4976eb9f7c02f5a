#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Dates.h"

// Labels of the local-time date texts the stores keep ("yyyy-MM-dd HH:mm:ss"), the current date
// in a format, and date comparisons. Dates are read on the Gregorian calendar in the local time
// zone. A text that is too short or does not hold a date never crashes: the labels give it back
// unchanged, compareDate1 gives 0 and isOldDay treats it as old. Stateless and thread-safe.
class DateUtil {
  public:
    DateUtil() = delete;

    // Now in the format; nothing or "" means "yyyy-MM-dd HH:mm:ss".
    static std::string getDayString(const std::optional<std::string>& format);
    // Conversation-list label: "HH:mm" today, "昨天", the weekday ("星期日"...) within seven
    // days (and for future days), else "yy-MM-dd".
    static std::string getDayStringAfterFormat(const std::string& date);
    // Message-header label: "今天 HH:mm", "昨天 HH:mm", "周日 HH:mm"..., for an earlier year
    // "yyyy-MM-dd 周日 HH:mm", else "MM-dd HH:mm".
    static std::string getDayStringAfterFormat2(const std::string& date);
    // Seconds from b to a (positive when a is later); 0 when either does not parse.
    static double compareDate1(const std::string& a, const std::string& b);
    // compareDate1 for many comparisons made together: the local time zone is looked up once,
    // when the comparer is made, instead of at every comparison.
    class Comparer {
      public:
        double compareDate1(std::string_view a, std::string_view b) const;

      private:
        platform::dates::LocalZone zone_;
    };
    // True when the date lies before today, or when it holds no date.
    static bool isOldDay(const std::string& date);
    // "HH:mm" for today, else "yy-MM-dd".
    static std::string dealDateString(const std::string& date);
    // "1时1分1秒" for "3661"; a text whose number is 0 comes back unchanged.
    static std::string secsToHMS(const std::string& seconds);
};
