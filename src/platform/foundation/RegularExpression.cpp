/*
 * Runs one ICU search and replace per call: the UTF-8 inputs are checked and converted to UTF-16,
 * the pattern is compiled and run under limits on time and stack, and the result is converted
 * back. A failure on the way gives nullopt, not partly replaced text.
 */
#include "platform/foundation/RegularExpression.h"

#include <memory>

#include <unicode/uregex.h>

#include "platform/foundation/Text.h"

namespace platform::text {

namespace {

struct RegexCloser {
    void operator()(URegularExpression* r) const { uregex_close(r); }
};

// The match engine's step budget (ICU counts roughly milliseconds of work).
constexpr int32_t kTimeLimit = 2000;
// The backtracking stack of one match.
constexpr int32_t kStackLimit = 8 * 1024 * 1024;

}  // namespace

std::optional<std::string> replaceMatches(std::string_view text, std::string_view pattern,
                                          std::string_view replacement) {
    if (!isValidUtf8(text) || !isValidUtf8(pattern) || !isValidUtf8(replacement))
        return std::nullopt;
    const std::u16string p = toUtf16(pattern);
    // ICU keeps a pointer to this buffer instead of copying it, so it must stay unchanged and
    // outlive regex; being declared earlier, it is destroyed later.
    const std::u16string t = toUtf16(text);
    const std::u16string r = toUtf16(replacement);

    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<URegularExpression, RegexCloser> regex(
        uregex_open(p.data(), static_cast<int32_t>(p.size()), 0, &parseError, &status));
    if (U_FAILURE(status) || !regex) return std::nullopt;
    uregex_setTimeLimit(regex.get(), kTimeLimit, &status);
    uregex_setStackLimit(regex.get(), kStackLimit, &status);
    uregex_setText(regex.get(), t.data(), static_cast<int32_t>(t.size()), &status);
    // One check covers the three calls above, since ICU functions do nothing when handed a failing
    // status.
    if (U_FAILURE(status)) return std::nullopt;

    // Asked once for the length, then filled.
    const int32_t needed = uregex_replaceAll(regex.get(), r.data(), static_cast<int32_t>(r.size()),
                                             nullptr, 0, &status);
    // An overflow is the expected answer to a null buffer; an empty result gives only a warning,
    // which U_FAILURE does not count.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // Leaves room for the terminating NUL: a result of 5 units gets a buffer of 6, and resize()
    // below cuts it back to 5.
    std::u16string out(static_cast<size_t>(needed) + 1, u'\0');
    status = U_ZERO_ERROR;
    uregex_reset(regex.get(), 0, &status);
    const int32_t written =
        uregex_replaceAll(regex.get(), r.data(), static_cast<int32_t>(r.size()), out.data(),
                          static_cast<int32_t>(out.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(written));
    return fromUtf16(out);
}

}  // namespace platform::text
