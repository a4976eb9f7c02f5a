#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "classes/ClassManageRequests.h"
#include "classes/VerifyCodeDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"
#include "platform/web/WebView.h"

// The class roster: the students of one of the teacher's classes with their first and second
// contacts, the class choice, dialling a contact, and the way into the student editor. Student
// data stays behind a gate passed once per login ("verifyUnitDataManagePower"): the login
// password typed again, or the SMS code of the verification dialog ("ToVerify", whose answers
// are verifyOK / verifyCancle). Nothing typed is kept or written to a record.
//
// Choosing another class empties the rows until its own list has loaded (a failed list leaves
// them empty), so a row always belongs to the class in the title and the editor gets that
// class's id. A student list that answers for a class no longer selected writes its records and
// changes nothing on screen; the progress overlay stays until the latest request has answered;
// the add button works only once the selected class's list has loaded; a tap whose row is not in
// the list does nothing. Main thread.
class UnitManageViewController : public platform::ui::ViewController,
                                 public platform::ui::TableViewDataSource,
                                 public platform::ui::TableViewDelegate,
                                 public VerifyCodeDelegate {
  public:
    static inline const std::string kPageId = "unitManage.view";
    static inline const std::string kPageTitle = "班级管理页面";
    static inline const std::string kCellIdentifier = "Cell";
    static inline const std::string kModifySegue = "ToModifyStu";
    static inline const std::string kVerifySegue = "ToVerify";
    static inline const std::string kVerifiedKey = "verifyUnitDataManagePower";
    static inline const std::string kCancelledKey = "cancleVerifyUnitDataManagePower";
    static inline const std::string kGateTitle = "安全验证";
    static inline const std::string kGateMessage = "为了确保学生信息安全，请再次输入登录密码";
    static inline const std::string kGateRetryMessage = "您输入的密码有误，请重新输入";
    static inline const std::string kDialTitle = "请核对联系人信息是否正确";
    static constexpr long kNumberTag = 1;
    static constexpr long kNameTag = 2;
    static constexpr long kConTag = 3;
    static constexpr long kCon2Tag = 4;
    static constexpr long kRowTagBase = 1000;

    // ---- life cycle ----
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // ---- gate ----
    void showInputPWDView(bool retry);
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertController* alertView,
                                            long buttonIndex);
    void verifyOK() override;
    void verifyCancle() override;

    // ---- lists ----
    void getUnitList();
    void getStuList(int64_t index);
    void prepareTitle();
    platform::ui::Size calcTitleSize(const std::string& text, double maxWidth) const;
    void titleIsTapEvent(platform::ui::Control* sender);

    // ---- table ----
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView*,
                                   const platform::ui::IndexPath&) override {
        return 44;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;

    // ---- taps in a row ----
    void addConIsTapEvent(platform::ui::Control* sender);
    void conNameIsTapEvent(platform::ui::Control* sender);
    void conPhoneIsTapEvent(platform::ui::Control* sender);
    void addCon2IsTapEvent(platform::ui::Control* sender);
    void con2NameIsTapEvent(platform::ui::Control* sender);
    void con2PhoneIsTapEvent(platform::ui::Control* sender);
    // The row of the cell holding `view` (at most 10 levels up), else its tag less 1000; -1 for
    // no view.
    int64_t getIndexByView(platform::ui::View* view) const;

    // ---- add and dial ----
    void addStu(platform::ui::BarButtonItem* sender);
    void showDialDialogWithNumber(const std::string& number, const std::string& stuName,
                                  const std::string& parentName, int64_t index);
    void callPhone(const std::string& number);
    // "呼叫%@的第%@联系人\n%@\n%@".
    static std::string dialMessage(const std::string& stuName, const std::string& parentName,
                                   const std::string& number, int64_t index);
    // Digits with an optional leading "+".
    static bool isDialable(const std::string& number);

    // ---- navigation ----
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    // ---- state ----
    const std::optional<platform::Value>& unitArray() const { return unitArray_; }
    const platform::Value& stuArray() const { return stuArray_; }
    int64_t selectIndex() const { return selectIndex_; }
    int64_t selectRow() const { return selectRow_; }
    int64_t operateType() const { return operateType_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& btnAdd() const { return btnAdd_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& btnVerify() const { return btnVerify_; }
    const std::shared_ptr<platform::ui::AlertController>& alert() const { return alert_; }
    const std::shared_ptr<platform::web::WebView>& callWebview() const { return callWebview_; }
    const std::shared_ptr<platform::ui::Button>& titleControl() const { return titleControl_; }

  private:
    static bool verified();
    void loadAfterGate();
    void showBarItems();
    // Shows the overlay for a new request and answers the request's number; only the latest
    // request's answer hides it.
    [[nodiscard]] uint64_t showProgress();
    void hideProgress(uint64_t request);
    void toast(const std::optional<std::string>& text);
    // The row's record, nothing for a row outside the list.
    const platform::Value* recordAt(int64_t row) const;
    void openEditor(int64_t type, platform::ui::Control* sender, const char* clickName);
    void dialContact(platform::ui::Control* sender, int64_t index, const char* clickName);
    void fillFirstContact(platform::ui::View& box, const platform::Value& record, long tag);
    void fillSecondContact(platform::ui::View& box, const platform::Value& record, long tag);
    std::shared_ptr<platform::ui::Button> rowButton(
        const platform::ui::Rect& frame, long tag,
        void (UnitManageViewController::*action)(platform::ui::Control*));
    void writeGateRecord(const std::string& content) const;
    void writeClick(const char* clickName) const;

    std::optional<platform::Value> unitArray_;
    platform::Value stuArray_ = platform::Value::array();
    // The class the shown rows were read for; nothing while no list has loaded since the last
    // class choice.
    std::optional<platform::Value> stuClass_;
    int64_t selectIndex_ = 0;
    int64_t selectRow_ = -1;
    int64_t operateType_ = 0;
    bool unitListLoading_ = false;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    uint64_t progressRequest_ = 0;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::BarButtonItem> btnAdd_;
    std::shared_ptr<platform::ui::BarButtonItem> btnVerify_;
    std::shared_ptr<platform::ui::Button> titleControl_;
    std::shared_ptr<platform::ui::AlertController> alert_;
    std::shared_ptr<platform::web::WebView> callWebview_;
};
