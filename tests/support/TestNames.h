#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// A parameterised test's name made of a text from its case: ASCII letters and digits stay, every
// run of anything else becomes one "_" ("iPhone7,2" -> "iPhone7_2"); "Empty" when nothing stays.
// Stable from build to build, so `ctest -R` and --gtest_filter find the case.
inline std::string testName(std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '_';
        gap = false;
        name += c;
    }
    return name.empty() ? "Empty" : name;
}

}  // namespace testsupport
