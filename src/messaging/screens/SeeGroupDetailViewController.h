#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/PassValueDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UI.h"

class PremissionUnitDB;

// The detail of a conversation, presented over the conversation screen: its name (alias, unit
// names or the recipients' names as the conversation screen has them), which the one-field
// editor renames, and the display names of all recipients from the contact directory. When the
// directory is empty for the identity the detail downloads it and fills the names when the
// download reports (DealContactAfterNotification: 5 and 3 are success). A download that ends
// while the editor covers the detail still hides the overlay and fills the names. Main thread.
class SeeGroupDetailViewController : public platform::ui::ViewController,
                                     public platform::ui::CollectionViewDataSource,
                                     public platform::ui::CollectionViewDelegate,
                                     public PassValueDelegate {
  public:
    static inline const std::string kSceneIdentifier = "seeGroupDetailVC";
    static inline const std::string kPageId = "seeGroupDetail.view";
    static inline const std::string kPageName = "会话详情页面";
    static inline const std::string kEditSegue = "ToEdit";
    static inline const std::string kCellIdentifier = "Cell";
    static inline const std::string kNotInDirectory = "不在通讯录中";
    static inline const std::string kDownloadFailedToast = "数据返回异常";

    SeeGroupDetailViewController();
    ~SeeGroupDetailViewController() override;

    const std::string& msgGroupId() const { return msgGroupId_; }
    void setMsgGroupId(std::string v) { msgGroupId_ = std::move(v); }
    const std::string& destId() const { return destId_; }
    void setDestId(std::string v) { destId_ = std::move(v); }
    const std::string& destInfo() const { return destInfo_; }
    void setDestInfo(std::string v) { destInfo_ = std::move(v); }
    const std::string& msgType() const { return msgType_; }
    void setMsgType(std::string v) { msgType_ = std::move(v); }
    const std::string& destUserType() const { return destUserType_; }
    void setDestUserType(std::string v) { destUserType_ = std::move(v); }
    const std::string& aliasName() const { return aliasName_; }
    void setAliasName(std::string v) { aliasName_ = std::move(v); }
    const std::vector<std::string>& names() const { return names_; }
    bool haveRefreshFlag() const { return haveRefreshFlag_; }
    void setHaveRefreshFlag(bool v) { haveRefreshFlag_ = v; }

    const std::shared_ptr<platform::ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<platform::ui::View>& nameControlView() const { return nameControlView_; }
    const std::shared_ptr<platform::ui::Label>& nameTypeLable() const { return nameTypeLable_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }

    // The label above the recipients for the logged-in user type and the conversation.
    static std::string namesLabel(const std::string& bektUserType, const std::string& msgType,
                                  const std::string& destUserType);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    void showGroupName();
    void showAllNames();
    void dealContactAfter(const platform::Notification& notification);
    void toEditName(platform::ui::Object* sender);
    void goBack(platform::ui::Object* sender);
    void passValue(const platform::Value& value) override;

    long numberOfItemsInSection(platform::ui::CollectionView* collectionView,
                                long section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(
        platform::ui::CollectionView* collectionView,
        const platform::ui::IndexPath& indexPath) override;

  private:
    void click(const std::string& name) const;

    std::string msgGroupId_;
    std::string destId_;
    std::string destInfo_;
    std::string msgType_;
    std::string destUserType_;
    std::string aliasName_;
    std::vector<std::string> names_;
    PremissionUnitDB* premissionUnitDB_ = nullptr;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    bool haveRefreshFlag_ = false;
    bool downloading_ = false;

    std::shared_ptr<platform::ui::Label> nameLabel_;
    std::shared_ptr<platform::ui::View> nameControlView_;
    std::shared_ptr<platform::ui::Label> nameTypeLable_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<platform::ui::Button> backButton_;
    platform::ObserverToken contactObserver_;
};
