/*
 * Lists the account's saved identities and moves the login from one to another through a chain of
 * three requests. A tap on a row starts the chain, and each reply callback sends the next request:
 * login with the saved name and password, selection of the target, then its user information. What
 * the replies bring gathers in record_ and becomes the stored identity only at its commit.
 * chainHold_ marks a switch as running, so callbacks check it first and drop replies that arrive
 * after the end. A failing step leaves through loginFail, which puts the earlier cookies back.
 */
#include "account/SwitchIdentityTableViewController.h"

#include "account/IdentityCell.h"
#include "account/IdentityRecord.h"
#include "account/LoginReply.h"
#include "account/SavedCredentials.h"
#include "core/GlobalSets.h"
#include "core/ImageUtil.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/net/HttpResponse.h"

using namespace platform::ui;
using platform::Value;
using platform::net::Response;

namespace {

// The login screen's reading of a reply.
constexpr auto member = &LoginReply::member;

platform::net::CookieStore& cookies() {
    return platform::net::CookieStore::shared();
}

// A static object, because switchIdentityDict returns a reference and a temporary would dangle.
const Value& emptyObject() {
    static const Value empty = Value::object();
    return empty;
}

}  // namespace

SwitchIdentityTableViewController::SwitchIdentityTableViewController() = default;

SwitchIdentityTableViewController::~SwitchIdentityTableViewController() {
    // A screen that goes mid-switch must not leave the new identity's cookies beside the old
    // record.
    if (isSwitching()) {
        // These are the state-restoring steps of loginFail in the same order. loginFail itself
        // would also reload the table and put a toast on a view that is going away.
        if (qumLogin_) qumLogin_->invalidateChain();
        cookies().setCookies(oldCookie_);
        endSwitch();
    }
}

// The reference may point into record_, which endSwitch destroys, so callers must not keep it
// beyond the switch.
const Value& SwitchIdentityTableViewController::switchIdentityDict() const {
    return record_ ? record_->pending() : emptyObject();
}

void SwitchIdentityTableViewController::loadView() {
    TableViewController::loadView();
    contentTableView_ = tableView();
    // Registered under the identifier that cellForRowAtIndexPath dequeues with, and before the
    // table asks for its first cell.
    contentTableView_->registerCellFactory(kCellIdentifier,
                                           [] { return IdentityCell::make(kCellIdentifier); });
}

void SwitchIdentityTableViewController::loadAccountList() {
    const auto stored = platform::UserDefaults::standard().object(IdentityRecord::kAccountList);
    // A missing value or one that is not an array becomes an empty array, so the table then shows
    // no rows and the row code can rely on an array.
    accountList_ = stored && stored->is_array() ? *stored : Value::array();
}

void SwitchIdentityTableViewController::viewDidLoad() {
    setTitle("切换身份");
    hasChanged_ = false;
    loadAccountList();
}

void SwitchIdentityTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // During a switch record_ is handed accountList_ by pointer, so reloading it from the user
    // defaults midway would swap the list between two steps of the chain.
    if (!isSwitching()) loadAccountList();
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

long SwitchIdentityTableViewController::numberOfRowsInSection(TableView* /*tableView*/,
                                                              long /*section*/) {
    return static_cast<long>(accountList_.size());
}

std::shared_ptr<TableViewCell> SwitchIdentityTableViewController::cellForRowAtIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    const Value& entry = accountList_.at(static_cast<size_t>(indexPath.row));
    auto content = cell->contentView();
    if (auto nickname = std::dynamic_pointer_cast<Label>(content->viewWithTag(kNicknameTag))) {
        nickname->setText(platform::text::trimWhitespace(StringUtil::textOf(entry, "nickname")));
    }
    if (auto info = std::dynamic_pointer_cast<Label>(content->viewWithTag(kInfoTag))) {
        info->setText(StringUtil::textOf(entry, "info"));
    }
    auto avatar = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(kAvatarTag));
    const std::string webId = StringUtil::textOf(entry, "webId");
    // The stored web id decides which row is current, so the check mark moves only after a commit
    // followed by a table reload.
    if (webId == IdentityRecord::storedText(IdentityRecord::kWebId)) {
        cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        if (avatar) ImageUtil::setMyHeaderView(avatar);
    } else {
        // Cells are reused: without this reset a cell that once showed the current identity would
        // carry its check mark to another row.
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        if (avatar) {
            const auto bytes = ImageUtil::getHeaderImgDataWithWebId(webId);
            // Missing bytes and bytes that do not decode both leave a null image and end at the
            // placeholder icon.
            auto image = bytes ? platform::media::Image::fromData(*bytes) : nullptr;
            avatar->setImage(image ? image : platform::media::Image::named("icon_person"));
        }
    }
    return cell;
}

void SwitchIdentityTableViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                                const IndexPath& indexPath) {
    // The overlay holds further taps while a switch runs.
    if (isSwitching()) return;
    const auto row = static_cast<size_t>(indexPath.row);
    // Protects the index below in case the row no longer exists in the list.
    if (row >= accountList_.size()) return;
    const std::string target = StringUtil::textOf(accountList_[row], "webId");
    const std::string current = IdentityRecord::storedText(IdentityRecord::kWebId);
    // Created at the first tap and kept for later switches; a failed switch invalidates its chain
    // but keeps the object.
    if (!qumLogin_) qumLogin_ = QumLogin::create();

    if (target != current) {
        if (!progress_) {
            progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
        } else {
            view()->addSubview(progress_);
            progress_->show(true);
        }
        // Kept in a member because the selection request goes out from loginSSOFinished, after
        // this method has returned.
        target_ = target;
        // From here isSwitching() is true. This has to precede the first request, since the
        // callbacks ignore replies while no hold exists.
        chainHold_ = LoginChainGuard::acquireForScreen();
        // A screen's chain taking over owns the cookies from then on: this switch just stops.
        chainHold_->setSupersededHandler([this] {
            // The record is dropped without a commit, so the stored identity stays the old one. No
            // toast appears, as nothing failed.
            if (qumLogin_) qumLogin_->invalidateChain();
            record_.reset();
            chainHold_.reset();
            hiddenProgress();
        });
        record_ = std::make_unique<IdentityRecord>(IdentityFlow::Switch);
        // Taken before either exit below, because loginFail puts oldCookie_ back in both cases. A
        // copy taken after the clear would be empty, and one left from an earlier switch would
        // bring back outdated cookies.
        oldCookie_ = cookies().cookies();
        const auto username = SavedCredentials::username();
        const auto password = SavedCredentials::password();
        if (!username || !password) {
            // Nothing to log in with: the cookies were not touched yet.
            loginFail();
        } else {
            // The new login starts without the old session's cookies; oldCookie_ is now the only
            // copy this screen can return to.
            cookies().clear();
            qumLogin_->loginSSOServerWithUserName(*username, *password, this);
        }
    }
    // Written for a tap on the current identity too, and also when loginFail has already ended the
    // switch. Both ids were copied at the tap, so the entry does not depend on the outcome.
    platform::OrderedValue content = platform::OrderedValue::object();
    content["targetWebId"] = target;
    content["currentWebId"] = current;
    ZamLog::LogGetLogEntity().ZamWriteClickLogContentDict("点击身份", kPageTitle, kPageId, content);
}

void SwitchIdentityTableViewController::loginSSOFinished(const Response& request) {
    if (!isSwitching()) return;
    const auto reply = step_.acceptLoginReply(ZAM_LOCATION(), request, "responseStr", std::nullopt);
    if (!reply || !LoginReply::result(*reply, "usableAccounts")) {
        // Unreadable, refused, or the account no longer has several identities.
        loginFail();
        return;
    }
    qumLogin_->loginWithSelectedWebId(target_, this);
}

void SwitchIdentityTableViewController::loginSSOFailed(const Response& /*request*/) {
    if (!isSwitching()) return;
    loginFail();
}

void SwitchIdentityTableViewController::loginWithSelectedWebIdFinished(const Response& request) {
    if (!isSwitching()) return;
    const auto reply = step_.acceptLoginReply(ZAM_LOCATION(), request, "responseStr", std::nullopt);
    if (!reply) {
        loginFail();
        return;
    }
    writeRunLog(ZAM_LOCATION(), "", "登录", "SUCCESS", "INFO", GlobalSets::getCurrentTime());
    const Value* userInfo = LoginReply::result(*reply, "userInfo");
    // An accepted reply without user information still fails the switch, because the next request
    // takes its ids from the record filled here.
    if (!userInfo) {
        loginFail();
        return;
    }
    // Must come before getUserInfo, which reads the new web id and organisation id from the
    // pending record.
    record_->writeLoginReply(*userInfo, &accountList_);
    getUserInfo();
}

void SwitchIdentityTableViewController::loginWithSelectedWebIdFailed(const Response& /*request*/) {
    if (!isSwitching()) return;
    loginFail();
}

void SwitchIdentityTableViewController::getUserInfoFinished(const Response& request) {
    if (!isSwitching()) return;
    const auto reply = step_.acceptUserInfoReply(ZAM_LOCATION(), request, std::nullopt);
    if (!reply) {
        loginFail();
        return;
    }
    writeRunLog(ZAM_LOCATION(), "", "获取用户信息", "SUCCESS", "INFO",
                GlobalSets::getCurrentTime());
    const Value* userInfo = member(*reply, "userInfo");
    record_->writeAccountList(&accountList_);
    // Unlike in the selection reply, a missing "userInfo" is tolerated here: the record receives a
    // null value and the switch goes on.
    record_->writeUserInfo(userInfo ? *userInfo : Value());
    // The commit comes before endSwitch, which destroys record_, and before hiddenProgress, whose
    // reload reads the stored web id to place the check mark.
    setNSUserDefaults();
    // Only viewDidLoad sets this back, so it stays true when a later switch on the same screen
    // fails.
    hasChanged_ = true;
    endSwitch();
    hiddenProgress();
}

void SwitchIdentityTableViewController::getUserInfoFailed(const Response& /*request*/) {
    if (!isSwitching()) return;
    loginFail();
}

// Needs a running switch whose record writeLoginReply has filled: record_ is dereferenced
// unchecked.
void SwitchIdentityTableViewController::getUserInfo() {
    const Value& pending = record_->pending();
    qumLogin_->getUserInfo(StringUtil::textOf(pending, IdentityRecord::kWebId),
                           StringUtil::textOf(pending, IdentityRecord::kOrgId), this);
}

// Also needs record_ to exist. The push token is registered after the commit, when the new
// identity is already the stored one.
void SwitchIdentityTableViewController::setNSUserDefaults() {
    record_->commit();
    // Once per switch, for the new identity.
    IdentityRecord::registerPushToken();
}

// The table is reloaded even when there is no overlay, so contentTableView_ must have been set by
// loadView.
void SwitchIdentityTableViewController::hiddenProgress() {
    if (progress_) progress_->hide(true);
    contentTableView_->reloadData();
}

void SwitchIdentityTableViewController::loginFail() {
    // Requests still in flight are cancelled first, so none of their cookies lands after the
    // old ones are back.
    if (qumLogin_) qumLogin_->invalidateChain();
    cookies().setCookies(oldCookie_);
    endSwitch();
    hiddenProgress();
    makeToast(view(), kLoginFailToast);
    writeRunLog(ZAM_LOCATION(), "登录失败，网络连接失败", "登录", "Connect Server Failed",
                "WARNING", GlobalSets::getCurrentTime());
}

// Does not cancel requests itself: failing paths call invalidateChain first, and after a success
// the last reply has already arrived. Afterwards isSwitching() is false and switchIdentityDict()
// is empty.
void SwitchIdentityTableViewController::endSwitch() {
    if (chainHold_) chainHold_->release();
    chainHold_.reset();
    record_.reset();
}

// All parameters are strings, so a swapped pair would still compile. The log call takes them in
// another order: location comes fifth, and the end time stands before result and level.
void SwitchIdentityTableViewController::writeRunLog(
    const std::string& location, const std::string& content, const std::string& requestName,
    const std::string& result, const std::string& level, const std::string& endTime) const {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, content, requestName, std::string(), location,
                                             std::string(), endTime, result, level);
}
