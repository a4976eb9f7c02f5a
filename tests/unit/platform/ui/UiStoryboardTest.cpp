/*
 * Checks how a storyboard turns registered names into controllers and how segues connect them. The
 * fixture registers one small app on a board: a tab bar whose first tab is a navigation stack
 * starting at a list, with segues from the list to a pushed and to a modal screen. The tests
 * instantiate scenes from that board, perform segues by identifier or by tapping a control, and
 * read the result from the controller hierarchy and from the log the source screen keeps. Tests
 * that depend on the main storyboard install the board before using it and clear it at the end.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Exception.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenInspector.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;

namespace storyboardtest {
namespace {

// Destination of the push segue. Both fields start blank and nothing here fills them, so the
// values a test finds later can only have come from the source's prepareForSegue.
class ConversationScreen : public ViewController {
  public:
    std::string msgGroupId;
    int sourceType = 0;
};

// Source of the segues. It logs each segue it prepares and can veto those started by its button,
// so a test can tell a refused segue (no log entry) from a performed one.
class ListScreen : public ViewController {
  public:
    std::string nextGroup = "g1";
    bool allowSegue = true;
    std::vector<std::string> prepared;
    std::shared_ptr<Button> chooseButton;

    void loadView() override {
        ViewController::loadView();
        // The base loadView has to run first, because the button is added to view(). Until the
        // view is loaded chooseButton is null, so a test must show the screen before it taps.
        chooseButton = std::make_shared<Button>(Rect{0, 100, 80, 44});
        chooseButton->setTitle("选择联系人");
        view()->addSubview(chooseButton);
        connectSegue(chooseButton, "ToChooseContact");
    }
    bool shouldPerformSegueWithIdentifier(const std::string&, Object*) override {
        return allowSegue;
    }
    void prepareForSegue(StoryboardSegue& segue, Object* sender) override {
        // A null sender leaves the bare identifier in the log, so the entry also tells whether a
        // sender was passed on.
        prepared.push_back(segue.identifier() + (sender ? " from sender" : ""));
        // Only this segue leads to a ConversationScreen. "ToChooseContact" arrives here too, but
        // its destination is a plain ViewController that has none of these fields.
        if (segue.identifier() == "ToSendMsg") {
            auto destination = segue.destination<ConversationScreen>();
            destination->msgGroupId = nextGroup;
            destination->sourceType = 1;
            // Must be set before the push happens, since the navigation controller takes it into
            // account when the screen goes on the stack.
            destination->setHidesBottomBarWhenPushed(true);
        }
    }
};

class UiStoryboardTest : public uitest::UiTest {
  protected:
    void SetUp() override {
        // The base SetUp resets the shared UI state and clock, so it runs before the board is
        // built.
        UiTest::SetUp();
        board = std::make_shared<Storyboard>("Test");
        board->registerScene<ListScreen>("msgList");
        board->registerScene<ConversationScreen>("msgSend");
        board->registerScene<ViewController>("chooseContact");
        // Containers name their content by identifier: "main" holds "msgNav" and "more", and
        // "msgNav" starts at "msgList". Instantiating "main" therefore builds the whole tree.
        board->registerNavigationScene("msgNav", "msgList");
        board->registerScene<ViewController>("more");
        board->registerTabBarScene("main", {"msgNav", "more"});
        board->registerSegue("msgList", "ToSendMsg", SegueKind::Push, "msgSend");
        board->registerSegue("msgList", "ToChooseContact", SegueKind::Modal, "chooseContact");
        board->setInitialScene("main");
    }
    std::shared_ptr<Storyboard> board;
};

TEST_F(UiStoryboardTest, ASegueMakesTheDestinationLetsTheSourcePrepareItThenPushes) {
    auto tabs =
        std::dynamic_pointer_cast<TabBarController>(board->instantiateInitialViewController());
    ASSERT_NE(tabs, nullptr);
    auto window = show(tabs);
    auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[0]);
    auto list = std::dynamic_pointer_cast<ListScreen>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->storyboardIdentifier(), "msgList");
    EXPECT_EQ(list->storyboard(), board);

    // Passing the list itself as sender is what gives the log entry its " from sender" ending.
    list->performSegueWithIdentifier("ToSendMsg", list.get());
    auto conversation = std::dynamic_pointer_cast<ConversationScreen>(nav->topViewController());
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->msgGroupId, "g1");
    EXPECT_EQ(conversation->sourceType, 1);
    // The bar is hidden because prepareForSegue set the flag on the destination before it was
    // pushed.
    EXPECT_FALSE(tabs->isTabBarVisible());
    EXPECT_EQ(list->prepared, std::vector<std::string>{"ToSendMsg from sender"});
}

TEST_F(UiStoryboardTest, AnUnknownSegueOrSceneRaisesThePlatformsException) {
    auto list = std::dynamic_pointer_cast<ListScreen>(
        board->instantiateViewControllerWithIdentifier("msgList"));
    try {
        list->performSegueWithIdentifier("ToNowhere", nullptr);
        // FAIL() returns from the test, and it is reached only if the call above did not throw.
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        // rfind from position 0 can match only at the very start, so 0 means the text begins with
        // this prefix. The address after "0x" differs from run to run and is left out of the
        // comparison.
        EXPECT_EQ(e.reason().rfind("Receiver (<ListScreen: 0x", 0), 0u) << e.reason();
        EXPECT_NE(e.reason().find(">) has no segue with identifier 'ToNowhere'"),
                  std::string::npos);
    }
    // The unknown identifier is rejected before the source is asked to prepare anything.
    EXPECT_TRUE(list->prepared.empty());
    try {
        board->instantiateViewControllerWithIdentifier("loginVC");
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        EXPECT_NE(e.reason().find("doesn't contain a view controller with identifier 'loginVC'"),
                  std::string::npos);
    }
}

TEST_F(UiStoryboardTest, ASceneNotBuiltYetIsATitledPlaceholderUntilItIsRegistered) {
    board->registerPlaceholderScene("msgDetail", "会话详情");
    // A segue may point at a placeholder like any other scene, so navigation to it works before
    // the real screen exists.
    board->registerSegue("msgSend", "ToSeeDetail", SegueKind::Push, "msgDetail");
    EXPECT_TRUE(board->isPlaceholderScene("msgDetail"));
    EXPECT_FALSE(board->isPlaceholderScene("msgSend"));

    auto conversation = board->instantiateViewControllerWithIdentifier("msgSend");
    // The push needs a navigation controller around the source. The scene made from "msgSend"
    // alone has none.
    auto nav = std::make_shared<NavigationController>(conversation);
    auto window = show(nav);
    conversation->performSegueWithIdentifier("ToSeeDetail", nullptr);
    // Lets virtual time pass so the push can finish before the screen is inspected.
    run(0.5);
    auto detail = std::dynamic_pointer_cast<PlaceholderViewController>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->title(), std::optional<std::string>("会话详情"));
    EXPECT_EQ(detail->storyboardIdentifier(), "msgDetail");
    const auto snap = ScreenInspector().snapshot();
    // The placeholder shows its given title in the navigation bar and its own identifier as the
    // one label, which tells a person looking at it which scene is still to come.
    EXPECT_EQ(snap.texts(ElementKind::Title), std::vector<std::string>{"会话详情"});
    EXPECT_EQ(snap.texts(ElementKind::Label), std::vector<std::string>{"msgDetail"});

    // The real screen replaces the placeholder under the same identifier and segues.
    board->registerScene<ViewController>("msgDetail");
    EXPECT_FALSE(board->isPlaceholderScene("msgDetail"));
    // The cast gives null for a controller of another type, so null here means the plain
    // ViewController registered above was built.
    EXPECT_EQ(std::dynamic_pointer_cast<PlaceholderViewController>(
                  board->instantiateViewControllerWithIdentifier("msgDetail")),
              nullptr);
}

TEST_F(UiStoryboardTest, AConnectedControlAsksShouldPerformBeforePresenting) {
    auto list = std::dynamic_pointer_cast<ListScreen>(
        board->instantiateViewControllerWithIdentifier("msgList"));
    // Showing the list loads its view, which creates the button tapped below.
    auto window = show(list);
    list->allowSegue = false;
    list->chooseButton->tap();
    EXPECT_EQ(list->presentedViewController(), nullptr);
    list->allowSegue = true;
    list->chooseButton->tap();
    ASSERT_NE(list->presentedViewController(), nullptr);
    EXPECT_EQ(list->presentedViewController()->storyboardIdentifier(), "chooseContact");
    // One entry after two taps: the refused tap stopped before prepareForSegue, and the accepted
    // one passed the button as sender.
    EXPECT_EQ(list->prepared, std::vector<std::string>{"ToChooseContact from sender"});
}

TEST_F(UiStoryboardTest, SeguesCanBeRegisteredForAClassAndCustomOrEmbedded) {
    Storyboard::setMain(board);
    // Ties the segue to the class rather than to a scene identifier, for controllers that were not
    // instantiated from a board.
    board->registerSegueFromClass<ConversationScreen>("ToSeeDetail", SegueKind::Push, "more");
    std::vector<std::string> custom;
    // The handler captures the vector by reference, so the vector has to outlive each performance
    // of the segue. The handler does no presenting itself; it only records where the segue leads.
    board->registerCustomSegue("msgList", "LoginOut", "more", [&](StoryboardSegue& s) {
        custom.push_back(s.identifier() + "->" +
                         s.destinationViewController()->storyboardIdentifier());
    });
    board->registerScene("container", [] { return std::make_shared<ViewController>(); });
    board->registerEmbedSegue("container", "EmbedList", "more");

    // A controller made in code finds the segues of its class on the main storyboard.
    auto conversation = std::make_shared<ConversationScreen>();
    auto nav = std::make_shared<NavigationController>(conversation);
    conversation->performSegueWithIdentifier("ToSeeDetail", nullptr);
    // Two controllers on the stack, the conversation and "more", prove that the segue was found
    // through the class.
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    auto list = board->instantiateViewControllerWithIdentifier("msgList");
    list->performSegueWithIdentifier("LoginOut", nullptr);
    EXPECT_EQ(custom, std::vector<std::string>{"LoginOut->more"});

    auto container = board->instantiateViewControllerWithIdentifier("container");
    container->view();  // loading the view performs the embed segue
    ASSERT_EQ(container->childViewControllers().size(), 1u);
    // viewIfLoaded() reads the views without loading them, so this also shows that embedding
    // loaded the child's view and put it inside the container's.
    EXPECT_EQ(container->childViewControllers()[0]->viewIfLoaded()->superview(),
              container->viewIfLoaded().get());
    Storyboard::setMain(nullptr);
}

TEST_F(UiStoryboardTest, LaunchShowsTheInitialSceneOfTheMainStoryboard) {
    // Has to precede launch(), which builds the window's root from the main storyboard.
    Storyboard::setMain(board);
    Application::shared().launch();
    auto window = Application::shared().keyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isHidden());
    auto tabs = std::dynamic_pointer_cast<TabBarController>(window->rootViewController());
    ASSERT_NE(tabs, nullptr);
    auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController());
    // Being Appeared at this depth means the appearance calls passed from the window through the
    // tab bar and navigation controllers to the list.
    EXPECT_EQ(nav->topViewController()->appearanceState(), AppearanceState::Appeared);
    Storyboard::setMain(nullptr);
}

}  // namespace
}  // namespace storyboardtest
