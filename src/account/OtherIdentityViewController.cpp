/*
 * Reads the stored account list, narrows it to the identities that may be opened, and shows them
 * as rows that lead to a conversation list. The filter replaces accountList_ in place, and the row
 * count, the cells and the segue all read that same array, so a row number is directly an index
 * into it. Any change to the array therefore has to be followed by a table reload.
 */
#include "account/OtherIdentityViewController.h"

#include "account/IdentityCell.h"
#include "account/IdentityRecord.h"
#include "core/IdentityConversationList.h"
#include "core/ImageUtil.h"
#include "core/StringUtil.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"

using namespace platform::ui;
using platform::Value;

void OtherIdentityViewController::loadView() {
    TableViewController::loadView();
    // Cells are dequeued by this same identifier, so the factory has to be registered before the
    // table first asks for one. The segue set here is the one prepareForSegue checks for.
    tableView()->registerCellFactory(kCellIdentifier, [] {
        auto cell = IdentityCell::make(kCellIdentifier);
        cell->setSelectionSegue(kMsgListSegue);
        return cell;
    });
}

void OtherIdentityViewController::viewDidLoad() {
    setTitle("其他身份");
    const auto stored = platform::UserDefaults::standard().object(IdentityRecord::kAccountList);
    // A missing value, or one that is not an array, becomes an empty array, which gives an empty
    // table.
    accountList_ = stored && stored->is_array() ? *stored : Value::array();
    showIdntities();
}

// Narrows the list already held and does not read the stored one again, so a second call can only
// drop more entries. With current webId "7", the entries 7 (type "0"), 8 (type "2") and 9 (type
// "1") leave only 8.
void OtherIdentityViewController::showIdntities() {
    const std::string current = IdentityRecord::storedText(IdentityRecord::kWebId);
    Value kept = Value::array();
    for (const Value& entry : accountList_) {
        const std::string userType = StringUtil::textOf(entry, "bektUserType");
        if (StringUtil::textOf(entry, "webId") == current) continue;
        if (userType != "0" && userType != "2") continue;
        kept.push_back(entry);
    }
    // The new array must be in place before the reload, which makes the table ask for the row
    // count and cells again.
    accountList_ = std::move(kept);
    tableView()->reloadData();
}

long OtherIdentityViewController::numberOfRowsInSection(TableView* /*tableView*/,
                                                        long /*section*/) {
    return static_cast<long>(accountList_.size());
}

std::shared_ptr<TableViewCell> OtherIdentityViewController::cellForRowAtIndexPath(
    TableView* tableView, const IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    const Value& entry = accountList_.at(static_cast<size_t>(indexPath.row));
    auto content = cell->contentView();
    if (auto avatar = content->viewWithTag<ImageView>(kAvatarTag)) {
        const auto bytes = ImageUtil::getHeaderImgDataWithWebId(StringUtil::textOf(entry, "webId"));
        auto image = bytes ? platform::media::Image::fromData(*bytes) : nullptr;
        // Covers both missing bytes and bytes that do not decode. Setting an image in either case
        // also replaces what a reused cell showed for another row.
        avatar->setImage(image ? image : platform::media::Image::named("personDefault"));
    }
    if (auto nickname = content->viewWithTag<Label>(kNicknameTag)) {
        nickname->setText(platform::text::trimWhitespace(StringUtil::textOf(entry, "nickname")));
    }
    if (auto info = content->viewWithTag<Label>(kInfoTag))
        info->setText(StringUtil::textOf(entry, "info"));
    return cell;
}

void OtherIdentityViewController::prepareForSegue(StoryboardSegue& segue, Object* sender) {
    // Done before the identifier check, so it applies to every segue leaving this screen.
    if (auto destination = segue.destinationViewController()) {
        destination->setHidesBottomBarWhenPushed(true);
    }
    if (segue.identifier() != kMsgListSegue) return;
    std::optional<IndexPath> indexPath;
    if (auto* cell = dynamic_cast<TableViewCell*>(sender)) {
        indexPath = tableView()->indexPathForCell(cell);
    }
    // The cell that sent the segue decides the row; the selected row is only the fallback when the
    // sender is no cell or has no index path.
    if (!indexPath) indexPath = tableView()->indexPathForSelectedRow();
    if (!indexPath || static_cast<size_t>(indexPath->row) >= accountList_.size()) return;
    const Value& entry = accountList_[static_cast<size_t>(indexPath->row)];
    if (auto list = std::dynamic_pointer_cast<IdentityConversationList>(
            segue.destinationViewController())) {
        list->setFrom(kFrom);
        list->setName(platform::text::trimWhitespace(StringUtil::textOf(entry, "nickname")));
        list->setWebId(StringUtil::textOf(entry, "webId"));
    }
}
