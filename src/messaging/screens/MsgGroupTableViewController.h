#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/IdentityConversationList.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"

// The conversation list: one row per conversation group of an identity, newest first, from the
// message store. Every appearance reloads from the store and starts a sync run (DealMsgGroup);
// a pull starts one too. `isLoading` guards the run this screen started and is cleared by that
// run's own completion, whichever screen is showing then. Rows open a conversation, the
// recommended messages or the other identities; "cc" and "gg" rows delete by swiping. The same
// screen shows another identity's list when opened with that identity's webId. Main thread.
class MsgGroupTableViewController : public platform::ui::TableViewController,
                                    public IdentityConversationList {
  public:
    static inline const std::string kPageId = "msgGroupTable.view";
    static inline const std::string kPageTitle = "会话信息列表页面";
    static inline const std::string kSource = "信息列表页面";
    static inline const std::string kTabTitle = "信息";
    static inline const std::string kOtherIdentityFrom = "otherIdentity";
    static inline const std::string kSendMsgSegue = "ToSendMsg";
    static inline const std::string kRecommendMsgSegue = "ToRecommendMsg";
    static inline const std::string kZokSegue = "ToZOK";
    static inline const std::string kOtherIdentitySegue = "ToOtherIdentity";
    static inline const std::string kChooseContactSegue = "ToChooseContact";
    static inline const std::string kGroupCell = "MsgGroupCell";
    static inline const std::string kRecommendCell = "RecommendMsgCell";
    static inline const std::string kOtherIdentityCell = "OtherIdentyCell";
    static inline const std::string kDataErrorToast = "数据返回异常";
    // View tags inside a row.
    static constexpr long kIconTag = 1;
    static constexpr long kNameTag = 2;
    static constexpr long kTimeTag = 3;
    static constexpr long kSendingTag = 4;
    static constexpr long kSendingSummaryTag = 5;
    static constexpr long kSummaryTag = 6;

    MsgGroupTableViewController();
    ~MsgGroupTableViewController() override;

    const std::string& webId() const { return webId_; }
    void setWebId(std::string webId) override { webId_ = std::move(webId); }
    const std::string& from() const { return from_; }
    void setFrom(std::string from) override { from_ = std::move(from); }
    const std::string& name() const { return name_; }
    void setName(std::string name) override { name_ = std::move(name); }
    const std::string& userType() const { return userType_; }
    void setUserType(std::string userType) { userType_ = std::move(userType); }
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool loading) { isLoading_ = loading; }
    const platform::Value& msgGroupArray() const { return msgGroupArray_; }
    const std::shared_ptr<platform::ui::View>& tipView() const { return tipView_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& btnChooseContact() const {
        return btnChooseContact_;
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    void getMsgGroupArrayFromDB();
    void showTipView();
    void doRefresh(platform::ui::Control* sender);
    void endRefreshing();
    void deslMsgGroupAfter(const platform::Notification& notification);
    void sendMsgAfter(const platform::Notification& notification);

    // ---- table ----
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView*,
                                   const platform::ui::IndexPath&) override {
        return 65;
    }
    double heightForHeaderInSection(platform::ui::TableView*, long) override { return 0.1; }
    double heightForFooterInSection(platform::ui::TableView*, long) override { return 0.1; }
    bool canEditRowAtIndexPath(platform::ui::TableView* tableView,
                               const platform::ui::IndexPath& indexPath) override;
    void commitEditingStyle(platform::ui::TableView* tableView,
                            platform::ui::TableViewCellEditingStyle style,
                            const platform::ui::IndexPath& indexPath) override;

    // The name a "cc" or "gg" row shows: the alias unless it is absent, "" or "0".
    static std::string rowName(const platform::Value& record);
    // The icon a row shows ("" for none).
    static std::string rowIcon(const platform::Value& record);

  private:
    bool syncs() const { return userType_ == "0" || userType_ == "2"; }
    void startSync();
    void removeTipView();
    std::shared_ptr<platform::ui::TableViewCell> makeCell(const std::string& identifier);

    std::string webId_;
    std::string from_;
    std::string name_;
    std::string userType_;
    bool isLoading_ = false;
    platform::Value msgGroupArray_ = platform::Value::array();
    std::shared_ptr<platform::ui::View> tipView_;
    std::shared_ptr<platform::ui::BarButtonItem> btnChooseContact_;
    platform::ObserverToken groupObserver_;
    platform::ObserverToken sendObserver_;
};
