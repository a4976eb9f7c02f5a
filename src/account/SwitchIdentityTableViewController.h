#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/IdentityCell.h"
#include "account/LoginChainGuard.h"
#include "account/LoginChainStep.h"
#include "account/QumLogin.h"
#include "platform/foundation/Value.h"
#include "platform/net/CookieStore.h"
#include "platform/ui/UI.h"

class IdentityRecord;

// The identity switcher, opened from the More page: the account's identities with a check mark
// at the current one. Tapping another identity logs in again with the saved credentials under
// the process's login-chain mark, selects that identity, fetches its user information and only
// then rewrites the identity record at once. Any failure (also a switch without saved
// credentials, which fails at once) gives the login cookies of before back and leaves the record
// exactly as it was. Main thread.
class SwitchIdentityTableViewController : public platform::ui::TableViewController,
                                          public QumLoginDelegate {
  public:
    static inline const std::string kPageId = "switch_identity.view";
    static inline const std::string kPageTitle = "切换身份界面";
    static inline const std::string kCellIdentifier = "Cell";
    static inline const std::string kLoginFailToast = "登录失败，请检查网络并尝试重新登录";
    static constexpr long kAvatarTag = IdentityCell::kAvatarTag;
    static constexpr long kNicknameTag = IdentityCell::kNicknameTag;
    static constexpr long kInfoTag = IdentityCell::kInfoTag;

    SwitchIdentityTableViewController();
    ~SwitchIdentityTableViewController() override;

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // ---- table ----
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView*,
                                   const platform::ui::IndexPath&) override {
        return 65;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

    // ---- QumLoginDelegate ----
    void loginSSOFinished(const platform::net::Response& request) override;
    void loginSSOFailed(const platform::net::Response& request) override;
    void loginWithSelectedWebIdFinished(const platform::net::Response& request) override;
    void loginWithSelectedWebIdFailed(const platform::net::Response& request) override;
    void getUserInfoFinished(const platform::net::Response& request) override;
    void getUserInfoFailed(const platform::net::Response& request) override;

    void getUserInfo();
    void setNSUserDefaults();
    void hiddenProgress();
    void loginFail();

    // ---- properties ----
    const platform::Value& accountList() const { return accountList_; }
    const std::shared_ptr<platform::ui::TableView>& contentTableView() const {
        return contentTableView_;
    }
    const std::shared_ptr<QumLogin>& qumLogin() const { return qumLogin_; }
    const std::shared_ptr<platform::ui::ProgressOverlay>& progress() const { return progress_; }
    // The pending identity record of the switch under way (empty when none).
    const platform::Value& switchIdentityDict() const;
    const std::vector<platform::net::Cookie>& oldCookie() const { return oldCookie_; }
    bool hasChanged() const { return hasChanged_; }
    bool isSwitching() const { return chainHold_ != nullptr; }

  private:
    void loadAccountList();
    // Ends the switch under way: the mark goes and late replies of its chain are dropped.
    void endSwitch();
    void writeRunLog(const std::string& location, const std::string& content,
                     const std::string& requestName, const std::string& result,
                     const std::string& level, const std::string& endTime) const;

    platform::Value accountList_ = platform::Value::array();
    std::shared_ptr<platform::ui::TableView> contentTableView_;
    std::shared_ptr<QumLogin> qumLogin_;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    std::string target_;
    std::vector<platform::net::Cookie> oldCookie_;
    bool hasChanged_ = false;

    std::unique_ptr<IdentityRecord> record_;
    std::shared_ptr<LoginChainGuard::Hold> chainHold_;
    LoginChainStep step_{kPageId};
};
