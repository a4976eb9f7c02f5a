// The conversation screen's rows and history: the stored rows with their time headers, and the
// history requests that complete the store (newer messages once per appearance, older pages on
// each pull-down).
#include <chrono>

#include "core/DateUtil.h"
#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "platform/foundation/Dates.h"
#include "platform/net/HttpResponse.h"

using namespace platform::ui;
using msgsend::textOf;
using platform::Value;

namespace {

// The date one second later, "" when it does not read.
std::string oneSecondLater(const std::string& date) {
    const auto time = platform::dates::parse(date, msgsend::kDateFormat);
    if (!time) return "";
    return platform::dates::format(*time + std::chrono::seconds(1), msgsend::kDateFormat);
}

}  // namespace

namespace {

// The headers of `count` rows in one pass with one date comparer (one zone look-up for the
// list): `dateOf(i)` reads a row's date, `mark(i, shown)` sets its flag.
template <typename DateOf, typename Mark>
std::string markHeaders(size_t count, DateOf&& dateOf, Mark&& mark) {
    std::string dateStr;
    const DateUtil::Comparer dates;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view date = dateOf(i);
        const bool shown = i == 0 || dates.compareDate1(date, dateStr) > 300;
        if (shown) dateStr = date;
        mark(i, shown);
    }
    return dateStr;
}

}  // namespace

std::string MsgSendViewController::markTimeHeaders(std::vector<MsgRow>& rows) {
    return markHeaders(
        rows.size(), [&](size_t i) -> std::string_view { return rows[i].createdate; },
        [&](size_t i, bool shown) {
            rows[i].header = shown ? MsgRow::Header::Shown : MsgRow::Header::Hidden;
        });
}

std::string MsgSendViewController::markTimeHeaders(Value& rows) {
    // Rows that are not records are passed over (they keep no flag and read as no date).
    std::vector<std::string> dates(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) dates[i] = textOf(rows[i], "createdate");
    return markHeaders(
        rows.size(), [&](size_t i) -> std::string_view { return dates[i]; },
        [&](size_t i, bool shown) {
            if (rows[i].is_object()) rows[i]["createdateFlag"] = shown ? "0" : "1";
        });
}

void MsgSendViewController::dealMsgInfoArray(std::vector<MsgRow>& rows) {
    dateStr_ = markTimeHeaders(rows);
}

void MsgSendViewController::getMsgInfoArray(
    const std::optional<std::vector<int64_t>>& failLeftSendingExcept) {
    forgetLongPress();
    rowsGroupId_ = msgGroupId_;
    auto& store = BektMsgGroupDB::getBektDBInstance();
    msgInfoArray_ = failLeftSendingExcept
                        ? store.failLeftSendingAndGetMsgRows(msgGroupId_, *failLeftSendingExcept)
                        : store.getMsgRows(msgGroupId_);
    // A single row carries no flag; its cell shows the header all the same.
    if (msgInfoArray_.size() >= 2) dealMsgInfoArray(msgInfoArray_);
}

const Value& MsgSendViewController::msgInfoArray() const {
    recordsView_ = Value::array();
    for (const MsgRow& row : msgInfoArray_) recordsView_.push_back(row.record(rowsGroupId_));
    return recordsView_;
}

void MsgSendViewController::showMsg(
    int64_t scroll, const std::optional<std::vector<int64_t>>& failLeftSendingExcept) {
    getMsgInfoArray(failLeftSendingExcept);
    if (!msgInfoArray_.empty()) {
        tableview_->reloadData();
        if (scroll >= 1) scrollTableViewToBottom();
    }
    if (isFirstLoad_) getMsgGroupList();
}

MsgSendViewController::HistoryQuery MsgSendViewController::historyQuery(
    bool haveLoadNewestMsg, bool sendingMsg, const std::string& groupLast,
    const std::string& localLast, const std::optional<std::string>& firstShownDate,
    const std::string& webId, const std::string& msgGroupId, const std::string& msgType) {
    HistoryQuery query;
    if (!haveLoadNewestMsg && !groupLast.empty() && groupLast != localLast) {
        query.mode = kModeNewer;
        query.fields = {{"webId", webId},
                        {"groupId", msgGroupId},
                        {"msgType", msgType},
                        {"lastDate", localLast}};
    } else if (haveLoadNewestMsg && !sendingMsg) {
        query.mode = kModeOlder;
        std::string prevDate;
        if (firstShownDate) {
            prevDate = *firstShownDate;
        } else if (!groupLast.empty()) {
            prevDate = oneSecondLater(groupLast);
        }
        // Sent also when empty (rows of the store always have the column).
        query.fields = {{"webId", webId},
                        {"groupId", msgGroupId},
                        {"msgType", msgType},
                        {"prevDate", prevDate}};
    }
    return query;
}

void MsgSendViewController::getMsgGroupList() {
    loadingFlag_ = true;
    isFirstLoad_ = false;
    const auto dates = BektMsgGroupDB::getBektDBInstance().getLastMsgDates(msgGroupId_);
    const std::string& groupLast = dates.lastMsgCreatedate;
    const std::string& localLast = dates.lastServiceMsgDate;
    std::optional<std::string> firstShown;
    if (!msgInfoArray_.empty()) firstShown = msgInfoArray_.front().createdate;
    const HistoryQuery query = historyQuery(haveLoadNewestMsg_, sendingMsg_, groupLast, localLast,
                                            firstShown, webId_, msgGroupId_, msgType_);
    if (query.mode == kModeNone) {
        // Nothing to ask for (the newest are stored, or a send is in flight): the load ends as
        // an empty answer would end it.
        proRequestGetMsgList(0, kModeNone);
        return;
    }
    postForm(
        ZAM_LOCATION(), Settings::current().host("groupMessage") + kHistoryPath, query.fields,
        "获取会话信息",
        [groupId = msgGroupId_, mode = query.mode](
            MsgSendViewController& screen, const platform::net::Response& response,
            const RequestRunLog& runLog) { screen.historyDone(groupId, mode, response, runLog); });
}

void MsgSendViewController::historyDone(const std::string& msgGroupId, int mode,
                                        const platform::net::Response& response,
                                        const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const auto reply = RequestRunLog::read(response);
    int64_t count = 0;
    switch (reply.outcome) {
        case RequestRunLog::Outcome::NotJson:
            runLog.end(loc,
                       "error=" + StringUtil::transSymbol(reply.error) +
                           ", resString=" + StringUtil::transSymbol(reply.text),
                       "", "WARNING");
            break;
        case RequestRunLog::Outcome::ServerError:
            runLog.failed(
                loc, "error=服务端返回结果失败, resString=" + StringUtil::transSymbol(reply.text),
                "Server Response Data Error");
            break;
        case RequestRunLog::Outcome::ConnectFailed:
            runLog.failed(loc, "error=" + RequestRunLog::transportError(response),
                          "Connect Server Failed");
            break;
        case RequestRunLog::Outcome::Success: {
            Value items = Value::array();
            const auto list = reply.json.find("groupMsgList");
            if (list != reply.json.end() && list->is_array()) {
                for (const Value& item : *list) {
                    // Items that are not objects are left out, not stored.
                    if (!item.is_object()) continue;
                    Value copy = item;
                    copy["sendStatus"] = "0";
                    copy["dataSource"] = "1";
                    items.push_back(std::move(copy));
                }
            }
            // Into the group the request was made for, whatever the screen shows now.
            const bool stored =
                BektMsgGroupDB::getBektDBInstance().saveMsgInfoList(msgGroupId, items);
            runLog.succeeded(loc);
            if (!stored) {
                // A page not on disk is no loaded page: a newer page is asked for again at the
                // next pull-down instead of being taken as the newest.
                runLog.failed(loc, kHistoryNotStored, kSaveFailed);
                break;
            }
            count = 1;
            break;
        }
    }
    // The screen moved to another conversation: its rows and load state are not this reply's.
    if (msgGroupId != msgGroupId_) return;
    proRequestGetMsgList(count, mode);
}

void MsgSendViewController::proRequestGetMsgList(int64_t count, int loadFlag) {
    if (count >= 1) {
        haveLoadNewestMsg_ = true;
        showMsg(loadFlag == kModeOlder ? 0 : 1);
    } else if (loadFlag == kModeNone) {
        haveLoadNewestMsg_ = true;
    }
    if (refreshControl_) refreshControl_->endRefreshing();
    loadingFlag_ = false;
}

void MsgSendViewController::doRefresh(Control* /*sender*/) {
    msgsend::click("会话信息下拉刷新", "会话信息页面");
    if (loadingFlag_) return;
    refreshControl_->setAttributedTitle(AttributedString("刷新中"));
    getMsgGroupList();
}
