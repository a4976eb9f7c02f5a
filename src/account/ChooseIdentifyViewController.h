#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/LoginChainGuard.h"
#include "account/LoginChainStep.h"
#include "account/QumLogin.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"

class IdentityRecord;

// Lets the user pick one identity of an account that has several, after a manual login. A tapped
// row selects that identity with the login service, fetches its user information, writes the
// identity record with the credentials the login screen handed over and opens the main screens.
// Any failure closes the chooser and uncovers the login screen.
class ChooseIdentifyViewController : public platform::ui::ViewController,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate,
                                     public QumLoginDelegate {
  public:
    static inline const std::string kSceneIdentifier = "chooseIdentifyVC";
    static inline const std::string kPageId = "chooseIdentify.view";
    static inline const std::string kPageTitle = "多身份选择页面";
    static inline const std::string kChooseToMainSegue = "ChooseToMain";
    static inline const std::string kCellIdentifier = "UserCell";
    static inline const std::string kLoginFailToast = "登录失败，请检查网络并尝试重新登录";

    ChooseIdentifyViewController();
    ~ChooseIdentifyViewController() override;

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // ---- table ----
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

    // ---- QumLoginDelegate ----
    void loginWithSelectedWebIdFinished(const platform::net::Response& request) override;
    void loginWithSelectedWebIdFailed(const platform::net::Response& request) override;
    void getUserInfoFinished(const platform::net::Response& request) override;
    void getUserInfoFailed(const platform::net::Response& request) override;

    void getUserInfo();
    void loginFail();
    void unableChoose();
    void enableChoose();

    // ---- outlets and properties ----
    const std::shared_ptr<platform::ui::TableView>& contentTableView() const {
        return contentTableView_;
    }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& indicatorView() const {
        return indicatorView_;
    }
    const std::shared_ptr<QumLogin>& qumLogin() const { return qumLogin_; }
    const std::optional<std::string>& username() const { return username_; }
    void setUsername(std::optional<std::string> username) { username_ = std::move(username); }
    // Handed over by the login screen; forgotten once the selection has ended.
    const std::optional<std::string>& password() const { return password_; }
    void setPassword(std::optional<std::string> password) { password_ = std::move(password); }
    const platform::Value& accountList() const { return accountList_; }
    bool isReturnToThis() const { return isReturnToThis_; }
    // Whether a selection is under way.
    bool isChoosing() const { return chainHold_ != nullptr; }

  private:
    void openSegue(const std::string& identifier);
    void endSelection();

    std::shared_ptr<platform::ui::TableView> contentTableView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> indicatorView_;
    std::shared_ptr<QumLogin> qumLogin_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    platform::Value accountList_ = platform::Value::array();
    bool isReturnToThis_ = false;

    std::optional<platform::ui::IndexPath> selectedIndexPath_;
    std::unique_ptr<IdentityRecord> record_;
    std::shared_ptr<LoginChainGuard::Hold> chainHold_;
    LoginChainStep step_{kPageId};
};
