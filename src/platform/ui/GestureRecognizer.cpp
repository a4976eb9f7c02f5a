/*
 * Delivers a gesture to the recogniser's targets. fire refuses when the recogniser is disabled,
 * has no view or its view takes no interaction; it lets the delegate veto a start, then records
 * place and state and calls the targets. press goes through it twice, for Began and for Ended.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace platform::ui {

void GestureRecognizer::addAction(std::function<void(GestureRecognizer*)> fn, const Object* guard) {
    targets_.push_back(TargetAction::make(
        [fn = std::move(fn)](Object* sender) { fn(dynamic_cast<GestureRecognizer*>(sender)); },
        guard));
}

void GestureRecognizer::removeTarget(const void* target) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [&](const TargetAction& t) {
                                      return target == nullptr || t.target() == target;
                                  }),
                   targets_.end());
}

Point GestureRecognizer::locationInView(const View* view) const {
    View* own = view_.get();
    if (!own) return location_;
    return own->convertPointToView(location_, view);
}

bool GestureRecognizer::fire(GestureRecognizerState state, Point location) {
    View* v = view_.get();
    if (!enabled_ || !v || !v->isUserInteractionEnabled()) return false;
    // A target may drop the last shared owner of this recogniser; keep holds it until fire has
    // finished.
    auto keep = weak_from_this().lock();
    const bool starting =
        state == GestureRecognizerState::Began ||
        (state == GestureRecognizerState::Ended && state_ == GestureRecognizerState::Possible);
    if (starting) {
        if (auto* d = delegate_.get(); d && !d->gestureRecognizerShouldBegin(this)) {
            state_ = GestureRecognizerState::Possible;
            return false;
        }
    }
    location_ = location;
    state_ = state;
    // Copied because a target may add or remove targets during the calls.
    const auto targets = targets_;
    for (const auto& t : targets) t(this);
    if (state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled ||
        state == GestureRecognizerState::Failed) {
        // Reset only after the targets have seen the final state; the next Ended then counts as a
        // new start.
        state_ = GestureRecognizerState::Possible;
    }
    return true;
}

bool LongPressGestureRecognizer::press(Point location) {
    if (!fire(GestureRecognizerState::Began, location)) return false;
    fire(GestureRecognizerState::Ended, location);
    return true;
}

}  // namespace platform::ui
