/*
 * Shows a class's students in a table, behind a password gate, and leads from a row to the editor
 * or a phone call. viewDidAppear either opens the gate dialog or goes to loadAfterGate, which
 * fetches the class list once and after that the students of the selected class. selectIndex_
 * names the class, while operateType_ and selectRow_ tell prepareForSegue what to hand to the
 * editor, so they must be set before the segue is performed. Replies can arrive late or out of
 * order, so they are matched against the latest progress number and the class now selected.
 */
#include "classes/UnitManageViewController.h"

#include <algorithm>
#include <cmath>

#include "account/SavedCredentials.h"
#include "classes/StuModifyViewController.h"
#include "classes/StudentRecord.h"
#include "classes/VerifyCodeViewController.h"
#include "core/AlertAction.h"
#include "core/GlobalSets.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "core/UIViewControllerAlert.h"
#include "core/ZamAESUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/ui/Storyboard.h"

using namespace platform::ui;
using platform::Value;
using Outcome = ClassManageRequests::Outcome;

namespace {

// The number and name columns are fixed and the two contact boxes share the rest: on a screen 320
// wide each box gets (320 - 30 - 80) / 2 = 105.
constexpr double kNumberWidth = 30;
constexpr double kNameWidth = 80;

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

std::shared_ptr<UnitManageViewController> lockAs(const std::weak_ptr<ViewController>& weak) {
    // Gives null once the screen is gone. The static cast holds because the pointers passed in
    // here come from this class's own weak_from_this().
    return std::static_pointer_cast<UnitManageViewController>(weak.lock());
}

// A contact's name, in red for a contact in state "0", grey for one awaiting confirmation or an
// adjustment, else in the label's own colour.
void colourName(Button& button, const std::string& name, const Value& record) {
    const std::string state = StudentRecord::text(record, "con_zamflag");
    std::optional<Color> colour;
    if (state == "0") colour = Color::redColor();
    // Tested last so that grey wins: a contact in state "0" with a pending adjustment ends up
    // grey, not red.
    if (state == "2" || state == "3" || StudentRecord::text(record, "attach_flag") == "1")
        colour = Color::grayColor();
    // Without an attributed text the button keeps the title and colour its caller has already set.
    if (!colour) return;
    TextAttributes attributes;
    attributes.color = colour;
    button.titleLabel()->setAttributedText(AttributedString(name, attributes));
}

}  // namespace

// ---- life cycle ----

void UnitManageViewController::loadView() {
    ViewController::loadView();
    setTitle("班级管理");
    tableView_ = std::make_shared<TableView>(view()->bounds());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // The factory builds only the fixed frame of a row. The tags are how cellForRowAtIndexPath
    // finds the parts again, and the two contact boxes stay empty until a row fills them.
    tableView_->registerCellFactory(kCellIdentifier, [] {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
        const double width = Settings::current().device.screenWidth;
        const double boxWidth = (width - kNumberWidth - kNameWidth) / 2;
        auto number = std::make_shared<Label>(Rect{0, 0, kNumberWidth, 44});
        number->setTag(kNumberTag);
        auto name = std::make_shared<Label>(Rect{kNumberWidth, 0, kNameWidth, 44});
        name->setTag(kNameTag);
        auto con = std::make_shared<View>(Rect{kNumberWidth + kNameWidth, 0, boxWidth, 44});
        con->setTag(kConTag);
        auto con2 =
            std::make_shared<View>(Rect{kNumberWidth + kNameWidth + boxWidth, 0, boxWidth, 44});
        con2->setTag(kCon2Tag);
        for (const auto& v : std::initializer_list<std::shared_ptr<View>>{number, name, con, con2})
            cell->contentView()->addSubview(v);
        return cell;
    });
    view()->addSubview(tableView_);
    btnAdd_ = BarButtonItem::withTitle("添加", BarButtonItemStyle::Plain, this,
                                       &UnitManageViewController::addStu);
    // Adding needs a class whose students have loaded.
    btnAdd_->setEnabled(false);
    btnVerify_ = std::make_shared<BarButtonItem>("短信验证", BarButtonItemStyle::Plain);
    connectSegue(btnVerify_, kVerifySegue);
    showBarItems();
}

void UnitManageViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
    ZamAESUtil::checkRefresh();
}

// Runs again on the way back from the editor, which is how a saved or deleted student shows up in
// the list. The verified flag is read anew each time, so an unverified user meets the dialog at
// every appearance.
void UnitManageViewController::viewDidAppear(bool /*animated*/) {
    showBarItems();
    if (verified()) {
        loadAfterGate();
    } else {
        showInputPWDView(false);
    }
}

bool UnitManageViewController::verified() {
    // The flag lives in the user defaults and so outlasts this screen; a missing entry counts as
    // not verified.
    return defaults().string(kVerifiedKey).value_or("") == "1";
}

void UnitManageViewController::loadAfterGate() {
    // An unset list means the classes were never fetched successfully. A list that is set but
    // empty goes to getStuList, whose range check ends it there.
    if (!unitArray_) {
        getUnitList();
    } else {
        getStuList(selectIndex_);
    }
}

void UnitManageViewController::showBarItems() {
    std::vector<std::shared_ptr<BarButtonItem>> items{btnAdd_};
    // The verification button is offered only until the flag is set, so this must run again after
    // any change to the flag.
    if (!verified()) items.push_back(btnVerify_);
    navigationItem().setRightBarButtonItems(std::move(items));
}

// ---- gate ----

void UnitManageViewController::writeGateRecord(const std::string& content) const {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, content, "班级管理验证密码", "",
                                             ZAM_LOCATION(), GlobalSets::getCurrentTime(), "", "",
                                             "INFO");
}

void UnitManageViewController::showInputPWDView(bool retry) {
    writeGateRecord("弹出验证对话框");
    // Kept in a member because the handlers read the typed text from it after the user has
    // answered. A retry builds a new dialog that differs only in its message.
    alert_ = AlertController::alertControllerWithTitle(
        kGateTitle, retry ? kGateRetryMessage : kGateMessage, AlertControllerStyle::Alert);
    alert_->addTextFieldWithConfigurationHandler([](TextField* field) {
        field->setSecureTextEntry(true);
        field->setPlaceholder("请输入密码");
    });
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Makes one handler per button, with 0 for cancel and 1 for confirm. It holds the screen
    // weakly, so an open dialog does not keep the screen alive.
    auto answer = [weak](long index) {
        return [weak, index](platform::ui::AlertAction*) {
            if (auto self = lockAs(weak)) {
                self->alertViewDidDismissWithButtonIndex(self->alert_.get(), index);
            }
        };
    };
    alert_->addAction(
        platform::ui::AlertAction::actionWithTitle("取消", AlertActionStyle::Cancel, answer(0)));
    alert_->addAction(
        platform::ui::AlertAction::actionWithTitle("确定", AlertActionStyle::Default, answer(1)));
    presentViewController(alert_, true);
}

void UnitManageViewController::alertViewDidDismissWithButtonIndex(AlertController* alertView,
                                                                  long buttonIndex) {
    if (buttonIndex == 0) {
        verifyCancle();
        return;
    }
    const std::string beginTime = GlobalSets::getCurrentTime();
    std::string typed;
    if (alertView && !alertView->textFields().empty()) {
        const auto& field = alertView->textFields().front();
        typed = StringUtil::trimTypedText(field->text());
        // The password is emptied out of the field as soon as it has been read.
        field->setText("");
    }
    const auto saved = SavedCredentials::password();
    // With no saved password, or an empty one, nothing matches; confirming an empty field can
    // therefore never pass the gate.
    const bool match = saved && !saved->empty() && typed == *saved;
    // Noted before typed is cleared, because the log decision further down still needs it.
    const bool typedSomething = !typed.empty();
    typed.clear();
    if (match) {
        verifyOK();
        return;
    }
    // Confirming an empty field is not logged as a failed attempt; it only brings the dialog back.
    if (typedSomething) {
        ZamLog::LogGetLogEntity().ZamWriteRunLog("verifyCode.view", "", "", "", ZAM_LOCATION(),
                                                 beginTime, GlobalSets::getCurrentTime(), "FAILED",
                                                 "WARNING");
    }
    // There is no limit on attempts here: the dialog returns until the password matches or the
    // user cancels.
    showInputPWDView(true);
}

void UnitManageViewController::verifyOK() {
    // The flag has to be stored before showBarItems, which reads it to drop the verification
    // button.
    defaults().setString(kVerifiedKey, "1");
    showBarItems();
    loadAfterGate();
    writeGateRecord("用户验证成功");
}

void UnitManageViewController::verifyCancle() {
    writeGateRecord("用户取消验证");
    // Nothing is loaded after a cancel. The verified flag is untouched, so the next appearance
    // asks again.
    defaults().setString(kCancelledKey, "1");
}

// ---- progress and toasts ----

uint64_t UnitManageViewController::showProgress() {
    if (!progress_) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    } else {
        view()->addSubview(progress_);
        progress_->show(true);
    }
    // The number identifies the request that showed the overlay. If one call returns 1 and the
    // next returns 2, hideProgress(1) does nothing and only hideProgress(2) takes the overlay
    // down.
    return ++progressRequest_;
}

void UnitManageViewController::hideProgress(uint64_t request) {
    // Requests are never cancelled: an earlier one that answers late leaves the overlay to the
    // one still loading.
    if (progress_ && request == progressRequest_) progress_->hide(true);
}

void UnitManageViewController::toast(const std::optional<std::string>& text) {
    if (text) makeToast(view(), *text);
}

// ---- lists ----

void UnitManageViewController::getUnitList() {
    // One class list at a time: the gate's dialog and the screen's return may both ask.
    if (unitListLoading_) return;
    unitListLoading_ = true;
    // No row is chosen while the classes are being replaced; recordAt turns -1 into null.
    selectRow_ = -1;
    const uint64_t request = showProgress();
    std::weak_ptr<ViewController> weak = weak_from_this();
    ClassManageRequests::getUnitList([weak, request](const ClassManageRequests::Result& result) {
        auto self = lockAs(weak);
        if (!self) return;
        // Cleared before the early returns below, since a failed load would otherwise block every
        // later attempt.
        self->unitListLoading_ = false;
        // Comes before getStuList(0), which shows the overlay again under a new number.
        self->hideProgress(request);
        self->toast(result.toast);
        // Having no classes is a valid answer and stores an empty list. Any other failure leaves
        // unitArray_ alone, so if it was unset the next loadAfterGate asks for the classes again.
        if (result.outcome != Outcome::Success && result.outcome != Outcome::NoClasses) return;
        self->unitArray_ = result.list;
        if (!result.list.empty()) self->getStuList(0);
    });
}

void UnitManageViewController::getStuList(int64_t index) {
    // Also covers a list that has not loaded and an index chosen from an action sheet that was
    // opened over an earlier list.
    if (index < 0 || !unitArray_ || index >= static_cast<int64_t>(unitArray_->size())) return;
    // Off for every load, a refresh of the same class included. Only a successful reply turns it
    // on again, so after a failure no student can be added.
    btnAdd_->setEnabled(false);
    selectIndex_ = index;
    prepareTitle();
    // A copy, because the reply compares it with whatever unitArray_ holds by then.
    const Value classRecord = (*unitArray_)[static_cast<size_t>(index)];
    // The title names the new class at once: another class's students go with the old one, so
    // no row of theirs reaches the editor under this class's id.
    if (stuClass_ != classRecord) {
        // A refresh of the class already shown skips this block, so its rows stay visible until
        // the new list arrives.
        stuArray_ = Value::array();
        stuClass_.reset();
        selectRow_ = -1;
        tableView_->reloadData();
    }
    const uint64_t request = showProgress();
    std::weak_ptr<ViewController> weak = weak_from_this();
    ClassManageRequests::getStuList(classRecord, [weak, index, classRecord, request](
                                                     const ClassManageRequests::Result& result) {
        auto self = lockAs(weak);
        if (!self) return;
        self->hideProgress(request);
        // A list for a class that is no longer selected is not this screen's any more.
        const bool current = self->selectIndex_ == index && self->unitArray_ &&
                             index < static_cast<int64_t>(self->unitArray_->size()) &&
                             (*self->unitArray_)[static_cast<size_t>(index)] == classRecord;
        // Both index and record are compared, since a new class list could hold a different class
        // at the same index. If the user picks class 0 and then class 2, the late reply for 0
        // finds selectIndex_ at 2 and is dropped, toast included.
        if (!current) return;
        self->toast(result.toast);
        // After a failed refresh the rows already on screen stay as they were.
        if (result.outcome != Outcome::Success) return;
        self->btnAdd_->setEnabled(true);
        self->stuArray_ = result.list;
        // Remembers whose students stuArray_ holds; the next getStuList uses it to decide whether
        // to empty the table.
        self->stuClass_ = classRecord;
        self->tableView_->reloadData();
    });
}

Size UnitManageViewController::calcTitleSize(const std::string& text, double maxWidth) const {
    return TextMetrics::sizeOfText(text, Font::systemFontOfSize(16), {maxWidth, 20000});
}

void UnitManageViewController::prepareTitle() {
    if (!unitArray_ || unitArray_->empty() || selectIndex_ < 0 ||
        selectIndex_ >= static_cast<int64_t>(unitArray_->size()))
        return;
    const std::string name =
        platform::describeKey((*unitArray_)[static_cast<size_t>(selectIndex_)], "name");
    // The title may take at most the view's width less 100. A name measuring 60.3 rounds up to 61:
    // the control is 83 wide, and the arrow starts at 63 and, being 20 wide, ends exactly at its
    // edge.
    const double width = std::ceil(calcTitleSize(name, view()->bounds().size.width - 100).width);
    // A fresh control is built for each change of class, sized to the new name, and replaces the
    // previous title view.
    titleControl_ = std::make_shared<Button>(Rect{0, 0, width + 22, 44});
    titleControl_->setTitle(name);
    titleControl_->titleLabel()->setFrame({0, 0, width + 4, 44});
    titleControl_->titleLabel()->setFont(Font::boldSystemFontOfSize(16));
    titleControl_->setTitleColor(Color::whiteColor());
    auto arrow = std::make_shared<ImageView>(Rect{width + 2, 0, 20, 44});
    arrow->setImage(platform::media::Image::named("icon_down_arrow"));
    arrow->setContentMode(ContentMode::ScaleAspectFit);
    titleControl_->addSubview(arrow);
    titleControl_->addTarget(this, &UnitManageViewController::titleIsTapEvent,
                             ControlEvent::TouchUpInside);
    navigationItem().setTitleView(titleControl_);
}

void UnitManageViewController::titleIsTapEvent(Control* sender) {
    if (!unitArray_ || unitArray_->empty()) return;
    // The leading :: is needed because platform::ui, opened above, has an AlertAction of its own.
    std::vector<::AlertAction> actions;
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (size_t i = 0; i < unitArray_->size(); ++i) {
        actions.emplace_back(platform::describeKey((*unitArray_)[i], "name"),
                             AlertActionTypeDefault, [weak, i] {
                                 if (auto self = lockAs(weak))
                                     self->getStuList(static_cast<int64_t>(i));
                             });
    }
    actions.emplace_back("取消", AlertActionTypeCancel, nullptr);
    UIViewControllerAlert::showAlert(this, AlertTypeActionSheet, "选择班级", "", sender, actions);
}

// ---- table ----

long UnitManageViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    return static_cast<long>(stuArray_.size());
}

std::shared_ptr<Button> UnitManageViewController::rowButton(
    const Rect& frame, long tag, void (UnitManageViewController::*action)(Control*)) {
    auto button = std::make_shared<Button>(frame);
    // The tag carries the row number plus kRowTagBase, which getIndexByView falls back on when it
    // cannot find the cell.
    button->setTag(tag);
    button->addTarget(this, action, ControlEvent::TouchUpInside);
    return button;
}

void UnitManageViewController::fillFirstContact(View& box, const Value& record, long tag) {
    const double w = box.bounds().size.width;
    const double h = box.bounds().size.height;
    // Room for a call button is kept only on an iPhone. In a box 105 wide the name then takes 75
    // and the call button the last 30; on other devices the name fills the box and no call button
    // is made.
    const double phone = GlobalSets::whetherDeviceIsIphone() ? 30 : 0;
    // Without a first contact the whole box becomes one button that adds one.
    if (StudentRecord::lacksContact(record, "con_name")) {
        auto add = rowButton({0, 0, w, h}, tag, &UnitManageViewController::addConIsTapEvent);
        add->setImage(platform::media::Image::named("icon_add_person"));
        add->imageView()->setFrame({0, (h - 26) / 2, 26, 26});
        box.addSubview(add);
        return;
    }
    const std::string name = StudentRecord::text(record, "con_name");
    auto nameButton =
        rowButton({0, 0, w - phone, h}, tag, &UnitManageViewController::conNameIsTapEvent);
    nameButton->setTitle(name);
    nameButton->setTitleColor(Color::blackColor());
    nameButton->titleLabel()->setFont(Font::systemFontOfSize(15));
    nameButton->titleLabel()->setNumberOfLines(2);
    // Comes after the title and the black colour are set, since it only overrides them for the
    // states that need another colour.
    colourName(*nameButton, name, record);
    box.addSubview(nameButton);
    if (phone > 0) {
        auto call =
            rowButton({w - phone, 0, phone, h}, tag, &UnitManageViewController::conPhoneIsTapEvent);
        call->setImage(platform::media::Image::named("icon_phone"));
        call->imageView()->setFrame({0, (h - 30) / 2, phone, 30});
        box.addSubview(call);
    }
}

void UnitManageViewController::fillSecondContact(View& box, const Value& record, long tag) {
    const double w = box.bounds().size.width;
    const double h = box.bounds().size.height;
    const double phone = GlobalSets::whetherDeviceIsIphone() ? 30 : 0;
    if (StudentRecord::lacksContact(record, "con2_name")) {
        const std::string state = StudentRecord::text(record, "con_zamflag");
        // While the first contact awaits confirmation no second one can be added, so the box stays
        // empty. A second contact that already exists is still shown, because this test sits
        // inside the branch for a missing one.
        if (state == "2" || state == "3") return;
        auto add = rowButton({0, 0, w, h}, tag, &UnitManageViewController::addCon2IsTapEvent);
        add->setImage(platform::media::Image::named("icon_add_person"));
        add->imageView()->setFrame({8, (h - 26) / 2, 26, 26});
        box.addSubview(add);
        return;
    }
    auto nameButton =
        rowButton({8, 0, w - phone, h}, tag, &UnitManageViewController::con2NameIsTapEvent);
    nameButton->setTitle(StudentRecord::text(record, "con2_name"));
    nameButton->setTitleColor(Color::blackColor());
    nameButton->titleLabel()->setFont(Font::systemFontOfSize(15));
    nameButton->titleLabel()->setNumberOfLines(1);
    box.addSubview(nameButton);
    if (phone > 0) {
        auto call = rowButton({w - phone, 0, phone, h}, tag,
                              &UnitManageViewController::con2PhoneIsTapEvent);
        call->setImage(platform::media::Image::named("icon_phone"));
        call->imageView()->setFrame({0, (h - 30) / 2, phone, 30});
        box.addSubview(call);
    }
}

std::shared_ptr<TableViewCell> UnitManageViewController::cellForRowAtIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    const Value* record = recordAt(indexPath.row);
    // The row may no longer exist; the cell then goes back as it was dequeued.
    if (!record) return cell;
    const auto& content = cell->contentView();
    if (auto number = std::dynamic_pointer_cast<Label>(content->viewWithTag(kNumberTag)))
        number->setText(std::to_string(indexPath.row + 1));
    if (auto name = std::dynamic_pointer_cast<Label>(content->viewWithTag(kNameTag)))
        name->setText(StudentRecord::text(*record, "stu_name"));
    auto con = content->viewWithTag(kConTag);
    auto con2 = content->viewWithTag(kCon2Tag);
    for (const auto& box : {con, con2}) {
        if (!box) continue;
        // Works on a copy of the list, because removing a view changes the box's own subviews.
        // Clearing is needed since a reused cell still carries the buttons of the row it showed
        // before.
        const auto subviews = box->subviews();
        for (const auto& v : subviews) v->removeFromSuperview();
    }
    const long tag = static_cast<long>(indexPath.row) + kRowTagBase;
    if (con) fillFirstContact(*con, *record, tag);
    // A second contact is neither shown nor offered until there is a first; the cleared box then
    // stays blank.
    if (con2 && !StudentRecord::lacksContact(*record, "con_name"))
        fillSecondContact(*con2, *record, tag);
    return cell;
}

void UnitManageViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                       const IndexPath& indexPath) {
    if (!recordAt(indexPath.row)) return;
    // A tap on the row itself, outside its buttons, edits the student's name.
    operateType_ = 1;
    selectRow_ = indexPath.row;
    performSegueWithIdentifier(kModifySegue, this);
}

// ---- taps in a row ----

const Value* UnitManageViewController::recordAt(int64_t row) const {
    if (row < 0 || row >= static_cast<int64_t>(stuArray_.size())) return nullptr;
    // The pointer reaches into stuArray_ and is valid only until that list is replaced, so use it
    // at once and do not store it.
    return &stuArray_[static_cast<size_t>(row)];
}

// Climbs from the tapped view through at most ten levels to its cell and asks the table for that
// cell's current row. If there is no cell, or the table has no index path for it, the row comes
// from the tag: kRowTagBase + 3 gives 3. A null view gives -1, which recordAt rejects.
int64_t UnitManageViewController::getIndexByView(View* view) const {
    if (!view) return -1;
    View* at = view;
    for (int level = 0; level < 10 && at; ++level) {
        if (auto* cell = dynamic_cast<TableViewCell*>(at)) {
            if (const auto ip = tableView_->indexPathForCell(cell)) return ip->row;
            break;
        }
        at = at->superview();
    }
    return view->tag() - kRowTagBase;
}

void UnitManageViewController::writeClick(const char* clickName) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(clickName, kPageTitle, kPageId, "");
}

void UnitManageViewController::openEditor(int64_t type, Control* sender, const char* clickName) {
    const int64_t row = getIndexByView(sender);
    if (!recordAt(row)) return;
    // Both members must be set before the segue, because prepareForSegue reads them to fill the
    // editor.
    operateType_ = type;
    selectRow_ = row;
    performSegueWithIdentifier(kModifySegue, this);
    // A null name means the tap is not logged, as with the second contact's name.
    if (clickName) writeClick(clickName);
}

void UnitManageViewController::addConIsTapEvent(Control* sender) {
    // Types 4 and 5 add a contact where 2 and 3 change one; the editor opens the same fields for
    // both members of a pair.
    openEditor(4, sender, "添加第一联系人");
}

void UnitManageViewController::conNameIsTapEvent(Control* sender) {
    openEditor(2, sender, "点击第一联系人姓名");
}

void UnitManageViewController::addCon2IsTapEvent(Control* sender) {
    openEditor(5, sender, "点击添加第二联系人");
}

void UnitManageViewController::con2NameIsTapEvent(Control* sender) {
    openEditor(3, sender, nullptr);
}

void UnitManageViewController::dialContact(Control* sender, int64_t index, const char* clickName) {
    const Value* record = recordAt(getIndexByView(sender));
    if (!record) return;
    // Index 1 selects the first contact's keys; any other value selects the second's.
    const bool first = index == 1;
    const Value* mobile = nullptr;
    // The lookup can fail although the contact exists, because StudentRecord removes a mobile that
    // does not decipher.
    if (auto it = record->find(first ? "con_mobile" : "con2_mobile"); it != record->end())
        mobile = &*it;
    // An absent or undecipherable mobile has nothing to call.
    if (mobile && mobile->is_string() && isDialable(mobile->get<std::string>())) {
        showDialDialogWithNumber(
            mobile->get<std::string>(), StudentRecord::text(*record, "stu_name"),
            StudentRecord::text(*record, first ? "con_name" : "con2_name"), index);
    }
    // The tap is logged even when there was no number to dial.
    if (clickName) writeClick(clickName);
}

void UnitManageViewController::conPhoneIsTapEvent(Control* sender) {
    dialContact(sender, 1, "给第一联系人打电话");
}

void UnitManageViewController::con2PhoneIsTapEvent(Control* sender) {
    dialContact(sender, 2, nullptr);
}

// ---- add and dial ----

void UnitManageViewController::addStu(BarButtonItem* /*sender*/) {
    // Repeats the button's own state, so a call that does not come from the button cannot add a
    // student before a class has loaded.
    if (!btnAdd_->isEnabled()) return;
    // selectRow_ may still name an earlier row; type 0 makes prepareForSegue ignore it.
    operateType_ = 0;
    performSegueWithIdentifier(kModifySegue, this);
    writeClick("添加学生");
}

bool UnitManageViewController::isDialable(const std::string& number) {
    // One leading plus is allowed and at least one digit must follow: "+123" and "123" pass, while
    // "", "+" and "12-3" do not.
    const size_t start = !number.empty() && number[0] == '+' ? 1 : 0;
    if (number.size() <= start) return false;
    return std::all_of(number.begin() + static_cast<long>(start), number.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string UnitManageViewController::dialMessage(const std::string& stuName,
                                                  const std::string& parentName,
                                                  const std::string& number, int64_t index) {
    return "呼叫" + stuName + "的第" + (index == 1 ? "一" : "二") + "联系人\n" + parentName + "\n" +
           number;
}

void UnitManageViewController::showDialDialogWithNumber(const std::string& number,
                                                        const std::string& stuName,
                                                        const std::string& parentName,
                                                        int64_t index) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    UIViewControllerAlert::showAlert(this, AlertTypeAlert, kDialTitle,
                                     dialMessage(stuName, parentName, number, index), nullptr,
                                     {::AlertAction("呼叫", AlertActionTypeDefault,
                                                    [weak, number] {
                                                        if (auto self = lockAs(weak))
                                                            self->callPhone(number);
                                                    }),
                                      ::AlertAction("取消", AlertActionTypeCancel, nullptr)});
}

void UnitManageViewController::callPhone(const std::string& number) {
    // The previous call's view is taken out first, so repeated calls do not pile up hidden views.
    if (callWebview_) callWebview_->removeFromSuperview();
    callWebview_ = std::make_shared<platform::web::WebView>(Rect{});
    callWebview_->setHidden(true);
    view()->addSubview(callWebview_);
    // Loading a tel URL in a hidden web view hands the number to the system to dial. dialContact
    // lets through only digits with an optional plus, so the number goes into the URL without
    // escaping.
    callWebview_->loadRequest(platform::web::URLRequest::requestWithURL("tel://" + number));
}

// ---- navigation ----

void UnitManageViewController::prepareForSegue(StoryboardSegue& segue, Object* /*sender*/) {
    if (segue.identifier() == kModifySegue) {
        auto editor = segue.destination<StuModifyViewController>();
        if (!editor) return;
        editor->setOperateType(operateType_);
        // If no class is selected the editor keeps its empty unit id.
        if (unitArray_ && selectIndex_ >= 0 &&
            selectIndex_ < static_cast<int64_t>(unitArray_->size())) {
            editor->setUnitId(
                platform::describeKey((*unitArray_)[static_cast<size_t>(selectIndex_)], "id"));
        }
        // A new student gets no record, which is what leaves the editor's fields blank. Otherwise
        // the editor receives its own copy, so reloading the list does not change what is being
        // edited.
        if (operateType_ != 0) {
            if (const Value* record = recordAt(selectRow_)) editor->setStuDict(*record);
        }
    } else if (segue.identifier() == kVerifySegue) {
        auto nav = segue.destination<NavigationController>();
        // The dialog is wrapped in a navigation controller, so the address and the delegate go to
        // the first controller in its stack.
        if (!nav || nav->viewControllers().empty()) return;
        auto dialog =
            std::dynamic_pointer_cast<VerifyCodeViewController>(nav->viewControllers()[0]);
        if (!dialog) return;
        dialog->setGetCodeURL(ClassManageRequests::address(ClassManageRequests::kVerifyCodePath));
        dialog->setVCDelegate(this);
    }
}
