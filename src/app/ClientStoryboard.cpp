#include "app/ClientStoryboard.h"

#include "account/ChooseIdentifyViewController.h"
#include "account/LoginViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

using platform::ui::SegueKind;
using platform::ui::Storyboard;

namespace {

// Stands for a screen that is not built yet: its title and its one label are its identifier, so
// the console shows which scene is on screen.
class PlaceholderScene : public platform::ui::ViewController {
  public:
    explicit PlaceholderScene(std::string identifier) : identifier_(std::move(identifier)) {
        // Set now, not in viewDidLoad: a tab shows its title before its view loads.
        setTitle(identifier_);
    }

    void loadView() override {
        ViewController::loadView();
        auto label = std::make_shared<platform::ui::Label>(platform::ui::Rect{20, 120, 335, 30});
        label->setText(identifier_);
        view()->addSubview(label);
    }

  private:
    std::string identifier_;
};

void registerPlaceholder(Storyboard& board, const std::string& identifier) {
    board.registerScene(identifier,
                        [identifier] { return std::make_shared<PlaceholderScene>(identifier); });
}

}  // namespace

std::shared_ptr<Storyboard> ClientStoryboard::create() {
    auto board = std::make_shared<Storyboard>("Main");

    // The login screen and the identity chooser of an account of several identities.
    board->registerScene<LoginViewController>(kLoginScene);
    board->setInitialScene(kLoginScene);
    board->registerScene<ChooseIdentifyViewController>(
        ChooseIdentifyViewController::kSceneIdentifier);

    // The main screens.
    registerPlaceholder(*board, kHomePageScene);
    registerPlaceholder(*board, kMsgGroupScene);
    registerPlaceholder(*board, kMoreScene);
    board->registerNavigationScene(kHomePageNavigationScene, kHomePageScene);
    board->registerNavigationScene(kMsgGroupNavigationScene, kMsgGroupScene);
    board->registerNavigationScene(kMoreNavigationScene, kMoreScene);
    board->registerTabBarScene(kMainTabBarScene, {kHomePageNavigationScene,
                                                  kMsgGroupNavigationScene, kMoreNavigationScene});

    board->registerSegue(kLoginScene, kLoginToMainSegue, SegueKind::Modal, kMainTabBarScene);
    board->registerSegue(kLoginScene, LoginViewController::kLoginToChooseSegue, SegueKind::Modal,
                         ChooseIdentifyViewController::kSceneIdentifier);
    board->registerSegue(ChooseIdentifyViewController::kSceneIdentifier,
                         ChooseIdentifyViewController::kChooseToMainSegue, SegueKind::Modal,
                         kMainTabBarScene);
    return board;
}

void ClientStoryboard::install() {
    Storyboard::setMain(create());
}
