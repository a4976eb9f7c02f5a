#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarItems.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationController;
class TabBarController;
class Storyboard;
class StoryboardSegue;
class Control;

enum class ModalPresentationStyle {
    FullScreen,
    PageSheet,
    FormSheet,
    CurrentContext,
    Custom,
    OverFullScreen,
    OverCurrentContext,
    Popover
};

enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

// A screen. Subclasses read like their screen: outlets are members made in loadView, and the life
// cycle (viewDidLoad, viewWillAppear, ...), actions and delegate callbacks are member functions.
// The view is loaded on the first call of view(). Controllers are shared objects: a navigation
// controller owns its stack, a presenting controller what it presents; parents and presenters are
// references that do not own.
//
// Appearance callbacks come as the platform sends them: will-appear / will-disappear when a
// transition starts, did-appear / did-disappear when it ends (animated transitions end after
// 0.35 s on the clock), forwarded from containers to the children they show.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    ViewController();
    ~ViewController() override;

    // ---- view ----
    std::shared_ptr<View> view();
    const std::shared_ptr<View>& viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // Makes the root view: a plain white view of the screen's size. Screens override it to add
    // their outlets (calling this first, or setView with a view of their own).
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // ---- title and bar items ----
    const std::optional<std::string>& title() const { return title_; }
    // Also the title of the navigation item and of the tab bar item, as on the platform.
    virtual void setTitle(std::optional<std::string> title);
    NavigationItem& navigationItem() { return *navigationItem_; }
    TabBarItem& tabBarItem() { return *tabBarItem_; }
    void setTabBarItem(std::shared_ptr<TabBarItem> item);

    // ---- containment ----
    ViewController* parentViewController() const { return parent_.get(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    // The nearest navigation / tab bar controller above this one.
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }

    // ---- presentation ----
    // Presents `controller` over the outermost controller above this one. The presented
    // controller's view covers the window; completion runs when the transition has ended.
    // Presenting while something is presented already shows nothing (the platform only warns).
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents, or, when it presents nothing, this controller
    // itself (with everything it presents). Completion runs when the transition has ended.
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentedViewController() const;
    ViewController* presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    // Whether the presenting screen is out of sight while this one is presented.
    virtual bool coversPresentingView() const;

    // ---- storyboard and segues ----
    // Performs the segue registered for this scene or class: makes the destination, calls
    // prepareForSegue, then makes the transition. Raises platform::Exception
    // ("NSInvalidArgumentException") when there is no segue of that name.
    void performSegueWithIdentifier(const std::string& identifier, Object* sender);
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/,
                                                  Object* /*sender*/) {
        return true;
    }
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, Object* /*sender*/) {}
    // What a storyboard connection does: asks shouldPerformSegueWithIdentifier, then performs.
    // Answers whether the segue was performed.
    bool triggerSegue(const std::string& identifier, Object* sender);
    // Connects a control's touch-up-inside / a bar item's tap to a segue, as the storyboard would.
    void connectSegue(const std::shared_ptr<Control>& control, const std::string& identifier);
    void connectSegue(const std::shared_ptr<BarButtonItem>& item, const std::string& identifier);
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_.lock(); }
    const std::string& storyboardIdentifier() const { return sceneIdentifier_; }

    // ---- layout options (kept for the screens that set them) ----
    unsigned edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
    void setEdgesForExtendedLayout(unsigned edges) { edgesForExtendedLayout_ = edges; }
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsScrollViewInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool adjusts) {
        adjustsScrollViewInsets_ = adjusts;
    }
    virtual bool prefersStatusBarHidden() const { return false; }

    // ---- appearance ----
    AppearanceState appearanceState() const { return appearance_; }
    // Appearing or appeared.
    bool isVisible() const {
        return appearance_ == AppearanceState::Appearing ||
               appearance_ == AppearanceState::Appeared;
    }
    // Starts and ends an appearance change (will... / did...), forwarded to the children shown.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();

    Responder* nextResponder() const override;

  protected:
    // The children that appear and disappear with this controller (all of them by default;
    // containers name the one they show).
    virtual std::vector<ViewController*> childViewControllersForAppearance() const;

  private:
    friend class Storyboard;
    friend class NavigationController;
    friend class TabBarController;
    friend class Window;

    ViewController* presentationRoot();
    void attachChild(const std::shared_ptr<ViewController>& child);
    void detachChild(ViewController* child);

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    std::optional<std::string> title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    WeakRef<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    bool hidesBottomBarWhenPushed_ = false;

    std::shared_ptr<ViewController> presented_;
    WeakRef<ViewController> presenting_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool presenterWasVisible_ = false;   // set on the presented controller
    bool removedPresenterView_ = false;  // set on the presented controller
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;

    std::weak_ptr<Storyboard> storyboard_;
    std::string sceneIdentifier_;

    unsigned edgesForExtendedLayout_ = 15;
    bool adjustsScrollViewInsets_ = true;

    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool appearanceAnimated_ = false;
};

}  // namespace platform::ui
