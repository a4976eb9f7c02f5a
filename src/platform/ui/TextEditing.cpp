/*
 * Edits strings through ranges counted in UTF-16 units. A replacement joins the text before the
 * clamped range, the new text and the text after it. Deleting backward only works out a range,
 * which the caller then replaces with nothing.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace platform::ui {

Range clampRange(const std::string& t, Range range) {
    const size_t len = text::utf16Length(t);
    const size_t start = std::min(range.location, len);
    // Compared with the room left rather than by adding, so a huge length cannot overflow: {3, 10}
    // in five units becomes {3, 2}.
    const size_t length = std::min(range.length, len - start);
    return {start, length};
}

std::string replaceUtf16Range(const std::string& t, Range range, const std::string& replacement) {
    const Range r = clampRange(t, range);
    const size_t len = text::utf16Length(t);
    return text::utf16Substring(t, 0, r.location) + replacement +
           text::utf16Substring(t, r.end(), len - r.end());
}

Range applyReplacement(std::string& t, Range range, const std::string& replacement) {
    t = replaceUtf16Range(t, range, replacement);
    // Uses the location as given, so callers clamp the range first.
    return {range.location + text::utf16Length(replacement), 0};
}

std::optional<Range> backwardDeletionRange(const std::string& t, Range selection) {
    if (selection.length > 0) return selection;
    if (selection.location == 0) return std::nullopt;
    const std::u16string units = text::toUtf16(t);
    size_t start = selection.location - 1;
    // Steps back over a low surrogate to take the whole pair: with the caret at 3 after one letter
    // and a pair, the range is {1, 2}.
    if (start > 0 && units[start] >= 0xDC00 && units[start] <= 0xDFFF) --start;
    return Range{start, selection.location - start};
}

}  // namespace platform::ui
