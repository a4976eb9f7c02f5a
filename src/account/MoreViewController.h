#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UI.h"

// The More tab: the logged-in identity (avatar, name, description, grade and textbook edition)
// above rows that open the identity switch, the profile page, the About page and the contact
// page, and log out. The identity row opens the switch only for an account of two or more
// identities. Logout by the row keeps the saved user name; the "LoginOut" segue forgets both
// user name and password. Main thread.
class MoreViewController : public platform::ui::TableViewController {
  public:
    static inline const std::string kPageId = "more.view";
    static inline const std::string kPageTitle = "更多页面";
    static inline const std::string kTabTitle = "更多";
    static inline const std::string kLoginScene = "loginVC";
    static inline const std::string kSwitchIdentitySegue = "ToSwitchIdentity";
    static inline const std::string kUserInfoManageSegue = "ToUserInfoManage";
    static inline const std::string kAboutAppSegue = "ToAboutApp";
    static inline const std::string kContactUsSegue = "ToContactUs";
    static inline const std::string kLoginOutSegue = "LoginOut";
    // The tag of the logout row's cell.
    static constexpr long kLogoutTag = 2;
    // Shown when the identity keys name no grade or edition.
    static constexpr int64_t kDefaultGradeId = 19;
    static constexpr int64_t kDefaultBookVersionId = 0;

    MoreViewController();

    // ---- life cycle ----
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    // Fills the header and the identity row from the identity record.
    void getUserInfo();
    // Forgets the saved password and makes a new login screen the window's root.
    void logOut();

    // ---- table ----
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

    // ---- outlets ----
    const std::shared_ptr<platform::ui::ImageView>& userImageView() const { return userImageView_; }
    const std::shared_ptr<platform::ui::Label>& userName() const { return userName_; }
    const std::shared_ptr<platform::ui::Label>& infoLabel() const { return infoLabel_; }
    const std::shared_ptr<platform::ui::Label>& gradeAndVersion() const { return gradeAndVersion_; }
    const std::shared_ptr<platform::ui::TableViewCell>& identityCell() const {
        return identityCell_;
    }
    std::shared_ptr<platform::ui::TableView> tableview() { return tableView(); }

  private:
    void writeClickLog(const std::string& clickName) const;

    std::shared_ptr<platform::ui::ImageView> userImageView_;
    std::shared_ptr<platform::ui::Label> userName_;
    std::shared_ptr<platform::ui::Label> infoLabel_;
    std::shared_ptr<platform::ui::Label> gradeAndVersion_;
    std::shared_ptr<platform::ui::TableViewCell> identityCell_;
    // The storyboard's static rows, in order.
    std::vector<std::shared_ptr<platform::ui::TableViewCell>> rows_;
};
