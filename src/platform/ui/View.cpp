/*
 * Keeps the tree of views and runs layout, coordinate conversion, first-responder release and
 * animation bookkeeping over it. A request for layout or drawing marks the view and, when it is in
 * a window, posts one shared pass to the main run loop, which walks down from the key window.
 * Ownership runs downward through subviews_; superview_ does not own and has to change together
 * with the parent's list. Animation changes apply at once, and only the finished mark and the
 * completion wait for the clock.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Detail.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// True from the moment a pass is posted until it starts, so many requests in one turn share a
// single posted block.
bool& layoutPassScheduled() {
    static bool scheduled = false;
    return scheduled;
}

std::vector<ViewAnimationRecord>& log() {
    static std::vector<ViewAnimationRecord> records;
    return records;
}
// Names a record by number because indexes shift when the log is trimmed. Clearing the log does
// not restart it, so a late timer cannot mark a newer record.
uint64_t nextAnimationSerial = 1;

struct OpenAnimation {
    double duration = 0.2;
    double delay = 0;
    AnimationOptions options;
};
// A stack: beginAnimations pushes, the setters change the last entry and commitAnimations pops it,
// so nested blocks keep their own settings.
std::vector<OpenAnimation>& openAnimations() {
    static std::vector<OpenAnimation> open;
    return open;
}

void markFinished(uint64_t serial) {
    for (auto& r : log()) {
        if (r.serial == serial) r.finished = true;
    }
}

// The log keeps the latest animations only: a view that animates on a short timer (a scan
// line every 0.02 s) would otherwise grow it, and every finish that scans it, without end.
constexpr size_t kAnimationLogLimit = 4096;

uint64_t record(double duration, double delay, const AnimationOptions& options) {
    const uint64_t serial = nextAnimationSerial++;
    // At 4096 records the oldest 2048 go in one erase and the new one becomes number 2049, so the
    // cost of shifting is paid once per 2048 animations.
    if (log().size() >= kAnimationLogLimit)
        log().erase(log().begin(), log().begin() + static_cast<long>(kAnimationLogLimit / 2));
    log().push_back({duration, delay, options, Clock::currentTime(), false, serial});
    return serial;
}

// Adds the frame origins up to the root and takes off each superview's bounds origin. A view at
// (10, 20) in a root at (0, 64) scrolled to (0, 100) gives (10, 20 - 100 + 64) = (10, -16).
Point absoluteOrigin(const View* v) {
    Point p;
    for (const View* cur = v; cur; cur = cur->superview()) {
        p.x += cur->frame().x();
        p.y += cur->frame().y();
        if (const View* sup = cur->superview()) {
            p.x -= sup->bounds().x();
            p.y -= sup->bounds().y();
        }
    }
    // The view's own bounds origin shifts its content.
    if (v) {
        p.x -= v->bounds().x();
        p.y -= v->bounds().y();
    }
    return p;
}

}  // namespace

namespace detail {
void resetLayoutPass() {
    layoutPassScheduled() = false;
}
}  // namespace detail

View::View() : layer_(std::make_shared<Layer>()) {}

View::View(const Rect& frame) : frame_(frame), layer_(std::make_shared<Layer>()) {}

// The life token expires first, so weak references stop answering before the members go. Subviews
// held elsewhere outlive this view and must not keep a link to it.
View::~View() {
    expireLifeToken();
    for (auto& sub : subviews_) sub->superview_.reset();
}

void View::setFrame(const Rect& frame) {
    // Compared before frame_ is overwritten. A move alone asks for no layout.
    const bool resized = frame.size != frame_.size;
    frame_ = frame;
    layer_->setFrame(frame);
    if (resized) setNeedsLayout();
}

// Changing only the origin shifts the content without a layout request. A new size is applied
// around the old center: frame (10, 10, 100, 50) with bounds size 60 x 30 has center (60, 35) and
// becomes (30, 20, 60, 30).
void View::setBounds(const Rect& bounds) {
    boundsOrigin_ = bounds.origin;
    if (bounds.size != frame_.size) {
        Rect f = frame_;
        const Point c = center();
        f.size = bounds.size;
        f.origin = {c.x - bounds.width() / 2, c.y - bounds.height() / 2};
        setFrame(f);
    }
}

// Writes the frame directly, so setFrame overrides are not called; the size stays the same and no
// layout is needed.
void View::setCenter(Point c) {
    frame_.origin = {c.x - frame_.width() / 2, c.y - frame_.height() / 2};
    layer_->setFrame(frame_);
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
}

void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    layer_->setBackgroundColor(color);
}

// ---- hierarchy ----

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    // Refusing this view and its ancestors keeps the tree free of cycles, which the superview
    // walks need in order to end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    // Erasing the view from a list may drop its last other owner; this copy keeps it alive until
    // it is inserted again.
    std::shared_ptr<View> keep = view;
    if (view->superview() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index was counted with the view still in the list. In [A, B, C], moving A to index 3
        // erases it first, so 3 becomes 2 and the result is [B, C, A]. A reorder runs no hooks.
        if (index > old) --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                         keep);
        return;
    }
    // Leaving the old superview first keeps a view in one list at a time. Hooks run here and may
    // change subviews_, so the index is limited to the list size only at the insertion below.
    view->removeFromSuperview();
    view->willMoveToSuperview(this);
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())),
                     keep);
    view->superview_.reset(this);
    view->needsLayout_ = true;
    view->didMoveToSuperview();
    didAddSubview(view.get());
    if (view->window()) scheduleLayoutPass();
}

// The sibling's index may count the view itself; insertSubview corrects that. An unknown sibling
// puts the view on top.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const std::shared_ptr<View>& v) { return v.get() == sibling; });
    if (it == subviews_.end()) return addSubview(view);
    insertSubview(view, static_cast<size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const std::shared_ptr<View>& v) { return v.get() == sibling; });
    if (it == subviews_.end()) return addSubview(view);
    insertSubview(view, static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::removeFromSuperview() {
    View* parent = superview();
    if (!parent) return;
    // The parent's list may hold the last owner, and erasing it would destroy this view before the
    // lines after it run.
    std::shared_ptr<View> keep = weak_from_this().lock();
    // A first responder that leaves the screen gives up the keyboard.
    if (auto* responder = dynamic_cast<View*>(Responder::currentFirstResponder())) {
        if (responder == this || responder->isDescendantOfView(this))
            responder->resignFirstResponder();
    }
    // Both "will" hooks still see the view attached; didMoveToSuperview runs once the list and the
    // link are cleared.
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::shared_ptr<View>& v) { return v.get() == this; }),
               list.end());
    superview_.reset();
    didMoveToSuperview();
}

// The last subview is the topmost. Only the order changes: no hooks run and no layout is
// requested.
void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const std::shared_ptr<View>& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const std::shared_ptr<View>& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

// Tags start at 0, so searching for 0 finds this view itself unless it was given another tag.
std::shared_ptr<View> View::viewWithTag(long tag) {
    if (tag_ == tag) return shared_from_this();
    for (const auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// A view counts as its own descendant, which endEditing relies on when the view itself is first
// responder.
bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    for (const View* cur = this; cur; cur = cur->superview()) {
        if (cur == view) return true;
    }
    return false;
}

Window* View::window() const {
    for (const View* cur = this; cur; cur = cur->superview()) {
        if (auto* w = dynamic_cast<const Window*>(cur)) return const_cast<Window*>(w);
    }
    return nullptr;
}

ViewController* View::owningViewController() const {
    return dynamic_cast<ViewController*>(owner_.get());
}

ViewController* View::enclosingViewController() const {
    for (const View* cur = this; cur; cur = cur->superview()) {
        if (ViewController* vc = cur->owningViewController()) return vc;
    }
    return nullptr;
}

void View::setOwningViewController(ViewController* controller) {
    owner_.reset(controller);
}

// ---- gestures ----

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time, so it leaves the old view before joining this
    // one.
    if (View* old = recognizer->view(); old && old != this)
        old->removeGestureRecognizer(recognizer.get());
    if (std::find(gestures_.begin(), gestures_.end(), recognizer) != gestures_.end()) return;
    gestures_.push_back(recognizer);
    recognizer->setView(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestures_.begin(), gestures_.end(),
                           [&](const auto& g) { return g.get() == recognizer; });
    if (it == gestures_.end()) return;
    auto keep = *it;
    gestures_.erase(it);
    keep->setView(nullptr);
}

// ---- layout ----

void View::setNeedsLayout() {
    needsLayout_ = true;
    if (window()) scheduleLayoutPass();
}

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    if (window()) scheduleLayoutPass();
}

void View::scheduleLayoutPass() {
    if (layoutPassScheduled()) return;
    layoutPassScheduled() = true;
    RunLoop::main().post([] {
        // resetLayoutPass may have cleared the flag after this block was posted; the block then
        // does nothing.
        if (!layoutPassScheduled()) return;
        // Cleared before the layout runs, so a request made during the pass posts another one.
        layoutPassScheduled() = false;
        if (auto window = Application::shared().keyWindow()) window->layoutIfNeeded();
    });
}

void View::layoutIfNeeded() {
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before the callbacks, so a setNeedsLayout from inside them survives for the next
        // pass.
        needsLayout_ = false;
        ViewController* vc = owningViewController();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    if (needsDisplay_) {
        needsDisplay_ = false;
        drawRect(bounds());
    }
    // A copy, because layout callbacks may add or remove subviews. The walk goes down even when
    // this view needed nothing, which is how a marked view deep in the tree is reached.
    const auto subs = subviews_;
    for (const auto& sub : subs) sub->layoutIfNeeded();
}

bool View::describeOnScreen(ScreenReader& /*reader*/, const ScreenElement& /*base*/) {
    return false;
}

Size View::sizeThatFits(Size) const {
    return frame_.size;
}

void View::sizeToFit() {
    const Size s = sizeThatFits(frame_.size);
    setFrame({frame_.origin, s});
}

// ---- coordinates ----

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    const Point from = absoluteOrigin(this);
    const Point to = view ? absoluteOrigin(view) : Point{};
    return {rect.x() + from.x - to.x, rect.y() + from.y - to.y, rect.width(), rect.height()};
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    const Point from = view ? absoluteOrigin(view) : Point{};
    const Point to = absoluteOrigin(this);
    return {rect.x() + from.x - to.x, rect.y() + from.y - to.y, rect.width(), rect.height()};
}

Point View::convertPointToView(Point point, const View* view) const {
    return convertRectToView({point, {}}, view).origin;
}

Point View::convertPointFromView(Point point, const View* view) const {
    return convertRectFromView({point, {}}, view).origin;
}

// ---- responder ----

Responder* View::nextResponder() const {
    if (ViewController* vc = owningViewController()) return vc;
    return superview();
}

// Also true when no first responder is inside. A refusal to resign gives false, unless `force`
// clears the first responder anyway.
bool View::endEditing(bool force) {
    auto* responder = dynamic_cast<View*>(Responder::currentFirstResponder());
    if (!responder || !responder->isDescendantOfView(this)) return true;
    if (responder->resignFirstResponder()) return true;
    if (!force) return false;
    Responder::resetFirstResponder();
    return true;
}

bool View::isVisibleInHierarchy() const {
    for (const View* cur = this; cur; cur = cur->superview()) {
        if (cur->isHidden() || cur->alpha() <= 0.01) return false;
    }
    return true;
}

// ---- animations ----

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, AnimationOptions{}, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, AnimationOptions options,
                               const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    // Recorded before the changes run, so animations started inside them follow it in the log.
    const uint64_t serial = record(duration, delay, options);
    if (animations) animations();
    // The timer holds the serial and the completion but no view. A duration of 0.3 with a delay of
    // 0.1 finishes after 0.4 s, and the completion is passed true.
    detail::afterSeconds(duration + delay, [serial, completion = std::move(completion)] {
        markFinished(serial);
        if (completion) completion(true);
    });
}

void View::beginAnimations(const std::string&) {
    openAnimations().push_back({});
}

void View::setAnimationDuration(double duration) {
    if (!openAnimations().empty()) openAnimations().back().duration = duration;
}

void View::setAnimationDelay(double delay) {
    if (!openAnimations().empty()) openAnimations().back().delay = delay;
}

void View::setAnimationCurve(int curve) {
    if (!openAnimations().empty()) openAnimations().back().options.curve = curve;
}

void View::setAnimationBeginsFromCurrentState(bool fromCurrentState) {
    if (!openAnimations().empty())
        openAnimations().back().options.beginFromCurrentState = fromCurrentState;
}

// Closes the innermost open block. Without one it does nothing, just as the setters above ignore
// calls outside a block.
void View::commitAnimations() {
    if (openAnimations().empty()) return;
    const OpenAnimation open = openAnimations().back();
    openAnimations().pop_back();
    const uint64_t serial = record(open.duration, open.delay, open.options);
    detail::afterSeconds(open.duration + open.delay, [serial] { markFinished(serial); });
}

const std::vector<ViewAnimationRecord>& View::animationLog() {
    return log();
}

// Drops open blocks as well. Timers already set still run their completions; their serials just
// match no record.
void View::clearAnimationLog() {
    log().clear();
    openAnimations().clear();
}

}  // namespace platform::ui
