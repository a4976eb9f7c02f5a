#include "messaging/store/DealMsgGroup.h"

#include <chrono>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "core/DateUtil.h"
#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/RecommendMsgDb.h"
#include "messaging/store/ReplyNumber.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace {

using platform::Value;
using Outcome = RequestRunLog::Outcome;

const std::string kDateFormat = "yyyy-MM-dd HH:mm:ss";

const Value* find(const Value& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The request of one half: its form, time-out and the address its run records name.
struct ListRequest {
    platform::net::Request request;
    std::string recordUrl;
};

ListRequest listRequest(const std::string& family, const std::string& path,
                        const std::string& webId, const std::string& cursorKey) {
    const std::string url = Settings::current().host(family) + path;
    std::vector<std::pair<std::string, std::string>> fields{{"webId", webId}};
    std::string recordUrl = url + "?webId=" + webId;
    const auto cursor = platform::UserDefaults::standard().string(cursorKey);
    if (cursor && !cursor->empty()) {
        fields.emplace_back("executeDate", *cursor);
        recordUrl += "&executeDate=" + *cursor;
    }
    auto request =
        platform::net::Request::post(url, std::move(fields), platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    return {std::move(request), std::move(recordUrl)};
}

// A list that is absent, null or an empty array: nothing new.
bool isEmptyList(const Value* list) {
    return list == nullptr || list->is_null() || (list->is_array() && list->empty());
}

}  // namespace

std::shared_ptr<DealMsgGroup> DealMsgGroup::create() {
    return std::shared_ptr<DealMsgGroup>(new DealMsgGroup());
}

// --- the group list ----------------------------------------------------------------------------

void DealMsgGroup::dealMsgGroupInfo(const std::string& webId) {
    flag_ = kNotFinished;
    auto [request, recordUrl] =
        listRequest("groupMessage", kGroupListPath, webId, kGroupCursorPrefix + webId);
    RequestRunLog runLog(kPageId, kGroupListName, recordUrl);
    // The group list's begin record carries an end time too: now, read once more.
    runLog.begin(ZAM_LOCATION(), std::string(), true);
    platform::net::HttpClient::shared().send(
        std::move(request),
        [self = shared_from_this(), webId, runLog](const platform::net::Response& response) {
            self->groupListDone(webId, response, runLog);
        });
}

void DealMsgGroup::groupListDone(const std::string& webId, const platform::net::Response& response,
                                 const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const RequestRunLog::Reply reply = RequestRunLog::read(response);
    if (reply.outcome == Outcome::ConnectFailed) {
        runLog.failed(loc, RequestRunLog::transportError(response), "Connect Server Failed");
    } else if (reply.outcome == Outcome::NotJson || !reply.json.is_object()) {
        runLog.unreadable(loc, reply);
        flag_ = kRefused;
    } else if (reply.outcome != Outcome::Success) {
        // A refused list writes no outcome record.
        flag_ = kRefused;
    } else {
        runLog.succeeded(loc);
        const std::string executeDate = StringUtil::textOf(reply.json, "executeDate");
        const Value* groupList = find(reply.json, "groupList");
        if (isEmptyList(groupList)) {
            flag_ = kEmpty;
        } else if (!groupList->is_array()) {
            flag_ = kRefused;
        } else {
            const bool stored = storeGroupList(*groupList, webId);
            flag_ = kStored;
            if (stored) {
                platform::UserDefaults::standard().setString(kGroupCursorPrefix + webId,
                                                             executeDate);
            }
        }
    }
    dealMsgRecInfo(webId);
}

namespace {

using GroupListItem = BektMsgGroupDB::GroupListItem;

// What the sync keeps of one reply item.
struct KeptItem {
    std::string itemType;
    // Nothing when the reply's count is no number (the merge then refuses the list).
    std::optional<std::string> newMsgCount;
};

// Nothing when the identity's stored state is newer than the item.
std::optional<KeptItem> keepItem(const std::optional<int64_t>& count, const std::string& groupId,
                                 const std::string& lastDate,
                                 const BektMsgGroupDB::StoredGroups& stored,
                                 const DateUtil::Comparer& dates) {
    KeptItem kept{"notexsit", count ? std::optional(std::to_string(*count)) : std::nullopt};
    if (const auto known = stored.find(BektMsgGroupDB::storedGroupKey(groupId));
        known != stored.end()) {
        // A stored state newer than the reply's stays; a date that does not read is not newer.
        const auto& storedDates = known->second;
        if (count && dates.compareDate1(storedDates.lastMsgCreatedate, lastDate) > 0) {
            return std::nullopt;
        }
        kept.itemType = "exsit";
        if (count && lastDate == storedDates.lastServiceMsgDate) kept.newMsgCount = "0";
    }
    return kept;
}

// The items to merge, as saveMsgList reads them from groupListItems; nothing when one of them
// refuses the list.
std::optional<std::vector<GroupListItem>> groupListRows(
    const Value& groupList, const std::string& webId, const BektMsgGroupDB::StoredGroups& stored) {
    std::vector<GroupListItem> rows;
    rows.reserve(groupList.size());
    const DateUtil::Comparer dates;
    for (const Value& item : groupList) {
        if (!item.is_object()) return std::nullopt;
        auto id = ReplyNumber::id(find(item, "groupId"));
        if (!id) continue;  // no id a row can be keyed by
        std::string groupId = std::move(*id);
        std::string lastDate = StringUtil::textOf(item, "lastDate");
        auto kept =
            keepItem(ReplyNumber::value(find(item, "unreadNum")), groupId, lastDate, stored, dates);
        if (!kept) continue;
        if (!kept->newMsgCount) return std::nullopt;
        rows.push_back(GroupListItem{std::move(kept->itemType), std::move(groupId), webId,
                                     StringUtil::textOf(item, "groupName"), "",
                                     StringUtil::textOf(item, "msgType"), "",
                                     StringUtil::textOf(item, "lastMsg"), std::move(lastDate),
                                     std::move(*kept->newMsgCount)});
    }
    return rows;
}

}  // namespace

Value DealMsgGroup::groupListItems(const Value& groupList, const std::string& webId) {
    Value items = Value::array();
    if (!groupList.is_array()) return items;
    // One read of what the identity has stored, instead of up to three queries per group.
    const auto stored = BektMsgGroupDB::getBektDBInstance().storedGroupDates(webId);
    items.get_ref<Value::array_t&>().reserve(groupList.size());
    const DateUtil::Comparer dates;
    for (const Value& item : groupList) {
        if (!item.is_object()) {
            items.push_back(item);
            continue;
        }
        const auto id = ReplyNumber::id(find(item, "groupId"));
        if (!id) continue;  // no id a row can be keyed by
        const std::string& groupId = *id;
        const std::string lastDate = StringUtil::textOf(item, "lastDate");
        const Value* unread = find(item, "unreadNum");
        auto kept = keepItem(ReplyNumber::value(unread), groupId, lastDate, stored, dates);
        if (!kept) continue;
        // Filled key by key: a list of pairs would copy every value twice more.
        Value& entry = items.emplace_back(Value::object());
        entry["itemType"] = std::move(kept->itemType);
        entry["groupId"] = groupId;
        entry["webId"] = webId;
        entry["groupName"] = StringUtil::textOf(item, "groupName");
        entry["destUserType"] = "";
        entry["msgType"] = StringUtil::textOf(item, "msgType");
        entry["destCount"] = "";
        entry["lastMsgContent"] = StringUtil::textOf(item, "lastMsg");
        entry["lastMsgCreatedate"] = lastDate;
        // A count that is no number goes to the merge as it came, which then refuses the list.
        entry["newMsgCount"] = kept->newMsgCount ? Value(std::move(*kept->newMsgCount)) : *unread;
    }
    return items;
}

bool DealMsgGroup::storeGroupList(const Value& groupList, const std::string& webId) {
    // No list holds no items: the merge of none, as groupListItems gives it.
    if (!groupList.is_array()) {
        return BektMsgGroupDB::getBektDBInstance().saveMsgList(Value::array());
    }
    return BektMsgGroupDB::getBektDBInstance().syncGroupList(
        webId, [&](const BektMsgGroupDB::StoredGroups& stored) {
            return groupListRows(groupList, webId, stored);
        });
}

// --- the recommended-message list
// -----------------------------------------------------------------

void DealMsgGroup::dealMsgRecInfo(const std::string& webId) {
    recFlag_ = kNotFinished;
    auto [request, recordUrl] =
        listRequest("messaging", kRecListPath, webId, kRecCursorPrefix + webId);
    RequestRunLog runLog(kPageId, kRecListName, recordUrl);
    runLog.begin(ZAM_LOCATION());
    platform::net::HttpClient::shared().send(
        std::move(request),
        [self = shared_from_this(), webId, runLog](const platform::net::Response& response) {
            self->recListDone(webId, response, runLog);
        });
}

void DealMsgGroup::recListDone(const std::string& webId, const platform::net::Response& response,
                               const RequestRunLog& runLog) {
    const std::string loc = ZAM_LOCATION();
    const RequestRunLog::Reply reply = RequestRunLog::read(response);
    if (reply.outcome == Outcome::ConnectFailed) {
        // The screen hears first; the record follows.
        postResult();
        runLog.failed(loc, RequestRunLog::transportError(response), "Connect Server Failed");
        return;
    }
    if (reply.outcome == Outcome::NotJson || !reply.json.is_object()) {
        runLog.end(loc,
                   reply.outcome == Outcome::NotJson ? reply.error : RequestRunLog::kNotAnObject,
                   "", "WARNING");
        recFlag_ = kRefused;
        postResult();
        return;
    }
    if (reply.outcome != Outcome::Success) {
        recFlag_ = kRefused;
        postResult();
        return;
    }
    runLog.succeeded(loc);
    const std::string executeDate = StringUtil::textOf(reply.json, "executeDate");
    const Value* recSmsList = find(reply.json, "recSmsList");
    if (isEmptyList(recSmsList)) {
        recFlag_ = kEmpty;
        postResult();
        return;
    }

    switch (storeRecommendedList(*recSmsList, webId)) {
        case RecListStore::Stored:
            recFlag_ = kStored;
            platform::UserDefaults::standard().setString(kRecCursorPrefix + webId, executeDate);
            break;
        case RecListStore::Unreadable:
            // An unreadable list stores nothing and keeps the cursor.
            recFlag_ = kRefused;
            break;
        case RecListStore::NotStored:
            // The reply was good but is not on disk (the store's record says why): the cursor
            // stays so the next sync asks for it again, and the run did not finish its work.
            runLog.failed(loc, kRecNotStored, kSaveFailed);
            recFlag_ = kNotFinished;
            break;
    }
    postResult();
}

DealMsgGroup::RecListStore DealMsgGroup::storeRecommendedList(const Value& recSmsList,
                                                              const std::string& webId) {
    auto& recStore = RecommendMsgDb::recommendMsgDbInstance();
    const Value tjGroup = BektMsgGroupDB::getBektDBInstance().getOtherGroupInfo(webId, "tj");
    const int64_t previous = ReplyNumber::value(find(tjGroup, "newMsgCount")).value_or(0);
    int64_t nextAttrId = static_cast<int64_t>(recStore.getRecMsgAttrId()) + 1;
    const auto records = recommendedRecords(recSmsList, nextAttrId);
    if (!records) return RecListStore::Unreadable;
    // Only the messages not stored before are new to the user. A stored count near the limit
    // (it came from the service) stays at the limit instead of wrapping round.
    int64_t count = 0;
    if (__builtin_add_overflow(recStore.countNewRecommedMsg(*records, webId), previous, &count)) {
        count = previous < 0 ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max();
    }
    return BektMsgGroupDB::getBektDBInstance().add(*records, std::to_string(count), webId)
               ? RecListStore::Stored
               : RecListStore::NotStored;
}

std::optional<Value> DealMsgGroup::recommendedRecords(const Value& recSmsList,
                                                      int64_t& nextAttrId) {
    auto& recStore = RecommendMsgDb::recommendMsgDbInstance();
    Value records = Value::array();
    if (!recSmsList.is_array()) return std::nullopt;
    records.get_ref<Value::array_t&>().reserve(recSmsList.size());
    // The types of each kind, read once per reply instead of once per item.
    std::map<int64_t, Value> typesOfKind;
    for (const Value& item : recSmsList) {
        if (!item.is_object()) return std::nullopt;
        const auto recType = ReplyNumber::valueOfKey(item, "recType");
        if (!recType) return std::nullopt;
        std::optional<std::string> createdate;
        if (const Value* attime = find(item, "attime")) {
            if (!attime->is_object()) return std::nullopt;
            if (const Value* time = find(*attime, "time")) {
                const auto ms = ReplyNumber::value(time);
                if (!ms) return std::nullopt;
                createdate = GlobalSets::getDateStringWithInterval(*ms / 1000, kDateFormat);
            }
        }
        // An item without a time is dated when it arrives.
        if (!createdate) createdate = DateUtil::getDayString(kDateFormat);
        const std::string id = StringUtil::textOf(item, "id");
        Value attrs = Value::array();
        auto types = typesOfKind.find(*recType);
        if (types == typesOfKind.end()) {
            types =
                typesOfKind.emplace(*recType, recStore.getAttrTypeArray(std::to_string(*recType)))
                    .first;
        }
        for (const Value& type : types->second) {
            // Filled key by key: a list of pairs would copy every value twice more.
            Value& entry = attrs.emplace_back(Value::object());
            entry["id"] = std::to_string(nextAttrId++);
            entry["recSmsId"] = id;
            entry["attrTypeId"] = type.value("typeId", std::string());
            const Value* field = find(item, type.value("typeName", std::string()).c_str());
            if (field != nullptr && !field->is_null()) {
                entry["attrValue"] = StringUtil::checkStringisNull(field);
            }
        }
        Value& record = records.emplace_back(Value::object());
        record["id"] = id;
        record["title"] = StringUtil::textOf(item, "title");
        record["content"] = StringUtil::textOf(item, "msgcontent");
        record["createdate"] = std::move(*createdate);
        record["destInfo"] = kRecDestInfo;
        record["msgType"] = "tj";
        record["recType"] = std::to_string(*recType);
        record["recMsgAttrArray"] = std::move(attrs);
    }
    return records;
}

void DealMsgGroup::postResult() {
    platform::NotificationCenter::defaultCenter().post(kNotificationName, Value(recFlag_));
    if (auto completion = std::exchange(completion_, nullptr)) completion(recFlag_);
}
