/*
 * Checks the storyboard that the client builds in code: which scene comes first, which scenes can
 * be made, which of them are placeholders and where the listed segues lead. Cases that only make
 * scenes use a board of their own from create; those that perform segues call install and work on
 * Storyboard::main(). A segue case shows its source screen in a key window, performs the segue,
 * runs the loop for half a second and then asks the window what is on top.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/ClientStoryboard.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UI.h"
#include "support/ClientTest.h"

using namespace platform::ui;

namespace {

// The client's fixture: the screens read and write the sandbox and the user defaults.
class ClientStoryboardTest : public testsupport::ClientTest {
  protected:
    // The main storyboard is shared by the whole process, so a board installed by one case would
    // otherwise still be there in the next.
    void TearDown() override {
        Storyboard::setMain(nullptr);
        ClientTest::TearDown();
    }
    // The caller keeps the returned window, as the cases ask it afterwards for the topmost screen.
    std::shared_ptr<Window> show(std::shared_ptr<ViewController> root) {
        auto window = std::make_shared<Window>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        return window;
    }
    // Cut to whole milliseconds: run(0.5) pumps for 500 ms, while anything below 0.001 gives 0.
    void run(double seconds) { pump(std::chrono::milliseconds(static_cast<int>(seconds * 1000))); }
};

TEST_F(ClientStoryboardTest, TheInitialSceneIsTheLoginScene) {
    auto board = ClientStoryboard::create();
    // Compared with the literal text, so that a changed constant in ClientStoryboard is noticed
    // here.
    ASSERT_EQ(board->initialScene(), std::optional<std::string>("loginVC"));
    EXPECT_EQ(board->instantiateInitialViewController()->storyboardIdentifier(), "loginVC");
}

TEST_F(ClientStoryboardTest, LoginToMainPresentsTheThreeMainTabs) {
    ClientStoryboard::install();
    auto login = Storyboard::main()->instantiateInitialViewController();
    auto window = show(login);
    login->performSegueWithIdentifier("LoginToMainSegue", nullptr);
    run(0.5);

    // The cast gives null if the login scene is still on top, and the assertion then ends the case
    // before tabs is used.
    auto tabs =
        std::dynamic_pointer_cast<TabBarController>(window->topmostPresentedViewController());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->storyboardIdentifier(), ClientStoryboard::kMainTabBarScene);
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    const std::vector<std::string> roots = {"homePageVC", "msgGroupVC", "moreVC"};
    // The home page, the conversation list and the More tab are built.
    const std::vector<std::string> titles = {"首页", "信息", "更多"};
    // The index ties controller, scene and title together: tab 1 must be a navigation controller
    // with msgGroupVC on top and the title 信息.
    for (size_t i = 0; i < roots.size(); ++i) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[i]);
        ASSERT_NE(nav, nullptr) << i;
        EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), roots[i]);
        EXPECT_EQ(tabs->tabTitle(i), titles[i]);
    }

    // Reads what is on screen, not the controllers: one title, that of the selected first tab, but
    // the texts of all three tabs.
    const auto snap = ScreenInspector().snapshot();
    EXPECT_EQ(snap.texts(ElementKind::Title), std::vector<std::string>{"首页"});
    EXPECT_EQ(snap.texts(ElementKind::Tab), titles);
    ASSERT_TRUE(ScreenInspector().tap("更多"));
    // Needs a new snapshot, since snap still describes the screen before the tap.
    EXPECT_EQ(ScreenInspector().snapshot().texts(ElementKind::Title),
              std::vector<std::string>{"更多"});
}

TEST_F(ClientStoryboardTest, EveryRegisteredSceneCanBeMade) {
    auto board = ClientStoryboard::create();
    for (const auto& id :
         {ClientStoryboard::kLoginScene, ClientStoryboard::kMainTabBarScene,
          ClientStoryboard::kHomePageNavigationScene, ClientStoryboard::kHomePageScene,
          ClientStoryboard::kMsgGroupNavigationScene, ClientStoryboard::kMsgGroupScene,
          ClientStoryboard::kMoreNavigationScene, ClientStoryboard::kMoreScene}) {
        // Fatal, so an unregistered id stops the case by name before the result is dereferenced.
        ASSERT_TRUE(board->hasScene(id)) << id;
        // Navigation scenes are in the list too, so a wrapping controller must carry its own
        // identifier and not that of its root.
        EXPECT_EQ(board->instantiateViewControllerWithIdentifier(id)->storyboardIdentifier(), id);
    }
}

TEST_F(ClientStoryboardTest, OnlyTheScreensNotBuiltStandAsPlaceholders) {
    auto board = ClientStoryboard::create();
    using C = ClientStoryboard;
    // A scene that changes between placeholder and built screen needs its flag changed here.
    // kZokScene is the one entry marked true.
    const struct {
        const std::string& scene;
        bool placeholder;
    } cases[] = {
        {C::kHomePageScene, false},
        {C::kMsgGroupScene, false},
        {C::kMoreScene, false},
        {C::kWebViewScene, false},
        {C::kSendMsgScene, false},
        {C::kChooseContactScene, false},
        {C::kForwardScene, false},
        {C::kSwitchIdentityScene, false},
        {C::kOtherIdentityScene, false},
        {C::kUserInfoManageScene, false},
        {C::kAboutAppScene, false},
        {C::kContactUsScene, false},
        {C::kFavMsgScene, false},
        {C::kTemplateMsgScene, false},
        {C::kEditGroupNameScene, false},
        {C::kSeeDetailScene, false},
        {C::kRecommendMsgScene, false},
        {C::kVideoPlayScene, false},
        {C::kZokScene, true},
        {C::kUnitManageScene, false},
        {C::kStuModifyScene, false},
        {C::kVerifyCodeScene, false},
        {C::kScannerScene, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        ASSERT_TRUE(board->hasScene(c.scene));
        // Two signs must agree with the flag: what the board says of the scene, and the type of
        // the controller it really makes. The cast below gives null for a built screen.
        EXPECT_EQ(board->isPlaceholderScene(c.scene), c.placeholder);
        const bool made = std::dynamic_pointer_cast<PlaceholderViewController>(
                              board->instantiateViewControllerWithIdentifier(c.scene)) != nullptr;
        EXPECT_EQ(made, c.placeholder);
    }
}

TEST_F(ClientStoryboardTest, EveryDeclaredSegueReachesItsSceneBeforeTheScreensAreBuilt) {
    ClientStoryboard::install();
    // The class roster's password gate, passed in this login, covers none of its segues.
    platform::UserDefaults::standard().setString("verifyUnitDataManagePower", "1");
    auto board = Storyboard::main();
    using C = ClientStoryboard;
    // A segue name is unique only within its source: ToOtherIdentity starts from both
    // kSwitchIdentityScene and kMsgGroupScene. That is why a row names both, and the trace text
    // joins them.
    const struct {
        std::string source;
        std::string segue;
        std::string destination;
    } cases[] = {
        {C::kMoreScene, "ToSwitchIdentity", C::kSwitchIdentityScene},
        {C::kSwitchIdentityScene, "ToOtherIdentity", C::kOtherIdentityScene},
        {C::kOtherIdentityScene, "ToMsgList", C::kMsgGroupScene},
        {C::kMsgGroupScene, "ToSendMsg", C::kSendMsgScene},
        {C::kMsgGroupScene, "ToRecommendMsg", C::kRecommendMsgNavigationScene},
        {C::kMsgGroupScene, "ToZOK", C::kZokScene},
        {C::kMsgGroupScene, "ToOtherIdentity", C::kOtherIdentityScene},
        {C::kMsgGroupScene, "ToChooseContact", C::kChooseContactScene},
        {C::kRecommendMsgScene, "ToChooseContact", C::kChooseContactScene},
        {C::kChooseContactScene, "ToSendMsg", C::kSendMsgScene},
        {C::kSendMsgScene, "ToSeeDetail", C::kSeeDetailScene},
        {C::kSendMsgScene, "ToForward", C::kForwardNavigationScene},
        {C::kSendMsgScene, "ToTemplateMsg", C::kTemplateMsgScene},
        {C::kSendMsgScene, "ToFavMsg", C::kFavMsgScene},
        {C::kSeeDetailScene, "ToEdit", C::kEditGroupNameScene},
        {C::kUnitManageScene, "ToModifyStu", C::kStuModifyScene},
        {C::kUnitManageScene, "ToVerify", C::kVerifyCodeNavigationScene},
        {C::kScannerScene, "ToVideoPlay", C::kVideoPlayScene},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " " + c.segue);
        auto source = board->instantiateViewControllerWithIdentifier(c.source);
        // Each source gets a navigation controller and a window of its own, so a segue can either
        // push onto the stack or present over it.
        auto nav = std::make_shared<NavigationController>(source);
        auto window = show(nav);
        source->performSegueWithIdentifier(c.segue, nullptr);
        run(0.5);
        auto reached = window->topmostPresentedViewController();
        // After a push nothing is presented, the topmost controller is nav itself, and the screen
        // reached is the top of its stack. A presented destination is kept as it is: ToForward
        // must end at kForwardNavigationScene, the navigation scene and not its root.
        if (reached == nav) reached = nav->topViewController();
        ASSERT_NE(reached, nullptr);
        // A segue that did nothing is caught as well: the source would still be on top, and no row
        // has the same scene as source and destination.
        EXPECT_EQ(reached->storyboardIdentifier(), c.destination);
        // Each not-yet-built scene shows a title of its own.
        if (board->isPlaceholderScene(c.destination)) {
            EXPECT_TRUE(reached->title().has_value());
        }
        // Takes this row's screens out of the window before the next row shows its own.
        window->setRootViewController(nullptr);
    }
}

}  // namespace
