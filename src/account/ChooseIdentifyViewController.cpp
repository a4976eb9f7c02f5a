/*
 * Runs an identity selection as a chain of two requests started from the table. A tap takes a
 * chain hold, creates the record and sends the chosen webId; the login reply goes into the record
 * and triggers the user information request, whose reply completes the record and opens the main
 * screens. The hold doubles as the progress flag: each reply handler returns at once when it is
 * gone, so record_ is dereferenced only during a selection. Success and failure both pass through
 * endSelection, which drops the hold, the record and the password together.
 */
#include "account/ChooseIdentifyViewController.h"

#include "account/IdentityRecord.h"
#include "account/LoginReply.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpResponse.h"

using namespace platform::ui;
using platform::Value;
using platform::net::Response;

ChooseIdentifyViewController::ChooseIdentifyViewController() = default;

ChooseIdentifyViewController::~ChooseIdentifyViewController() {
    // A page destroyed in mid-selection gives its hold back here; after endSelection the pointer
    // is already null, so nothing is released twice.
    if (chainHold_) chainHold_->release();
}

void ChooseIdentifyViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    contentTableView_ = std::make_shared<TableView>(root->bounds());
    contentTableView_->registerCellFactory(kCellIdentifier, [] {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    });
    contentTableView_->setDataSource(this);
    contentTableView_->setDelegate(this);
    root->addSubview(contentTableView_);

    indicatorView_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    indicatorView_->setCenter(root->center());
    root->addSubview(indicatorView_);
}

void ChooseIdentifyViewController::viewDidLoad() {
    isReturnToThis_ = false;
    const auto stored = platform::UserDefaults::standard().object(IdentityRecord::kAccountList);
    // Anything but a stored array becomes an empty one, which gives a table of 0 rows.
    accountList_ = stored && stored->is_array() ? *stored : Value::array();
}

void ChooseIdentifyViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageTitle, kPageId);
}

void ChooseIdentifyViewController::viewDidAppear(bool /*animated*/) {
    // Uncovered again after the main screens: the login screen lies below.
    if (isReturnToThis_) dismissViewController(true);
}

void ChooseIdentifyViewController::viewDidDisappear(bool /*animated*/) {
    isReturnToThis_ = true;
}

long ChooseIdentifyViewController::numberOfRowsInSection(TableView* /*tableView*/,
                                                         long /*section*/) {
    return static_cast<long>(accountList_.size());
}

std::shared_ptr<TableViewCell> ChooseIdentifyViewController::cellForRowAtIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    const Value& entry = accountList_.at(static_cast<size_t>(indexPath.row));
    cell->textLabel()->setText(StringUtil::checkStringisNull(LoginReply::member(entry, "info")));
    // An unset selection equals no index path, so no row is ticked before a tap. Both cases are
    // assigned because a reused cell may still carry another row's checkmark.
    cell->setAccessoryType(selectedIndexPath_ == indexPath ? TableViewCellAccessoryType::Checkmark
                                                           : TableViewCellAccessoryType::None);
    return cell;
}

void ChooseIdentifyViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                           const IndexPath& indexPath) {
    if (isChoosing()) return;
    const auto row = static_cast<size_t>(indexPath.row);
    if (row >= accountList_.size()) return;

    if (!qumLogin_) qumLogin_ = QumLogin::create();
    // The path must be set before unableChoose, which ticks that row, and the hold before the
    // request, because replies are dropped while isChoosing is false.
    selectedIndexPath_ = indexPath;
    chainHold_ = LoginChainGuard::acquireForScreen();
    record_ = std::make_unique<IdentityRecord>(IdentityFlow::Chooser);
    unableChoose();

    const std::string webId =
        StringUtil::checkStringisNull(LoginReply::member(accountList_[row], "webId"));
    qumLogin_->loginWithSelectedWebId(webId, this);
    // With username anna and webId 20001 the third argument is
    // chooseIdentify.view?username=anna&webId=20001; an unset username leaves its value empty.
    ZamLog::LogGetLogEntity().ZamWriteClickLog(
        "选择身份", kPageTitle, kPageId + "?username=" + username_.value_or("") + "&webId=" + webId,
        std::string());
}

void ChooseIdentifyViewController::loginWithSelectedWebIdFinished(const Response& request) {
    if (!isChoosing()) return;
    const auto reply = step_.acceptLoginReply(ZAM_LOCATION(), request, "resString",
                                              LoginChainStep::kUserInfoRequest);
    if (!reply) {
        loginFail();
        return;
    }
    const Value* userInfo = LoginReply::result(*reply, "userInfo");
    if (!userInfo) {
        loginFail();
        return;
    }
    record_->writeLoginReply(*userInfo, &accountList_);
    getUserInfo();
}

void ChooseIdentifyViewController::loginWithSelectedWebIdFailed(const Response& /*request*/) {
    if (!isChoosing()) return;
    loginFail();
}

void ChooseIdentifyViewController::getUserInfoFinished(const Response& request) {
    if (!isChoosing()) return;
    const auto reply =
        step_.acceptUserInfoReply(ZAM_LOCATION(), request, LoginChainStep::kUserInfoRequest);
    if (!reply) {
        loginFail();
        return;
    }
    // A missing userInfo does not end the login at this point, as it does for the login reply: an
    // empty Value is written instead.
    const Value* userInfo = LoginReply::member(*reply, "userInfo");
    record_->writeUserInfo(
        userInfo ? *userInfo : Value(),
        IdentityRecord::Credentials{username_.value_or(""), password_.value_or("")});
    // Comes after the record is written, since it forgets the password passed there, and before
    // the segue, so the hold is released by the time the main screens open.
    endSelection();
    openSegue(kChooseToMainSegue);
    IdentityRecord::registerPushToken();
}

void ChooseIdentifyViewController::getUserInfoFailed(const Response& /*request*/) {
    if (!isChoosing()) return;
    loginFail();
}

void ChooseIdentifyViewController::getUserInfo() {
    LoginChainStep::requestStoredUserInfo(*qumLogin_, this);
}

void ChooseIdentifyViewController::loginFail() {
    // Ending first turns isChoosing off, so a late reply of this chain cannot bring up the toast a
    // second time.
    endSelection();
    // Over the window: the chooser closes and the login screen shows the toast.
    Toast::show(kLoginFailToast);
    step_.writeWarning(ZAM_LOCATION(), "connect server failed", LoginChainStep::kLoginRequest,
                       "Connect Server Failed");
    enableChoose();
}

void ChooseIdentifyViewController::endSelection() {
    if (chainHold_) chainHold_->release();
    chainHold_.reset();
    // The login object itself is kept and serves the next tap; only its current chain is
    // invalidated.
    if (qumLogin_) qumLogin_->invalidateChain();
    record_.reset();
    password_.reset();
}

void ChooseIdentifyViewController::unableChoose() {
    indicatorView_->startAnimating();
    if (selectedIndexPath_) {
        // There may be no cell for the row; cellForRowAtIndexPath then ticks it from
        // selectedIndexPath_ when it supplies one.
        if (auto cell = contentTableView_->cellForRowAtIndexPath(*selectedIndexPath_)) {
            cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        }
    }
    contentTableView_->setUserInteractionEnabled(false);
}

void ChooseIdentifyViewController::enableChoose() {
    indicatorView_->stopAnimating();
    if (selectedIndexPath_) {
        if (auto cell = contentTableView_->cellForRowAtIndexPath(*selectedIndexPath_)) {
            cell->setAccessoryType(TableViewCellAccessoryType::None);
        }
        // Cleared only after the tick is removed, because the path is what finds the cell.
        selectedIndexPath_.reset();
    }
    contentTableView_->setUserInteractionEnabled(true);
    dismissViewController(true);
}

void ChooseIdentifyViewController::openSegue(const std::string& identifier) {
    // A storyboard without the segue raises; the reply callback that asked must not.
    try {
        performSegueWithIdentifier(identifier, this);
    } catch (const platform::Exception& exception) {
        // The exception goes no further than the log, so getUserInfoFinished still registers the
        // push token after a failed segue.
        ZamLog::saveException(exception);
    }
}
