/*
 * Picks the child views a walk of the screen meets, and their order. readingOrder filters one
 * parent's children through isShown and the covering test, then sorts what is left; it goes one
 * level deep, so a walk must call it again for each view it enters. The helpers keep no state
 * between calls.
 */
#pragma once

// What the screen inspector's parts share: which views are shown, in what order, and their
// recognisers. Not for use outside the inspector.

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform::ui::screenwalk {

// Gives an empty reference when no shared_ptr owns the view; `view` itself must not be null.
template <class T>
std::weak_ptr<T> weakOf(T* view) {
    return std::dynamic_pointer_cast<T>(view->weak_from_this().lock());
}

inline bool isShown(const View& v) {
    if (v.isHidden() || v.alpha() <= 0.01) return false;
    if (ViewController* vc = v.owningViewController(); vc && vc->isBeingDismissed()) return false;
    return true;
}

template <class G>
G* recognizerOf(const View& v) {
    for (const auto& g : v.gestureRecognizers()) {
        if (auto* r = dynamic_cast<G*>(g.get()); r && r->isEnabled()) return r;
    }
    return nullptr;
}

// The children in reading order, leaving out those an opaque later sibling covers entirely.
inline std::vector<std::shared_ptr<View>> readingOrder(const View& parent) {
    const auto& subs = parent.subviews();
    std::vector<std::shared_ptr<View>> out;
    for (size_t i = 0; i < subs.size(); ++i) {
        const auto& v = subs[i];
        if (!isShown(*v)) continue;
        bool covered = false;
        // Later siblings are drawn on top. One of them must cover the whole frame alone: two that
        // each hide half leave the view listed.
        for (size_t j = i + 1; j < subs.size() && !covered; ++j) {
            const auto& c = subs[j];
            if (!isShown(*c) || !c->backgroundColor() || !c->backgroundColor()->isOpaque() ||
                c->alpha() < 1 || c->frame().isEmpty())
                continue;
            if (c->frame().contains(v->frame())) covered = true;
        }
        if (!covered) out.push_back(v);
    }
    auto rank = [](const View* v) {
        if (dynamic_cast<const NavigationBar*>(v)) return 0;
        if (dynamic_cast<const TabBar*>(v)) return 2;
        return 1;
    };
    // Origins (200,10), (0,50), (0,10) come out as (0,10), (200,10), (0,50). Equal origins keep
    // their subview order only because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        const int ra = rank(a.get());
        const int rb = rank(b.get());
        if (ra != rb) return ra < rb;
        if (ra != 1) return false;
        // Views that fill their parent keep their stacking order.
        if (a->frame().y() != b->frame().y()) return a->frame().y() < b->frame().y();
        return a->frame().x() < b->frame().x();
    });
    return out;
}

template <class T>
std::shared_ptr<T> pickFrom(const std::vector<std::weak_ptr<T>>& list, int index) {
    if (list.empty()) return nullptr;
    // A negative index means the last entry. With three entries, 2 gives the third and 3 gives
    // null, as does an expired entry.
    if (index < 0) return list.back().lock();
    return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].lock()
                                                    : nullptr;
}

}  // namespace platform::ui::screenwalk
