#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Replaces every match of the ICU regular expression `pattern` in `text` with `replacement`, in
// which "$N" stands for capture group N and "\" escapes the next character (ICU's replacement
// syntax). Nothing when the pattern or the replacement is invalid (a group that does not exist),
// when `text` is not UTF-8, or when matching takes too long (a pattern that backtracks without
// end on outside text).
std::optional<std::string> replaceMatches(std::string_view text, std::string_view pattern,
                                          std::string_view replacement);

}  // namespace platform::text
