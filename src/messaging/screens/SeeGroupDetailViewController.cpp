/*
 * Shows a conversation's name and the names of its members, and lets the name be changed. If the
 * local directory is empty, a contact download starts and its notification fills the grid;
 * otherwise the names are read at once. The name shown is worked out from the store on each
 * appearance and again after an edit. The editor returns its text through passValue, which stores
 * it as the alias before the label is refreshed.
 */
#include "messaging/screens/SeeGroupDetailViewController.h"

#include "contacts/DealContact.h"
#include "contacts/PremissionUnitDB.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/OnlyOneEditViewController.h"
#include "messaging/store/BektMsgGroupDB.h"

using namespace platform::ui;
using platform::Value;

namespace {

// The non-empty pieces of a text of ids each followed by ",".
std::vector<std::string> idsOf(const std::string& text) {
    // For "12,,7," the loop keeps "12", skips the empty piece, keeps "7" and ends on the empty
    // rest after the last comma. A last id without a comma is kept too, and an empty text gives no
    // ids.
    std::vector<std::string> ids;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > at) ids.push_back(text.substr(at, end - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return ids;
}

}  // namespace

SeeGroupDetailViewController::SeeGroupDetailViewController() = default;
SeeGroupDetailViewController::~SeeGroupDetailViewController() = default;

// The order of the tests decides: user type "2" wins whatever the message type is, so "2", "cc",
// "2" gives "所有老师" and not "所有学生". Combinations not listed get the general label.
std::string SeeGroupDetailViewController::namesLabel(const std::string& bektUserType,
                                                     const std::string& msgType,
                                                     const std::string& destUserType) {
    if (bektUserType == "2") return "所有老师";
    if (msgType == "gg" && destUserType == "0") return "所有部门";
    if (msgType == "gg" && destUserType == "2") return "所有班级";
    if (msgType == "cc" && destUserType == "0") return "所有同事";
    if (msgType == "cc" && destUserType == "2") return "所有学生";
    return "所有人员";
}

void SeeGroupDetailViewController::click(const std::string& name) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(name, kPageName, kPageId, std::string());
}

void SeeGroupDetailViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    const double W = root->bounds().size.width;
    root->setBackgroundColor(platform::ui::Color::whiteColor());
    setTitle("会话详情");

    backButton_ = std::make_shared<Button>(Rect{8, 24, 60, 30});
    backButton_->setTitle("返回");
    backButton_->addTarget(this, &SeeGroupDetailViewController::goBack,
                           ControlEvent::TouchUpInside);
    root->addSubview(backButton_);

    nameControlView_ = std::make_shared<View>(Rect{10, 70, W - 20, 44});
    nameLabel_ = std::make_shared<Label>(Rect{10, 0, W - 40, 44});
    // The tap recognizer is attached to the label, so the label itself must accept touches.
    nameLabel_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(this, &SeeGroupDetailViewController::toEditName);
    nameLabel_->addGestureRecognizer(tap);
    nameControlView_->addSubview(nameLabel_);
    root->addSubview(nameControlView_);

    nameTypeLable_ = std::make_shared<Label>(Rect{10, 124, W - 20, 24});
    nameTypeLable_->setText("成员");
    root->addSubview(nameTypeLable_);

    auto layout = std::make_shared<CollectionViewFlowLayout>();
    // Sized for three columns: at W = 320 an item is 280 / 3, about 93 wide, so three take 280 of
    // the grid's 300 and 20 remain for the gaps.
    layout->setItemSize({(W - 40) / 3, 30});
    collectionView_ = std::make_shared<CollectionView>(
        Rect{10, 152, W - 20, root->bounds().size.height - 162}, layout);
    collectionView_->registerCellFactory(kCellIdentifier, [] {
        auto cell = std::make_shared<CollectionViewCell>(Rect{0, 0, 90, 30});
        auto label = std::make_shared<Label>(Rect{0, 0, 90, 30});
        // cellForItemAtIndexPath finds the label by this tag, so both places must use the same
        // number.
        label->setTag(2);
        label->setTextAlignment(TextAlignment::Center);
        cell->contentView()->addSubview(label);
        return cell;
    });
    collectionView_->setDataSource(this);
    collectionView_->setDelegate(this);
    root->addSubview(collectionView_);
}

void SeeGroupDetailViewController::viewDidLoad() {
    collectionView_->layer().setBorderWidth(1);
    collectionView_->layer().setBorderColor(platform::ui::Color::grayColor());
    collectionView_->layer().setCornerRadius(5);
    premissionUnitDB_ = &PremissionUnitDB::premissionUnitDBInstance();
    const std::string webId = msgsend::identity("webId");
    const std::string userType = msgsend::identity("bektUserType");
    if (premissionUnitDB_->dbIsEmpty(webId, userType)) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
        // Set before the download starts, so that viewWillDisappear keeps the observer while the
        // result is pending. dealContactAfter clears it.
        downloading_ = true;
        DealContact::create()->dealContact();
    } else {
        showAllNames();
    }
}

void SeeGroupDetailViewController::viewWillAppear(bool /*animated*/) {
    // The observer can still be active from an earlier appearance, when a download kept it alive;
    // the check prevents a second registration. The callback captures this, so the registration
    // must not outlive the screen.
    if (!contactObserver_.isActive()) {
        contactObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            DealContact::kNotificationName, nullptr,
            [this](const platform::Notification& n) { dealContactAfter(n); });
    }
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageName, kPageId);
    showGroupName();
}

void SeeGroupDetailViewController::viewWillDisappear(bool /*animated*/) {
    // A download still running reports to the covered detail (the editor on top), so its names
    // are there when it comes back.
    if (!downloading_) contactObserver_.reset();
}

// Picks the name in order: the alias, then for "gg" the joined unit names, and otherwise
// destInfo_. Units "A" and "B" are shown as "A,B".
void SeeGroupDetailViewController::showGroupName() {
    auto& store = BektMsgGroupDB::getBektDBInstance();
    std::string name = destInfo_;
    if (!msgGroupId_.empty()) {
        // The stored alias replaces the one held, and a group without an alias clears it. Without
        // a group id aliasName_ stays as it was.
        aliasName_ = store.getMsgGroupAliasNameWithMsgGroupId(msgGroupId_).value_or("");
    }
    if (!aliasName_.empty()) {
        name = aliasName_;
    } else if (msgType_ == "gg") {
        std::string joined;
        bool any = false;
        for (const auto& unit : PremissionUnitDB::premissionUnitDBInstance().getNamesByIds(
                 idsOf(store.getDestIdWithMsgGroupId(msgGroupId_)), "gg", std::nullopt)) {
            if (any) joined += ',';
            joined += unit;
            any = true;
        }
        // A lookup that yields nothing, or just the kNotInDirectory text, leaves destInfo_ as the
        // name.
        if (any && joined != kNotInDirectory) name = joined;
    }
    nameLabel_->setText(name);
    nameControlView_->setBackgroundColor(platform::ui::Color::whiteColor());
    nameControlView_->layer().setBorderColor(platform::ui::Color::grayColor());
    nameControlView_->layer().setBorderWidth(1);
    nameControlView_->layer().setCornerRadius(5);
}

void SeeGroupDetailViewController::showAllNames() {
    const std::string webId = msgsend::identity("webId");
    const std::string userType = msgsend::identity("bektUserType");
    nameTypeLable_->setText(namesLabel(userType, msgType_, destUserType_));
    auto& directory = PremissionUnitDB::premissionUnitDBInstance();
    // The label above the grid is already set at this point; with an empty directory names_ and
    // the grid stay as they are.
    if (directory.dbIsEmpty(webId, userType)) return;
    names_ = directory.getNamesByIds(idsOf(destId_), msgType_, destUserType_);
    collectionView_->reloadData();
}

// Ends the waiting state for both outcomes. kStored and kEmpty go on to showAllNames; any other
// status shows the failure toast and leaves the names alone.
void SeeGroupDetailViewController::dealContactAfter(const platform::Notification& notification) {
    downloading_ = false;
    if (progress_) progress_->hide(true);
    const int64_t status = platform::integerValue(notification.object);
    if (status == DealContact::kStored || status == DealContact::kEmpty) {
        showAllNames();
    } else {
        msgsend::centredToast(kDownloadFailedToast);
    }
    // Makes up for the release that viewWillDisappear put off during the download. A screen that
    // is merely covered by the editor has a presented controller and keeps its observer.
    if (!isVisible() && !presentedViewController()) contactObserver_.reset();
}

void SeeGroupDetailViewController::toEditName(Object* /*sender*/) {
    click("点击会话组修改");
    performSegueWithIdentifier(kEditSegue, this);
}

void SeeGroupDetailViewController::prepareForSegue(StoryboardSegue& segue, Object* /*sender*/) {
    if (segue.identifier() != kEditSegue) return;
    click("编辑会话组名称");
    if (auto editor = segue.destination<OnlyOneEditViewController>()) {
        editor->setDelegate(this);
        // The editor starts with the alias, not with the name on the label: a group showing its
        // unit names or destInfo_ opens an empty field.
        editor->setDefaultText(aliasName_);
    }
}

void SeeGroupDetailViewController::passValue(const Value& value) {
    // Anything but a non-empty string is ignored, so the alias cannot be cleared this way.
    if (!value.is_string() || value.get<std::string>().empty()) return;
    (void)BektMsgGroupDB::getBektDBInstance().updateMsgGroupAliasNameWithMsgGroupId(
        msgGroupId_, value.get<std::string>());
    // For a group with an id this reads the alias back from the store, so the label shows what is
    // stored and not simply what was typed.
    showGroupName();
}

void SeeGroupDetailViewController::goBack(Object* /*sender*/) {
    click("返回");
    dismissViewController(true);
}

long SeeGroupDetailViewController::numberOfItemsInSection(CollectionView* /*collectionView*/,
                                                          long /*section*/) {
    return static_cast<long>(names_.size());
}

std::shared_ptr<CollectionViewCell> SeeGroupDetailViewController::cellForItemAtIndexPath(
    CollectionView* collectionView, const IndexPath& indexPath) {
    auto cell = collectionView->dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath);
    const auto at = static_cast<size_t>(indexPath.row);
    if (auto label = cell->viewWithTag<Label>(2)) {
        // A reused cell still holds its former text, so the label is written even when the index
        // is past the end. A negative row turns into a huge size_t and gets the empty text as
        // well.
        label->setText(at < names_.size() ? names_[at] : std::string());
    }
    return cell;
}
