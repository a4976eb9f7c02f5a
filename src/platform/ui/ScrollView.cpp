/*
 * Moves the content by shifting the bounds' origin and tells the delegate of each change.
 * Programmatic scrolls, scrollRectToVisible and user drags all end in the one-argument
 * setContentOffset, which sets the offset as given, without clamping it to the content size.
 * Pulling to refresh leaves the offset alone and works through the RefreshControl found among the
 * subviews.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/ui/Detail.h"
#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"

namespace platform::ui {

void ScrollView::setContentOffset(Point offset) {
    if (offset == contentOffset()) return;
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    if (auto* d = scrollDelegate()) d->scrollViewDidScroll(this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    setContentOffset(offset);
    if (!animated) return;
    // The offset has already jumped; only the end callback waits. The weak reference lets the view
    // go away within those 0.3 seconds.
    WeakRef<ScrollView> self(this);
    detail::afterSeconds(0.3, [self] {
        ScrollView* v = self.get();
        if (!v) return;
        if (auto* d = v->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(v);
    });
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect b = bounds();
    Point offset = b.origin;
    if (rect.maxY() > b.maxY()) offset.y = rect.maxY() - b.height();
    // Checked second so that the top edge wins for a tall rect: with bounds 0 to 100 and a rect
    // from 150 to 300, the offset becomes 200, then 150.
    if (rect.minY() < offset.y) offset.y = rect.minY();
    if (rect.maxX() > b.maxX()) offset.x = rect.maxX() - b.width();
    if (rect.minX() < offset.x) offset.x = rect.minX();
    setContentOffset(offset, animated);
}

RefreshControl* ScrollView::refreshControl() const {
    for (const auto& sub : subviews()) {
        if (auto* rc = dynamic_cast<RefreshControl*>(sub.get())) return rc;
    }
    return nullptr;
}

void ScrollView::drag(Point delta) {
    auto keep = weak_from_this().lock();
    if (!scrollEnabled_) return;
    dragging_ = true;
    if (auto* d = scrollDelegate()) d->scrollViewWillBeginDragging(this);
    const Point o = contentOffset();
    setContentOffset({o.x + delta.x, o.y + delta.y});
    dragging_ = false;
    if (auto* d = scrollDelegate()) d->scrollViewDidEndDragging(this, false);
}

bool ScrollView::pullToRefresh() {
    RefreshControl* rc = refreshControl();
    if (!rc || !rc->isEnabled() || rc->isRefreshing()) return false;
    auto keep = rc->weak_from_this().lock();
    // Begin before the actions run, so that a handler calling endRefreshing at once leaves the
    // control stopped.
    rc->beginRefreshing();
    rc->sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

RefreshControl::RefreshControl() : Control(Rect{0, -60, 320, 60}) {}

void RefreshControl::beginRefreshing() {
    refreshing_ = true;
}

void RefreshControl::endRefreshing() {
    refreshing_ = false;
}

// ---- what the screen shows ----

bool RefreshControl::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    if (isRefreshing()) {
        e.kind = ElementKind::Activity;
        if (attributedTitle()) e.text = attributedTitle()->string();
        reader.add(std::move(e));
    }
    return true;
}

}  // namespace platform::ui
