#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "classes/ClassManageRequests.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"

// The student editor, pushed by the class roster: a new student with up to two contacts (type 0),
// the student's name (1), the first contact changed or added (2, 4), the second contact changed or
// added (3, 5), and the deletion of the student. The operation type decides which fields can be
// edited and where the save goes; a record awaiting confirmation or an adjustment opens locked.
// One save or delete runs at a time (its buttons wait meanwhile); an editor of a type outside 0
// to 5 sends nothing. Every refused save keeps the fields as typed. Main thread.
class StuModifyViewController : public platform::ui::ViewController {
  public:
    static inline const std::string kPageId = "stuModify.view";
    static inline const std::string kPageTitle = "班级管理-编辑资料页面";
    static inline const std::string kUnchangedToast = "学生信息未发生改变";

    // ---- set by the roster ----
    int64_t operateType() const { return operateType_; }
    void setOperateType(int64_t type) { operateType_ = type; }
    const std::string& unitId() const { return unitId_; }
    void setUnitId(std::string unitId) { unitId_ = std::move(unitId); }
    const std::optional<platform::Value>& stuDict() const { return stuDict_; }
    void setStuDict(platform::Value record) { stuDict_ = std::move(record); }

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void tfIsEdited(const platform::Notification& notification);
    void swConChanged(platform::ui::Control* sender);
    void initView();
    void toggleStu(bool enabled);
    void toggleCon(bool enabled);
    void toggleCon2(bool enabled);

    // ---- actions ----
    void save(platform::ui::BarButtonItem* sender);
    void deleteStudent(platform::ui::Control* sender);
    void saveData();
    void deleteStuCheck();
    void deleteStu();
    [[nodiscard]] bool CheckStu();
    [[nodiscard]] bool CheckCon();
    [[nodiscard]] bool CheckCon2();
    [[nodiscard]] bool checkConAndCon2();
    void closeSelf();

    // ---- outlets ----
    const std::shared_ptr<platform::ui::TextField>& tfStuName() const { return tfStuName_; }
    const std::shared_ptr<platform::ui::TextField>& tfConName() const { return tfConName_; }
    const std::shared_ptr<platform::ui::TextField>& tfConMobile() const { return tfConMobile_; }
    const std::shared_ptr<platform::ui::TextField>& tfVeriCode() const { return tfVeriCode_; }
    const std::shared_ptr<platform::ui::TextField>& tfCon2Name() const { return tfCon2Name_; }
    const std::shared_ptr<platform::ui::TextField>& tfCon2Mobile() const { return tfCon2Mobile_; }
    const std::shared_ptr<platform::ui::Switch>& swCon() const { return swCon_; }
    const std::shared_ptr<platform::ui::Label>& lbCon() const { return lbCon_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& btnSave() const { return btnSave_; }
    const std::shared_ptr<platform::ui::Button>& btnDel() const { return btnDel_; }
    const std::array<std::string, 6>& urlArray() const { return urlArray_; }
    bool isLocked() const { return locked_; }
    bool isBusy() const { return busy_; }

  private:
    ClassManageRequests::SaveEntries entries() const;
    std::string recordText(const char* key) const;
    // The record of a failed check; begin time as the check started.
    bool fail(const std::string& toast, const std::string& content, const std::string& requestName,
              const std::string& beginTime);
    void setBusy(bool busy);
    void showProgress();
    void finished(const ClassManageRequests::Result& result);

    int64_t operateType_ = 0;
    std::string unitId_;
    std::optional<platform::Value> stuDict_;
    bool locked_ = false;
    bool busy_ = false;
    bool deletable_ = false;
    bool edited_ = false;

    std::shared_ptr<platform::ui::TextField> tfStuName_;
    std::shared_ptr<platform::ui::TextField> tfConName_;
    std::shared_ptr<platform::ui::TextField> tfConMobile_;
    std::shared_ptr<platform::ui::TextField> tfVeriCode_;
    std::shared_ptr<platform::ui::Switch> swCon_;
    std::shared_ptr<platform::ui::Label> lbCon_;
    std::shared_ptr<platform::ui::TextField> tfCon2Name_;
    std::shared_ptr<platform::ui::TextField> tfCon2Mobile_;
    std::shared_ptr<platform::ui::BarButtonItem> btnSave_;
    std::shared_ptr<platform::ui::Button> btnDel_;
    std::shared_ptr<platform::ui::ProgressOverlay> progress_;
    std::array<std::string, 6> urlArray_;
    platform::ObserverToken editObserver_;
};
