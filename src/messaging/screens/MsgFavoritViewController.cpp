#include "messaging/screens/MsgFavoritViewController.h"

#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgSendSupport.h"

using namespace platform::ui;
using platform::Value;

std::vector<MsgFavoritViewController::Favorite> MsgFavoritViewController::favoritesOf(
    const Value& reply, const std::function<void()>& skipped) {
    std::vector<Favorite> out;
    for (const Value& element : MsgPickerRequest::listOf(reply, "rs_list")) {
        std::string content = StringUtil::textOf(element, "content");
        const auto raw = element.find("content");
        if (raw == element.end() || raw->is_null()) content = kNoContent;
        if (const size_t mark = content.find("【"); mark != std::string::npos) {
            content = content.substr(0, mark);
        }
        const auto id = element.find("msgid");
        if (id == element.end() || id->is_null()) {
            if (skipped) skipped();
            continue;
        }
        out.push_back({content, StringUtil::textOf(element, "msgid"),
                       MsgPickerRequest::favoriteDate(element)});
    }
    return out;
}

void MsgFavoritViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    const double W = root->bounds().size.width;
    const double H = root->bounds().size.height;
    root->setBackgroundColor(platform::ui::Color::whiteColor());
    setTitle("收藏夹");
    backButton_ = std::make_shared<Button>(Rect{8, 24, 60, 30});
    backButton_->setTitle("返回");
    backButton_->addTarget(this, &MsgFavoritViewController::goBack, ControlEvent::TouchUpInside);
    tableView_ = std::make_shared<TableView>(Rect{0, 60, W, H - 60});
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(backButton_);
    root->addSubview(tableView_);
}

void MsgFavoritViewController::viewDidLoad() {
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    favMsgArray_.clear();
    getFavMsgList();
}

void MsgFavoritViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageName, kPageId);
}

void MsgFavoritViewController::goBack(Object* /*sender*/) {
    ZamLog::LogGetLogEntity().ZamWriteClickLog("返回", kPageName, kPageId, std::string());
    dismissViewController(true);
}

void MsgFavoritViewController::getFavMsgList() {
    if (!progress_) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    } else {
        if (!progress_->superview()) view()->addSubview(progress_);
        progress_->show(true);
    }
    RequestRunLog runLog(kPageId, kRequestName,
                         MsgPickerRequest::url(MsgPickerRequest::kFavoritesPath));
    runLog.begin(ZAM_LOCATION());
    auto self = std::static_pointer_cast<MsgFavoritViewController>(shared_from_this());
    MsgPickerRequest::post(MsgPickerRequest::kFavoritesPath, {}, runLog,
                           [self, runLog](const MsgPickerRequest::Answer& answer) {
                               if (self->progress_) self->progress_->hide(true);
                               if (!answer.replied) {
                                   msgsend::centredToast(MsgPickerRequest::kNetworkFailedToast);
                                   return;
                               }
                               if (!answer.json) {
                                   msgsend::centredToast(MsgPickerRequest::kUnreadableToast);
                               } else {
                                   self->favMsgArray_ = favoritesOf(*answer.json, [&runLog] {
                                       runLog.end(ZAM_LOCATION(), "获取Msgid失败", "MsgId无效",
                                                  "WARNING");
                                   });
                               }
                               self->tableView_->reloadData();
                           });
}

const MsgFavoritViewController::Favorite* MsgFavoritViewController::rowAt(long row) const {
    if (row < 0 || static_cast<size_t>(row) >= favMsgArray_.size()) return nullptr;
    return &favMsgArray_[static_cast<size_t>(row)];
}

Size MsgFavoritViewController::calculateTextHeight(const IndexPath& indexPath) const {
    const Favorite* row = rowAt(indexPath.row);
    return MsgPickerRequest::textBox(row ? row->content : std::string(),
                                     tableView_->frame().size.width - 40);
}

long MsgFavoritViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    return static_cast<long>(favMsgArray_.size());
}

std::shared_ptr<TableViewCell> MsgFavoritViewController::cellForRowAtIndexPath(
    TableView* /*tableView*/, const IndexPath& indexPath) {
    auto cell = std::make_shared<TableViewCell>();
    const Favorite* row = rowAt(indexPath.row);
    if (!row) return cell;
    const double W = view()->bounds().size.width;
    const Size box = calculateTextHeight(indexPath);
    auto number = MsgPickerRequest::numberLabel(indexPath.row, box.height);
    auto content = MsgPickerRequest::contentLabel(Rect{28, 4, W - 40, box.height}, row->content);
    auto date = std::make_shared<Label>(Rect{W - 152, box.height + 2, 140, 20});
    date->setText(row->createdate);
    date->setTextAlignment(TextAlignment::Right);
    date->setFont(Font::systemFontOfSize(13));
    date->setTextColor(platform::ui::Color::blackColor());
    date->setBackgroundColor(platform::ui::Color::clearColor());
    for (const auto& v : std::vector<std::shared_ptr<View>>{number, content, date}) {
        cell->contentView()->addSubview(v);
    }
    return cell;
}

double MsgFavoritViewController::heightForRowAtIndexPath(TableView* /*tableView*/,
                                                         const IndexPath& indexPath) {
    return calculateTextHeight(indexPath).height + 25;
}

void MsgFavoritViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                       const IndexPath& indexPath) {
    const Favorite* row = rowAt(indexPath.row);
    const std::string msgId = row ? row->msgId : std::string();
    ZamLog::LogGetLogEntity().ZamWriteClickLog("点击收藏夹", kPageName, kPageId, "msgId=" + msgId);
    if (auto* d = delegate_.get()) d->passValue(Value(row ? row->content : std::string()));
    dismissViewController(true);
}
