/*
 * Checks how navigation stacks, tabs and modal presentation move screens about, and in which order
 * the screens hear of it. The LoggingScreens made by the fixture write lines such as
 * "A.viewDidLoad" into one shared log, and takeLog() hands the log over and empties it, so a
 * comparison covers just what happened since the last call. In an animated change the "will"
 * callbacks arrive at once and the "did" callbacks after run() has passed the length of the
 * transition; without animation both have arrived when the call returns.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Exception.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;
using uitest::LoggingScreen;

namespace {

class UiNavigationTest : public uitest::UiTest {
  protected:
    // Screens of one test share the same log, so the order between different screens can be
    // checked, not only that within one.
    std::shared_ptr<LoggingScreen> screen(const std::string& name) {
        return std::make_shared<LoggingScreen>(name, log_);
    }
    // Copies the lines and then clears the vector in place. Putting a new vector into log_ would
    // leave the existing screens writing to the old one.
    std::vector<std::string> takeLog() {
        auto out = *log_;
        log_->clear();
        return out;
    }
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(UiNavigationTest, PushAndPopSendAppearanceCallbacksInThePlatformsOrder) {
    auto root = screen("A");
    auto nav = std::make_shared<NavigationController>(root);
    auto window = show(nav);
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));

    auto next = screen("B");
    nav->pushViewController(next, true);
    EXPECT_EQ(nav->topViewController(), next);  // the stack changes at once
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"B.viewDidLoad", "A.viewWillDisappear",
                                                   "B.viewWillAppear"}));
    // The transition is still running at 0.34 seconds and over at 0.36, so the two waits close in
    // on its end from both sides.
    run(0.34);
    EXPECT_TRUE(takeLog().empty());
    run(0.02);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"A.viewDidDisappear", "B.viewDidAppear"}));
    EXPECT_EQ(next->navigationController(), nav.get());
    EXPECT_FALSE(root->viewIfLoaded()->superview());  // the covered view left the screen

    // With next and popped both given up by the test, this weak pointer shows how long the
    // controllers themselves keep the screen.
    std::weak_ptr<ViewController> weakNext = next;
    next.reset();
    auto popped = nav->popViewControllerAnimated(true);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"B.viewWillDisappear", "A.viewWillAppear"}));
    popped.reset();
    EXPECT_FALSE(weakNext.expired());  // kept until the transition has ended
    run(0.4);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"B.viewDidDisappear", "A.viewDidAppear"}));
    EXPECT_TRUE(weakNext.expired());
    // Only A is left, and the root cannot be popped, so the result is null.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // never below the root
}

TEST_F(UiNavigationTest, ANewTransitionFirstEndsThePendingOne) {
    auto nav = std::make_shared<NavigationController>(screen("A"));
    auto window = show(nav);
    // Throws away the callbacks from show(), so that the next comparison starts with the push.
    takeLog();
    nav->pushViewController(screen("B"), true);
    // Comes while B's push is still pending. That push is ended first, so "A.viewDidDisappear" and
    // "B.viewDidAppear" stand before "C.viewDidLoad" without any run().
    nav->pushViewController(screen("C"), false);
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear",
                                        "A.viewDidDisappear", "B.viewDidAppear", "C.viewDidLoad",
                                        "B.viewWillDisappear", "C.viewWillAppear",
                                        "B.viewDidDisappear", "C.viewDidAppear"}));
    // Returns both screens taken off, B and C. B was covered at the time and gets no callbacks;
    // only C leaves and A returns.
    auto popped = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"C.viewWillDisappear", "A.viewWillAppear",
                                                   "C.viewDidDisappear", "A.viewDidAppear"}));
}

TEST_F(UiNavigationTest, PushingTheSameControllerTwiceRaises) {
    auto a = screen("A");
    auto nav = std::make_shared<NavigationController>(a);
    // The controller is already in the stack as its root.
    EXPECT_THROW(nav->pushViewController(a, false), platform::Exception);
    // A navigation controller cannot be pushed onto another one, even when it is new and empty.
    EXPECT_THROW(nav->pushViewController(std::make_shared<NavigationController>(), false),
                 platform::Exception);
}

TEST_F(UiNavigationTest, BackButtonFollowsTheItemsAndTheControllerBelow) {
    auto a = screen("A");
    a->setTitle("会话");
    auto b = screen("B");
    auto nav = std::make_shared<NavigationController>(a);
    nav->pushViewController(b, false);
    EXPECT_TRUE(nav->showsBackButton());
    // The title comes from the controller below, and that controller's own back item takes
    // precedence over it once set.
    EXPECT_EQ(nav->backButtonTitle(), "会话");
    a->navigationItem().setBackBarButtonItem(
        std::make_shared<BarButtonItem>(std::string("返回"), BarButtonItemStyle::Plain));
    EXPECT_EQ(nav->backButtonTitle(), "返回");
    // A left item on the top controller takes the place of the back button; setting it to null
    // brings the button back.
    b->navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(std::string("关闭"), BarButtonItemStyle::Plain));
    EXPECT_FALSE(nav->showsBackButton());
    b->navigationItem().setLeftBarButtonItem(nullptr);
    b->navigationItem().setHidesBackButton(true);
    // goBack() acts as the button would, so it does nothing and returns false while the button is
    // hidden.
    EXPECT_FALSE(nav->goBack());
    b->navigationItem().setHidesBackButton(false);
    EXPECT_TRUE(nav->goBack());
    EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(UiNavigationTest, TabsForwardAppearanceToTheSelectedNavigationTop) {
    auto list = screen("List");
    auto more = screen("More");
    list->setTitle("信息");
    more->tabBarItem().setTitle("更多");
    more->tabBarItem().setBadgeValue("1");
    auto nav = std::make_shared<NavigationController>(list);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, more});
    auto window = show(tabs);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"List.viewDidLoad", "List.viewWillAppear",
                                                   "List.viewDidAppear"}));
    EXPECT_EQ(list->tabBarController(), tabs.get());
    EXPECT_EQ(tabs->tabTitle(0), "信息");  // a navigation tab shows its root's title
    EXPECT_EQ(tabs->tabTitle(1), "更多");

    struct Refusing : TabBarControllerDelegate {
        // Starts by refusing, so the first tap on tab 1 changes neither the selection nor the log;
        // the same tap succeeds once this is true.
        bool allow = false;
        std::vector<ViewController*> selected;
        bool shouldSelectViewController(TabBarController*, ViewController*) override {
            return allow;
        }
        void didSelectViewController(TabBarController*, ViewController* vc) override {
            selected.push_back(vc);
        }
    } delegate;
    tabs->setDelegate(&delegate);
    EXPECT_FALSE(tabs->tapTab(1));
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    delegate.allow = true;
    EXPECT_TRUE(tabs->tapTab(1));
    // More is loaded only now, on its first selection; showing the tabs had loaded List alone.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"List.viewWillDisappear", "More.viewDidLoad",
                                                   "More.viewWillAppear", "List.viewDidDisappear",
                                                   "More.viewDidAppear"}));
    EXPECT_EQ(delegate.selected, std::vector<ViewController*>{more.get()});
    // Moves back to the navigation tab, which the push below needs in order to affect the tab bar.
    // The count of 1 that follows shows that the delegate was not told.
    tabs->setSelectedIndex(0);  // from code: no delegate
    EXPECT_EQ(delegate.selected.size(), 1u);

    auto detail = screen("Detail");
    // Must be set before the push; the tab bar then goes with the screen and returns when it is
    // popped.
    detail->setHidesBottomBarWhenPushed(true);
    EXPECT_TRUE(tabs->isTabBarVisible());
    nav->pushViewController(detail, false);
    EXPECT_FALSE(tabs->isTabBarVisible());
    EXPECT_TRUE(tabs->tapTab(0));  // tapping the selected navigation tab goes to its root
    run(0.5);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(tabs->isTabBarVisible());
}

TEST_F(UiNavigationTest, ModalCoversThePresenterAndDismissesWithCompletionOnTheClock) {
    auto list = screen("List");
    auto nav = std::make_shared<NavigationController>(list);
    auto window = show(nav);
    takeLog();
    auto modal = screen("Modal");
    bool presented = false;
    // The list asks, but the navigation controller around it becomes the presenter. Both of them
    // still report the modal as presented.
    list->presentViewController(modal, true, [&] { presented = true; });
    // Presented over the outermost controller, which leaves the screen.
    EXPECT_EQ(modal->presentingViewController(), nav.get());
    EXPECT_EQ(list->presentedViewController(), modal);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"Modal.viewDidLoad", "List.viewWillDisappear",
                                                   "Modal.viewWillAppear"}));
    EXPECT_FALSE(presented);
    run(0.4);
    EXPECT_TRUE(presented);
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"List.viewDidDisappear", "Modal.viewDidAppear"}));
    EXPECT_EQ(nav->viewIfLoaded()->superview(), nullptr);
    EXPECT_EQ(window->topmostPresentedViewController(), modal);

    // Presenting again while presenting shows nothing.
    auto second = screen("Second");
    // The navigation controller already presents the modal, so the request is dropped: the second
    // screen gets no presenter and leaves no line in the next log.
    nav->presentViewController(second, false);
    EXPECT_EQ(second->presentingViewController(), nullptr);

    bool dismissed = false;
    modal->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"Modal.viewWillDisappear", "List.viewWillAppear"}));
    // Between the call and the end of the animation the modal counts as being dismissed, and its
    // completion has not yet been required to run.
    EXPECT_TRUE(modal->isBeingDismissed());
    run(0.4);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"Modal.viewDidDisappear", "List.viewDidAppear"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    // The presenter's view had been taken out of the window while covered and must be back in it
    // now.
    EXPECT_EQ(nav->viewIfLoaded()->superview(), window.get());
    EXPECT_EQ(modal->viewIfLoaded()->superview(), nullptr);
}

TEST_F(UiNavigationTest, AChildOfAPresentedNavigationDismissesTheWholeNavigation) {
    auto root = screen("Root");
    auto window = show(root);
    auto chooser = screen("Chooser");
    auto modalNav = std::make_shared<NavigationController>(chooser);
    root->presentViewController(modalNav, false);
    takeLog();
    // The chooser was not presented itself, so the request passes up to the navigation controller
    // that was. The log names the chooser because the container forwards its callbacks to the top
    // screen.
    chooser->dismissViewController(false);
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"Chooser.viewWillDisappear", "Root.viewWillAppear",
                                        "Chooser.viewDidDisappear", "Root.viewDidAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(UiNavigationTest, ReplacingTheRootTakesTheOldScreensAway) {
    auto login = screen("Login");
    auto window = show(login);
    login->presentViewController(screen("Sheet"), false);
    takeLog();
    std::weak_ptr<ViewController> weakLogin = login;
    // From here on only the window and the presentation can keep the old root alive, so the
    // expired pointer below proves that both let go of it.
    login.reset();
    window->setRootViewController(screen("Login2"));
    EXPECT_TRUE(weakLogin.expired());
    // Just the new root's view is left; the views of the old root and of its sheet are both gone.
    EXPECT_EQ(window->subviews().size(), 1u);
    auto log = takeLog();
    // Only the last line is checked, which leaves the order among the departing screens open.
    EXPECT_EQ(log.back(), "Login2.viewDidAppear");
}

}  // namespace
