/*
 * Shows and hides overlays and keeps a process-wide list of weak references to those showing. show
 * puts an overlay at the end of the list; hide takes it off at once and leaves removal and the
 * completion block to finishHiding, run directly or after 0.3 seconds. hideRun_ numbers the
 * timers: show, an animated hide and a delayed hide each raise it, and a timer whose number is no
 * longer current does nothing.
 */
#include "platform/ui/ProgressOverlay.h"

#include <algorithm>

#include "platform/ui/Detail.h"

namespace platform::ui {

namespace {
std::vector<WeakRef<ProgressOverlay>>& shownOverlays() {
    static std::vector<WeakRef<ProgressOverlay>> list;
    return list;
}
// Drops entries whose overlay is gone as well, so dead references do not pile up.
void forget(const ProgressOverlay* overlay) {
    auto& list = shownOverlays();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const WeakRef<ProgressOverlay>& w) {
                                  return !w.get() || w.get() == overlay;
                              }),
               list.end());
}
}  // namespace

ProgressOverlay::ProgressOverlay(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    setHidden(true);
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showHUDAddedTo(const std::shared_ptr<View>& view,
                                                                 bool animated) {
    auto overlay = std::make_shared<ProgressOverlay>(view ? view->bounds() : Rect{});
    overlay->setRemoveFromSuperViewOnHide(true);
    if (view) view->addSubview(overlay);
    overlay->show(animated);
    return overlay;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::HUDForView(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    const auto& subs = view->subviews();
    // Backwards, so that of several overlays the last in the subview list is found.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(*it)) return overlay;
    }
    return nullptr;
}

bool ProgressOverlay::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
    auto overlay = HUDForView(view);
    if (!overlay) return false;
    overlay->setRemoveFromSuperViewOnHide(true);
    overlay->hide(animated);
    return true;
}

std::vector<std::shared_ptr<ProgressOverlay>> ProgressOverlay::visibleOverlays() {
    std::vector<std::shared_ptr<ProgressOverlay>> out;
    for (const auto& w : shownOverlays()) {
        if (ProgressOverlay* o = w.get(); o && o->isShowing()) {
            if (auto sp = std::dynamic_pointer_cast<ProgressOverlay>(o->weak_from_this().lock()))
                out.push_back(sp);
        }
    }
    return out;
}

void ProgressOverlay::reset() {
    shownOverlays().clear();
}

void ProgressOverlay::show(bool) {
    // Outdates a pending timer, so an earlier hide cannot take off an overlay that is shown again.
    ++hideRun_;
    showing_ = true;
    setHidden(false);
    // Forgetting first keeps one entry per overlay and moves one shown again to the end.
    forget(this);
    shownOverlays().push_back(WeakRef<ProgressOverlay>(this));
}

void ProgressOverlay::hide(bool animated) {
    if (!showing_) return;
    showing_ = false;
    setHidden(true);
    forget(this);
    if (!animated) return finishHiding();
    const uint64_t run = ++hideRun_;
    WeakRef<ProgressOverlay> self(this);
    detail::afterSeconds(0.3, [self, run] {
        if (ProgressOverlay* o = self.get(); o && o->hideRun_ == run) o->finishHiding();
    });
}

void ProgressOverlay::hide(bool animated, double afterDelay) {
    const uint64_t run = ++hideRun_;
    WeakRef<ProgressOverlay> self(this);
    detail::afterSeconds(afterDelay, [self, run, animated] {
        if (ProgressOverlay* o = self.get(); o && o->hideRun_ == run) o->hide(animated);
    });
}

void ProgressOverlay::finishHiding() {
    // Removal from the superview may drop the last owner, so this holds the overlay until the
    // block has run.
    auto keep = weak_from_this().lock();
    // Moved out and cleared before the call, so it runs once and may itself set a new block.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (removeOnHide_) removeFromSuperview();
    if (completion) completion();
}

}  // namespace platform::ui
