#pragma once

#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace platform::ui {

// Text editing shared by the text inputs (text fields and text views). Ranges count UTF-16
// units, as the inputs' delegates see them.

// `text` with `range` replaced by `replacement`, the range clamped to the text.
std::string replaceUtf16Range(const std::string& text, Range range, const std::string& replacement);
Range clampRange(const std::string& text, Range range);
// Replaces the clamped range `range` of `text`; returns the caret after the replacement.
Range applyReplacement(std::string& text, Range range, const std::string& replacement);
// What deleting backward removes: the selection when there is one, else the character before
// the caret (a surrogate pair counts as one); nothing at the start of the text.
std::optional<Range> backwardDeletionRange(const std::string& text, Range selection);

}  // namespace platform::ui
