/*
 * Lists the conversations of one identity from the local store and keeps the list in step with
 * syncs and sent messages. Each refresh takes the same path: a sync run or a send posts a
 * notification, the handler reads msgGroupArray_ again from the store, and the tip view is shown
 * or removed by whether the list is empty. isLoading_ lets one sync run at a time, whether an
 * appearance or a pull asks for it. Rows are store records; their msgType chooses the cell, the
 * icon and the segue, and prepareForSegue hands the record's fields to the next screen.
 */
#include "messaging/screens/MsgGroupTableViewController.h"

#include <cmath>

#include "core/Color.h"
#include "core/DateUtil.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/DealMsgGroup.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"

using namespace platform::ui;
using platform::Value;

namespace {

std::string loggedInWebId() {
    // Read from the defaults at each call, so it follows a change of login; without a stored id it
    // is empty.
    return platform::UserDefaults::standard().string("webId").value_or("");
}

void click(const std::string& content) {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(content, MsgGroupTableViewController::kSource,
                                               MsgGroupTableViewController::kPageId, std::string());
}

}  // namespace

MsgGroupTableViewController::MsgGroupTableViewController()
    : TableViewController(TableViewStyle::Grouped) {
    // Set now, not in viewDidLoad: the tab shows its title before the view loads.
    setTitle(kTabTitle);
}

MsgGroupTableViewController::~MsgGroupTableViewController() = default;

std::shared_ptr<TableViewCell> MsgGroupTableViewController::makeCell(
    const std::string& identifier) {
    // Builds the fixed frame of a row once for each new cell. The tags are the only link to
    // cellForRowAtIndexPath, which finds the views by them, so every cell kind gets all six views
    // even if it leaves some blank.
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
    const double W = Screen::mainScreen().bounds().size.width;
    auto content = cell->contentView();
    auto icon = std::make_shared<ImageView>(Rect{10, 10, 45, 45});
    icon->setTag(kIconTag);
    // The name ends at W - 100 and the time starts at W - 95, so a long name cannot run into the
    // time.
    auto name = std::make_shared<Label>(Rect{65, 8, W - 165, 22});
    name->setTag(kNameTag);
    auto time = std::make_shared<Label>(Rect{W - 95, 8, 85, 20});
    time->setTag(kTimeTag);
    time->setFont(Font::systemFontOfSize(12));
    time->setTextAlignment(TextAlignment::Right);
    auto sending = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    sending->setFrame({65, 36, 20, 20});
    sending->setTag(kSendingTag);
    // Visibility is set by cellForRowAtIndexPath alone; stopping the spinner must not change it
    // too.
    sending->setHidesWhenStopped(false);
    // There are two summary labels because the text starts further right while the spinner, which
    // takes the points from 65 to 85, is shown. One of them is visible at a time.
    auto besideSending = std::make_shared<Label>(Rect{90, 36, W - 100, 20});
    besideSending->setTag(kSendingSummaryTag);
    auto summary = std::make_shared<Label>(Rect{65, 36, W - 75, 20});
    summary->setTag(kSummaryTag);
    for (const auto& label : {besideSending, summary}) {
        label->setFont(Font::systemFontOfSize(14));
        label->setTextColor(platform::ui::Color::grayColor());
    }
    if (identifier == kOtherIdentityCell) {
        // The prototype's own content.
        icon->setImage(platform::media::Image::named("icon_other_identity"));
        // Set here for good: cellForRowAtIndexPath does not touch the name or icon of this kind of
        // cell.
        name->setText(BektMsgGroupDB::kOtherIdentityDestInfo);
        cell->setSelectionSegue(kOtherIdentitySegue);
    } else if (identifier == kRecommendCell) {
        cell->setSelectionSegue(kRecommendMsgSegue);
    } else {
        // Only a starting value for group cells: cellForRowAtIndexPath sets the segue again for
        // each row.
        cell->setSelectionSegue(kSendMsgSegue);
    }
    for (const std::shared_ptr<View>& view :
         std::vector<std::shared_ptr<View>>{icon, name, time, sending, besideSending, summary}) {
        content->addSubview(view);
    }
    return cell;
}

void MsgGroupTableViewController::loadView() {
    TableViewController::loadView();
    auto table = tableView();
    for (const std::string& identifier : {kGroupCell, kRecommendCell, kOtherIdentityCell}) {
        // The identifier is captured by value because the loop's own string is gone by the time
        // the table asks for a cell.
        table->registerCellFactory(identifier, [this, identifier] { return makeCell(identifier); });
    }
    btnChooseContact_ =
        std::make_shared<BarButtonItem>(std::string("发起会话"), BarButtonItemStyle::Plain);
    navigationItem().setRightBarButtonItem(btnChooseContact_);
    connectSegue(btnChooseContact_, kChooseContactSegue);
}

void MsgGroupTableViewController::viewDidLoad() {
    userType_ = platform::UserDefaults::standard().string("bektUserType").value_or("");
    // Opened for another identity, the screen takes that identity's name as its title and offers
    // no button to start a conversation.
    if (from_ == kOtherIdentityFrom && !name_.empty()) {
        setTitle(name_);
        navigationItem().setRightBarButtonItem(nullptr);
    }
    // An id set before the view loads is kept; otherwise the list belongs to the logged-in user.
    if (webId_.empty()) webId_ = loggedInWebId();
    isLoading_ = false;
}

void MsgGroupTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both observers are in place before the sync below starts, so its notice cannot arrive
    // unheard. They capture a bare pointer to the screen, and the members that hold them end them
    // in viewWillDisappear.
    groupObserver_ =
        center.addObserver(DealMsgGroup::kNotificationName, nullptr,
                           [this](const platform::Notification& n) { deslMsgGroupAfter(n); });
    sendObserver_ =
        center.addObserver(MsgSendViewController::kSendMsgAfterNotification, nullptr,
                           [this](const platform::Notification& n) { sendMsgAfter(n); });
    // The stored rows are shown at once, and the tip is decided from them; the sync that follows
    // brings newer ones through deslMsgGroupAfter.
    if (syncs()) getMsgGroupArrayFromDB();
    if (msgGroupArray_.empty()) {
        showTipView();
    } else {
        removeTipView();
    }
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
    // A run started at an earlier appearance may still be going, and isLoading_ keeps a second one
    // from starting beside it.
    if (!isLoading_ && syncs()) startSync();
}

void MsgGroupTableViewController::viewDidAppear(bool /*animated*/) {
    // Runs at each appearance, but the control is made only once.
    if (tableView()->refreshControl()) return;
    auto control = std::make_shared<RefreshControl>();
    control->setTintColor(platform::ui::Color::orangeColor());
    control->setAttributedTitle(AttributedString("下拉刷新"));
    control->addTarget(this, &MsgGroupTableViewController::doRefresh, ControlEvent::ValueChanged);
    setRefreshControl(control);
    // The block runs in a later turn of the main queue; the weak pointer lets it do nothing if the
    // control has gone by then.
    std::weak_ptr<RefreshControl> weak = control;
    platform::dispatchMainAsync([weak] {
        if (auto c = weak.lock()) {
            c->beginRefreshing();
            c->endRefreshing();
        }
    });
}

void MsgGroupTableViewController::viewWillDisappear(bool /*animated*/) {
    // A hidden screen hears no notices. Where the identity syncs, viewWillAppear reads the store
    // again, so changes made meanwhile still show.
    groupObserver_.reset();
    sendObserver_.reset();
}

void MsgGroupTableViewController::startSync() {
    auto run = DealMsgGroup::create();
    // The run this screen started clears the flag when it ends, whatever is showing then.
    std::weak_ptr<ViewController> weak = shared_from_this();
    // The completion holds the screen weakly, so a long run neither keeps a closed screen alive
    // nor touches a destroyed one.
    run->setCompletion([weak](int64_t /*status*/) {
        if (auto screen = std::dynamic_pointer_cast<MsgGroupTableViewController>(weak.lock())) {
            screen->isLoading_ = false;
        }
    });
    // Set before the run begins: if the run ended within the call, setting the flag afterwards
    // would leave it on and block every later sync.
    isLoading_ = true;
    run->dealMsgGroupInfo(webId_);
}

void MsgGroupTableViewController::getMsgGroupArrayFromDB() {
    msgGroupArray_ = BektMsgGroupDB::getBektDBInstance().getMsgGroupInfo(webId_);
    // The rest of the class takes size and elements from an array, so any other result counts as
    // an empty list.
    if (!msgGroupArray_.is_array()) msgGroupArray_ = Value::array();
    // The reload goes with every replacement of the array; otherwise the table would ask for rows
    // by the old count.
    tableView()->reloadData();
}

void MsgGroupTableViewController::removeTipView() {
    if (tipView_) tipView_->removeFromSuperview();
    tipView_.reset();
}

void MsgGroupTableViewController::showTipView() {
    // Takes away the earlier tip first, so repeated calls on an empty list do not stack views.
    removeTipView();
    try {
        auto root = view();
        tipView_ = std::make_shared<View>(root->bounds());
        tipView_->setBackgroundColor(platform::ui::Color::lightGrayColor());
        const double W = tipView_->frame().size.width;
        // The picture is a square of 60% of the width, centred: a width of 320 gives a side of 192
        // at x = 64.
        const double S = std::trunc(W * 0.6);
        if (syncs()) {
            auto empty = std::make_shared<ImageView>(Rect{(W - S) / 2, 100, S, S});
            empty->setImage(platform::media::Image::named("bg_no_msg"));
            tipView_->addSubview(empty);
            // The hint about choosing a contact appears only on the user's own list, not on that
            // of another identity.
            if (webId_ == loggedInWebId()) {
                auto hint = std::make_shared<ImageView>(Rect{W - 150, 0, 144, 55});
                hint->setImage(platform::media::Image::named("choose_contact_tip"));
                tipView_->addSubview(hint);
            }
            root->addSubview(tipView_);
        } else {
            auto none = std::make_shared<ImageView>(Rect{(W - S) / 2, 100, S, S});
            none->setImage(platform::media::Image::named("bg_no_indentify"));
            tipView_->addSubview(none);
            root->addSubview(tipView_);
            navigationItem().setRightBarButtonItem(nullptr);
        }
    } catch (const platform::Exception& exception) {
        // The tip is not essential: an exception while it is built is recorded and the screen
        // carries on.
        ZamLog::saveException(exception);
    }
}

void MsgGroupTableViewController::doRefresh(Control* /*sender*/) {
    click("信息列表页面下拉刷新");
    refreshControl()->setAttributedTitle(AttributedString("刷新中"));
    if (!syncs()) {
        // Such an identity syncs nothing: the pull ends at once.
        endRefreshing();
        return;
    }
    // If a run is already going, the pull starts none; the notice of that run ends the spinner in
    // deslMsgGroupAfter.
    if (!isLoading_) startSync();
}

void MsgGroupTableViewController::endRefreshing() {
    if (auto* control = refreshControl()) {
        control->endRefreshing();
        // Puts back the text that doRefresh replaced, ready for the next pull.
        control->setAttributedTitle(AttributedString("下拉刷新"));
    }
    tableView()->reloadData();
}

void MsgGroupTableViewController::deslMsgGroupAfter(const platform::Notification& notification) {
    // Notices also come from syncs that no pull started, so the control is ended only if it is
    // turning.
    if (auto* control = refreshControl(); control && control->isRefreshing()) endRefreshing();
    const int64_t status = platform::integerValue(notification.object);
    // Two results count as normal, nothing new and rows stored. Any other shows the error toast,
    // yet the list is still read again below, so the rows already stored stay in view.
    if (status != DealMsgGroup::kEmpty && status != DealMsgGroup::kStored) {
        Toast::show(kDataErrorToast, Toast::kDefaultDuration, ToastPosition::Center);
    }
    getMsgGroupArrayFromDB();
    if (msgGroupArray_.empty()) {
        showTipView();
    } else {
        removeTipView();
    }
}

void MsgGroupTableViewController::sendMsgAfter(const platform::Notification& /*notification*/) {
    // A sent message changes the store, so a fresh read is enough here and no sync is started.
    getMsgGroupArrayFromDB();
    if (msgGroupArray_.empty()) {
        showTipView();
    } else {
        removeTipView();
    }
}

// --- rows
// ------------------------------------------------------------------------------------------

std::string MsgGroupTableViewController::rowName(const Value& record) {
    // Looks for the alias only when the record is an object; for anything else the iterator is
    // just a placeholder and the next test stops before using it.
    const auto alias = record.is_object() ? record.find("aliasName") : record.end();
    if (record.is_object() && alias != record.end() && !alias->is_null()) {
        const std::string text = StringUtil::textOf(record, "aliasName");
        // Both an empty alias and the text "0" count as no alias, and the name falls back to
        // destInfo.
        if (!text.empty() && text != "0") return text;
    }
    return StringUtil::textOf(record, "destInfo");
}

std::string MsgGroupTableViewController::rowIcon(const Value& record) {
    const std::string type = StringUtil::textOf(record, "msgType");
    if (type == "tj") return "icon_recommend.png";
    if (type == "cc") {
        // A comma in destInfo tells several recipients from one: "a,b" gives icon_cc1, "a" gives
        // icon_cc2.
        return StringUtil::textOf(record, "destInfo").find(',') == std::string::npos ? "icon_cc2"
                                                                                     : "icon_cc1";
    }
    if (type == "gg")
        return StringUtil::textOf(record, "destUserType") == "2" ? "icon_gg2" : "icon_gg1";
    // Types without an icon of their own give an empty name, which the group cell turns into no
    // image.
    return "";
}

long MsgGroupTableViewController::numberOfRowsInSection(TableView* /*tableView*/,
                                                        long /*section*/) {
    return static_cast<long>(msgGroupArray_.size());
}

std::shared_ptr<TableViewCell> MsgGroupTableViewController::cellForRowAtIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    const Value& record = msgGroupArray_.at(static_cast<size_t>(indexPath.row));
    const std::string type = StringUtil::textOf(record, "msgType");
    // Everything but "qt" and "tj" shares the group cell, "zok" and unknown types included, so the
    // branch below must set every part of that cell anew.
    const std::string identifier = type == "qt"   ? kOtherIdentityCell
                                   : type == "tj" ? kRecommendCell
                                                  : kGroupCell;
    auto cell = tableView->dequeueReusableCellWithIdentifier(identifier, indexPath);
    auto icon = cell->viewWithTag<ImageView>(kIconTag);
    auto name = cell->viewWithTag<Label>(kNameTag);
    std::string summary;
    if (identifier == kGroupCell) {
        // A reused cell keeps nothing of its previous row.
        const std::string iconName = rowIcon(record);
        icon->setImage(iconName.empty() ? nullptr : platform::media::Image::named(iconName));
        // Only "cc" and "gg" rows show a name and a summary; other types in this cell get blank
        // text, which also wipes what a reused cell showed.
        const bool named = type == "cc" || type == "gg";
        name->setText(named ? rowName(record) : std::string());
        if (named) summary = StringUtil::textOf(record, "lastMsgContent");
        // Chosen again for each row, because a cell that last served a "zok" row may now serve an
        // ordinary conversation.
        cell->setSelectionSegue(type == "zok" ? kZokSegue : kSendMsgSegue);
    } else if (identifier == kRecommendCell) {
        icon->setImage(platform::media::Image::named(rowIcon(record)));
        name->setText(StringUtil::textOf(record, "destInfo"));
        summary = StringUtil::textOf(record, "lastMsgContent");
    }
    cell->viewWithTag<Label>(kTimeTag)->setText(
        DateUtil::getDayStringAfterFormat(StringUtil::textOf(record, "lastMsgCreatedate")));

    // Loops over a copy of the list, since removing a badge changes the icon's own list of
    // subviews. Without this step a reused cell would pile up badges.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(icon->subviews())) {
        if (std::dynamic_pointer_cast<BadgeView>(sub)) sub->removeFromSuperview();
    }
    const int64_t unread = platform::leadingInteger(StringUtil::textOf(record, "newMsgCount"));
    if (unread > 0) {
        auto badge = BadgeView::create(icon, BadgeAlignment::TopRight);
        // A "zok" row shows a badge with a blank instead of the number; a count of 0 or less shows
        // no badge.
        badge->setBadgeText(type == "zok" ? " " : std::to_string(unread));
    }

    // The summary is markup: drafts and failures carry their red marks.
    const AttributedString rendered = AttributedString::fromHtml(summary);
    auto sending = cell->viewWithTag<ActivityIndicatorView>(kSendingTag);
    auto beside = cell->viewWithTag<Label>(kSendingSummaryTag);
    auto plain = cell->viewWithTag<Label>(kSummaryTag);
    // Only status 1 means that the last message is still being sent; an absent or empty status
    // counts as not sending.
    const bool isSending =
        platform::leadingInteger(StringUtil::textOf(record, "lastMsgSendStatus")) == 1 &&
        !StringUtil::textOf(record, "lastMsgSendStatus").empty();
    sending->setHidden(!isSending);
    if (isSending) {
        sending->startAnimating();
    } else {
        sending->stopAnimating();
    }
    // Exactly one label is visible and gets the summary. The other is cleared as well as hidden,
    // so it holds no text from an earlier row.
    beside->setHidden(!isSending);
    plain->setHidden(isSending);
    (isSending ? beside : plain)->setAttributedText(rendered);
    (isSending ? plain : beside)->setAttributedText(std::nullopt);
    return cell;
}

bool MsgGroupTableViewController::canEditRowAtIndexPath(TableView* /*tableView*/,
                                                        const IndexPath& indexPath) {
    // A negative row becomes a huge number in this cast, so the single range test below catches it
    // too.
    const auto row = static_cast<size_t>(indexPath.row);
    if (row >= msgGroupArray_.size()) return false;
    const std::string type = StringUtil::textOf(msgGroupArray_[row], "msgType");
    // Only these two types can be swiped away; rows of other types stay.
    return type == "cc" || type == "gg";
}

void MsgGroupTableViewController::commitEditingStyle(TableView* tableView,
                                                     TableViewCellEditingStyle style,
                                                     const IndexPath& indexPath) {
    if (style != TableViewCellEditingStyle::Delete) return;
    const auto row = static_cast<size_t>(indexPath.row);
    if (row >= msgGroupArray_.size()) return;
    // The id is copied out before the record is erased, as the store needs it afterwards.
    const std::string groupId = StringUtil::textOf(msgGroupArray_[row], "msgGroupId");
    // The array shrinks before the table is told: while deleting the row the table asks for the
    // new count, and it must already be one less.
    msgGroupArray_.erase(row);
    tableView->deleteRowsAtIndexPaths({indexPath}, TableViewRowAnimation::Fade);
    BektMsgGroupDB::getBektDBInstance().deleteMsgGroup(groupId);
    click("会话左划删除");
}

void MsgGroupTableViewController::prepareForSegue(StoryboardSegue& segue, Object* sender) {
    const std::string& id = segue.identifier();
    if (auto destination = segue.destinationViewController()) {
        // Applies to every segue from here, so it stands before the early returns below.
        destination->setHidesBottomBarWhenPushed(true);
    }
    if (id == kChooseContactSegue) {
        // Starting a new conversation needs nothing from the list, so only the click is recorded.
        click("选择联系人");
        return;
    }
    if (id == kOtherIdentitySegue) return;
    std::optional<IndexPath> indexPath;
    // A tapped cell names its row itself; the table's selection serves when the sender is
    // something else or its cell has no row. If neither gives a row inside the list, the next
    // screen gets no data.
    if (auto* cell = dynamic_cast<TableViewCell*>(sender)) {
        indexPath = tableView()->indexPathForCell(cell);
    }
    if (!indexPath) indexPath = tableView()->indexPathForSelectedRow();
    if (!indexPath || static_cast<size_t>(indexPath->row) >= msgGroupArray_.size()) return;
    // A copy, not a reference, so the fields read below stay good even if msgGroupArray_ is
    // replaced meanwhile.
    const Value record = msgGroupArray_[static_cast<size_t>(indexPath->row)];
    const std::string groupId = StringUtil::textOf(record, "msgGroupId");
    if (id == kSendMsgSegue) {
        click("点击会话");
        // Clears the unread count in the store only. The record in msgGroupArray_ keeps the old
        // number, and its badge goes when the list is next read from the store.
        BektMsgGroupDB::getBektDBInstance().cleanNewMsgCount(groupId);
        if (auto screen = segue.destination<MsgSendViewController>()) {
            screen->setMsgGroupId(groupId);
            screen->setDestInfo(StringUtil::textOf(record, "destInfo"));
            screen->setDestCount(StringUtil::textOf(record, "destCount"));
            screen->setDestUserType(StringUtil::textOf(record, "destUserType"));
            screen->setMsgType(StringUtil::textOf(record, "msgType"));
            screen->setSourceType(1);
            // Passes on the list's identity, which need not be the logged-in one, so that the
            // conversation opens for the same owner.
            screen->setWebId(webId_);
        }
    } else if (id == kRecommendMsgSegue || id == kZokSegue) {
        // These screens take no fields from the record; opening them just marks the conversation
        // as read.
        BektMsgGroupDB::getBektDBInstance().cleanNewMsgCount(groupId);
    }
}
