#include "messaging/screens/MsgTemplateViewController.h"

#include <cmath>

#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgPickerRequest.h"
#include "messaging/screens/MsgSendSupport.h"

using namespace platform::ui;
using platform::Value;

void MsgTemplateViewController::click(const std::string& name) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(name, kPageName, kPageId, std::string());
}

void MsgTemplateViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    const double W = root->bounds().size.width;
    const double H = root->bounds().size.height;
    root->setBackgroundColor(platform::ui::Color::whiteColor());
    setTitle("短信模板");
    backButton_ = std::make_shared<Button>(Rect{8, 24, 60, 30});
    backButton_->setTitle("返回");
    backButton_->addTarget(this, &MsgTemplateViewController::goBack, ControlEvent::TouchUpInside);
    segmentedControl_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{"推荐模板", "使用排行", "收藏夹"});
    segmentedControl_->setFrame({10, 60, W - 20, 30});
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->addTarget(this, &MsgTemplateViewController::segmentChanged,
                                 ControlEvent::ValueChanged);
    tableView_ = std::make_shared<TableView>(Rect{0, 96, W, H - 96});
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(backButton_);
    root->addSubview(segmentedControl_);
    root->addSubview(tableView_);
}

void MsgTemplateViewController::viewDidLoad() {
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    for (auto& list : array_) list.clear();
    showData();
}

void MsgTemplateViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageName, kPageId);
}

void MsgTemplateViewController::goBack(Object* /*sender*/) {
    click("返回");
    dismissViewController(true);
}

void MsgTemplateViewController::segmentChanged(Control* /*sender*/) {
    segmentIndex_ = segmentedControl_->selectedSegmentIndex();
    showData();
}

void MsgTemplateViewController::showData() {
    if (segmentIndex_ >= 0 && segmentIndex_ < 3 &&
        !array_[static_cast<size_t>(segmentIndex_)].empty()) {
        tableView_->reloadData();
    } else {
        getMsgList();
    }
}

void MsgTemplateViewController::getMsgList() {
    switch (segmentIndex_) {
        case 0:
            click("点击推荐模板");
            getTemplateMsgList();
            break;
        case 1:
            click("点击使用排行");
            getTemplateMsgList();
            break;
        case 2:
            click("点击收藏夹");
            getFavMsgList();
            break;
        default:
            getTemplateMsgList();
            break;
    }
}

void MsgTemplateViewController::showOverlay() {
    if (!progress_) {
        progress_ = ProgressOverlay::showHUDAddedTo(view(), true);
    } else {
        if (!progress_->superview()) view()->addSubview(progress_);
        progress_->show(true);
    }
}

void MsgTemplateViewController::hideOverlay() {
    if (progress_) progress_->hide(true);
}

void MsgTemplateViewController::getTemplateMsgList() {
    showOverlay();
    const std::string flag = std::to_string(segmentIndex_ + 1);
    RequestRunLog runLog(
        kPageId, kListRequestName,
        MsgPickerRequest::url(MsgPickerRequest::kTemplatePath) + "?mtFlag=" + flag);
    runLog.begin(ZAM_LOCATION());
    auto self = std::static_pointer_cast<MsgTemplateViewController>(shared_from_this());
    const int64_t segment = segmentIndex_;
    MsgPickerRequest::post(
        MsgPickerRequest::kTemplatePath, {{"mtFlag", flag}}, runLog,
        [self, segment](const MsgPickerRequest::Answer& answer) {
            self->hideOverlay();
            if (!answer.replied) {
                msgsend::centredToast(MsgPickerRequest::kNetworkFailedToast);
                return;
            }
            if (!answer.json) {
                msgsend::centredToast(MsgPickerRequest::kUnreadableToast);
            } else if (segment >= 0 && segment < 2) {
                // The list of the segment asked for, whichever shows now.
                auto& list = self->array_[static_cast<size_t>(segment)];
                list.clear();
                for (const Value& element : MsgPickerRequest::listOf(*answer.json, "mtList")) {
                    list.push_back({StringUtil::textOf(element, "content"),
                                    StringUtil::textOf(element, "mt_msg_id"), "", ""});
                }
            }
            self->tableView_->reloadData();
        });
}

void MsgTemplateViewController::getFavMsgList() {
    showOverlay();
    RequestRunLog runLog(kPageId, kListRequestName,
                         MsgPickerRequest::url(MsgPickerRequest::kFavoritesPath));
    runLog.begin(ZAM_LOCATION());
    auto self = std::static_pointer_cast<MsgTemplateViewController>(shared_from_this());
    MsgPickerRequest::post(
        MsgPickerRequest::kFavoritesPath, {}, runLog,
        [self](const MsgPickerRequest::Answer& answer) {
            self->hideOverlay();
            if (!answer.replied) {
                msgsend::centredToast(MsgPickerRequest::kNetworkFailedToast);
                return;
            }
            if (!answer.json) {
                msgsend::centredToast(MsgPickerRequest::kUnreadableToast);
            } else {
                auto& list = self->array_[2];
                list.clear();
                for (const Value& element : MsgPickerRequest::listOf(*answer.json, "rs_list")) {
                    list.push_back({StringUtil::textOf(element, "content"), "",
                                    StringUtil::textOf(element, "msgid"),
                                    MsgPickerRequest::favoriteDate(element)});
                }
            }
            self->tableView_->reloadData();
        });
}

void MsgTemplateViewController::addToFavoritWithMsgId(const std::string& msgTemplateId) {
    showOverlay();
    // The record's address says onclick_sor_type 2; the field sent is 1.
    RequestRunLog runLog(
        kPageId, kSaveRequestName,
        MsgPickerRequest::url(MsgPickerRequest::kFavoriteSavePath) +
            "?newflag=1&onclick_sor_type=2&onlick_type=2&msgTemplateId=" + msgTemplateId);
    auto self = std::static_pointer_cast<MsgTemplateViewController>(shared_from_this());
    MsgPickerRequest::post(
        MsgPickerRequest::kFavoriteSavePath,
        {{"newflag", "1"},
         {"onclick_sor_type", "1"},
         {"onlick_type", "2"},
         {"msgTemplateId", msgTemplateId}},
        runLog, [self](const MsgPickerRequest::Answer& answer) {
            self->hideOverlay();
            if (!answer.replied) {
                msgsend::centredToast(MsgPickerRequest::kNetworkFailedToast);
                return;
            }
            if (!answer.json) {
                msgsend::centredToast(MsgPickerRequest::kUnreadableToast);
            } else {
                msgsend::centredToast(StringUtil::textOf(*answer.json, "alertMessage"));
            }
            self->tableView_->reloadData();
        });
}

void MsgTemplateViewController::favoritBtnIsTapEvent(Control* sender) {
    click("收藏");
    if (!sender) return;
    if (const Row* row = rowAt(sender->tag())) addToFavoritWithMsgId(row->msgTemplateId);
}

const MsgTemplateViewController::Row* MsgTemplateViewController::rowAt(long row) const {
    if (segmentIndex_ < 0 || segmentIndex_ > 2 || row < 0) return nullptr;
    const auto& list = array_[static_cast<size_t>(segmentIndex_)];
    return static_cast<size_t>(row) < list.size() ? &list[static_cast<size_t>(row)] : nullptr;
}

Size MsgTemplateViewController::calculateTextHeight(const IndexPath& indexPath) const {
    const Row* row = rowAt(indexPath.row);
    return MsgPickerRequest::textBox(row ? row->content : std::string(),
                                     tableView_->frame().size.width - 90);
}

long MsgTemplateViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    if (segmentIndex_ < 0 || segmentIndex_ > 2) return 0;
    return static_cast<long>(array_[static_cast<size_t>(segmentIndex_)].size());
}

std::shared_ptr<TableViewCell> MsgTemplateViewController::cellForRowAtIndexPath(
    TableView* /*tableView*/, const IndexPath& indexPath) {
    auto cell = std::make_shared<TableViewCell>();
    const Row* row = rowAt(indexPath.row);
    if (!row) return cell;
    const double W = view()->bounds().size.width;
    const Size box = calculateTextHeight(indexPath);
    cell->contentView()->addSubview(MsgPickerRequest::numberLabel(indexPath.row, box.height));
    const bool favorites = segmentIndex_ == 2;
    cell->contentView()->addSubview(MsgPickerRequest::contentLabel(
        Rect{28, 10, W - (favorites ? 40 : 80), box.height}, row->content));
    if (!favorites) {
        auto button = std::make_shared<Button>(Rect{W - 50, 10, 50, box.height});
        button->setTitle("收藏");
        button->setTitleColor(platform::ui::Color::blueColor());
        button->setTag(indexPath.row);
        button->addTarget(this, &MsgTemplateViewController::favoritBtnIsTapEvent,
                          ControlEvent::TouchUpInside);
        cell->contentView()->addSubview(button);
    } else {
        auto date = std::make_shared<Label>(Rect{W - 152, box.height + 2, 140, 30});
        date->setText(row->createdate);
        date->setTextAlignment(TextAlignment::Right);
        date->setFont(Font::systemFontOfSize(13));
        date->setTextColor(platform::ui::Color::blackColor());
        date->setBackgroundColor(platform::ui::Color::clearColor());
        cell->contentView()->addSubview(date);
    }
    return cell;
}

double MsgTemplateViewController::heightForRowAtIndexPath(TableView* /*tableView*/,
                                                          const IndexPath& indexPath) {
    return calculateTextHeight(indexPath).height + 20 + (segmentIndex_ == 2 ? 30 : 0);
}

void MsgTemplateViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                        const IndexPath& indexPath) {
    click("点击短信模板");
    const Row* row = rowAt(indexPath.row);
    const std::string content = row ? row->content : std::string();
    if (auto* d = delegate_.get()) d->passValue(Value(content));
    dismissViewController(true);
}
