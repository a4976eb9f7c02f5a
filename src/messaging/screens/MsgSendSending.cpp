// The conversation screen's send pipeline: the local row written as "sending", the request to
// the messaging service, and the reply that marks the row sent or failed; and the limits of the
// text input.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "core/GlobalSets.h"
#include "core/ImageUtil.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/screens/MsgSendWire.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/media/Mpeg4.h"
#include "platform/net/HttpClient.h"

using namespace platform::ui;
using msgsend::centredToast;
using msgsend::numberOf;
using msgsend::textOf;
using platform::Value;

namespace {

// Local ids of the sends of this process still waiting for their reply, by group.
std::map<std::string, std::multiset<int64_t>>& inFlight() {
    // Built on the first call and kept for the life of the process, so the pending sends outlast
    // the screen object that started them.
    static std::map<std::string, std::multiset<int64_t>> sends;
    return sends;
}

void addInFlight(const std::string& group, int64_t id) {
    // The group's set comes into being with its first send. It is a multiset, so an id added twice
    // needs two removals before it stops counting as pending.
    inFlight()[group].insert(id);
}

void removeInFlight(const std::string& group, int64_t id) {
    // An unknown group or id is ignored, so a row that was never added can be removed without
    // harm.
    auto it = inFlight().find(group);
    if (it == inFlight().end()) return;
    // Erasing through the iterator takes out one entry. Erasing by value would drop all equal ids
    // and end a second send of the same row along with the first.
    if (auto one = it->second.find(id); one != it->second.end()) it->second.erase(one);
    // A group without pending sends leaves the map, so no empty sets pile up.
    if (it->second.empty()) inFlight().erase(it);
}

bool fileExists(const std::string& path) {
    // With the error_code overload a path that cannot be examined counts as missing instead of
    // throwing. A directory gives false as well.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The text cut to at most `limit` UTF-16 units, never inside a character.
std::string cutToUtf16(const std::string& text, size_t limit) {
    size_t units = 0;
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length of the UTF-8 sequence: below 0x80 one byte, below 0xE0
        // two, below 0xF0 three, otherwise four.
        const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A four-byte character is a surrogate pair in UTF-16 and counts as two units; shorter
        // ones count as one.
        const size_t width = bytes == 4 ? 2 : 1;
        // Checked before the character is taken, so it goes in whole or not at all. With limit 3,
        // "ab" followed by a four-byte character stops at 2 units, because 2 + 2 exceeds 3, and
        // "ab" is returned.
        if (units + width > limit) break;
        units += width;
        at += bytes;
    }
    // A sequence broken off at the end of the text can carry `at` past the size; substr then
    // returns what there is.
    return text.substr(0, at);
}

}  // namespace

// Returns a copy in ascending order, repeated ids included, so the caller's list does not change
// when a reply arrives.
std::vector<int64_t> MsgSendViewController::sendsInFlight(const std::string& msgGroupId) {
    // Looked up with find, because operator[] would create an empty set for each group that is
    // merely asked about.
    const auto it = inFlight().find(msgGroupId);
    if (it == inFlight().end()) return {};
    return {it->second.begin(), it->second.end()};
}

// Moves the trimmed text from the field into draft_ and empties the field before dealMsgSend, so
// the guards and the row work from draft_.msgContent alone.
void MsgSendViewController::msgSend(Object* /*sender*/) {
    msgsend::click("发送");
    msgContentText_->resignFirstResponder();
    // A text of nothing but spaces and line breaks becomes empty here, which passesGuards then
    // refuses for a plain text message.
    draft_.msgContent = platform::text::trimWhitespaceAndNewlines(msgContentText_->text());
    msgContentText_->setText("");
    dealMsgSend();
}

// Decides whether draft_ can be sent and shows the reason when it cannot. It also changes state:
// for a voice message it fills in draft_.fileTimeLong, which sendComposing writes to the row, so
// it has to run before the row is built.
bool MsgSendViewController::passesGuards() {
    // waitingMsgId_ is the id of the row being sent again, or 0 for a new message. A voice file is
    // named by filePath, a picture by imageSavePath.
    if (waitingMsgId_ != 0 && (draft_.fileType == 1 || draft_.fileType == 2)) {
        // A resend needs the file it sends.
        if (!fileExists(draft_.fileType == 1 ? draft_.filePath : draft_.imageSavePath)) {
            centredToast(kSendFailedToast);
            return false;
        }
    }
    // Only type 0, plain text, needs content; voice and pictures pass with an empty text.
    if (draft_.fileType == 0 && draft_.msgContent.empty()) {
        centredToast(kBlankToast);
        return false;
    }
    if (draft_.fileType == 1) {
        const double seconds =
            platform::media::URLAsset::URLAssetWithURL(draft_.filePath).duration().seconds();
        // The fraction is cut off, not rounded: 0.9 seconds becomes 0 and is refused, 1.8 seconds
        // is kept as 1.
        draft_.fileTimeLong = static_cast<int64_t>(std::trunc(seconds));
        if (draft_.fileTimeLong <= 0) {
            const std::string date = GlobalSets::getCurrentTime();
            ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, "录音时间太短", "", "",
                                                     ZAM_LOCATION(), date, date, "FAILED", "INFO");
            centredToast(kShortVoiceToast);
            // Nothing will send the recording: it goes.
            std::error_code error;
            // A delete that fails does not throw, and the send is refused either way.
            if (!draft_.filePath.empty()) std::filesystem::remove(draft_.filePath, error);
            return false;
        }
    }
    return true;
}

// For callers such as msgSend that do nothing further when the send is refused.
void MsgSendViewController::dealMsgSend() {
    (void)sendComposing();
}

// Turns draft_ into a row, shows and stores it as sending, clears the composing state and only
// then starts the request. False means the guards refused. True means the row was written and
// passed to sendRow, and says nothing about delivery.
bool MsgSendViewController::sendComposing() {
    auto& store = BektMsgGroupDB::getBektDBInstance();
    // The stored draft goes before the guards run, so it is gone after a refused send too.
    store.delGroupMsgDraftAndUpdateGroupInfo(msgGroupId_);
    setSendButtonEnabled(false);
    const std::string date = msgsend::now();

    if (!passesGuards()) {
        // A refused send leaves nothing composed behind.
        if (waitingMsgId_ != 0) draft_.imageSavePath.clear();
        draft_.fileType = 0;
        draft_.filePath.clear();
        draft_.fileTimeLong = 0;
        draft_.fixedSendDate.clear();
        // Left set, it would make the next new message count as a resend of this row.
        waitingMsgId_ = 0;
        return false;
    }
    sendingMsg_ = true;

    if (draft_.fileType == 1 || draft_.fileType == 2) {
        // Only text rows carry a template; one chosen earlier must not end up on a voice or
        // picture row.
        draft_.msgTemplateId.clear();
        draft_.msgTemplateContent.clear();
    }
    // From here on filePath names the file for both kinds, so the row needs one path field.
    if (draft_.fileType == 2) draft_.filePath = draft_.imageSavePath;
    const std::string rowPath = draft_.fileType == 0 ? "" : draft_.filePath;
    // The length is in whole seconds, set by passesGuards just before; text and pictures store
    // "0".
    const std::string rowLength = draft_.fileType == 1 ? std::to_string(draft_.fileTimeLong) : "0";
    const std::string summary =
        BektMsgGroupDB::messageSummary(draft_.fileType, draft_.msgContent, 1);

    // The row holds copies of what the request and the reply handling need. msgSendStatus starts
    // at 1, sending, and ends at 0, sent, or 2, failed.
    Value row = {{"msgGroupId", msgGroupId_},
                 {"fileId", "0"},
                 {"fileName", ""},
                 {"content", draft_.msgContent},
                 {"msgFlag", "1"},
                 {"dataSource", "2"},
                 {"msgSendStatus", "1"},
                 {"createdate", date},
                 {"fixedSendDate", draft_.fixedSendDate},
                 {"fileType", std::to_string(draft_.fileType)},
                 {"filePath", rowPath},
                 {"fileTimeLong", rowLength},
                 {"msgTemplateId", draft_.msgTemplateId},
                 {"msgTemplateContent", draft_.msgTemplateContent}};

    // A resend keeps its id and updates the existing entries; a new message takes a fresh local id
    // and inserts them.
    if (waitingMsgId_ != 0) {
        row["msgId"] = waitingMsgId_;
        for (size_t i = 0; i < msgInfoArray_.size(); ++i) {
            if (msgInfoArray_[i].msgId == waitingMsgId_) {
                // The old entry is removed and the row appended, as a resend carries the new date
                // and belongs at the end. The loop stops right after the erase, which shifts the
                // later elements.
                msgInfoArray_.erase(msgInfoArray_.begin() + static_cast<long>(i));
                break;
            }
        }
        msgInfoArray_.push_back(MsgRow::fromRecord(row));
        dealMsgInfoArray(msgInfoArray_);
        store.updateMsgSendStatus(msgGroupId_, waitingMsgId_, 1, 0, date);
        store.updateMsgGroupLastSendStatus(msgGroupId_, 1, summary, date);
        platform::NotificationCenter::defaultCenter().post(kSendMsgAfterNotification);
    } else {
        // The id stays in waitingMsgId_ until the send is registered below, so both branches can
        // share that step.
        waitingMsgId_ = platform::leadingInteger(store.newLocalMsgId(msgGroupId_));
        row["msgId"] = waitingMsgId_;
        msgInfoArray_.push_back(MsgRow::fromRecord(row));
        dealMsgInfoArray(msgInfoArray_);
        store.insertMsgInfoTableWithMsgGroupId(
            msgGroupId_, std::to_string(waitingMsgId_), std::to_string(draft_.fileType), "0", "",
            rowPath, rowLength, draft_.msgContent, "1", "2", "1", date, draft_.msgTemplateId,
            draft_.msgTemplateContent, draft_.fixedSendDate);
        // The first message of a group creates its group entry; later ones refresh the summary,
        // date and status.
        if (store.isGroupExist(msgGroupId_, webId_)) {
            store.updateMsgGroupTable(msgGroupId_, summary, date, 1, "0");
        } else {
            store.insertMsgGroupTable(msgGroupId_, webId_, destInfo_, destUserType_, msgType_,
                                      destCount_, summary, date, 1, "0");
        }
    }
    // Must come before sendRow, which can finish the send at once and remove this entry, and
    // before waitingMsgId_ is set back to 0.
    addInFlight(msgGroupId_, waitingMsgId_);

    tableview_->reloadData();
    scrollTableViewToBottom();
    const bool voice = draft_.fileType == 1;
    // The draft can be emptied before the request starts because the row already holds its own
    // copies.
    draft_.filePath.clear();
    draft_.imageSavePath.clear();
    draft_.msgContent.clear();
    draft_.msgTemplateId.clear();
    draft_.msgTemplateContent.clear();
    draft_.fixedSendDate.clear();
    draft_.fileTimeLong = 0;
    waitingMsgId_ = 0;
    drawViewWithStatus(voice ? 6 : 4);
    draft_.fileType = 0;
    picView_->setHidden(true);
    msgContentText_->setText("");

    // Comes last: the row is moved away here, and sendRow may fail it immediately, which needs the
    // entry to be in the list and the store already.
    sendRow(std::move(row), summary);
    return true;
}

// Builds the request from the row and posts it. The send ends in sendDone when the reply comes, or
// directly in finishSend when a picture cannot be prepared.
void MsgSendViewController::sendRow(Value row, const std::string& summary) {
    const bool upload = MsgSendWire::isUpload(row);
    const std::string path = upload ? MsgSendWire::kUploadPath : MsgSendWire::kTextPath;
    const std::string url = Settings::current().host("messaging") + path;

    MsgSendWire::Conversation conversation{msgType_,
                                           destUserType_,
                                           destId_,
                                           userType_,
                                           msgsend::identity("personName"),
                                           GlobalSets::getEntryName(),
                                           Settings::current().host("webSite")};
    platform::net::Request request;
    request.url = url;
    request.method = "POST";
    request.formEncoding = platform::net::FormEncoding::GB18030;
    request.timeout = std::chrono::seconds(static_cast<int>(kSendTimeoutSeconds));
    request.useCookieStore = true;
    const int64_t type = numberOf(row, "fileType");
    if (type == 2) {
        auto image = platform::media::Image::fromFile(textOf(row, "filePath"));
        // Stays empty when loading or scaling fails, so one check below covers both.
        std::optional<std::string> jpeg;
        if (image) {
            const Size fit = ImageUtil::getFitSizeWithOriginalSize(
                {image->width(), image->height()}, {kPictureMaxSide, kPictureMaxSide});
            auto scaled = ImageUtil::scaleImgae(image, fit);
            if (scaled) jpeg = scaled->jpegData(1.0);
        }
        draft_.picImageToShow.reset();
        draft_.originalImage.reset();
        if (!jpeg) {
            // A picture that cannot be read is not sent: its row fails at once.
            centredToast(kSendFailedToast);
            // Status 2 with server id 0. finishSend also takes the row out of the pending sends,
            // where it would otherwise stay with no reply to come.
            finishSend(row, 2, 0, summary);
            return;
        }
        request.files.push_back({"mediaFile", "image", "image/jpeg", std::nullopt, *jpeg});
    } else if (type == 1) {
        // A voice file is passed by its path with empty data, a picture the other way round, as
        // bytes without a path.
        request.files.push_back({"mediaFile", "video", "video/mp4",
                                 std::filesystem::path(textOf(row, "filePath")), ""});
    }
    // The file part goes first, as the service expects.
    request.filesBeforeFields = true;
    request.fields = MsgSendWire::fields(row, conversation);

    RequestRunLog runLog(kPageId, "发送信息", url);
    runLog.begin(ZAM_LOCATION());
    // The callback holds the controller until the reply is in, so the row is still settled after
    // the screen has been left. shared_from_this needs a controller owned by a shared_ptr.
    auto self = std::static_pointer_cast<MsgSendViewController>(shared_from_this());
    platform::net::HttpClient::shared().send(
        std::move(request), [self, row, summary, runLog](const platform::net::Response& response) {
            self->sendDone(row, summary, response, runLog);
        });
}

// Turns the reply into a final status. The summary passed in was made for the sending state, so it
// is ignored and worked out anew.
void MsgSendViewController::sendDone(Value row, const std::string& /*summary*/,
                                     const platform::net::Response& response,
                                     const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const auto reply = RequestRunLog::read(response);
    // Failure is the starting value and only the Success case changes it.
    int64_t status = 2;
    int64_t serverId = 0;
    switch (reply.outcome) {
        case RequestRunLog::Outcome::NotJson:
            centredToast(kSendFailedToast);
            runLog.unreadable(loc, reply, "resString");
            break;
        case RequestRunLog::Outcome::Success: {
            status = 0;
            const auto id = reply.json.find("msgId");
            // A success without a msgId still marks the row sent; serverId stays 0 and the row
            // keeps its local id.
            if (id != reply.json.end()) {
                row["serverMsgId"] = *id;
                // A negative id is raised to 0, which counts as none.
                serverId = std::max<int64_t>(0, platform::integerValue(*id));
            }
            runLog.succeeded(loc);
            break;
        }
        case RequestRunLog::Outcome::ServerError: {
            const std::string alert = textOf(reply.json, "alertMessage");
            // The type is checked on the reply itself, so only a non-empty string is shown;
            // anything else falls back to the general failure text.
            const bool isText = reply.json.is_object() && reply.json.contains("alertMessage") &&
                                reply.json["alertMessage"].is_string();
            centredToast(isText && !alert.empty() ? alert : kSendFailedToast);
            runLog.failed(
                loc, "error=服务端返回结果失败, resString=" + StringUtil::transSymbol(reply.text),
                "Server Response Data Error");
            break;
        }
        case RequestRunLog::Outcome::ConnectFailed:
            centredToast(kSendFailedToast);
            runLog.failed(loc, "error=" + RequestRunLog::transportError(response),
                          "Connect Server Failed");
            break;
    }
    const std::string summary =
        BektMsgGroupDB::messageSummary(numberOf(row, "fileType"), textOf(row, "content"), status);
    finishSend(row, status, serverId, summary);
}

// The common end of a send, reached from sendDone and from an unreadable picture in sendRow.
void MsgSendViewController::finishSend(const Value& row, int64_t status, int64_t serverId,
                                       const std::string& summary) {
    // The row's own group, whatever the screen shows now.
    const std::string group = textOf(row, "msgGroupId");
    const int64_t localId = numberOf(row, "msgId");
    const std::string date = textOf(row, "createdate");
    removeInFlight(group, localId);
    // Worked out after the removal above, so this send no longer counts. It speaks for the group
    // on screen and stays true while another send of that group is pending.
    sendingMsg_ = !sendsInFlight(msgGroupId_).empty();
    auto& store = BektMsgGroupDB::getBektDBInstance();
    store.updateMsgSendStatus(group, localId, status, serverId, date);
    // The summary for a failure is built here because sendRow hands over the one made for the
    // sending state.
    store.updateSummaryIfNewest(
        group, localId, serverId, static_cast<int32_t>(status),
        status == 2
            ? BektMsgGroupDB::messageSummary(numberOf(row, "fileType"), textOf(row, "content"), 2)
            : summary,
        date);
    platform::NotificationCenter::defaultCenter().post(kSendMsgAfterNotification);
    // msgInfoArray_ belongs to the group on screen, so a send of another group is settled in the
    // store alone.
    if (group == msgGroupId_) markShownRows(row, status, serverId);
}

void MsgSendViewController::markShownRows(const Value& row, int64_t status, int64_t serverId) {
    const std::string id = textOf(row, "msgId");
    for (MsgRow& shown : msgInfoArray_) {
        if (std::to_string(shown.msgId) != id) continue;
        shown.msgSendStatus = status;
        // The shown row takes over the server's id: row 7 answered with 5012 is 5012 from now on,
        // and the local id no longer finds it.
        if (serverId >= 1) shown.msgId = serverId;
    }
    tableview_->reloadData();
    scrollTableViewToBottom();
}

// --- text input limits ---------------------------------------------------------------------------

bool MsgSendViewController::shouldChangeTextInRange(TextView* /*textView*/, Range /*range*/,
                                                    const std::string& replacement) {
    return !StringUtil::isContainEmoji(replacement);
}

void MsgSendViewController::textViewDidChange(TextView* textView) {
    if (StringUtil::isContainEmoji(textView->text())) {
        const Range caret = textView->selectedRange();
        textView->setText(StringUtil::filterEmoji(textView->text()));
        // The caret goes back two UTF-16 units, the width of a surrogate pair, and no further than
        // the new end: from 5 to 3, from 1 to 0. It was read before setText, which can move it.
        const size_t back = caret.location >= 2 ? caret.location - 2 : 0;
        textView->setSelectedRange(
            {std::min(back, platform::text::utf16Length(textView->text())), 0});
    }
    // Runs after the filter, so removed emoji do not count towards the limit.
    limitTextLenght(textView);
    drawViewWithStatus(5);
}

void MsgSendViewController::textViewDidChangeSelection(TextView* textView) {
    limitTextLenght(textView);
    drawViewWithStatus(5);
}

void MsgSendViewController::limitTextLenght(TextView* textView) {
    if (textView != msgContentText_.get()) return;
    const bool picture = draft_.fileType == 2;
    const size_t limit = picture ? kPictureTextLimit : kTextLimit;
    // Text that fits is left untouched, so a further call set off by the setText below ends here.
    if (platform::text::utf16Length(textView->text()) <= limit) return;
    centredToast(picture ? kPictureTextLimitToast : kTextLimitToast);
    textView->setText(cutToUtf16(textView->text(), limit));
}
