#pragma once

#include <functional>

#include "platform/foundation/Clock.h"

// Helpers of the kit's own implementation; not for screens.
namespace platform::ui::detail {

// The time animated transitions (push, pop, present, dismiss) take on the clock.
inline constexpr double kTransitionDuration = 0.35;

Duration seconds(double s);

// Runs `fn` on the main run loop once `seconds` have passed on the clock (on its next turn when
// the time is 0 or less).
void afterSeconds(double seconds, std::function<void()> fn);

// Runs `finish` after `seconds` (at once when 0 or less), as a pending transition that the next
// transition completes first, so that transitions never overlap.
void runTransition(double seconds, std::function<void()> finish);
void completePendingTransitions();
bool hasPendingTransitions();
// Drops pending transitions without running them (between tests).
void resetTransitions();

}  // namespace platform::ui::detail

namespace platform::ui::detail {
// Forgets a scheduled layout pass (between tests; the run loop drops its task).
void resetLayoutPass();
}  // namespace platform::ui::detail
