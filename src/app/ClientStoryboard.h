#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class Storyboard;
}

// The client's storyboard: every scene and segue of the application is registered here and
// nowhere else. Screens that do not exist yet stand as titled placeholder scenes
// (platform::ui::PlaceholderViewController) that show their identifier; the segues to and from
// them are declared already.
class ClientStoryboard {
  public:
    ClientStoryboard() = delete;

    // The initial scene: the login screen.
    static inline const std::string kLoginScene = "loginVC";
    // The main screens after a login: a tab bar with the home page, the conversation list and
    // the More page, each inside its navigation controller.
    static inline const std::string kMainTabBarScene = "mainTabBarVC";
    static inline const std::string kHomePageNavigationScene = "homePageNav";
    static inline const std::string kHomePageScene = "homePageVC";
    static inline const std::string kMsgGroupNavigationScene = "msgGroupNav";
    static inline const std::string kMsgGroupScene = "msgGroupVC";
    static inline const std::string kMoreNavigationScene = "moreNav";
    static inline const std::string kMoreScene = "moreVC";

    static inline const std::string kLoginToMainSegue = "LoginToMainSegue";

    // The other screens; those not built yet stand as placeholders.
    static inline const std::string kWebViewScene = "webViewVC";
    static inline const std::string kVideoPlayScene = "videoPlayVC";
    static inline const std::string kSendMsgScene = "msgSendVC";
    static inline const std::string kRecommendMsgScene = "recommendMsgVC";
    static inline const std::string kRecommendMsgNavigationScene = "recommendMsgNav";
    static inline const std::string kZokScene = "zokVC";
    static inline const std::string kChooseContactScene = "chooseContactVC";
    static inline const std::string kForwardNavigationScene = "forwardNav";
    static inline const std::string kForwardScene = "forwardVC";
    static inline const std::string kSeeDetailScene = "seeGroupDetailVC";
    static inline const std::string kEditGroupNameScene = "editGroupNameVC";
    static inline const std::string kTemplateMsgScene = "msgTemplateVC";
    static inline const std::string kFavMsgScene = "msgFavVC";
    static inline const std::string kSwitchIdentityScene = "switchIdentityVC";
    static inline const std::string kOtherIdentityScene = "otherIdentityVC";
    static inline const std::string kUserInfoManageScene = "userInfoManageVC";
    static inline const std::string kUnitManageScene = "unitManageVC";
    static inline const std::string kStuModifyScene = "stuModifyVC";
    static inline const std::string kVerifyCodeScene = "verifyCodeVC";
    static inline const std::string kVerifyCodeNavigationScene = "verifyCodeNav";
    static inline const std::string kScannerScene = "scannerVC";
    static inline const std::string kAboutAppScene = "aboutAppVC";
    static inline const std::string kContactUsScene = "contactUsVC";

    // A storyboard named "Main" with every scene and segue of the client.
    static std::shared_ptr<platform::ui::Storyboard> create();
    // Makes create()'s storyboard the application's main storyboard.
    static void install();
};
