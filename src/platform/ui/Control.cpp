/*
 * Keeps a control's list of event masks paired with actions, and runs the matching actions when
 * events are sent. The user's side, tap and touch, first checks that touches are accepted, then
 * moves the highlight and sends its events through that same list. Sending events directly from
 * code makes no such check. The screen description offers a closure that leads back to tap.
 */
#include "platform/ui/Control.h"

#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"

#include <algorithm>

namespace platform::ui {

void Control::addAction(std::function<void(Control*)> fn, ControlEvent events,
                        const Object* guard) {
    // The action gets its sender as an Object, so fn receives null if that sender is not a
    // Control.
    actions_.push_back(
        {events,
         TargetAction::make(
             [fn = std::move(fn)](Object* sender) { fn(dynamic_cast<Control*>(sender)); }, guard)});
}

void Control::removeTarget(const void* target, ControlEvent events) {
    for (auto& e : actions_) {
        if (target == nullptr || e.action.target() == target) {
            // Clears only the given bits: an entry for TouchDown and TouchUpInside still answers
            // TouchDown after TouchUpInside is removed.
            e.events = static_cast<ControlEvent>(static_cast<uint32_t>(e.events) &
                                                 ~static_cast<uint32_t>(events));
        }
    }
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [](const Entry& e) { return e.events == ControlEvent::None; }),
                   actions_.end());
}

bool Control::hasActionsForEvents(ControlEvent events) const {
    return std::any_of(actions_.begin(), actions_.end(), [&](const Entry& e) {
        return intersects(e.events, events) && e.action.isAlive();
    });
}

void Control::sendActionsForControlEvents(ControlEvent events) {
    // An action may drop the last outside reference to this control, so hold one until the loop
    // ends.
    auto keep = weak_from_this().lock();
    // Iterate over a copy, because an action may add or remove targets and so invalidate iterators
    // into the list.
    const auto entries = actions_;
    for (const auto& e : entries) {
        if (intersects(e.events, events)) e.action(this);
    }
}

ControlState Control::state() const {
    // The bits combine: disabled and selected together give 6.
    uint32_t s = 0;
    if (highlighted_) s |= static_cast<uint32_t>(ControlState::Highlighted);
    if (!enabled_) s |= static_cast<uint32_t>(ControlState::Disabled);
    if (selected_) s |= static_cast<uint32_t>(ControlState::Selected);
    return static_cast<ControlState>(s);
}

bool Control::tap() {
    if (!acceptsTouches()) return false;
    auto keep = weak_from_this().lock();
    setHighlighted(true);
    sendActionsForControlEvents(ControlEvent::TouchDown);
    // The highlight goes before the second send, so TouchUpInside actions see the control at rest.
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchUpInside);
    return true;
}

bool Control::touch(ControlEvent event) {
    if (!acceptsTouches()) return false;
    auto keep = weak_from_this().lock();
    // Events in neither group, such as TouchDragInside, leave the highlight as it is.
    if (event == ControlEvent::TouchDown || event == ControlEvent::TouchDragEnter) {
        setHighlighted(true);
    } else if (event == ControlEvent::TouchDragExit || event == ControlEvent::TouchUpInside ||
               event == ControlEvent::TouchUpOutside || event == ControlEvent::TouchCancel) {
        setHighlighted(false);
    }
    sendActionsForControlEvents(event);
    return true;
}

// ---- what the screen shows ----

bool Control::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    // A control of the screen's own kind: tappable (or held) by tag; its subviews show
    // its texts.
    if (hasActionsForEvents(ControlEvent::AllEvents) && tag() != 0) {
        e.kind = ElementKind::Button;
        e.text = "";
        e.enabled = acceptsTouches();
        // Held weakly, so a stored element does not keep the control alive; activating it later
        // just answers false.
        auto weak = screenwalk::weakOf(this);
        e.activate = [weak] {
            auto c = weak.lock();
            return c && c->tap();
        };
        reader.add(std::move(e));
    }
    return false;
}

}  // namespace platform::ui
