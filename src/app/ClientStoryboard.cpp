/*
 * Builds the application's storyboard, the map from scene identifiers to screen classes and the
 * named segues between them, and installs it as the main one. create first registers placeholders,
 * some navigation containers and a table of segues, then the screen classes with the segues whose
 * names those classes define. Scenes and segues are joined only by identifier, so a segue may be
 * registered before the scenes it connects. install hands the finished board over, and has to run
 * before a screen is taken from the main storyboard.
 */
#include "app/ClientStoryboard.h"

#include "account/AboutAppViewController.h"
#include "account/ChooseIdentifyViewController.h"
#include "account/ContactUsViewController.h"
#include "account/GetPwdViewController.h"
#include "account/LoginViewController.h"
#include "account/MoreViewController.h"
#include "account/OtherIdentityViewController.h"
#include "account/SwitchIdentityTableViewController.h"
#include "account/UserInfoManageViewController.h"
#include "classes/StuModifyViewController.h"
#include "classes/UnitManageViewController.h"
#include "classes/VerifyCodeViewController.h"
#include "contacts/ChooseContactForwardViewController.h"
#include "contacts/ChooseContactViewController.h"
#include "h5/container/H5PageScreen.h"
#include "h5/container/SorvelViewController.h"
#include "h5/container/WebViewController.h"
#include "h5/container/ZamVideoPlay.h"
#include "h5/packages/HomePageViewController.h"
#include "messaging/screens/MsgFavoritViewController.h"
#include "messaging/screens/MsgGroupTableViewController.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/screens/MsgTemplateViewController.h"
#include "messaging/screens/OnlyOneEditViewController.h"
#include "messaging/screens/RecommendMsgViewController.h"
#include "messaging/screens/SeeGroupDetailViewController.h"

#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

using platform::ui::SegueKind;
using platform::ui::Storyboard;

namespace {

// The identifier is a reference, so a row must name a string that outlives the table, as the scene
// constants do.
struct DeclaredScene {
    const std::string& identifier;
    const char* title;
};

// A segue is known by its source together with its name: "ToSendMsg", for example, is declared
// both for the message list and for the contact chooser.
struct DeclaredSegue {
    const std::string& source;
    const char* identifier;
    SegueKind kind;
    const std::string& destination;
};

}  // namespace

std::shared_ptr<Storyboard> ClientStoryboard::create() {
    auto board = std::make_shared<Storyboard>("Main");

    // Screens that are not built yet stand as titled placeholders, so every segue to them works.
    using C = ClientStoryboard;
    // When a screen gets its class, its row here is replaced by a registerScene call. If the last
    // row goes, the array and its loop must go too, because C++ does not allow an array with an
    // empty initializer and no size.
    const DeclaredScene notBuilt[] = {
        {C::kZokScene, "ZOKViewController"},
    };
    for (const auto& scene : notBuilt)
        board->registerPlaceholderScene(scene.identifier, scene.title);
    // The first argument is the container and the second its root scene, which is registered under
    // its own identifier further down. A segue that should give the screen a navigation stack of
    // its own must name the container.
    board->registerNavigationScene(kVerifyCodeNavigationScene, kVerifyCodeScene);
    board->registerNavigationScene(kForwardNavigationScene, kForwardScene);
    board->registerNavigationScene(kRecommendMsgNavigationScene, kRecommendMsgScene);
    // The names in this table are plain literals, so a screen that performs one of these segues
    // must spell it exactly the same; the compiler does not notice a difference. Push adds to the
    // current navigation stack, while Modal presents over the current screen, so a Push source has
    // to be inside a navigation container.
    const DeclaredSegue segues[] = {
        {kMoreScene, "ToSwitchIdentity", SegueKind::Push, C::kSwitchIdentityScene},
        {kMoreScene, "LoginOut", SegueKind::Modal, kLoginScene},
        {C::kSwitchIdentityScene, "ToOtherIdentity", SegueKind::Push, C::kOtherIdentityScene},
        {C::kOtherIdentityScene, "ToMsgList", SegueKind::Push, kMsgGroupScene},
        {kMsgGroupScene, "ToSendMsg", SegueKind::Push, C::kSendMsgScene},
        // The recommended messages come with a navigation stack of their own for their pages.
        {kMsgGroupScene, "ToRecommendMsg", SegueKind::Modal, C::kRecommendMsgNavigationScene},
        {kMsgGroupScene, "ToZOK", SegueKind::Push, C::kZokScene},
        {kMsgGroupScene, "ToOtherIdentity", SegueKind::Push, C::kOtherIdentityScene},
        {kMsgGroupScene, "ToChooseContact", SegueKind::Push, C::kChooseContactScene},
        {C::kRecommendMsgScene, "ToChooseContact", SegueKind::Push, C::kChooseContactScene},
        {C::kChooseContactScene, "ToSendMsg", SegueKind::Push, C::kSendMsgScene},
        // The detail, its editor and the pickers are presented over the conversation.
        {C::kSendMsgScene, "ToSeeDetail", SegueKind::Modal, C::kSeeDetailScene},
        // The forward chooser's container is presented over the conversation and closes with it.
        {C::kSendMsgScene, "ToForward", SegueKind::Modal, C::kForwardNavigationScene},
        {C::kSendMsgScene, "ToTemplateMsg", SegueKind::Modal, C::kTemplateMsgScene},
        {C::kSendMsgScene, "ToFavMsg", SegueKind::Modal, C::kFavMsgScene},
        {C::kSeeDetailScene, "ToEdit", SegueKind::Modal, C::kEditGroupNameScene},
        {C::kUnitManageScene, "ToModifyStu", SegueKind::Push, C::kStuModifyScene},
        {C::kUnitManageScene, "ToVerify", SegueKind::Modal, C::kVerifyCodeNavigationScene},
        {C::kScannerScene, "ToVideoPlay", SegueKind::Push, C::kVideoPlayScene},
    };
    // Kind and destination are adjacent in the call as in the rows, and the destination may be a
    // container as well as a bare screen.
    for (const auto& segue : segues)
        board->registerSegue(segue.source, segue.identifier, segue.kind, segue.destination);

    // The login screen and the identity chooser of an account of several identities.
    board->registerScene<LoginViewController>(kLoginScene);
    // The application starts here. The login screen leads on to the tab bar or to the identity
    // chooser, and "LoginOut" on the More page leads back to it.
    board->setInitialScene(kLoginScene);
    board->registerScene<ChooseIdentifyViewController>(
        ChooseIdentifyViewController::kSceneIdentifier);

    // The main screens.
    board->registerScene<MsgGroupTableViewController>(kMsgGroupScene);
    // Nothing but the identifier links a class to the segues that name it, so a wrong constant
    // here would compile and open the wrong screen.
    board->registerScene<MsgSendViewController>(kSendMsgScene);
    board->registerScene<SeeGroupDetailViewController>(C::kSeeDetailScene);
    board->registerScene<OnlyOneEditViewController>(C::kEditGroupNameScene);
    board->registerScene<MsgTemplateViewController>(C::kTemplateMsgScene);
    board->registerScene<MsgFavoritViewController>(C::kFavMsgScene);
    board->registerScene<RecommendMsgViewController>(C::kRecommendMsgScene);

    // The contact choosers: a new conversation, and forwarding a message.
    board->registerScene<ChooseContactViewController>(C::kChooseContactScene);
    // This is the root of kForwardNavigationScene. The "ToForward" segue names that container, so
    // the chooser arrives with its own stack.
    board->registerScene<ChooseContactForwardViewController>(C::kForwardScene);
    // The three tabs are wrapped in containers of their own, so a push in one tab leaves the
    // stacks of the others alone.
    board->registerNavigationScene(kHomePageNavigationScene, kHomePageScene);
    board->registerNavigationScene(kMsgGroupNavigationScene, kMsgGroupScene);
    board->registerNavigationScene(kMoreNavigationScene, kMoreScene);
    // The list holds the containers and not their root scenes; a bare scene here would leave its
    // tab without a stack for the Push segues above. Its order sets the order of the tabs.
    board->registerTabBarScene(kMainTabBarScene, {kHomePageNavigationScene,
                                                  kMsgGroupNavigationScene, kMoreNavigationScene});

    // The tab bar has two ways in: directly from the login screen, or through the identity
    // chooser. Both are modal, so the main screens do not join a login navigation stack.
    board->registerSegue(kLoginScene, kLoginToMainSegue, SegueKind::Modal, kMainTabBarScene);
    board->registerSegue(kLoginScene, LoginViewController::kLoginToChooseSegue, SegueKind::Modal,
                         ChooseIdentifyViewController::kSceneIdentifier);
    board->registerSegue(ChooseIdentifyViewController::kSceneIdentifier,
                         ChooseIdentifyViewController::kChooseToMainSegue, SegueKind::Modal,
                         kMainTabBarScene);

    // The More tab and the account pages: identity switch, other identities, profile, About,
    // contact and the find-password page the login screen presents.
    board->registerScene<MoreViewController>(kMoreScene);
    // Reached through "ToSwitchIdentity" in the table above, while the profile page gets its segue
    // below.
    board->registerScene<SwitchIdentityTableViewController>(C::kSwitchIdentityScene);
    board->registerScene<OtherIdentityViewController>(C::kOtherIdentityScene);
    board->registerScene<UserInfoManageViewController>(C::kUserInfoManageScene);
    board->registerScene<AboutAppViewController>(kAboutAppScene);
    board->registerScene<ContactUsViewController>(kContactUsScene);
    // No segue registered here leads to this page, so it has to be opened by its scene identifier.
    board->registerScene<GetPwdViewController>(GetPwdViewController::kSceneIdentifier);
    // These three names come from constants of MoreViewController, so the screen and the board
    // cannot drift apart as they could with literals.
    board->registerSegue(kMoreScene, MoreViewController::kUserInfoManageSegue, SegueKind::Push,
                         C::kUserInfoManageScene);
    board->registerSegue(kMoreScene, MoreViewController::kAboutAppSegue, SegueKind::Push,
                         kAboutAppScene);
    board->registerSegue(kMoreScene, MoreViewController::kContactUsSegue, SegueKind::Push,
                         kContactUsScene);
    // The home page and the web container.
    board->registerScene<HomePageViewController>(kHomePageScene);
    // This scene is only a source among the segues here, never a destination, so it too is opened
    // by its identifier.
    board->registerScene<WebViewController>(kWebViewScene);
    board->registerScene<ZamVideoPlay>(C::kVideoPlayScene);
    // The console's `open SCENE ADDRESS`: both pages take their address as their openers give it.
    for (const std::string& scene : {std::string(kWebViewScene), std::string(C::kVideoPlayScene)}) {
        // The callback captures nothing, so it does not depend on the loop's string and can be
        // kept by the board after create has returned.
        board->registerSceneAddress(
            scene, [](platform::ui::ViewController& screen, const std::string& url) {
                // The pointer form of the cast yields null for a screen that is not an
                // H5PageScreen, and the address is then ignored instead of raising an exception.
                if (auto* page = dynamic_cast<H5PageScreen*>(&screen)) page->setPathStr(url);
            });
    }
    // Returns from web content by pushing a home page onto the current stack; it does not switch
    // to the home tab.
    board->registerSegue(kWebViewScene, "ToHomePage", SegueKind::Push, kHomePageScene);
    board->registerSegue(kHomePageScene, "ToUnitManage", SegueKind::Push, kUnitManageScene);
    board->registerSegue(kHomePageScene, "ToScanner", SegueKind::Push, C::kScannerScene);
    // Class management: the roster, the student editor and the SMS code dialog.
    board->registerScene<UnitManageViewController>(kUnitManageScene);
    // The editor is pushed from the roster as a bare scene, whereas the code dialog below is
    // presented inside kVerifyCodeNavigationScene, of which it is the root.
    board->registerScene<StuModifyViewController>(kStuModifyScene);
    board->registerScene<VerifyCodeViewController>(kVerifyCodeScene);
    // The QR scanner, opened by the home page's native module "扫一扫" ("ToScanner").
    board->registerScene<SorvelViewController>(C::kScannerScene);

    return board;
}

void ClientStoryboard::install() {
    // Each call builds a new board and makes it the main one, so one call at start-up is enough.
    Storyboard::setMain(create());
}
