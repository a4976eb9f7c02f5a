#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/TargetAction.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Control events, with the platform's bit values; combine them with |.
enum class ControlEvent : uint32_t {
    None = 0,
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x00000FFFu,
    AllEditingEvents = 0x000F0000u,
    AllEvents = 0xFFFFFFFFu,
};

constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) {
    return static_cast<ControlEvent>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool intersects(ControlEvent a, ControlEvent b) {
    return (static_cast<uint32_t>(a) & static_cast<uint32_t>(b)) != 0;
}

// Control states, with the platform's bit values.
enum class ControlState : uint32_t { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

constexpr ControlState operator|(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

// A view that sends actions to targets when events happen to it.
class Control : public View {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    using View::View;

    // `action` is a member of the target's class taking the sender (Control or a subclass) or
    // nothing. The target is not owned; a target that has gone is skipped.
    template <class T, class M>
    void addTarget(T* target, M action, ControlEvent events) {
        actions_.push_back({events, TargetAction::make(target, action)});
    }
    void addAction(std::function<void(Control*)> fn, ControlEvent events,
                   const Object* guard = nullptr);
    // Removes the actions of `target` (every target when nullptr) for the events given.
    void removeTarget(const void* target, ControlEvent events = ControlEvent::AllEvents);
    bool hasActionsForEvents(ControlEvent events) const;
    // Runs every action registered for any of `events`, in the order they were added.
    void sendActionsForControlEvents(ControlEvent events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    ControlState state() const;

    // The user taps it: touch down, then touch up inside. Nothing happens to a disabled control
    // or one that does not take touches. Answers whether the tap was delivered.
    virtual bool tap();
    // One touch event as the user makes it (touch down, drag exit/enter, touch up inside/outside,
    // cancel), with the highlight following the finger. Answers whether it was delivered.
    bool touch(ControlEvent event);
    // Whether the user could touch it now (enabled and taking touches).
    bool acceptsTouches() const { return enabled_ && isUserInteractionEnabled(); }

  private:
    struct Entry {
        ControlEvent events;
        TargetAction action;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace platform::ui
