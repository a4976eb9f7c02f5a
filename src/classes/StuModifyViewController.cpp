/*
 * Builds the form for one student, fills it from the record it was given, checks what was typed
 * and hands the save or deletion to ClassManageRequests. loadView creates the controls, and
 * viewDidLoad then calls initView, which switches off what the operation type does not cover and
 * works out locked_. Edits set edited_, which together with busy_ and locked_ decides whether the
 * save button works. A save runs from saveData through the checks to the request, and its reply
 * ends in finished. A deletion asks deleteCheck first and goes on only after a success. Replies
 * hold the editor weakly, since it may be gone when they arrive.
 */
#include "classes/StuModifyViewController.h"

#include "classes/StudentRecord.h"
#include "core/GlobalSets.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Text.h"
#include "platform/ui/NavigationController.h"

using namespace platform::ui;
using platform::Value;
using Outcome = ClassManageRequests::Outcome;

namespace {

// The checks and entries() both read fields through here, so the text that was checked is the text
// that is sent.
std::string trimmed(const std::shared_ptr<TextField>& field) {
    return StringUtil::trimTypedText(field->text());
}

// A reply that comes back after the editor has gone still tells the user, over the key window.
void showToast(const std::shared_ptr<ViewController>& self,
               const std::optional<std::string>& text) {
    if (!text) return;
    if (self) {
        makeToast(self->view(), *text);
    } else {
        Toast::show(*text);
    }
}

}  // namespace

// ---- life cycle ----

void StuModifyViewController::loadView() {
    ViewController::loadView();
    setTitle("编辑资料");
    double y = 80;
    // Rows are placed by a running y that this lambda advances by 48: the student name sits at 80,
    // the first contact's name at 128, and so on. Once all rows are in, y is 416, which puts the
    // delete button at 426. A row added in between moves everything below it.
    auto row = [&](const std::string& caption, std::shared_ptr<View> control) {
        auto label = std::make_shared<Label>(Rect{15, y, 90, 40});
        label->setText(caption);
        view()->addSubview(label);
        control->setFrame({110, y, 250, 40});
        view()->addSubview(control);
        y += 48;
    };
    auto field = [&](const std::string& caption, const std::string& placeholder,
                     KeyboardType keyboard) {
        auto tf = std::make_shared<TextField>();
        tf->setPlaceholder(placeholder);
        tf->setKeyboardType(keyboard);
        tf->setBorderStyle(TextBorderStyle::RoundedRect);
        row(caption, tf);
        return tf;
    };
    tfStuName_ = field("学生姓名", "请输入学生姓名", KeyboardType::Default);
    tfConName_ = field("第一联系人", "请输入第一联系人姓名", KeyboardType::Default);
    tfConMobile_ = field("手机号", "请输入第一联系人手机号", KeyboardType::NumberPad);
    tfVeriCode_ = field("验证码", "请输入短信验证码", KeyboardType::NumberPad);
    swCon_ = std::make_shared<Switch>();
    swCon_->setOn(true);
    swCon_->addTarget(this, &StuModifyViewController::swConChanged, ControlEvent::ValueChanged);
    row("开通", swCon_);
    // Must come after row(), which gives the switch its frame. The label takes the same place and
    // stays hidden until initView finds the record locked and swaps the two.
    lbCon_ = std::make_shared<Label>(swCon_->frame());
    lbCon_->setHidden(true);
    view()->addSubview(lbCon_);
    tfCon2Name_ = field("第二联系人", "请输入第二联系人姓名", KeyboardType::Default);
    tfCon2Mobile_ = field("手机号", "请输入第二联系人手机号", KeyboardType::NumberPad);
    btnDel_ = std::make_shared<Button>(Rect{15, y + 10, 345, 44}, ButtonType::System);
    btnDel_->setTitle("删除");
    btnDel_->addTarget(this, &StuModifyViewController::deleteStudent, ControlEvent::TouchUpInside);
    view()->addSubview(btnDel_);
    btnSave_ = BarButtonItem::withTitle("保存", BarButtonItemStyle::Plain, this,
                                        &StuModifyViewController::save);
    // Nothing to save before the first edit.
    btnSave_->setEnabled(false);
    navigationItem().setRightBarButtonItem(btnSave_);
}

void StuModifyViewController::viewDidLoad() {
    initView();
    // Where saveAddress has no value for an index, the slot holds an empty string.
    for (size_t i = 0; i < urlArray_.size(); ++i)
        urlArray_[i] = ClassManageRequests::saveAddress(static_cast<int64_t>(i)).value_or("");
}

void StuModifyViewController::viewWillAppear(bool /*animated*/) {
    // The handler captures a bare this, so the token must not outlive the editor;
    // viewWillDisappear drops it. Observing starts only after viewDidLoad has filled the fields,
    // so the prefill does not count as an edit.
    editObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        TextFieldTextDidChangeNotification, nullptr,
        [this](const platform::Notification& n) { tfIsEdited(n); });
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

void StuModifyViewController::viewWillDisappear(bool /*animated*/) {
    editObserver_.reset();
}

void StuModifyViewController::tfIsEdited(const platform::Notification& /*notification*/) {
    // Recorded even while a request runs: setBusy(false) looks at edited_ later and turns the save
    // button back on.
    edited_ = true;
    if (!locked_ && !busy_) btnSave_->setEnabled(true);
}

void StuModifyViewController::swConChanged(Control* /*sender*/) {
    edited_ = true;
    if (!locked_ && !busy_) btnSave_->setEnabled(true);
}

std::string StuModifyViewController::recordText(const char* key) const {
    // A new student has no record, so each lookup gives an empty string and initView can run the
    // same code for all types.
    return stuDict_ ? StudentRecord::text(*stuDict_, key) : std::string();
}

void StuModifyViewController::initView() {
    // The controls start enabled and these cases only switch groups off. Type 1 leaves the
    // student's name, 2 and 4 the first contact, 3 and 5 the second. Type 0 keeps all fields open
    // but has nobody to delete.
    switch (operateType_) {
        case 0:
            btnDel_->setHidden(true);
            break;
        case 1:
            toggleCon(false);
            toggleCon2(false);
            break;
        case 2:
        case 4:
            toggleStu(false);
            toggleCon2(false);
            break;
        case 3:
        case 5:
            toggleStu(false);
            toggleCon(false);
            break;
        default:
            break;
    }
    tfStuName_->setText(recordText("stu_name"));
    tfConName_->setText(recordText("con_name"));
    tfConMobile_->setText(recordText("con_mobile"));
    tfCon2Name_->setText(recordText("con2_name"));
    tfCon2Mobile_->setText(recordText("con2_mobile"));
    // The code is typed afresh for each save and is not read from the record.
    tfVeriCode_->setText("");
    const std::string state = recordText("con_zamflag");
    const std::string attach = recordText("attach_flag");
    // Both conditions must hold: state "1" with attach flag "0" can be deleted, state "2" cannot.
    // Without a record the attach flag is empty rather than "0", so the button is hidden for that
    // reason too.
    deletable_ = (state.empty() || state == "0" || state == "1") && attach == "0";
    if (!deletable_) btnDel_->setHidden(true);
    // loadView left the switch on, so only state "0" needs handling; an empty state keeps it on.
    if (state == "0") swCon_->setOn(false, true);
    // The same rule as StudentRecord::isLocked; a new locking state has to go into both.
    locked_ = state == "2" || state == "3" || attach == "1";
    // Runs after the switch on the operation type so that it overrides whatever that left enabled.
    // When both reasons apply, for example state "2" with attach flag "1", the label names the
    // adjustment.
    if (locked_) {
        swCon_->setHidden(true);
        lbCon_->setHidden(false);
        lbCon_->setText(attach == "1" ? "调整中" : "确认中");
        btnDel_->setHidden(true);
        toggleStu(false);
        toggleCon(false);
        toggleCon2(false);
        btnSave_->setEnabled(false);
    }
}

void StuModifyViewController::toggleStu(bool enabled) {
    tfStuName_->setEnabled(enabled);
}

void StuModifyViewController::toggleCon(bool enabled) {
    tfConName_->setEnabled(enabled);
    tfConMobile_->setEnabled(enabled);
    // The code and the switch belong to the first contact, so they open and close with its name
    // and mobile.
    tfVeriCode_->setEnabled(enabled);
    swCon_->setEnabled(enabled);
}

void StuModifyViewController::toggleCon2(bool enabled) {
    tfCon2Name_->setEnabled(enabled);
    tfCon2Mobile_->setEnabled(enabled);
}

// ---- checks ----

bool StuModifyViewController::fail(const std::string& toast, const std::string& content,
                                   const std::string& requestName, const std::string& beginTime) {
    makeToast(view(), toast);
    ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, content, requestName, "", ZAM_LOCATION(),
                                             beginTime, GlobalSets::getCurrentTime(), "FAILED",
                                             "WARNING");
    // The constant result lets a check report and refuse in one return statement.
    return false;
}

bool StuModifyViewController::CheckStu() {
    const std::string begin = GlobalSets::getCurrentTime();
    if (trimmed(tfStuName_).empty())
        return fail("学生姓名不能为空", "学生姓名为空", "检测学生姓名", begin);
    return true;
}

bool StuModifyViewController::CheckCon() {
    // Taken before the tests so that the log entry written by fail() spans the whole check.
    const std::string begin = GlobalSets::getCurrentTime();
    if (trimmed(tfConName_).empty())
        return fail("第一联系人姓名不能为空", "第一联系人姓名为空", "", begin);
    if (!StringUtil::isMobileNumber(trimmed(tfConMobile_))) {
        const std::string text = "第一联系人手机号为空或不合法";
        return fail(text, text, "", begin);
    }
    // The code is optional: length 0 passes, 6 passes, 5 or 7 is refused. Length is counted in
    // UTF-16 units, and the characters themselves are not examined.
    const size_t code = platform::text::utf16Length(trimmed(tfVeriCode_));
    if (code != 0 && code != 6) {
        const std::string text = "验证码只能是6位";
        return fail(text, text, "", begin);
    }
    return true;
}

bool StuModifyViewController::CheckCon2() {
    const std::string begin = GlobalSets::getCurrentTime();
    if (trimmed(tfCon2Name_).empty()) {
        const std::string text = "第二联系人姓名不能为空";
        return fail(text, text, "", begin);
    }
    if (!StringUtil::isMobileNumber(trimmed(tfCon2Mobile_))) {
        const std::string text = "第二联系人手机号为空或不合法";
        return fail(text, text, "", begin);
    }
    return true;
}

bool StuModifyViewController::checkConAndCon2() {
    // For a new student each contact is optional, but one that is begun must be complete. A mobile
    // without a name runs CheckCon and fails on the name; with both empty the check is skipped,
    // even if a code was typed. Returning at the first failure keeps it to one toast.
    if ((!trimmed(tfConName_).empty() || !trimmed(tfConMobile_).empty()) && !CheckCon())
        return false;
    if ((!trimmed(tfCon2Name_).empty() || !trimmed(tfCon2Mobile_).empty()) && !CheckCon2())
        return false;
    return true;
}

// ---- save and delete ----

void StuModifyViewController::save(BarButtonItem* /*sender*/) {
    view()->endEditing(true);
    saveData();
}

ClassManageRequests::SaveEntries StuModifyViewController::entries() const {
    ClassManageRequests::SaveEntries e;
    // All fields are collected whatever the operation type; saveFields receives the type alongside
    // them.
    e.stuName = trimmed(tfStuName_);
    e.snCode = trimmed(tfVeriCode_);
    e.conName = trimmed(tfConName_);
    e.conMobile = trimmed(tfConMobile_);
    e.conOn = swCon_->isOn();
    e.con2Name = trimmed(tfCon2Name_);
    e.con2Mobile = trimmed(tfCon2Mobile_);
    return e;
}

void StuModifyViewController::saveData() {
    // saveData can be called without the button, so the button's disabled state alone would not
    // keep out a second request.
    if (busy_ || locked_) return;
    const RequestRunLog runLog = ClassManageRequests::openSave(operateType_);
    bool ok = false;
    switch (operateType_) {
        case 1:
            ok = CheckStu();
            // The typed side is trimmed, so adding a space after the name still counts as
            // unchanged. Only the name edit makes this comparison.
            if (ok && trimmed(tfStuName_) == recordText("stu_name")) {
                makeToast(view(), kUnchangedToast);
                ok = false;
            }
            break;
        case 2:
        case 4:
            ok = CheckCon();
            break;
        case 3:
        case 5:
            ok = CheckCon2();
            break;
        default:
            ok = CheckStu() && checkConAndCon2();
            break;
    }
    if (!ok) return;
    // Points into stuDict_ and is used only while the fields are being built; null stands for a
    // student without a record.
    const Value* record = stuDict_ ? &*stuDict_ : nullptr;
    std::weak_ptr<ViewController> weak = weak_from_this();
    const bool sent = ClassManageRequests::save(
        runLog, operateType_,
        ClassManageRequests::saveFields(operateType_, unitId_, record, entries()),
        [weak](const ClassManageRequests::Result& result) {
            if (auto self = std::static_pointer_cast<StuModifyViewController>(weak.lock())) {
                self->finished(result);
            } else {
                showToast(nullptr, result.toast);
            }
        });
    // When nothing was sent no reply will come, so the editor must not turn busy. Busy is set
    // after save() returns, which relies on the reply not arriving inside that call: finished()
    // would then run first and busy_ would stay set.
    if (!sent) return;
    setBusy(true);
    showProgress();
}

void StuModifyViewController::finished(const ClassManageRequests::Result& result) {
    setBusy(false);
    if (progress_) progress_->hide(true);
    // These three outcomes end the edit. After any other one the editor stays open, and the
    // setBusy(false) above has made the button usable for another try.
    const bool closing = result.outcome == Outcome::Success ||
                         result.outcome == Outcome::Disabled ||
                         result.outcome == Outcome::OtherMessage;
    // The toast of a save that closes the editor stays in sight over the roster.
    showToast(closing ? nullptr : shared_from_this(), result.toast);
    if (closing) closeSelf();
}

void StuModifyViewController::deleteStudent(Control* /*sender*/) {
    deleteStuCheck();
}

void StuModifyViewController::deleteStuCheck() {
    if (busy_ || locked_ || !stuDict_) return;
    setBusy(true);
    showProgress();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The ids are copied into the handler because the deletion may have to go ahead when the
    // editor, and with it stuDict_, no longer exists.
    ClassManageRequests::deleteCheck(
        recordText("stu_id"), [weak, stuId = recordText("stu_id"),
                               unitId = unitId_](const ClassManageRequests::Result& result) {
            auto self = std::static_pointer_cast<StuModifyViewController>(weak.lock());
            if (result.outcome == Outcome::Success) {
                if (self) {
                    self->deleteStu();
                } else {
                    // The teacher asked for it: it goes on without the editor.
                    ClassManageRequests::deleteStudent(
                        stuId, unitId, [](const ClassManageRequests::Result& deleted) {
                            showToast(nullptr, deleted.toast);
                        });
                }
                // Leaves busy_ set and the overlay up on purpose: the deletion is now running, and
                // its own reply clears both.
                return;
            }
            showToast(self, result.toast);
            if (!self) return;
            self->setBusy(false);
            if (self->progress_) self->progress_->hide(true);
        });
}

void StuModifyViewController::deleteStu() {
    setBusy(true);
    showProgress();
    std::weak_ptr<ViewController> weak = weak_from_this();
    ClassManageRequests::deleteStudent(
        recordText("stu_id"), unitId_, [weak](const ClassManageRequests::Result& result) {
            auto self = std::static_pointer_cast<StuModifyViewController>(weak.lock());
            // Only a success closes the editor, and its toast then goes over the key window
            // because this view is about to leave.
            const bool closing = result.outcome == Outcome::Success;
            showToast(closing ? nullptr : self, result.toast);
            if (!self) return;
            self->setBusy(false);
            if (self->progress_) self->progress_->hide(true);
            if (closing) self->closeSelf();
        });
}

void StuModifyViewController::setBusy(bool busy) {
    busy_ = busy;
    // After a refused save edited_ is still true, so the button comes back; a failed deletion with
    // no edits leaves it off. The delete button's visibility is separate and was settled in
    // initView.
    btnSave_->setEnabled(!busy && !locked_ && edited_);
    btnDel_->setEnabled(!busy);
}

void StuModifyViewController::showProgress() {
    // One overlay is created on first use and then put back into the view for each later request.
    if (!progress_) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    } else {
        view()->addSubview(progress_);
        progress_->show(true);
    }
}

void StuModifyViewController::closeSelf() {
    // A reply that comes after the user went back must not pop the screen now on top.
    auto* nav = navigationController();
    if (nav && nav->topViewController().get() == this) nav->popViewControllerAnimated(true);
}
