#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UI.h"

class GetGradeInfo;

// The profile page: the identity's avatar, name, grade and textbook edition; the grade and the
// edition rows change them through action sheets. The choice is stored per identity under
// "gradeId_"<webId> and "bookVersion_"<webId>. While the catalogue has not been fetched since the
// login, each appearance fetches it behind a progress overlay, which goes when the fetch is
// announced or ends without an announcement. Main thread.
class UserInfoManageViewController : public platform::ui::TableViewController {
  public:
    static inline const std::string kPageId = "userInfoManage.view";
    static inline const std::string kPageTitle = "个人信息界面";
    static inline const std::string kSourceTitle = "个人信息";
    static constexpr long kGradeRowTag = 1;
    static constexpr long kBookVersionRowTag = 2;
    static constexpr int64_t kDefaultGradeId = 19;

    UserInfoManageViewController();
    ~UserInfoManageViewController() override;

    // ---- life cycle ----
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void deslGradeInfoAfter(const platform::Notification& notification);
    // Fills the page from the identity record and the catalogue; moves the stored edition to the
    // grade's first edition when it does not belong to the stored grade.
    void getUserInfo();

    // ---- table ----
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

    // The sheets' choices.
    void chooseGrade(const std::string& name);
    void chooseBookVersion(const std::string& name);

    // ---- outlets and properties ----
    const std::shared_ptr<platform::ui::ImageView>& userImageView() const { return userImageView_; }
    const std::shared_ptr<platform::ui::Label>& userName() const { return userName_; }
    const std::shared_ptr<platform::ui::Label>& gradeLabel() const { return gradeLabel_; }
    const std::shared_ptr<platform::ui::Label>& bookversionLabel() const {
        return bookversionLabel_;
    }
    const std::shared_ptr<platform::ui::ProgressOverlay>& progress() const { return progress_; }
    const std::vector<std::string>& gradeArray() const { return gradeArray_; }
    const std::vector<std::string>& bookVersionArray() const { return bookVersionArray_; }
    std::shared_ptr<platform::ui::TableView> tableview() { return tableView(); }

  private:
    void showSheet(const std::string& title, const std::vector<std::string>& names,
                   void (UserInfoManageViewController::*choose)(const std::string&),
                   platform::ui::View* sourceView);
    void hideProgress();
    void writeClickLog(const std::string& clickName, const platform::OrderedValue& content) const;

    std::shared_ptr<platform::ui::ImageView> userImageView_;
    std::shared_ptr<platform::ui::Label> userName_;
    std::shared_ptr<platform::ui::Label> gradeLabel_;
    std::shared_ptr<platform::ui::Label> bookversionLabel_;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    std::vector<std::string> gradeArray_;
    std::vector<std::string> bookVersionArray_;
    std::vector<std::shared_ptr<platform::ui::TableViewCell>> rows_;
    platform::ObserverToken gradeObserver_;
};
