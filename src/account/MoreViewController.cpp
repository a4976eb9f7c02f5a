#include "account/MoreViewController.h"

#include "account/GradeInfoDB.h"
#include "account/IdentityRecord.h"
#include "account/SavedCredentials.h"
#include "core/ImageUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform::ui;

namespace {

// The identity key as an integer; `fallback` when the key is absent.
int64_t storedInteger(const std::string& key, int64_t fallback) {
    const auto value = platform::UserDefaults::standard().object(key);
    return value ? platform::integerValue(*value) : fallback;
}

}  // namespace

MoreViewController::MoreViewController() : TableViewController(TableViewStyle::Grouped) {
    setTitle(kTabTitle);
}

void MoreViewController::loadView() {
    TableViewController::loadView();
    const double W = Screen::mainScreen().bounds().size.width;
    auto header = std::make_shared<View>(Rect{0, 0, W, 100});
    userImageView_ = std::make_shared<ImageView>(Rect{15, 15, 70, 70});
    userName_ = std::make_shared<Label>(Rect{100, 12, W - 115, 24});
    infoLabel_ = std::make_shared<Label>(Rect{100, 40, W - 115, 20});
    infoLabel_->setFont(Font::systemFontOfSize(14));
    infoLabel_->setTextColor(Color::grayColor());
    gradeAndVersion_ = std::make_shared<Label>(Rect{100, 64, W - 115, 20});
    gradeAndVersion_->setFont(Font::systemFontOfSize(14));
    for (const std::shared_ptr<View>& view : std::vector<std::shared_ptr<View>>{
             userImageView_, userName_, infoLabel_, gradeAndVersion_}) {
        header->addSubview(view);
    }
    tableView()->setTableHeaderView(header);

    const auto row = [](const std::string& title, const std::string& segue) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
        cell->textLabel()->setText(title);
        if (!segue.empty()) {
            cell->setSelectionSegue(segue);
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        }
        return cell;
    };
    identityCell_ = row("切换身份", kSwitchIdentitySegue);
    auto logout = row("退出登录", "");
    logout->setTag(kLogoutTag);
    rows_ = {identityCell_,
             row("个人信息", kUserInfoManageSegue),
             row("关于我们", kAboutAppSegue),
             row("联系我们", kContactUsSegue),
             row("切换账号", kLoginOutSegue),
             logout};
}

void MoreViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
    getUserInfo();
}

void MoreViewController::getUserInfo() {
    const std::string webId = IdentityRecord::storedText(IdentityRecord::kWebId);
    const int64_t gradeId = storedInteger(IdentityRecord::kGradeIdPrefix + webId, kDefaultGradeId);
    const int64_t bookVersionId =
        storedInteger(IdentityRecord::kBookVersionPrefix + webId, kDefaultBookVersionId);

    ImageUtil::setMyHeaderView(userImageView_);
    userName_->setText(IdentityRecord::storedText(IdentityRecord::kNickname));
    infoLabel_->setText(IdentityRecord::storedText(IdentityRecord::kInfo));
    const auto& catalogue = GradeInfoDB::gradeInfoDBInstance();
    gradeAndVersion_->setText(catalogue.getGradeNameById(gradeId) + "    " +
                              catalogue.getBookVersionNameById(bookVersionId));

    const auto accounts = platform::UserDefaults::standard().object(IdentityRecord::kAccountList);
    const bool several = accounts && accounts->is_array() && accounts->size() >= 2;
    identityCell_->setAccessoryType(several ? TableViewCellAccessoryType::DisclosureIndicator
                                            : TableViewCellAccessoryType::None);
    identityCell_->setUserInteractionEnabled(several);
}

long MoreViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    return static_cast<long>(rows_.size());
}

std::shared_ptr<TableViewCell> MoreViewController::cellForRowAtIndexPath(
    TableView* /*tableView*/, const IndexPath& indexPath) {
    return rows_.at(static_cast<size_t>(indexPath.row));
}

std::optional<IndexPath> MoreViewController::willSelectRowAtIndexPath(TableView* /*tableView*/,
                                                                      const IndexPath& indexPath) {
    const auto row = static_cast<size_t>(indexPath.row);
    // A row that ignores touches cannot be selected (the identity row of one identity).
    if (row < rows_.size() && !rows_[row]->isUserInteractionEnabled()) return std::nullopt;
    return indexPath;
}

void MoreViewController::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    const auto row = static_cast<size_t>(indexPath.row);
    if (row >= rows_.size() || rows_[row]->tag() != kLogoutTag) return;
    writeClickLog("点击退出登录");
    logOut();
}

void MoreViewController::logOut() {
    // The user name stays, so the login screen offers it again; without a password it does not
    // log in by itself.
    SavedCredentials::removePassword();
    writeClickLog("退出登录");
    auto login = Storyboard::main()->instantiateViewControllerWithIdentifier(kLoginScene);
    if (Window* window = view()->window()) {
        window->setRootViewController(login);
    } else if (const auto& key = Application::shared().keyWindow()) {
        key->setRootViewController(login);
    }
}

void MoreViewController::prepareForSegue(StoryboardSegue& segue, Object* /*sender*/) {
    const std::string& id = segue.identifier();
    if (id == kLoginOutSegue) {
        SavedCredentials::removeUsername();
        SavedCredentials::removePassword();
        writeClickLog("退出登录");
    } else if (id == kSwitchIdentitySegue) {
        if (auto destination = segue.destinationViewController()) {
            destination->setHidesBottomBarWhenPushed(true);
        }
    }
}

void MoreViewController::writeClickLog(const std::string& clickName) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(clickName, kPageTitle, kPageId, std::string());
}
