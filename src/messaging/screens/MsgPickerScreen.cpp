/*
 * Runs the shared cycle of a picker screen: show the overlay, post a form, then treat the answer
 * and refresh the table. A subclass first builds its views through addBackButtonAndTable, since an
 * answer reloads that table, and supplies a callback that takes in the JSON. Button taps are
 * logged under the page id and name given at construction.
 */
#include "messaging/screens/MsgPickerScreen.h"

#include "logging/ZamLog.h"
#include "messaging/screens/MsgPickerRequest.h"
#include "messaging/screens/MsgSendSupport.h"

using namespace platform::ui;

void MsgPickerScreen::goBack(Object* /*sender*/) {
    click("返回");
    dismissViewController(true);
}

void MsgPickerScreen::addBackButtonAndTable(double tableTop, std::shared_ptr<View> between) {
    auto root = view();
    const double W = root->bounds().size.width;
    const double H = root->bounds().size.height;
    backButton_ = std::make_shared<Button>(Rect{8, 24, 60, 30});
    backButton_->setTitle("返回");
    backButton_->addTarget(this, &MsgPickerScreen::goBack, ControlEvent::TouchUpInside);
    // The table takes what is left below `tableTop`: with a 568-high view and a top of 60 it is
    // 508 high.
    tableView_ = std::make_shared<TableView>(Rect{0, tableTop, W, H - tableTop});
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(backButton_);
    if (between) root->addSubview(std::move(between));
    root->addSubview(tableView_);
}

void MsgPickerScreen::click(const std::string& name, const std::string& content) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(name, pageName_, pageId_, content);
}

// One overlay is made on first use and reused; it is attached again if it has lost its superview,
// since showing it detached would display nothing.
void MsgPickerScreen::showOverlay() {
    if (!progress_) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    } else {
        if (!progress_->superview()) view()->addSubview(progress_);
        progress_->show(true);
    }
}

void MsgPickerScreen::ask(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& fields,
                          RequestRunLog runLog, OnJson onJson) {
    showOverlay();
    auto self = std::static_pointer_cast<MsgPickerScreen>(shared_from_this());
    // `runLog` is copied twice, once for post's outcome record and once for `onJson`, which may
    // add records of its own.
    MsgPickerRequest::post(
        path, fields, runLog,
        [self, runLog, onJson = std::move(onJson)](const MsgPickerRequest::Answer& answer) {
            if (self->progress_) self->progress_->hide(true);
            if (!answer.replied) {
                msgsend::centredToast(MsgPickerRequest::kNetworkFailedToast);
                return;
            }
            if (!answer.json) {
                msgsend::centredToast(MsgPickerRequest::kUnreadableToast);
            } else {
                onJson(*answer.json, runLog);
            }
            // Comes after `onJson`, so rows stored there are the ones drawn.
            self->tableView_->reloadData();
        });
}

void MsgPickerScreen::askFavorites(const std::string& requestName, const std::string& location,
                                   OnJson onJson) {
    RequestRunLog runLog(pageId_, requestName,
                         MsgPickerRequest::url(MsgPickerRequest::kFavoritesPath));
    runLog.begin(location);
    ask(MsgPickerRequest::kFavoritesPath, {}, std::move(runLog), std::move(onJson));
}
