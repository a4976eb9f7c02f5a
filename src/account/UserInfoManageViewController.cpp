/*
 * Shows the current identity's profile and lets the user change its grade and textbook edition.
 * loadView builds a fixed set of cells, and getUserInfo fills their labels from the user defaults
 * and the grade catalogue. Each appearance fills the page at once and, if the catalogue still has
 * to be fetched, again when the fetch is announced. A choice in an action sheet is written under a
 * key ending in the web id. A new grade then runs getUserInfo again, because the list of editions
 * depends on the grade.
 */
#include "account/UserInfoManageViewController.h"

#include <algorithm>

#include "account/GetGradeInfo.h"
#include "account/GradeInfoDB.h"
#include "account/IdentityRecord.h"
#include "core/AlertAction.h"
#include "core/ImageUtil.h"
#include "core/UIViewControllerAlert.h"
#include "logging/ZamLog.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform::ui;

namespace {

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// Read afresh at each use, so the keys built from it follow a switch of identity.
std::string webId() {
    return IdentityRecord::storedText(IdentityRecord::kWebId);
}

// The fallback applies only when the key is absent. This page stores its numbers as text, so the
// value is read as a general object and converted.
int64_t defaultsInteger(const std::string& key, int64_t fallback) {
    const auto value = defaults().object(key);
    return value ? platform::integerValue(*value) : fallback;
}

}  // namespace

UserInfoManageViewController::UserInfoManageViewController()
    : TableViewController(TableViewStyle::Grouped) {}

UserInfoManageViewController::~UserInfoManageViewController() = default;

void UserInfoManageViewController::loadView() {
    TableViewController::loadView();
    setTitle(kSourceTitle);
    const double W = Screen::mainScreen().bounds().size.width;

    auto header = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
    userImageView_ = std::make_shared<ImageView>(Rect{15, 10, 60, 60});
    // Starts right of the avatar and keeps a margin of 15: at a width of 375 the label is 270 wide
    // and ends at 360.
    userName_ = std::make_shared<Label>(Rect{90, 28, W - 105, 24});
    header->contentView()->addSubview(userImageView_);
    header->contentView()->addSubview(userName_);
    header->setSelectionStyle(TableViewCellSelectionStyle::None);

    // The last parameter is an output: it receives the new value label, so getUserInfo can later
    // set its text through the member passed in.
    const auto row = [W](const std::string& title, long tag, std::shared_ptr<Label>& value) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
        cell->setTag(tag);
        cell->textLabel()->setText(title);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        // At a width of 375 the label runs from 185 to 335, which leaves 40 points at the right
        // for the disclosure indicator.
        value = std::make_shared<Label>(Rect{W - 190, 12, 150, 20});
        value->setTextAlignment(TextAlignment::Right);
        value->setTextColor(Color::grayColor());
        cell->contentView()->addSubview(value);
        return cell;
    };
    // The order here is the order on screen. The header is given no tag, and taps are told apart
    // by tag, so a tap on it opens nothing.
    rows_ = {header, row("年级", kGradeRowTag, gradeLabel_),
             row("教材版本", kBookVersionRowTag, bookversionLabel_)};
}

void UserInfoManageViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Registered before the fetch below starts, so its announcement finds a listener. The callback
    // captures a bare this, so the token must not outlive the page; it is a member for that
    // reason.
    gradeObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        GetGradeInfo::kNotification, nullptr,
        [this](const platform::Notification& n) { deslGradeInfoAfter(n); });
    // Shows what is already stored without waiting for the fetch.
    getUserInfo();
    // A missing flag counts as not fetched.
    if (defaults().string(GetGradeInfo::kRefreshFlag).value_or("") != "1") {
        if (!progress_) {
            progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
        } else {
            view()->addSubview(progress_);
            progress_->show(true);
        }
        GetGradeInfo fetch;
        // A fetch that cannot connect posts nothing: the overlay must not stay for good.
        std::weak_ptr<ViewController> self = weak_from_this();
        // The handler may run after the page has gone, so it holds the page weakly and does
        // nothing when the lock fails.
        fetch.setNotFinishedHandler([self] {
            if (auto page = std::static_pointer_cast<UserInfoManageViewController>(self.lock())) {
                page->hideProgress();
            }
        });
        fetch.getGradeInfo();
    }
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

void UserInfoManageViewController::viewWillDisappear(bool /*animated*/) {
    // An announcement that comes while the page is away is not lost for the display, since the
    // next appearance calls getUserInfo again.
    gradeObserver_.reset();
}

// The notification's content is not used; getUserInfo reads the new data from the catalogue.
void UserInfoManageViewController::deslGradeInfoAfter(const platform::Notification& /*n*/) {
    hideProgress();
    getUserInfo();
}

void UserInfoManageViewController::hideProgress() {
    if (progress_) progress_->hide(true);
}

void UserInfoManageViewController::getUserInfo() {
    const std::string id = webId();
    // Without a stored grade the page shows kDefaultGradeId, but does not write it to the
    // defaults. A missing edition reads as 0 and is checked against the list below.
    const int64_t grade = defaultsInteger(IdentityRecord::kGradeIdPrefix + id, kDefaultGradeId);
    int64_t edition = defaultsInteger(IdentityRecord::kBookVersionPrefix + id, 0);

    const auto& catalogue = GradeInfoDB::gradeInfoDBInstance();
    gradeArray_ = catalogue.getGradeNameArray();
    // This list feeds the edition sheet, so it must be built from the same grade that the label
    // shows.
    bookVersionArray_ = catalogue.getBVNameListByGradeId(grade);

    ImageUtil::setMyHeaderView(userImageView_);
    userName_->setText(IdentityRecord::storedText(IdentityRecord::kNickname));
    gradeLabel_->setText(catalogue.getGradeNameById(grade));

    // The stored edition always belongs to the stored grade once the page has been shown.
    const auto ids = catalogue.getBVIdListByGradeId(grade);
    // The catalogue's ids are text, so the number is compared as text. With the ids "3" and "5", a
    // stored 5 stays, while a stored 7 is replaced by 3, which is both saved and shown.
    if (std::find(ids.begin(), ids.end(), std::to_string(edition)) == ids.end()) {
        edition = platform::leadingInteger(ids.front());
        defaults().setString(IdentityRecord::kBookVersionPrefix + id, std::to_string(edition));
    }
    bookversionLabel_->setText(catalogue.getBookVersionNameById(edition));
}

long UserInfoManageViewController::numberOfRowsInSection(TableView* /*tableView*/,
                                                         long /*section*/) {
    return static_cast<long>(rows_.size());
}

std::shared_ptr<TableViewCell> UserInfoManageViewController::cellForRowAtIndexPath(
    TableView* /*tableView*/, const IndexPath& indexPath) {
    // The cells live in rows_ for the whole life of the page and are not recycled, which lets the
    // label members keep pointing at what is on screen.
    return rows_.at(static_cast<size_t>(indexPath.row));
}

void UserInfoManageViewController::didSelectRowAtIndexPath(TableView* tableView,
                                                           const IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    const auto row = static_cast<size_t>(indexPath.row);
    if (row >= rows_.size()) return;
    View* source = rows_[row].get();
    // A string rather than an object, which makes writeClickLog use the log call without a content
    // dictionary.
    const platform::OrderedValue none = std::string();
    // Rows are recognised by tag and not by position, so reordering rows_ does not change which
    // sheet a row opens.
    if (rows_[row]->tag() == kGradeRowTag) {
        showSheet("修改年级", gradeArray_, &UserInfoManageViewController::chooseGrade, source);
        writeClickLog("点击修改年级", none);
    } else if (rows_[row]->tag() == kBookVersionRowTag) {
        showSheet("修改版本", bookVersionArray_, &UserInfoManageViewController::chooseBookVersion,
                  source);
        writeClickLog("点击修改版本", none);
    }
}

void UserInfoManageViewController::showSheet(
    const std::string& title, const std::vector<std::string>& names,
    void (UserInfoManageViewController::*choose)(const std::string&), View* sourceView) {
    std::weak_ptr<ViewController> self = weak_from_this();
    std::vector<::AlertAction> actions;
    for (const auto& name : names) {
        // Each action owns a copy of its name, because getUserInfo may replace the source list
        // while the sheet is open.
        actions.emplace_back(name, AlertActionTypeDefault, [self, choose, name] {
            if (auto page = std::static_pointer_cast<UserInfoManageViewController>(self.lock())) {
                ((*page).*choose)(name);
            }
        });
    }
    // Has no handler, so cancelling stores nothing.
    actions.emplace_back(std::string("取消"), AlertActionTypeCancel, nullptr);
    UIViewControllerAlert::showAlert(this, AlertTypeActionSheet, title, std::string(), sourceView,
                                     actions);
}

void UserInfoManageViewController::chooseGrade(const std::string& name) {
    const int64_t grade = GradeInfoDB::gradeInfoDBInstance().getGradeIdByName(name);
    // Must be stored before getUserInfo runs below, since that reads the grade back from the
    // defaults.
    defaults().setString(IdentityRecord::kGradeIdPrefix + webId(), std::to_string(grade));
    gradeLabel_->setText(name);
    platform::OrderedValue content = platform::OrderedValue::object();
    content["gradeName"] = name;
    writeClickLog("选择年级", content);
    // Rebuilds the edition list for the new grade and, if the stored edition is not in it, moves
    // that to the first one.
    getUserInfo();
}

// No refill is needed here: the grade and both lists stay the same, so setting the one label is
// enough.
void UserInfoManageViewController::chooseBookVersion(const std::string& name) {
    const int64_t edition = GradeInfoDB::gradeInfoDBInstance().getBookVersionIdByName(name);
    defaults().setString(IdentityRecord::kBookVersionPrefix + webId(), std::to_string(edition));
    bookversionLabel_->setText(name);
    platform::OrderedValue content = platform::OrderedValue::object();
    content["bookVersion"] = name;
    writeClickLog("选择版本", content);
}

void UserInfoManageViewController::writeClickLog(const std::string& clickName,
                                                 const platform::OrderedValue& content) const {
    auto& log = ZamLog::LogGetLogEntity();
    // The kind of value decides the call: an object is logged as a dictionary, anything else as a
    // click with empty content.
    if (content.is_object()) {
        log.ZamWriteClickLogContentDict(clickName, kSourceTitle, kPageId, content);
    } else {
        log.ZamWriteClickLog(clickName, kSourceTitle, kPageId, std::string());
    }
}
