/*
 * Loads a controller's view on first use, keeps parent and child links, drives the appearance
 * callbacks, and presents and dismisses controllers. A transition has two halves:
 * beginAppearanceTransition runs at once, and endAppearanceTransition runs in the block given to
 * detail::runTransition, which also takes covered or dismissed views out of the tree. Presentation
 * is recorded on the topmost parent, so a call on a child acts for its whole container. The links
 * in children_ and presented_ own their objects; parent_ and presenting_ do not and are reset when
 * the relation ends.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/Exception.h"
#include "platform/ui/Control.h"
#include "platform/ui/Detail.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
// Takes strong references before any callback runs, since a callback may release a child while the
// list is being walked. Null entries and controllers without a shared owner are skipped.
std::vector<std::shared_ptr<ViewController>> lockAll(const std::vector<ViewController*>& list) {
    std::vector<std::shared_ptr<ViewController>> out;
    for (ViewController* vc : list) {
        if (!vc) continue;
        if (auto sp = vc->weak_from_this().lock()) out.push_back(std::move(sp));
    }
    return out;
}
}  // namespace

ViewController::ViewController()
    : navigationItem_(std::make_shared<NavigationItem>()),
      tabBarItem_(std::make_shared<TabBarItem>()) {}

// The view, the children and the presented controller may outlive this one, so their links back to
// it are cleared after the life token expires.
ViewController::~ViewController() {
    expireLifeToken();
    if (view_) view_->setOwningViewController(nullptr);
    for (auto& child : children_) child->parent_.reset();
    if (presented_) presented_->presenting_.reset();
}

// ---- view ----

std::shared_ptr<View> ViewController::view() {
    // While loadView runs, a nested view() returns whatever is set so far, possibly null, instead
    // of loading again.
    if (view_ || loadingView_) return view_;
    auto keep = weak_from_this().lock();
    loadingView_ = true;
    loadView();
    // An override of loadView may set no view; the qualified call then makes the plain full-screen
    // one, so viewDidLoad finds a view.
    if (!view_) {
        ViewController::loadView();
    }
    loadingView_ = false;
    // Runs before viewDidLoad. The loading flag is already down and view_ is set, so both calls
    // can use view() freely.
    if (auto board = storyboard()) board->performEmbedSegues(*this);
    viewDidLoad();
    return view_;
}

// Moves the owner link from the old view to the new one; the old view stays where it is in the
// tree. After setting null, the next view() loads again and calls viewDidLoad again.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ == view) return;
    if (view_) view_->setOwningViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setOwningViewController(this);
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(Screen::mainScreen().bounds());
    v->setBackgroundColor(Color::whiteColor());
    setView(std::move(v));
}

// ---- title ----

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = title;
    navigationItem_->setTitle(title);
    tabBarItem_->setTitle(title);
}

// Null is replaced by a fresh item, because setTitle uses tabBarItem_ without a check.
void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) {
    tabBarItem_ = item ? std::move(item) : std::make_shared<TabBarItem>();
}

// ---- containment ----

void ViewController::attachChild(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    if (child->parent_.get() == this) return;
    if (child->parent_) child->parent_->detachChild(child.get());
    children_.push_back(child);
    child->parent_.reset(this);
}

void ViewController::detachChild(ViewController* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    // The list may hold the last owner; this copy keeps the child alive while its parent link is
    // cleared.
    auto keep = *it;
    children_.erase(it);
    keep->parent_.reset();
}

// The hook runs before the link changes, so it still sees the old parent. As on the platform,
// didMoveToParentViewController is left to the caller.
void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child) return;
    child->willMoveToParentViewController(this);
    attachChild(child);
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_.get();
    if (!parent) return;
    // Detaching may release the last owner, and the hook below still needs this object.
    auto keep = weak_from_this().lock();
    parent->detachChild(this);
    didMoveToParentViewController(nullptr);
}

// Starts at the parent, so a navigation controller does not find itself; the nearest one above
// wins.
NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_.get(); p; p = p->parent_.get()) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_.get(); p; p = p->parent_.get()) {
        if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
    }
    return nullptr;
}

std::vector<ViewController*> ViewController::childViewControllersForAppearance() const {
    std::vector<ViewController*> out;
    for (const auto& c : children_) out.push_back(c.get());
    return out;
}

// ---- appearance ----

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    auto keep = weak_from_this().lock();
    if (isAppearing) {
        // A repeated call stops here and does not reach the children either, which keeps the
        // callbacks paired.
        if (isVisible()) return;
        // Loads the view first, so viewDidLoad comes before viewWillAppear.
        view();
        appearance_ = AppearanceState::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (!isVisible()) return;
        appearance_ = AppearanceState::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // This controller's callback comes first, then the children's.
    for (auto& child : lockAll(childViewControllersForAppearance()))
        child->beginAppearanceTransition(isAppearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    if (appearance_ == AppearanceState::Appearing) {
        // Layout is settled before viewDidAppear, so that callback can read final frames.
        if (view_) view_->layoutIfNeeded();
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    }
    for (auto& child : lockAll(childViewControllersForAppearance()))
        child->endAppearanceTransition();
}

// Continues the chain from View::nextResponder: the view's superview, then the parent, then the
// presenter.
Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    if (parent_) return parent_.get();
    return presenting_.get();
}

// ---- presentation ----

ViewController* ViewController::presentationRoot() {
    ViewController* p = this;
    while (p->parent_) p = p->parent_.get();
    return p;
}

// The styles answering false leave the presenter's view in the window, and the presenter gets no
// disappearance callbacks.
bool ViewController::coversPresentingView() const {
    switch (presentationStyle_) {
        case ModalPresentationStyle::OverFullScreen:
        case ModalPresentationStyle::OverCurrentContext:
        case ModalPresentationStyle::Popover:
        case ModalPresentationStyle::Custom:
            return false;
        default:
            return true;
    }
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    const ViewController* p = this;
    while (p->parent_) p = p->parent_.get();
    return p->presented_;
}

ViewController* ViewController::presentingViewController() const {
    const ViewController* p = this;
    while (p->parent_) p = p->parent_.get();
    return p->presenting_.get();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated, std::function<void()> completion) {
    if (!controller) return;
    // A dismissal clears presented_ only in its end block, so one still running would make the
    // host look busy below.
    detail::completePendingTransitions();
    ViewController* host = presentationRoot();
    if (host->presented_) {
        std::fprintf(stderr,
                     "Warning: Attempt to present %s on %s which is already presenting %s\n",
                     controller->description().c_str(), host->description().c_str(),
                     host->presented_->description().c_str());
        return;
    }
    // A controller that already has a presenter or a parent, or that is the host itself, cannot be
    // presented.
    if (controller->presenting_ || controller->parent_ || controller.get() == host) {
        throw platform::Exception("NSInvalidArgumentException",
                                  "Application tried to present modally an active controller " +
                                      host->description() + ".");
    }
    // The links are set before the view loads, so a viewDidLoad run from here can already ask for
    // its presenter.
    host->presented_ = controller;
    controller->presenting_.reset(host);
    controller->beingPresented_ = true;
    const bool covers = controller->coversPresentingView();
    const bool hostVisible = host->isVisible();
    // Remembered for the dismissal, which gives the presenter its appearance callbacks back only
    // if it lost them here.
    controller->presenterWasVisible_ = covers && hostVisible;
    controller->removedPresenterView_ = false;

    auto view = controller->view();
    // With the host outside a window no view is added, but the appearance callbacks and the
    // completion still run.
    Window* window = host->view_ ? host->view_->window() : nullptr;
    if (window && view) {
        view->setFrame(window->bounds());
        window->addSubview(view);
    }
    if (controller->presenterWasVisible_) host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);

    // Weak references let either controller go away before the transition ends; the completion
    // runs even then.
    std::weak_ptr<ViewController> weakHost = host->weak_from_this();
    std::weak_ptr<ViewController> weakPresented = controller;
    detail::runTransition(animated ? detail::kTransitionDuration : 0,
                          [weakHost, weakPresented, completion = std::move(completion)] {
                              auto presented = weakPresented.lock();
                              auto host = weakHost.lock();
                              if (host && presented && presented->presenterWasVisible_) {
                                  host->endAppearanceTransition();
                                  // A covered screen leaves the window, as on the platform.
                                  if (host->view_ && presented->view_ &&
                                      presented->view_->window() &&
                                      host->view_->superview() == presented->view_->window()) {
                                      host->view_->removeFromSuperview();
                                      // Tells dismissViewController that it has to put the
                                      // presenter's view back.
                                      presented->removedPresenterView_ = true;
                                  }
                              }
                              if (presented) {
                                  presented->beingPresented_ = false;
                                  presented->endAppearanceTransition();
                              }
                              if (completion) completion();
                          });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    detail::completePendingTransitions();
    ViewController* root = presentationRoot();
    ViewController* host = nullptr;
    std::shared_ptr<ViewController> target;
    // A root that presents something dismisses that; otherwise it dismisses itself. If A presents
    // B and B presents C, the call on A removes B and C, while on B or C it removes only C.
    if (root->presented_) {
        host = root;
        target = root->presented_;
    } else if (root->presenting_) {
        host = root->presenting_.get();
        target = root->weak_from_this().lock();
    }
    // With nothing to dismiss, or a dismissal already under way, the completion is not called.
    if (!host || !target || target->beingDismissed_) return;

    // The whole chain above the host goes: the target and what it presents, top first.
    std::vector<std::shared_ptr<ViewController>> chain;
    // Collected from the target upward and then reversed: for target B presenting C the chain is
    // [C, B], so its last entry is the target.
    for (auto vc = target; vc; vc = vc->presented_) chain.push_back(vc);
    std::reverse(chain.begin(), chain.end());
    for (auto& vc : chain) vc->beingDismissed_ = true;

    const bool presenterWasVisible = target->presenterWasVisible_;
    // Goes back under the target's view before the presenter's viewWillAppear, so it is in place
    // when the target's view is removed.
    if (target->removedPresenterView_ && host->view_ && target->view_) {
        if (Window* window = target->view_->window())
            window->insertSubviewBelow(host->view_, target->view_.get());
        target->removedPresenterView_ = false;
    }
    for (auto& vc : chain) vc->beginAppearanceTransition(false, animated);
    if (presenterWasVisible) host->beginAppearanceTransition(true, animated);

    std::weak_ptr<ViewController> weakHost = host->weak_from_this();
    detail::runTransition(
        animated ? detail::kTransitionDuration : 0,
        [weakHost, chain, presenterWasVisible, completion = std::move(completion)] {
            auto host = weakHost.lock();
            for (auto& vc : chain) {
                if (vc->view_) vc->view_->removeFromSuperview();
                vc->endAppearanceTransition();
                vc->beingDismissed_ = false;
                vc->presenterWasVisible_ = false;
            }
            // A second loop, so that every viewDidDisappear above still finds the presentation
            // links in place.
            for (auto& vc : chain) {
                vc->presented_.reset();
                vc->presenting_.reset();
            }
            if (host) {
                // Cleared only while the host still presents this target, so a newer presentation
                // is left alone.
                if (!chain.empty() && host->presented_ == chain.back()) host->presented_.reset();
                if (presenterWasVisible) host->endAppearanceTransition();
            }
            if (completion) completion();
        });
}

// ---- segues ----

void ViewController::performSegueWithIdentifier(const std::string& identifier, Object* sender) {
    auto board = storyboard();
    // A controller without a storyboard of its own uses the main one.
    if (!board) board = Storyboard::main();
    board->performSegue(*this, identifier, sender);
}

// Asks shouldPerformSegueWithIdentifier first; performSegueWithIdentifier goes ahead without
// asking.
bool ViewController::triggerSegue(const std::string& identifier, Object* sender) {
    if (!shouldPerformSegueWithIdentifier(identifier, sender)) return false;
    performSegueWithIdentifier(identifier, sender);
    return true;
}

void ViewController::connectSegue(const std::shared_ptr<Control>& control,
                                  const std::string& identifier) {
    if (!control) return;
    // Goes through triggerSegue, so the controller can refuse a tap. The action captures a bare
    // `this`, so the controller is also passed as the last argument.
    control->addAction([this, identifier](Control* sender) { triggerSegue(identifier, sender); },
                       ControlEvent::TouchUpInside, this);
}

void ViewController::connectSegue(const std::shared_ptr<BarButtonItem>& item,
                                  const std::string& identifier) {
    if (!item) return;
    item->setAction([this, identifier](BarButtonItem* sender) { triggerSegue(identifier, sender); },
                    this);
}

}  // namespace platform::ui
