/*
 * Manages a list of child controllers of which one at a time is shown, with a tab bar over the
 * bottom of its view. Changes from code and from taps end in show(), which swaps the views and
 * sends matching appearance calls to the old and new controller. The list and the selected index
 * are the shared state; the index is kNoSelection while nothing is selected. Only a tap consults
 * the delegate, and pending transitions are completed before the list or the selection changes.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/Detail.h"
#include "platform/ui/NavigationController.h"

namespace platform::ui {

TabBar::TabBar(TabBarController* owner) : View(Rect{0, 0, 320, 49}), owner_(owner) {}

TabBar& TabBarController::tabBar() {
    // Made on first use, so the bar can be configured before the view loads.
    if (!bar_) bar_ = std::make_shared<TabBar>(this);
    return *bar_;
}

void TabBarController::loadView() {
    ViewController::loadView();
    auto v = viewIfLoaded();
    // Called only to make sure that bar_ exists.
    tabBar();
    // In a view 667 high the bar starts at 618. The selected view fills the whole bounds, so the
    // bar is added last to lie on top of it.
    bar_->setFrame({0, v->frame().height() - 49, v->frame().width(), 49});
    if (auto sel = selectedViewController()) {
        auto sv = sel->view();
        sv->setFrame(v->bounds());
        v->addSubview(sv);
    }
    v->addSubview(bar_);
}

std::vector<ViewController*> TabBarController::childViewControllersForAppearance() const {
    if (auto sel = selectedViewController()) return {sel.get()};
    return {};
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool) {
    detail::completePendingTransitions();
    // With the nulls gone, the code below and later users of tabs_ can dereference entries
    // unchecked.
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    auto old = selectedViewController();
    const bool shown = isVisible();
    if (old && shown) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
    if (old && shown) old->endAppearanceTransition();
    for (auto& vc : tabs_) {
        // Controllers present in both lists stay attached and get no parent callbacks.
        if (std::find(list.begin(), list.end(), vc) == list.end()) {
            vc->willMoveToParentViewController(nullptr);
            detachChild(vc.get());
            vc->didMoveToParentViewController(nullptr);
        }
    }
    for (auto& vc : list) {
        if (vc->parentViewController() != this) {
            vc->willMoveToParentViewController(this);
            attachChild(vc);
            vc->didMoveToParentViewController(this);
        }
    }
    tabs_ = std::move(list);
    // Cleared so that show(0) sees no old controller. With a leftover index of 0 it would find old
    // and next equal and return without adding the view.
    selected_ = kNoSelection;
    if (!tabs_.empty()) show(0);
}

void TabBarController::show(size_t index) {
    if (index >= tabs_.size()) return;
    auto old = selectedViewController();
    auto next = tabs_[index];
    const bool shown = isVisible();
    if (old == next) {
        // Reached when the tab is tapped or set again, or when the list holds one controller
        // twice; only the index can change.
        selected_ = index;
        return;
    }
    if (old && shown) old->beginAppearanceTransition(false, false);
    // Set before next->view(), so code run by loading that view already sees the new selection.
    selected_ = index;
    if (isViewLoaded()) {
        auto nv = next->view();
        nv->setFrame(viewIfLoaded()->bounds());
        viewIfLoaded()->insertSubviewBelow(nv, bar_.get());
    }
    if (shown) next->beginAppearanceTransition(true, false);
    // The old view leaves only after the new one is in place. The old controller's appearance
    // calls end before the new one's.
    if (old && old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
    if (old && shown) old->endAppearanceTransition();
    if (shown) next->endAppearanceTransition();
}

void TabBarController::setSelectedIndex(size_t index) {
    detail::completePendingTransitions();
    show(index);
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    // kNoSelection is the largest size_t, so the range check covers it too.
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::setSelectedViewController(const ViewController* controller) {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].get() == controller) setSelectedIndex(i);
    }
}

bool TabBarController::isTabBarVisible() {
    if (tabBar().isHidden()) return false;
    auto sel = selectedViewController();
    if (auto* nav = dynamic_cast<NavigationController*>(sel.get())) {
        const auto& stack = nav->viewControllers();
        // Starts at 1 because the root was not pushed. One hiding controller anywhere above it
        // hides the bar, even if it is not on top.
        for (size_t i = 1; i < stack.size(); ++i) {
            if (stack[i]->hidesBottomBarWhenPushed()) return false;
        }
    }
    return true;
}

std::string TabBarController::tabTitle(size_t index) const {
    if (index >= tabs_.size()) return "";
    const auto& vc = tabs_[index];
    // An empty item title counts as none, whereas a controller's title is used as soon as it is
    // set.
    if (const auto& t = vc->tabBarItem().title(); t && !t->empty()) return *t;
    if (const auto& t = vc->title()) return *t;
    if (auto* nav = dynamic_cast<NavigationController*>(vc.get());
        nav && !nav->viewControllers().empty()) {
        const auto& root = nav->viewControllers().front();
        if (const auto& t = root->tabBarItem().title(); t && !t->empty()) return *t;
        if (const auto& t = root->title()) return *t;
    }
    return "";
}

bool TabBarController::tapTab(size_t index) {
    if (index >= tabs_.size() || !tabs_[index]->tabBarItem().isEnabled()) return false;
    auto keep = weak_from_this().lock();
    // A copy of the pointer keeps the controller alive if the delegate changes the tabs during the
    // calls below.
    auto vc = tabs_[index];
    if (auto* d = delegate_.get(); d && !d->shouldSelectViewController(this, vc.get()))
        return false;
    if (index == selected_) {
        if (auto* nav = dynamic_cast<NavigationController*>(vc.get()))
            nav->popToRootViewControllerAnimated(true);
    } else {
        setSelectedIndex(index);
    }
    // The delegate is read again because the selection may have released or replaced it. A second
    // tap on the selected tab is reported as well.
    if (auto* d = delegate_.get()) d->didSelectViewController(this, vc.get());
    return true;
}

}  // namespace platform::ui
