#include <gtest/gtest.h>

#include <memory>

#include "app/ClientStoryboard.h"
#include "platform/ui/UI.h"
#include "support/ClientTest.h"

using namespace platform::ui;

namespace {

// The client's fixture: the screens read and write the sandbox and the user defaults.
class ClientStoryboardTest : public testsupport::ClientTest {
  protected:
    void TearDown() override {
        Storyboard::setMain(nullptr);
        ClientTest::TearDown();
    }
    std::shared_ptr<Window> show(std::shared_ptr<ViewController> root) {
        auto window = std::make_shared<Window>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        return window;
    }
    void run(double seconds) { pump(std::chrono::milliseconds(static_cast<int>(seconds * 1000))); }
};

TEST_F(ClientStoryboardTest, TheInitialSceneIsTheLoginScene) {
    auto board = ClientStoryboard::create();
    ASSERT_EQ(board->initialScene(), std::optional<std::string>("loginVC"));
    EXPECT_EQ(board->instantiateInitialViewController()->storyboardIdentifier(), "loginVC");
}

TEST_F(ClientStoryboardTest, LoginToMainPresentsTheThreeMainTabs) {
    ClientStoryboard::install();
    auto login = Storyboard::main()->instantiateInitialViewController();
    auto window = show(login);
    login->performSegueWithIdentifier("LoginToMainSegue", nullptr);
    run(0.5);

    auto tabs =
        std::dynamic_pointer_cast<TabBarController>(window->topmostPresentedViewController());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->storyboardIdentifier(), ClientStoryboard::kMainTabBarScene);
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    const std::vector<std::string> roots = {"homePageVC", "msgGroupVC", "moreVC"};
    // The conversation list is built; the other two tabs still show their identifiers.
    const std::vector<std::string> titles = {"homePageVC", "信息", "moreVC"};
    for (size_t i = 0; i < roots.size(); ++i) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[i]);
        ASSERT_NE(nav, nullptr) << i;
        EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), roots[i]);
        EXPECT_EQ(tabs->tabTitle(i), titles[i]);
    }

    const auto snap = ScreenInspector().snapshot();
    EXPECT_EQ(snap.texts(ElementKind::Title), std::vector<std::string>{"homePageVC"});
    EXPECT_EQ(snap.texts(ElementKind::Tab), titles);
    ASSERT_TRUE(ScreenInspector().tap("moreVC"));
    EXPECT_EQ(ScreenInspector().snapshot().texts(ElementKind::Title),
              std::vector<std::string>{"moreVC"});
}

TEST_F(ClientStoryboardTest, EveryRegisteredSceneCanBeMade) {
    auto board = ClientStoryboard::create();
    for (const auto& id :
         {ClientStoryboard::kLoginScene, ClientStoryboard::kMainTabBarScene,
          ClientStoryboard::kHomePageNavigationScene, ClientStoryboard::kHomePageScene,
          ClientStoryboard::kMsgGroupNavigationScene, ClientStoryboard::kMsgGroupScene,
          ClientStoryboard::kMoreNavigationScene, ClientStoryboard::kMoreScene}) {
        ASSERT_TRUE(board->hasScene(id)) << id;
        EXPECT_EQ(board->instantiateViewControllerWithIdentifier(id)->storyboardIdentifier(), id);
    }
}

}  // namespace
