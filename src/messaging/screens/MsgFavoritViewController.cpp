/*
 * Shows the user's favourites as a numbered list and hands the chosen text back to the delegate.
 * Loading the view starts one request; its reply goes through favoritesOf into favMsgArray_, from
 * which the table methods read. They reach a row through rowAt, so an index out of range yields an
 * empty cell or empty text instead of a bad access. Row height and cell layout both rest on
 * calculateTextHeight and have to change together.
 */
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
        // The fallback stands in for an absent or null content only; an empty string stays empty.
        if (raw == element.end() || raw->is_null()) content = kNoContent;
        // Cuts before the mark's first byte, so no character is split: "Hi【x】" becomes "Hi", and a
        // text that begins with the mark becomes empty.
        if (const size_t mark = content.find("【"); mark != std::string::npos) {
            content = content.substr(0, mark);
        }
        const auto id = element.find("msgid");
        if (id == element.end() || id->is_null()) {
            // The callback may be an empty function, in which case the element is dropped
            // silently.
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
    view()->setBackgroundColor(platform::ui::Color::whiteColor());
    setTitle("收藏夹");
    // viewDidLoad and calculateTextHeight use tableView_ without a check, so the table has to be
    // made here, before either runs.
    addBackButtonAndTable(60);
}

void MsgFavoritViewController::viewDidLoad() {
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    favMsgArray_.clear();
    getFavMsgList();
}

void MsgFavoritViewController::viewWillAppear(bool /*animated*/) {
    // Written at each appearance, unlike the request, which viewDidLoad makes once.
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageName, kPageId);
}

void MsgFavoritViewController::getFavMsgList() {
    // The callback holds a shared pointer, so the screen outlives a reply that comes after it was
    // closed. This needs the controller to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<MsgFavoritViewController>(shared_from_this());
    const std::string location = ZAM_LOCATION();
    askFavorites(kRequestName, location, [self](const Value& json, const RequestRunLog& runLog) {
        // A reply of many favourites without an id writes a few records and a count, not one
        // record each.
        size_t skipped = 0;
        // The new list replaces the old one whole, which ends the life of pointers rowAt gave out
        // before. The inner callback may hold the local counter by reference because favoritesOf
        // calls it only while it runs.
        self->favMsgArray_ = favoritesOf(json, [&] {
            // Counts first, then compares: with 7 elements skipped, the first 5 get a record each
            // and the one below reports all 7.
            if (++skipped <= kSkipRecords) {
                runLog.end(ZAM_LOCATION(), kSkippedContent, kSkippedResult, "WARNING");
            }
        });
        if (skipped > kSkipRecords) {
            runLog.end(ZAM_LOCATION(),
                       kSkippedContent + ": " + std::to_string(skipped) +
                           " favourites without msgid, the first " + std::to_string(kSkipRecords) +
                           " recorded",
                       kSkippedResult, "WARNING");
        }
    });
}

const MsgFavoritViewController::Favorite* MsgFavoritViewController::rowAt(long row) const {
    // The sign is tested before the cast, which would turn a negative row into a huge index. The
    // pointer returned is into favMsgArray_ and is good only until that list changes.
    if (row < 0 || static_cast<size_t>(row) >= favMsgArray_.size()) return nullptr;
    return &favMsgArray_[static_cast<size_t>(row)];
}

Size MsgFavoritViewController::calculateTextHeight(const IndexPath& indexPath) const {
    const Favorite* row = rowAt(indexPath.row);
    // A row out of range is measured as empty text, so the table still gets a height.
    return MsgPickerRequest::textBox(row ? row->content : std::string(),
                                     tableView_->frame().size.width - 40);
}

long MsgFavoritViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    return static_cast<long>(favMsgArray_.size());
}

std::shared_ptr<TableViewCell> MsgFavoritViewController::cellForRowAtIndexPath(
    TableView* /*tableView*/, const IndexPath& indexPath) {
    // A new cell for each call, not a reused one, so nothing of another row has to be cleared.
    auto cell = std::make_shared<TableViewCell>();
    const Favorite* row = rowAt(indexPath.row);
    if (!row) return cell;
    const double W = view()->bounds().size.width;
    const Size box = calculateTextHeight(indexPath);
    auto number = MsgPickerRequest::numberLabel(indexPath.row, box.height);
    auto content = MsgPickerRequest::contentLabel(Rect{28, 4, W - 40, box.height}, row->content);
    // The date runs from 2 to 22 points below the text box's height, which fits in the 25 that
    // heightForRowAtIndexPath adds.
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
    click("点击收藏夹", "msgId=" + msgId);
    // The text is passed on before the screen closes. A row out of range passes an empty text, and
    // without a delegate the screen just closes.
    if (auto* d = delegate()) d->passValue(Value(row ? row->content : std::string()));
    dismissViewController(true);
}
