#include "app/ClientStoryboard.h"

#include "account/ChooseIdentifyViewController.h"
#include "account/LoginViewController.h"
#include "messaging/screens/MsgGroupTableViewController.h"
#include "messaging/screens/MsgSendViewController.h"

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
    board->registerScene<MsgGroupTableViewController>(kMsgGroupScene);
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

    // The conversation list and the conversation screen. The destinations whose screens come
    // later are named by their scene identifiers.
    using List = MsgGroupTableViewController;
    using Conversation = MsgSendViewController;
    board->registerScene<MsgSendViewController>(Conversation::kSceneIdentifier);
    board->registerSegue(kMsgGroupScene, List::kSendMsgSegue, SegueKind::Push,
                         Conversation::kSceneIdentifier);
    board->registerSegue(kMsgGroupScene, List::kRecommendMsgSegue, SegueKind::Push,
                         kRecommendMsgScene);
    board->registerSegue(kMsgGroupScene, List::kZokSegue, SegueKind::Push, kZokScene);
    board->registerSegue(kMsgGroupScene, List::kOtherIdentitySegue, SegueKind::Push,
                         kOtherIdentityScene);
    board->registerSegue(kMsgGroupScene, List::kChooseContactSegue, SegueKind::Push,
                         kChooseContactScene);
    board->registerSegue(Conversation::kSceneIdentifier, Conversation::kSeeDetailSegue,
                         SegueKind::Push, kMsgGroupDetailScene);
    board->registerSegue(Conversation::kSceneIdentifier, Conversation::kFavMsgSegue,
                         SegueKind::Push, kFavMsgScene);
    board->registerSegue(Conversation::kSceneIdentifier, Conversation::kTemplateMsgSegue,
                         SegueKind::Push, kTemplateMsgScene);
    board->registerSegue(Conversation::kSceneIdentifier, Conversation::kForwardSegue,
                         SegueKind::Push, kForwardNavigationScene);
    return board;
}

void ClientStoryboard::install() {
    Storyboard::setMain(create());
}
