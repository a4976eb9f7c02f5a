#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/ui/Object.h"

namespace platform::ui {

// One target-action pair, as controls, bar items and gesture recognisers keep them. The target is
// not owned: once it is destroyed the action is skipped, so a tap that comes after its screen has
// gone touches nothing.
class TargetAction {
  public:
    TargetAction() = default;

    // `action` is a member of the target's class taking the sender (any Object type; it gets
    // nullptr when the sender is of another type) or nothing.
    template <Watchable T, class C, class S>
    requires std::is_base_of_v<C, T> && std::is_base_of_v<Object, S>
    static TargetAction make(T* target, void (C::*action)(S*)) {
        TargetAction ta;
        ta.setGuard(target, target);
        ta.fn_ = [target, action](Object* sender) {
            S* typed = nullptr;
            if constexpr (std::is_same_v<S, Object>) {
                typed = sender;
            } else {
                typed = dynamic_cast<S*>(sender);
            }
            (static_cast<C*>(target)->*action)(typed);
        };
        return ta;
    }
    template <Watchable T, class C>
    requires std::is_base_of_v<C, T>
    static TargetAction make(T* target, void (C::*action)()) {
        TargetAction ta;
        ta.setGuard(target, target);
        ta.fn_ = [target, action](Object*) { (static_cast<C*>(target)->*action)(); };
        return ta;
    }
    // A plain function; `guard`, when given, is the object whose death silences it.
    static TargetAction make(std::function<void(Object*)> fn, const Object* guard = nullptr) {
        TargetAction ta;
        ta.target_ = guard;
        if (guard) {
            ta.token_ = guard->lifeToken();
            ta.guarded_ = true;
        }
        ta.fn_ = std::move(fn);
        return ta;
    }

    const void* target() const { return target_; }
    bool isAlive() const { return fn_ && !(guarded_ && token_.expired()); }
    // Runs the action unless its target has gone; answers whether it ran.
    bool operator()(Object* sender) const {
        if (!isAlive()) return false;
        fn_(sender);
        return true;
    }

  private:
    void setGuard(const LifeToken* target, const void* address) {
        target_ = address;
        if (target) {
            token_ = target->lifeToken();
            guarded_ = true;
        }
    }

    const void* target_ = nullptr;
    std::weak_ptr<void> token_;
    bool guarded_ = false;
    std::function<void(Object*)> fn_;
};

}  // namespace platform::ui
