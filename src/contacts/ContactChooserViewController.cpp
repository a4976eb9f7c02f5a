// The shared chooser screen: outlets, life cycle, the directory download, the unit list, the
// chosen-items strips, confirm and the conversation-id exchange.
#include "contacts/ContactChooserViewController.h"

#include <algorithm>

#include "contacts/DealContact.h"
#include "contacts/PremissionUnitDB.h"
#include "core/Color.h"
#include "core/GlobalSets.h"
#include "core/StringUtil.h"
#include "core/ZamAESUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform::ui;
using platform::Value;

namespace {

// A key that was never stored reads as an empty text, so callers can compare or pass on the result
// without a test of their own.
std::string identity(const std::string& key) {
    return platform::UserDefaults::standard().string(key).value_or("");
}

const char* checkImage(ContactChoice::Check check) {
    switch (check) {
        case ContactChoice::Check::Whole:
            return "icon_checked.png";
        case ContactChoice::Check::Part:
            return "icon_part_checked.png";
        case ContactChoice::Check::None:
            break;
    }
    return "icon_not_checked.png";
}

// The text a strip item shows.
std::string stripText(const Value& item) {
    // An item of any type but "person" is shown by its unit name. Both the label and the width
    // measurement take their text from here, so a shortened name is also measured in its shortened
    // form.
    const std::string name = StringUtil::stringOf(item, "type") == "person"
                                 ? StringUtil::stringOf(item, "personName")
                                 : StringUtil::stringOf(item, "unitName");
    return StringUtil::getStringSubSuffix(name, 9, "...", 1);
}

}  // namespace

ContactChooserViewController::ContactChooserViewController() = default;
ContactChooserViewController::~ContactChooserViewController() = default;

// --- outlets -------------------------------------------------------------------------------------

std::shared_ptr<CollectionView> ContactChooserViewController::makeStrip(const Rect& frame) {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    // Only the layout's default size: sizeForItemAtIndexPath computes a width for each item from
    // its text.
    layout->setItemSize({120, 32});
    layout->setMinimumInteritemSpacing(0);
    auto strip = std::make_shared<CollectionView>(frame, layout);
    strip->setBackgroundColor(platform::ui::Color::clearColor());
    strip->registerCellFactory(kCellIdentifier, [] {
        auto cell = std::make_shared<CollectionViewCell>();
        auto label = std::make_shared<Label>(Rect{0, 0, 120, 32});
        // cellForItemAtIndexPath finds the label again by this tag, so the two numbers must stay
        // the same.
        label->setTag(1);
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFontOfSize(14));
        cell->contentView()->addSubview(label);
        return cell;
    });
    // The strips made here share this controller as source and delegate. They all show the one
    // choice in choice_, and a tap in any of them removes from it.
    strip->setDataSource(this);
    strip->setDelegate(this);
    return strip;
}

std::shared_ptr<Button> ContactChooserViewController::makeConfirmButton(const Rect& frame,
                                                                        const std::string& title) {
    auto button = std::make_shared<Button>(frame);
    button->setTitle(title);
    button->setBackgroundImage(platform::media::Image::named("bg_btn_blue"));
    // Whatever its title or place, a button made here leads to the same confirm, so the search
    // bars need no handling of their own.
    button->addTarget(this, &ContactChooserViewController::confirm, ControlEvent::TouchUpInside);
    return button;
}

void ContactChooserViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    const double W = root->bounds().size.width;
    const double H = root->bounds().size.height;
    tableView_ = std::make_shared<TableView>(Rect{0, 0, W, H - 50});
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->registerCellFactory(kCellIdentifier, [] {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    });
    root->addSubview(tableView_);

    bottomView_ = std::make_shared<View>(Rect{0, H - 50, W, 50});
    bottomView_->setBackgroundColor(::Color::colorWithHexString("#f7f7f7"));
    collectionview_ = makeStrip({8, 9, W - 88, 32});
    // This tag and the one on the confirm button are how didShowSearchResultsTableView recognises
    // the two views when it rebuilds the bar over the results. A view added to bottomView_ without
    // one of these tags is not copied there.
    collectionview_->setTag(kStripTag);
    bottomView_->addSubview(collectionview_);
    auto confirmButton = makeConfirmButton({W - 72, 8, 64, 34}, "确定");
    confirmButton->setTag(kConfirmTag);
    bottomView_->addSubview(confirmButton);
    root->addSubview(bottomView_);

    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(
        "返回", BarButtonItemStyle::Plain, this, &ContactChooserViewController::back));
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(
        "刷新", BarButtonItemStyle::Plain, this, &ContactChooserViewController::refresh));
    setTitle("选择联系人");
}

// --- life cycle ----------------------------------------------------------------------------------

void ContactChooserViewController::viewDidLoad() {
    // Has to come first: it creates mySearchBar_, which becomes the table's header view below.
    setUpSearch();
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setTableHeaderView(mySearchBar_);
    // The overlay goes with any download's end, also while the screen is hidden; the rest of
    // the outcome applies only to a screen on display.
    contactObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        DealContact::kNotificationName, nullptr,
        [this](const platform::Notification& n) { dealContactAfter(n); });
    // Shows the stored directory at once, so the list need not wait for a download. The observer
    // is already registered when getContact runs, so the outcome cannot be missed.
    showContacts();
    // The flag becomes "1" when a download ends well while the screen is visible. After a failure
    // it is left as it was, so without an earlier success the next chooser to load tries again.
    if (identity("refreshContact") != "1") getContact();
}

void ContactChooserViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(pageName(), pageId());
    ZamAESUtil::checkRefresh();
}

void ContactChooserViewController::viewWillDisappear(bool /*animated*/) {
    // The bar exists only once search results have been shown, hence the test.
    if (searchBottomView_) searchBottomView_->setHidden(true);
}

void ContactChooserViewController::click(const std::string& name, const std::string& page) {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(name, pageName(), page, "");
}

void ContactChooserViewController::close() {
    // Pops only when this screen is on top of a stack with another one beneath it. Popping from
    // lower down would remove some other screen. As the root of its stack, or without a navigation
    // controller, it is dismissed instead.
    auto* nav = navigationController();
    if (nav != nullptr && nav->viewControllers().size() > 1 &&
        nav->topViewController().get() == this) {
        nav->popViewControllerAnimated(true);
        return;
    }
    dismissViewController(true);
}

// --- the directory -------------------------------------------------------------------------------

void ContactChooserViewController::getContact() {
    // One overlay stands for the downloads under way: a second one over it would leave the first
    // on screen for good when the first download's end hides the second.
    if (!progress_ || !progress_->isShowing()) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    }
    // The outcome does not come back to this call. It arrives as the notification observed in
    // viewDidLoad, and dealContactAfter takes it from there.
    DealContact::create()->dealContact();
}

void ContactChooserViewController::showContacts() {
    // Setting the directory also drops the choice, so everything that shows chosen items is out of
    // date from here until reloadChoice at the end. When the store returns nothing, the list has
    // no units.
    choice_.setContacts(PremissionUnitDB::premissionUnitDBInstance().getUnitData(
        identity("webId"), identity("bektUserType")));
    tableView_->reloadData();
    tableView_->scrollRectToVisible({0, 0, 1, 1}, true);
    // Also redraws the search results, since the last search was run again on the new directory.
    // The strips are empty now and need no scrolling.
    reloadChoice(false);
}

void ContactChooserViewController::dealContactAfter(const platform::Notification& notification) {
    // The overlay is forgotten as well as hidden, so that the next getContact puts up a new one.
    if (progress_) {
        progress_->hide(true);
        progress_.reset();
    }
    // A hidden screen leaves before the flag is written and the list reloaded. It keeps showing
    // the directory and the choice it had.
    if (!isVisible()) return;
    const int64_t status = platform::integerValue(notification.object);
    // An empty directory counts as a success too: the list is reloaded and the flag set. Any other
    // status leaves the list and the choice untouched and only logs and shows a toast.
    if (status == DealContact::kStored || status == DealContact::kEmpty) {
        platform::UserDefaults::standard().setString("refreshContact", "1");
        showContacts();
        return;
    }
    ZamLog::LogGetLogEntity().ZamWriteRunLog(kFailedPageId, "获取联系人列表数据返回异常",
                                             failedDownloadRequestName(), "", ZAM_LOCATION(), "",
                                             GlobalSets::getCurrentTime(), "FAILED", "WARNING");
    Toast::show(kDataErrorToast, Toast::kDefaultDuration, ToastPosition::Center);
}

void ContactChooserViewController::refresh(Object* /*sender*/) {
    // Downloads whatever "refreshContact" says, unlike viewDidLoad. If it succeeds while the
    // screen is visible, showContacts runs and the current choice is lost.
    getContact();
    click("刷新", pageId());
}

void ContactChooserViewController::back(Object* /*sender*/) {
    close();
}

// --- choosing ------------------------------------------------------------------------------------

void ContactChooserViewController::reloadChoice(bool scrollStrips) {
    // Check marks and dimming depend on the whole choice: the first chosen item of one type blocks
    // the units of the others. So the full tables are redrawn, not just the tapped row.
    tableView_->reloadData();
    if (searchDisplay_) searchDisplay_->searchResultsTableView()->reloadData();
    for (const auto& strip : {collectionview_, cvInSearchBottom_, cvInSearchInput_}) {
        // The strip over the results is missing until results have been shown for the first time,
        // and reloadChoice runs before that.
        if (!strip) continue;
        strip->reloadData();
        // Scrolling follows the reload because it aims at the last item of the new choice, which
        // the strip has to know by then.
        if (scrollStrips) scrollToLast(strip.get());
    }
}

void ContactChooserViewController::showBlockedToast() {
    Toast::show(ContactChoice::kMixedTypesToast, Toast::kDefaultDuration, ToastPosition::Center);
}

void ContactChooserViewController::checkHeaderIsTapEvent(Control* sender) {
    if (sender == nullptr) return;
    // unitHeader stored kCheckTagBase + section in the tag, so the subtraction gives the section
    // back, which is also the index in the directory. For section 3 the tag is kCheckTagBase + 3
    // and the result 3.
    const auto tap = choice_.checkUnit(sender->tag() - kCheckTagBase);
    if (tap == ContactChoice::Tap::Blocked) showBlockedToast();
    if (tap == ContactChoice::Tap::Changed) reloadChoice(true);
}

void ContactChooserViewController::expandHeaderIsTapEvent(Control* sender) {
    if (sender == nullptr) return;
    // Expanding changes only the rows of the unit list, so the search results and the strips are
    // left alone. Any outcome other than Changed passes without a message.
    if (choice_.expandUnit(sender->tag() - kLabelTagBase) == ContactChoice::Tap::Changed) {
        tableView_->reloadData();
    }
}

Value ContactChooserViewController::getInfoSegueNeeded() {
    return choice_.getInfoSegueNeeded(identity("bektUserType"), forwardText_);
}

void ContactChooserViewController::confirm(Object* /*sender*/) {
    // Building the record also sets the message type in choice_, which the click log and the
    // exchange below read. Moving this after them would give them the type from an earlier call.
    Value record = getInfoSegueNeeded();
    // The count is held as text, so it is compared with "0". With nothing chosen the method ends
    // here, before any exchange starts.
    if (StringUtil::stringOf(record, "destCount") == "0") {
        Toast::show(kNothingChosenToast, Toast::kDefaultDuration, ToastPosition::Center);
        click("确定（请先选择联系人）", pageId());
        return;
    }
    // With message type "gg" and a count of 3, the logged page is the page id followed by
    // "?msgType=gg&destCount=3".
    click("确定", pageId() + "?msgType=" + choice_.msgType() +
                      "&destCount=" + StringUtil::stringOf(record, "destCount"));
    // The exchange holds the chooser until it ends, also when the chooser has closed.
    auto self = std::static_pointer_cast<ContactChooserViewController>(shared_from_this());
    // The callback uses the record built at this tap. The choice may have changed, or a reload may
    // have dropped it, by the time the exchange ends.
    ConversationIdExchange::start(exchangeKind(), record, choice_.msgType(),
                                  [self, record](const ConversationIdExchange::Result& result) {
                                      self->exchangeDone(record, result);
                                  });
}

void ContactChooserViewController::exchangeDone(const Value& record,
                                                const ConversationIdExchange::Result& result) {
    using Outcome = ConversationIdExchange::Outcome;
    if (!isVisible()) {
        // The members are recorded all the same; what else follows is the chooser's.
        if (result.outcome == Outcome::Usable) handOnAfterLeaving(record, result.msgGroupId);
        return;
    }
    // The service named no conversation: its success record says all.
    if (result.outcome == Outcome::NoConversation) return;
    // The case without a conversation has already returned, so what is left here are the outcomes
    // that need a message.
    if (result.outcome != Outcome::Usable) {
        Toast::show(ConversationIdExchange::toastOf(result.outcome), Toast::kDefaultDuration,
                    ToastPosition::Center);
        return;
    }
    // Reached only with a usable conversation id and a visible chooser. The hidden case took
    // handOnAfterLeaving above.
    handOn(record, result.msgGroupId);
}

// --- the unit list -------------------------------------------------------------------------------

bool ContactChooserViewController::isResultsTable(const TableView* tableView) const {
    // Both tables have this controller as source and delegate, so the callbacks ask this first to
    // pick the data. Until setUpSearch has made the search display, any table counts as the unit
    // list.
    return searchDisplay_ && tableView == searchDisplay_->searchResultsTableView().get();
}

long ContactChooserViewController::numberOfSectionsInTableView(TableView* tableView) {
    if (isResultsTable(tableView)) return static_cast<long>(choice_.searchResultArray().size());
    // One section per directory element, headers included. A section number can therefore be
    // passed to choice_ as the unit index without conversion.
    return static_cast<long>(choice_.contactArray().size());
}

long ContactChooserViewController::numberOfRowsInSection(TableView* tableView, long section) {
    if (isResultsTable(tableView)) {
        const auto& results = choice_.searchResultArray();
        if (section < 0 || static_cast<size_t>(section) >= results.size()) return 0;
        // The first element of a result section is its header, not a row: a section of four
        // elements has three rows. An empty section would give -1, but searchResultArray leaves
        // those out.
        return static_cast<long>(results[static_cast<size_t>(section)].size()) - 1;
    }
    // A collapsed unit keeps its section and header and merely has no rows.
    return choice_.isExpanded(section) ? static_cast<long>(choice_.members(section).size()) : 0;
}

double ContactChooserViewController::heightForHeaderInSection(TableView* tableView, long section) {
    if (isResultsTable(tableView)) return 24;
    // These heights must match the views built in viewForHeaderInSection, 24 for a plain header,
    // and in unitHeader, 44 for a unit.
    return choice_.isHeader(section) ? 24 : 44;
}

double ContactChooserViewController::heightForRowAtIndexPath(TableView* tableView,
                                                             const IndexPath& indexPath) {
    if (isResultsTable(tableView)) {
        const Value* item = choice_.searchResult(indexPath.section, indexPath.row);
        return item != nullptr && StringUtil::stringOf(*item, "type") == "unit" ? 54 : 44;
    }
    return 32;
}

std::shared_ptr<View> ContactChooserViewController::viewForHeaderInSection(TableView* tableView,
                                                                           long section) {
    const double W = tableView->bounds().size.width;
    // Result sections and the directory's own header elements share the plain grey bar, which has
    // no tap areas. Any other section is a unit and gets the header with check and arrow.
    if (isResultsTable(tableView) || choice_.isHeader(section)) {
        auto header = std::make_shared<View>(Rect{0, 0, W, 24});
        header->setBackgroundColor(::Color::colorWithHexString("#f7f7f7"));
        auto label = std::make_shared<Label>(Rect{24, 0, W - 24, 24});
        label->setFont(Font::systemFontOfSize(14));
        label->setTextColor(::Color::colorWithHexString("#a0a0a0"));
        if (isResultsTable(tableView)) {
            const auto& results = choice_.searchResultArray();
            if (section >= 0 && static_cast<size_t>(section) < results.size()) {
                label->setText(
                    StringUtil::stringOf(results[static_cast<size_t>(section)][0], "headerName"));
            }
        } else {
            // The element is used without a null test because this branch is reached only when
            // isHeader held for the section.
            label->setText(StringUtil::stringOf(*choice_.element(section), "unitName"));
            auto line = std::make_shared<View>(Rect{0, 23, W, 1});
            line->setBackgroundColor(::Color::colorWithHexString("#cacaca"));
            header->addSubview(line);
        }
        header->addSubview(label);
        return header;
    }
    return unitHeader(section);
}

std::shared_ptr<View> ContactChooserViewController::unitHeader(long section) {
    const double W = tableView_->bounds().size.width;
    const Value* unit = choice_.element(section);
    if (unit == nullptr) return nullptr;
    const bool blocked = choice_.isBlocked(section);
    const double alpha = blocked ? 0.5 : 1.0;
    auto header = std::make_shared<View>(Rect{0, 0, W, 44});
    header->setBackgroundColor(platform::ui::Color::whiteColor());

    auto checkArea = std::make_shared<Button>(Rect{0, 0, 50, 44});
    // The handler receives only the control, so the section travels in its tag. A blocked unit
    // keeps its button active, which is what lets a tap on it bring up the toast.
    checkArea->setTag(kCheckTagBase + section);
    checkArea->addTarget(this, &ContactChooserViewController::checkHeaderIsTapEvent,
                         ControlEvent::TouchUpInside);
    auto check = std::make_shared<ImageView>(Rect{25, 13, 18, 18});
    check->setImage(platform::media::Image::named(checkImage(choice_.unitCheck(section))));
    check->setAlpha(alpha);
    checkArea->addSubview(check);
    checkArea->setAlpha(alpha);
    header->addSubview(checkArea);

    // The name and arrow lie under the label area, so that both show on their own.
    auto label = std::make_shared<Label>(Rect{50, 0, W - 90, 44});
    TextAttributes nameStyle;
    nameStyle.color = platform::ui::Color::blackColor();
    nameStyle.font = Font::systemFontOfSize(15);
    TextAttributes countStyle;
    countStyle.color = platform::ui::Color::grayColor();
    countStyle.font = Font::systemFontOfSize(16);
    // Only the name is shortened. The member count is appended afterwards, so shortening a long
    // name cannot cut it off.
    AttributedString name(
        StringUtil::getStringSubSuffix(StringUtil::stringOf(*unit, "unitName"), 14, "...", 1),
        nameStyle);
    name.append("(" + std::to_string(choice_.members(section).size()) + "人)", countStyle);
    label->setAttributedText(name);
    label->setAlpha(alpha);
    header->addSubview(label);
    // A blocked unit gets the right-pointing arrow whatever its expanded state.
    const bool expanded = choice_.isExpanded(section) && !blocked;
    // The down arrow is 14 by 8 and the right arrow 8 by 14. Their different y values, 18 and 15,
    // centre both on 22, the middle of the 44 point header.
    auto arrow = expanded ? std::make_shared<ImageView>(Rect{W - 35, 18, 14, 8})
                          : std::make_shared<ImageView>(Rect{W - 31, 15, 8, 14});
    arrow->setImage(platform::media::Image::named(expanded ? "icon_down_arrow_2.png"
                                                           : "icon_right_arrow_2.png"));
    arrow->setAlpha(alpha);
    header->addSubview(arrow);
    // Begins at 50, where the check area ends, so the two buttons do not overlap and together span
    // the header. It is added after the name and the arrow, so it lies over them and takes their
    // taps.
    auto labelArea = std::make_shared<Button>(Rect{50, 0, W - 50, 44});
    labelArea->setTag(kLabelTagBase + section);
    labelArea->addTarget(this, &ContactChooserViewController::expandHeaderIsTapEvent,
                         ControlEvent::TouchUpInside);
    labelArea->setAlpha(alpha);
    header->addSubview(labelArea);

    // The line spans the full width below the last unit of a group, that is, when the next element
    // is missing or a header. Between two units it stops 15 points short of the right edge.
    const bool fullLine = choice_.element(section + 1) == nullptr || choice_.isHeader(section + 1);
    auto line = std::make_shared<View>(Rect{0, 43, fullLine ? W : W - 15, 1});
    line->setBackgroundColor(::Color::colorWithHexString("#cacaca"));
    header->addSubview(line);
    return header;
}

std::shared_ptr<TableViewCell> ContactChooserViewController::cellForRowAtIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    return isResultsTable(tableView) ? resultCell(indexPath) : personCell(indexPath);
}

std::shared_ptr<TableViewCell> ContactChooserViewController::personCell(const IndexPath& path) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    const double W = tableView_->bounds().size.width;
    const Value& people = choice_.members(path.section);
    // Members are empty for a header or an unknown section, so this also catches a bad section and
    // returns a blank cell.
    if (path.row < 0 || static_cast<size_t>(path.row) >= people.size()) return cell;
    const Value& member = people[static_cast<size_t>(path.row)];
    auto check = std::make_shared<ImageView>(Rect{40, 9, 14, 14});
    // True also when the whole unit is chosen. All its rows then show a check mark although the
    // choice holds no item for the single persons.
    const bool checked = choice_.isPersonChecked(path.section, path.row);
    check->setImage(
        platform::media::Image::named(checked ? "icon_checked_2.png" : "icon_not_checked_2.png"));
    if (checked) cell->setAccessibilityValue("checked");
    if (choice_.isBlocked(path.section)) check->setAlpha(0.5);
    cell->contentView()->addSubview(check);
    auto name = std::make_shared<Label>(Rect{60, 0, 250, 32});
    name->setFont(Font::systemFontOfSize(13));
    name->setTextColor(::Color::colorWithHexString("#585657"));
    // The row test above has passed, so the section has members and its element can be used
    // without a null test. Units of type "1" keep the member's name under "stuName", the others
    // under "teaName".
    const std::string unitType = StringUtil::stringOf(*choice_.element(path.section), "unitType");
    name->setText(unitType == "1" ? StringUtil::stringOf(member, "stuName")
                                  : StringUtil::stringOf(member, "teaName"));
    cell->contentView()->addSubview(name);
    const bool last = static_cast<size_t>(path.row) + 1 == people.size();
    // Both lines end at W - 15. The last row's line starts at the left edge instead of at 15,
    // which closes the unit's rows.
    auto line = std::make_shared<View>(last ? Rect{0, 31, W - 15, 1} : Rect{15, 31, W - 30, 1});
    line->setBackgroundColor(::Color::colorWithHexString("#efefef"));
    cell->contentView()->addSubview(line);
    return cell;
}

void ContactChooserViewController::didSelectRowAtIndexPath(TableView* tableView,
                                                           const IndexPath& indexPath) {
    // The check mark shows what is chosen, so the row's own highlight is taken off straight away,
    // whatever the tap leads to.
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (isResultsTable(tableView)) {
        const auto tap = choice_.chooseSearchResult(indexPath.section, indexPath.row);
        if (tap == ContactChoice::Tap::Blocked) showBlockedToast();
        if (tap == ContactChoice::Tap::Changed) reloadChoice(true);
        return;
    }
    // A blocked person row does nothing, silently.
    if (choice_.choosePerson(indexPath.section, indexPath.row) == ContactChoice::Tap::Changed) {
        reloadChoice(true);
    }
}

// --- the strips ----------------------------------------------------------------------------------

long ContactChooserViewController::numberOfItemsInSection(CollectionView* /*collectionView*/,
                                                          long /*section*/) {
    return static_cast<long>(choice_.choosedArray().size());
}

std::shared_ptr<CollectionViewCell> ContactChooserViewController::cellForItemAtIndexPath(
    CollectionView* collectionView, const IndexPath& indexPath) {
    // The cell may have shown another item before, so the label's frame and text are both set
    // again here.
    auto cell = collectionView->dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath);
    const auto& chosen = choice_.choosedArray();
    auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(1));
    if (label && indexPath.item() >= 0 && static_cast<size_t>(indexPath.item()) < chosen.size()) {
        // Uses the size given to the layout, so the label fills its item exactly. The layout
        // argument may be null because sizeForItemAtIndexPath does not use it.
        const Size size = sizeForItemAtIndexPath(collectionView, nullptr, indexPath);
        label->setFrame({0, 0, size.width, size.height});
        label->setText(stripText(chosen[static_cast<size_t>(indexPath.item())]));
    }
    return cell;
}

Size ContactChooserViewController::sizeForItemAtIndexPath(CollectionView* /*collectionView*/,
                                                          CollectionViewFlowLayout* /*layout*/,
                                                          const IndexPath& indexPath) {
    const auto& chosen = choice_.choosedArray();
    if (indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= chosen.size()) {
        return {20, 32};
    }
    // The text and the font size of 14 must be the same as in the strip's label, or the name would
    // not fit the width computed here.
    const Size text =
        TextMetrics::sizeOfText(stripText(chosen[static_cast<size_t>(indexPath.item())]),
                                Font::systemFontOfSize(14), {140, 20000});
    // Only the width is taken from the measurement, plus 20 points around the text: a name 70 wide
    // gives an item of 90 by 32.
    return {text.width + 20, 32};
}

void ContactChooserViewController::didSelectItemAtIndexPath(CollectionView* /*collectionView*/,
                                                            const IndexPath& indexPath) {
    if (choice_.removeChosen(indexPath.item()) == ContactChoice::Tap::Changed) {
        // No scrolling after a removal, so the strip does not jump to its end while the user is
        // taking out items further left.
        reloadChoice(false);
    }
}

void ContactChooserViewController::scrollToLast(CollectionView* collectionView) {
    // With an empty choice the index below would be -1. With four chosen items it is 3, the one
    // chosen last.
    if (collectionView == nullptr || choice_.choosedArray().empty()) return;
    const IndexPath last =
        IndexPath::forItem(static_cast<long>(choice_.choosedArray().size()) - 1, 0);
    // The selection serves only to bring the item to the right edge; nothing in this controller
    // reads a selected state.
    collectionView->selectItemAtIndexPath(last, true, CollectionViewScrollPosition::Right);
}
