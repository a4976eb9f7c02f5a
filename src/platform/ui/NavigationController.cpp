/*
 * Runs a stack of controllers and the moves between its tops. Each change to the stack follows one
 * order: complete any pending transition, note the old top, alter stack_, then hand both tops to
 * transition(), which swaps views and sends the callbacks. Its closing block ends the appearance
 * changes and settles parenthood, so a removed controller keeps its parent until then. The bar
 * stays above the controllers' views.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Exception.h"
#include "platform/ui/Detail.h"

namespace platform::ui {

NavigationBar::NavigationBar(NavigationController* owner)
    : View(Rect{0, 20, 320, 44}), owner_(owner) {}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        adopt(root);
        stack_.push_back(std::move(root));
    }
}

void NavigationController::adopt(const std::shared_ptr<ViewController>& controller) {
    attachChild(controller);
}

NavigationBar& NavigationController::navigationBar() {
    // Made on first use, so the bar can be styled or hidden before the view exists; loadView()
    // then places this same bar.
    if (!bar_) bar_ = std::make_shared<NavigationBar>(this);
    return *bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    navigationBar().setHidden(hidden);
}

void NavigationController::loadView() {
    ViewController::loadView();
    auto v = viewIfLoaded();
    navigationBar();
    bar_->setFrame({0, 20, v->frame().width(), 44});
    bar_->setHidden(barHidden_);
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setFrame(v->bounds());
        v->addSubview(tv);
    }
    // Added last, because the top controller's view fills the whole bounds and would otherwise
    // cover the bar.
    v->addSubview(bar_);
}

std::vector<ViewController*> NavigationController::childViewControllersForAppearance() const {
    // Only the top controller is reported; those lower in the stack are not on screen.
    if (auto top = topViewController()) return {top.get()};
    return {};
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) {
        // A presented controller that is already on its way out no longer counts, so the answer
        // goes back to the top of the stack.
        if (!presented->isBeingDismissed()) return presented;
    }
    return topViewController();
}

// Either end may be null: `from` when pushing onto an empty stack, `to` when the new list is
// empty. stack_ must already hold the new order, since the closing block compares its top with
// `from`.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> added,
                                      std::vector<std::shared_ptr<ViewController>> removed) {
    // Holds the controller while delegate and appearance callbacks run, as one of them may release
    // it. It must be owned by a shared_ptr, or shared_from_this() throws.
    auto keep = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Read once and captured, so that each will- callback gets its matching did- callback even if
    // visibility changes in between.
    const bool shown = isVisible();
    if (to && isViewLoaded()) {
        auto tv = to->view();
        tv->setFrame(viewIfLoaded()->bounds());
        if (tv->superview() != viewIfLoaded().get()) {
            viewIfLoaded()->insertSubviewBelow(tv, bar_.get());
        }
    } else if (to) {
        to->view();
    }
    if (shown) {
        if (auto* d = delegate_.get(); d && to) d->willShowViewController(this, to.get(), animated);
        if (from && from != to) from->beginAppearanceTransition(false, animated);
        if (to && from != to) to->beginAppearanceTransition(true, animated);
    }
    for (auto& vc : removed) vc->willMoveToParentViewController(nullptr);
    std::weak_ptr<NavigationController> weakSelf = keep;
    // The block holds `from`, `to` and the moved controllers strongly, so a popped one lives until
    // its last callback, but holds this controller weakly, so a pending transition does not
    // prolong its life. Off screen the duration is 0 even when animated.
    detail::runTransition(animated && shown ? detail::kTransitionDuration : 0,
                          [weakSelf, from, to, animated, shown, added = std::move(added),
                           removed = std::move(removed)] {
                              auto self = weakSelf.lock();
                              if (from && from != to && from->isViewLoaded()) {
                                  // A controller that is on top again when the block runs must
                                  // keep its view in place.
                                  const bool stillTop = self && self->topViewController() == from;
                                  if (!stillTop) from->viewIfLoaded()->removeFromSuperview();
                              }
                              if (shown) {
                                  if (from && from != to) from->endAppearanceTransition();
                                  if (to && from != to) to->endAppearanceTransition();
                              }
                              for (auto& vc : removed) {
                                  // Detached only if still a child here; another parent may have
                                  // taken it in the meantime.
                                  if (self && vc->parentViewController() == self.get())
                                      self->detachChild(vc.get());
                                  vc->didMoveToParentViewController(nullptr);
                              }
                              for (auto& vc : added) vc->didMoveToParentViewController(self.get());
                              if (self && shown) {
                                  if (auto* d = self->delegate_.get(); d && to)
                                      d->didShowViewController(self.get(), to.get(), animated);
                              }
                          });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
    if (!controller) return;
    // Both checks come before any change, so a refused push leaves the stack and the parent links
    // as they were.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        throw platform::Exception("NSInvalidArgumentException",
                                  "Pushing the same view controller instance more than once is "
                                  "not supported (" +
                                      controller->description() + ")");
    }
    if (dynamic_cast<NavigationController*>(controller.get())) {
        throw platform::Exception("NSInvalidArgumentException",
                                  "Pushing a navigation controller is not supported");
    }
    // Finishing the earlier transition first keeps its did- callbacks ahead of the new will-
    // callbacks.
    detail::completePendingTransitions();
    auto from = topViewController();
    controller->willMoveToParentViewController(this);
    adopt(controller);
    stack_.push_back(controller);
    // Listed as added, the controller gets the did-move call that pairs with the will-move above
    // only when the transition ends.
    transition(from, controller, animated, {controller}, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped: a stack of one or none is left unchanged.
    if (stack_.size() <= 1) return nullptr;
    detail::completePendingTransitions();
    auto popped = stack_.back();
    stack_.pop_back();
    transition(popped, topViewController(), animated, {}, {popped});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [&](const auto& vc) { return vc.get() == controller; });
    // An unknown controller and one already on top both give an empty result and no transition.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    detail::completePendingTransitions();
    // With A, B, C, D and target B, this holds C and D in stack order. The transition runs from D
    // to B, so C gets parent callbacks but no appearance callbacks.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    transition(popped.back(), topViewController(), animated, {}, popped);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list,
                                              bool animated) {
    detail::completePendingTransitions();
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& vc : stack_) {
        // Replacing A, B, C with A, D puts B and C in `removed` and D in `added`; A stays a child
        // throughout.
        if (std::find(list.begin(), list.end(), vc) == list.end()) removed.push_back(vc);
    }
    // Nulls go before the loop below, which dereferences each entry.
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    std::vector<std::shared_ptr<ViewController>> added;
    for (auto& vc : list) {
        if (vc->parentViewController() != this) {
            vc->willMoveToParentViewController(this);
            adopt(vc);
            added.push_back(vc);
        }
    }
    stack_ = std::move(list);
    auto to = topViewController();
    // With the same top before and after there is no view to swap, so the parent callbacks that
    // transition() would send are sent here at once.
    if (from == to) {
        for (auto& vc : removed) {
            vc->willMoveToParentViewController(nullptr);
            detachChild(vc.get());
            vc->didMoveToParentViewController(nullptr);
        }
        for (auto& vc : added) vc->didMoveToParentViewController(this);
        return;
    }
    transition(from, to, animated, std::move(added), std::move(removed));
}

bool NavigationController::showsBackButton() const {
    auto top = topViewController();
    if (stack_.size() < 2 || !top) return false;
    const NavigationItem& item = top->navigationItem();
    if (item.hidesBackButton()) return false;
    // Left items take the back button's place unless the item says they supplement it.
    if (!item.leftBarButtonItems().empty() && !item.leftItemsSupplementBackButton()) return false;
    return true;
}

std::string NavigationController::backButtonTitle() const {
    if (stack_.size() < 2) return "";
    // The title belongs to the controller being returned to: in a stack of three, index 1.
    const auto& below = stack_[stack_.size() - 2];
    if (const auto& back = below->navigationItem().backBarButtonItem()) {
        // A back item without a title falls through to the controller's own title, and a missing
        // or empty one of those to the default.
        if (back->title()) return *back->title();
    }
    if (const auto& t = below->navigationItem().title(); t && !t->empty()) return *t;
    return "返回";
}

bool NavigationController::goBack() {
    if (!showsBackButton()) return false;
    return popViewControllerAnimated(true) != nullptr;
}

}  // namespace platform::ui
