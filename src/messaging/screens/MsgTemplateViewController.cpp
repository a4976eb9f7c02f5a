/*
 * Shows three lists of SMS templates under a segmented control and hands the chosen text back to
 * the delegate. Each segment has its own cached list: switching redraws a filled list and requests
 * an empty one. The first two segments share one request that differs by a flag, while the
 * favourites have their own request and layout. Drawing, measuring and tapping all find their row
 * through the same range-checked lookup on the current segment. Saving a favourite sends a request
 * and leaves the cached lists as they are.
 */
#include "messaging/screens/MsgTemplateViewController.h"

#include <cmath>

#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgPickerRequest.h"
#include "messaging/screens/MsgSendSupport.h"

using namespace platform::ui;
using platform::Value;

void MsgTemplateViewController::loadView() {
    ViewController::loadView();
    const double W = view()->bounds().size.width;
    view()->setBackgroundColor(platform::ui::Color::whiteColor());
    setTitle("短信模板");
    segmentedControl_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{"推荐模板", "使用排行", "收藏夹"});
    segmentedControl_->setFrame({10, 60, W - 20, 30});
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->addTarget(this, &MsgTemplateViewController::segmentChanged,
                                 ControlEvent::ValueChanged);
    // The control ends at 60 + 30 = 90, so a top of 96 leaves a gap of 6 above the table.
    addBackButtonAndTable(96, segmentedControl_);
}

void MsgTemplateViewController::viewDidLoad() {
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    // Emptied lists make showData request the first segment instead of redrawing what an earlier
    // load left.
    for (auto& list : array_) list.clear();
    showData();
}

void MsgTemplateViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageName, kPageId);
}

void MsgTemplateViewController::segmentChanged(Control* /*sender*/) {
    segmentIndex_ = segmentedControl_->selectedSegmentIndex();
    showData();
}

// An empty list counts as not loaded, so a segment for which the service had nothing is requested
// again on each visit. The range test comes first because the index is used on the array.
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

void MsgTemplateViewController::getTemplateMsgList() {
    // The service counts from 1: segment 0 sends "1", segment 1 sends "2".
    const std::string flag = std::to_string(segmentIndex_ + 1);
    RequestRunLog runLog(
        kPageId, kListRequestName,
        MsgPickerRequest::url(MsgPickerRequest::kTemplatePath) + "?mtFlag=" + flag);
    runLog.begin(ZAM_LOCATION());
    auto self = std::static_pointer_cast<MsgTemplateViewController>(shared_from_this());
    // Copied now because the user may switch segments before the reply arrives; reading the member
    // then would fill the wrong list.
    const int64_t segment = segmentIndex_;
    ask(MsgPickerRequest::kTemplatePath, {{"mtFlag", flag}}, std::move(runLog),
        [self, segment](const Value& json, const RequestRunLog&) {
            // Index 2 holds the favourites, which have a different row layout, and other values
            // lie outside the array, so such replies are dropped.
            if (segment < 0 || segment >= 2) return;
            // The list of the segment asked for, whichever shows now.
            auto& list = self->array_[static_cast<size_t>(segment)];
            // Cleared on arrival, not when asking, so two overlapping requests for one segment do
            // not double its rows.
            list.clear();
            for (const Value& element : MsgPickerRequest::listOf(json, "mtList")) {
                list.push_back({StringUtil::textOf(element, "content"),
                                StringUtil::textOf(element, "mt_msg_id"), "", ""});
            }
        });
}

void MsgTemplateViewController::getFavMsgList() {
    auto self = std::static_pointer_cast<MsgTemplateViewController>(shared_from_this());
    askFavorites(kListRequestName, ZAM_LOCATION(), [self](const Value& json, const RequestRunLog&) {
        auto& list = self->array_[2];
        list.clear();
        for (const Value& element : MsgPickerRequest::listOf(json, "rs_list")) {
            // A favourite carries no template id but has a date; template rows are the reverse.
            list.push_back({StringUtil::textOf(element, "content"), "",
                            StringUtil::textOf(element, "msgid"),
                            MsgPickerRequest::favoriteDate(element)});
        }
    });
}

void MsgTemplateViewController::addToFavoritWithMsgId(const std::string& msgTemplateId) {
    // The record's address says onclick_sor_type 2; the field sent is 1. No record before it.
    RequestRunLog runLog(
        kPageId, kSaveRequestName,
        MsgPickerRequest::url(MsgPickerRequest::kFavoriteSavePath) +
            "?newflag=1&onclick_sor_type=2&onlick_type=2&msgTemplateId=" + msgTemplateId);
    ask(MsgPickerRequest::kFavoriteSavePath,
        {{"newflag", "1"},
         {"onclick_sor_type", "1"},
         {"onlick_type", "2"},
         {"msgTemplateId", msgTemplateId}},
        std::move(runLog), [](const Value& json, const RequestRunLog&) {
            // The service's own message is shown as it comes, whether it reports success or a
            // refusal.
            msgsend::centredToast(StringUtil::textOf(json, "alertMessage"));
        });
}

void MsgTemplateViewController::favoritBtnIsTapEvent(Control* sender) {
    click("收藏");
    if (!sender) return;
    // The tag holds the row index and is looked up in the current segment; a tag beyond the list
    // gives null and nothing is sent.
    if (const Row* row = rowAt(sender->tag())) addToFavoritWithMsgId(row->msgTemplateId);
}

// The pointer leads into the cached list and dies when a reply refills it, so use it at once and
// do not keep it across a request.
const MsgTemplateViewController::Row* MsgTemplateViewController::rowAt(long row) const {
    if (segmentIndex_ < 0 || segmentIndex_ > 2 || row < 0) return nullptr;
    const auto& list = array_[static_cast<size_t>(segmentIndex_)];
    return static_cast<size_t>(row) < list.size() ? &list[static_cast<size_t>(row)] : nullptr;
}

// Measures at the table width less 90, narrower than either label drawn below. At a width of 320
// the text is measured at 230 and drawn at 240 or 280, so it does not need more lines than were
// allowed for. A missing row is measured as empty text.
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
    // Cells are built afresh instead of reused, so no button or date from the other layout can
    // remain in them.
    auto cell = std::make_shared<TableViewCell>();
    const Row* row = rowAt(indexPath.row);
    if (!row) return cell;
    const double W = view()->bounds().size.width;
    const Size box = calculateTextHeight(indexPath);
    cell->contentView()->addSubview(MsgPickerRequest::numberLabel(indexPath.row, box.height));
    const bool favorites = segmentIndex_ == 2;
    // Template text ends at W - 52, just short of the button at W - 50. Favourites have no button,
    // so their text runs on to W - 12.
    cell->contentView()->addSubview(MsgPickerRequest::contentLabel(
        Rect{28, 10, W - (favorites ? 40 : 80), box.height}, row->content));
    if (!favorites) {
        auto button = std::make_shared<Button>(Rect{W - 50, 10, 50, box.height});
        button->setTitle("收藏");
        button->setTitleColor(platform::ui::Color::blueColor());
        // favoritBtnIsTapEvent reads this tag to find the row again.
        button->setTag(indexPath.row);
        button->addTarget(this, &MsgTemplateViewController::favoritBtnIsTapEvent,
                          ControlEvent::TouchUpInside);
        cell->contentView()->addSubview(button);
    } else {
        // The date sits below the text and ends at W - 12, in line with the text's right edge.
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
    // Adds 10 above and 10 below the text, and 30 more for the date line of a favourite: a text 40
    // high gives a row of 60, or 90 among the favourites. Keep this in step with the frames in
    // cellForRowAtIndexPath.
    return calculateTextHeight(indexPath).height + 20 + (segmentIndex_ == 2 ? 30 : 0);
}

void MsgTemplateViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                        const IndexPath& indexPath) {
    click("点击短信模板");
    const Row* row = rowAt(indexPath.row);
    const std::string content = row ? row->content : std::string();
    // The text is copied out of the row before the screen closes. If the row no longer exists the
    // delegate receives an empty string, and the screen is dismissed either way.
    if (auto* d = delegate()) d->passValue(Value(content));
    dismissViewController(true);
}
