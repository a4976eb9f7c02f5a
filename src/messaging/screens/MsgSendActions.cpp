// The conversation screen's message actions: the edit menu a long press on a message opens, and
// its copy, forward, favourite, delete and resend.
#include <string>
#include <utility>

#include "core/DateUtil.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "platform/net/HttpResponse.h"

using namespace platform::ui;
using msgsend::centredToast;
using msgsend::numberOf;
using msgsend::textOf;
using platform::Value;

namespace {

// These strings tie the menu items to the handler table and to canPerformAction. They must stay
// above both, because objects in one source file are constructed in order of definition and the
// items and the table copy them.
const std::string kCopyAction = "copyText:";
const std::string kForwardAction = "forward:";
const std::string kFavoriteAction = "addFav:";
const std::string kDeleteAction = "delMsg:";
const std::string kResendAction = "resendMsg:";

const MenuItem kCopy{"复制", kCopyAction};
const MenuItem kForward{"转发", kForwardAction};
const MenuItem kFavorite{"收藏", kFavoriteAction};
const MenuItem kDelete{"删除", kDeleteAction};
const MenuItem kResend{"重新发送", kResendAction};

constexpr int64_t kSendFailed = 2;
constexpr int64_t kStillSending = 1;

}  // namespace

// Copy and forward exist for type 0 alone. For a failed message resend takes the place of
// favourite: type 0 with status 2 gives copy, resend, forward, delete, while type 1 with status 2
// gives resend and delete. With `readOnly` set, status 2 no longer counts as failed, so type 1
// gets delete alone.
std::vector<MenuItem> MsgSendViewController::menuItemsFor(int64_t fileType, int64_t msgSendStatus,
                                                          bool readOnly) {
    // Another identity's conversation: a resend or favourite would act as the logged-in one.
    const bool failed = !readOnly && msgSendStatus == kSendFailed;
    if (fileType == 0) {
        if (readOnly) return {kCopy, kForward, kDelete};
        if (failed) return {kCopy, kResend, kForward, kDelete};
        return {kCopy, kForward, kFavorite, kDelete};
    }
    if (failed) return {kResend, kDelete};
    return {kDelete};
}

// The actions run some time after the press, so the index is checked against the rows as they are
// now. Nothing is returned when no press is remembered or the rows have shrunk below it.
std::optional<Value> MsgSendViewController::pressedRow() const {
    if (longPressIndex_ < 0 || static_cast<size_t>(longPressIndex_) >= msgInfoArray_.size()) {
        return std::nullopt;
    }
    return msgInfoArray_[static_cast<size_t>(longPressIndex_)].record(rowsGroupId_);
}

void MsgSendViewController::forgetLongPress() {
    longPressIndex_ = -1;
    MenuController& menu = MenuController::sharedMenuController();
    // The menu controller is shared, so it is hidden only while it points at this table; a menu
    // opened elsewhere stays.
    if (tableview_ && menu.targetView() == tableview_.get()) menu.setMenuVisible(false);
}

void MsgSendViewController::longPress(GestureRecognizer* sender) {
    // A recognizer reports further states as the finger moves and lifts; reacting to those would
    // reopen the menu.
    if (!sender || sender->state() != GestureRecognizerState::Began) return;
    auto* cell = dynamic_cast<MsgCell*>(sender->view());
    if (!cell) return;
    const auto shown = tableview_->indexPathForCell(cell);
    // The table's own path is preferred, and the cell's stored row serves when the table has none.
    // Either one is checked against the rows before use.
    const IndexPath path = shown ? *shown : IndexPath{0, cell->rowIndex()};
    if (path.row < 0 || static_cast<size_t>(path.row) >= msgInfoArray_.size()) return;

    putKeyboardAway();
    if (const auto selected = tableview_->indexPathForSelectedRow()) {
        tableview_->deselectRowAtIndexPath(*selected, false);
    }
    tableview_->selectRowAtIndexPath(path, false, TableViewScrollPosition::None);
    // canPerformAction refuses everything while the message field has focus, so focus moves to the
    // cell before the menu is shown.
    cell->becomeFirstResponder();
    // Must be set before the menu appears, because the chosen action finds its message through
    // this index.
    longPressIndex_ = path.row;

    const Value row = msgInfoArray_[static_cast<size_t>(path.row)].record(rowsGroupId_);
    MenuController& menu = MenuController::sharedMenuController();
    menu.setMenuVisible(false);
    menu.setMenuItems(
        menuItemsFor(numberOf(row, "fileType"), numberOf(row, "msgSendStatus"), !barAllowed()));
    // The bubble is built by the cell's layout pass.
    cell->layoutIfNeeded();
    Rect target;
    if (const auto bubble = cell->viewWithTag(MsgCell::kBubbleTag)) target = bubble->frame();
    // The bubble's frame is relative to the cell but the menu is placed in the cell's superview,
    // so the cell's offset is added, less 5 points: a bubble at 30 in a cell at 200 gives 225.
    target.origin.y += cell->frame().origin.y - 5;
    menu.setTargetRect(target, cell->superview());
    menu.setMenuVisible(true, true);
    msgsend::click("长按消息");
}

namespace {

// Each message action's selector with the member that does it.
using ActionHandler = void (MsgSendViewController::*)(Object*);
// Both canPerformAction and performAction look actions up here, so a new menu item needs an entry
// too, or it is refused.
const std::pair<std::string, ActionHandler> kActionHandlers[] = {
    {kCopyAction, &MsgSendViewController::copyText},
    {kForwardAction, &MsgSendViewController::forward},
    {kFavoriteAction, &MsgSendViewController::addFav},
    {kDeleteAction, &MsgSendViewController::delMsg},
    {kResendAction, &MsgSendViewController::resendMsg},
};

ActionHandler handlerOf(const std::string& action) {
    for (const auto& [name, handler] : kActionHandlers) {
        if (name == action) return handler;
    }
    return nullptr;
}

}  // namespace

// Unknown selectors are refused as well, which limits the menu to the actions in the table.
// Favourite and resend need barAllowed(), the same condition longPress uses to choose the items.
bool MsgSendViewController::canPerformAction(const std::string& action, Object* /*sender*/) {
    if (msgContentText_ && msgContentText_->isFirstResponder()) return false;
    if (!barAllowed() && (action == kFavoriteAction || action == kResendAction)) return false;
    return handlerOf(action) != nullptr;
}

// Does not ask canPerformAction first, so each handler checks its own preconditions again.
// Selectors outside the table go to the base class.
bool MsgSendViewController::performAction(const std::string& action, Object* sender) {
    const ActionHandler handler = handlerOf(action);
    if (!handler) return ViewController::performAction(action, sender);
    (this->*handler)(sender);
    return true;
}

void MsgSendViewController::copyText(Object* /*sender*/) {
    const auto row = pressedRow();
    if (!row) return;
    Pasteboard::generalPasteboard().setString(textOf(*row, "content"));
    centredToast(kCopiedToast);
    msgsend::click("点击复制");
}

void MsgSendViewController::forward(Object* /*sender*/) {
    // Serves purely as a check that the message is still there; the index stays set after the
    // segue starts.
    if (!pressedRow()) return;
    performSegueWithIdentifier(kForwardSegue, this);
    msgsend::click("点击转发");
}

// --- favourite -----------------------------------------------------------------------------------

void MsgSendViewController::addFav(Object* /*sender*/) {
    const auto row = pressedRow();
    // The click is recorded after this check but before the status test, so an attempt on a
    // message still being sent is logged too.
    if (!row || !barAllowed()) return;
    msgsend::click("点击收藏");
    if (numberOf(*row, "msgSendStatus") == kStillSending) {
        // Its id is still this device's own: the service would favourite another message.
        showAddFavFailedTip();
        return;
    }
    const std::string msgId = std::to_string(numberOf(*row, "msgId"));
    const std::string receiveNum = DateUtil::isOldDay(textOf(*row, "createdate")) ? "1" : "0";
    // The callback captures nothing and receives the screen as an argument, so it holds no
    // reference to the screen itself.
    postForm(ZAM_LOCATION(), Settings::current().host("messaging") + kFavoritePath,
             {{"msgIds", msgId}, {"receiveNum", receiveNum}}, "信息收藏",
             [](MsgSendViewController& screen, const platform::net::Response& response,
                const RequestRunLog& runLog) { screen.favoriteDone(response, runLog); });
}

// Each of the four outcomes ends in one toast and one log record.
void MsgSendViewController::favoriteDone(const platform::net::Response& response,
                                         const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const auto reply = RequestRunLog::read(response);
    switch (reply.outcome) {
        case RequestRunLog::Outcome::NotJson:
            runLog.unreadable(loc, reply);
            showAddFavFailedTip();
            break;
        case RequestRunLog::Outcome::Success:
            centredToast(kFavoriteDoneToast);
            runLog.succeeded(loc);
            break;
        case RequestRunLog::Outcome::ServerError:
            // "input" is a refusal that may carry a message for the user, so that text is shown in
            // place of the general one. Other server errors show the general toast and put the raw
            // reply in the log.
            if (textOf(reply.json, "_rc") == "input") {
                // A refusal without its reason still says that the favourite failed.
                const std::string alert = textOf(reply.json, "alertMessage");
                centredToast(alert.empty() ? kFavoriteFailedToast : alert);
                runLog.failed(loc, "服务端返回input", "Server Response Data Error");
            } else {
                showAddFavFailedTip();
                runLog.failed(
                    loc,
                    "error=服务端返回结果失败, resString=" + StringUtil::transSymbol(reply.text),
                    "Server Response Data Error");
            }
            break;
        case RequestRunLog::Outcome::ConnectFailed:
            runLog.failed(loc, "error=" + RequestRunLog::transportError(response),
                          "Connect Server Failed");
            showAddFavFailedTip();
            break;
    }
}

void MsgSendViewController::showAddFavFailedTip() {
    centredToast(kFavoriteFailedToast);
}

// --- delete and resend ---------------------------------------------------------------------------

void MsgSendViewController::delMsg(Object* /*sender*/) {
    const auto row = pressedRow();
    if (!row) return;
    // Copied because forgetLongPress resets the member to -1 before the table row is removed.
    // pressedRow has already proved it in range.
    const long index = longPressIndex_;
    // A store failure is recorded by the store; the row comes back when the rows are next read.
    (void)BektMsgGroupDB::getBektDBInstance().deleteMsg(textOf(*row, "msgId"), msgGroupId_);
    // The array must shrink before the table is told: with 10 rows the table expects to find 9
    // after the deletion, and a mismatch is an error in UIKit-style tables.
    msgInfoArray_.erase(msgInfoArray_.begin() + index);
    // The index now names the next message.
    forgetLongPress();
    tableview_->deleteRowsAtIndexPaths({IndexPath{0, index}}, TableViewRowAnimation::Automatic);
    msgsend::click("点击删除");
}

void MsgSendViewController::resendMsg(Object* /*sender*/) {
    const auto pressed = pressedRow();
    // The status is tested again because the row may have changed since the menu was built.
    if (!pressed || numberOf(*pressed, "msgSendStatus") != kSendFailed || !barAllowed()) return;
    const Value row = *pressed;
    // What the user is composing meanwhile outlives the resend.
    const Composing composing = keepComposing();
    // From here `draft_` describes the failed message instead of the one being composed. The type
    // goes first, since the two path lines below test it: type 1 stores its path in `filePath`,
    // type 2 in `imageSavePath`.
    draft_.fileType = numberOf(row, "fileType");
    waitingMsgId_ = numberOf(row, "msgId");
    if (draft_.fileType == 1) draft_.filePath = textOf(row, "filePath");
    if (draft_.fileType == 2) draft_.imageSavePath = textOf(row, "filePath");
    draft_.fileTimeLong = numberOf(row, "fileTimeLong");
    draft_.msgContent = textOf(row, "content");
    draft_.msgTemplateId = textOf(row, "msgTemplateId");
    draft_.msgTemplateContent = textOf(row, "msgTemplateContent");
    draft_.fixedSendDate = textOf(row, "fixedSendDate");
    // Has to run between filling the draft and restoring it; once this returns, `draft_` goes back
    // to the user's own message.
    dealMsgSend();
    // The row moved to the end.
    forgetLongPress();
    restoreComposing(composing);
}

// The typed text is saved beside the draft because it is read from the input field, not from
// `draft_`.
MsgSendViewController::Composing MsgSendViewController::keepComposing() const {
    return {draft_, msgContentText_->text()};
}

void MsgSendViewController::restoreComposing(const Composing& composing) {
    // Restored first, since the picture test below reads it. A type 2 draft with a saved path
    // brings the strip back outside voice mode; a type 0 draft hides it.
    draft_ = composing.draft;
    msgContentText_->setText(composing.text);
    const bool picture = draft_.fileType == 2 && !draft_.imageSavePath.empty();
    if (picture) picImageView_->setImage(draft_.picImageToShow);
    // Voice mode shows no strip; turning back to text shows it again.
    picView_->setHidden(!picture || keywordFlag_);
    drawViewWithStatus(5);
}
