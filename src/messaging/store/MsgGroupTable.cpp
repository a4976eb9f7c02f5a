/*
 * Keeps one row per conversation group in msg_group_table, with its recipient details, last
 * message, send status, alias and new message count. Single changes open a connection and run one
 * statement; item lists and message batches run in one transaction, where runInsertGroup and
 * runUpdateGroup work on the connection they are given. A list or batch that cannot be read rolls
 * the transaction back, whereas a failed row statement is recorded and passed over. The group list
 * may also get a first entry worked out from the user defaults, which is not stored here. The lock
 * must be recursive, because public methods call helpers that take it again.
 */
#include "messaging/store/MsgGroupTable.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/RecommendMsgDb.h"
#include "messaging/store/ReplyNumber.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Value;
// Asks for the id and the account together, while the updates and the delete below find their row
// by id alone.
const std::string kIsGroupExist = "select * from msg_group_table where id=? and web_id=?";
// alias_name is not among the ten columns, so a new group starts with that column's default until
// updateMsgGroupAliasNameWithMsgGroupId sets it.
const std::string kInsertGroup =
    "insert into msg_group_table (id, web_id, dest_info, dest_user_type, msg_type, dest_count, "
    "last_msg_content, last_msg_createdate, last_msg_send_status, new_msg_count) values "
    "(?,?,?,?,?,?,?,?,?,?)";
const std::string kUpdateGroup =
    "update msg_group_table set last_msg_content=?, last_msg_createdate=?, "
    "last_msg_send_status=?, new_msg_count=? where id=?";
const std::string kGroupLastDate = "select last_msg_createdate from msg_group_table where id=?";
// getMsgGroupInfo reads these ten columns by position, 0 for id up to 9 for new_msg_count, so a
// change of order here must be made there too.
const std::string kGroupList =
    "select id, dest_info, dest_user_type, dest_count, msg_type, last_msg_content, "
    "last_msg_createdate, last_msg_send_status, alias_name, new_msg_count from msg_group_table "
    "where web_id=? order by last_msg_createdate desc";
// Looks across all accounts, not just one web_id, because later updates address a group by its id
// alone.
const std::string kGroupIdInUse = "select 1 from msg_group_table where id=? limit 1";
const std::string kDeleteGroupRows = "delete from msg_group_table where id=?";
const std::string kCleanNewMsgCount = "update msg_group_table set new_msg_count = 0 where id = ?";
// Has no order, so when several groups share the account and type, SQLite decides which row comes
// last, and getOtherGroupInfo keeps that one.
const std::string kOtherGroupInfo =
    "select id, new_msg_count, last_msg_createdate from msg_group_table where web_id=? and "
    "msg_type=?";
const std::string kUpdateGroupLastSendStatus =
    "update msg_group_table set last_msg_send_status=?,last_msg_content=?, "
    "last_msg_createdate=? where id=?";
const std::string kAliasName = "select alias_name from msg_group_table where id=?";
const std::string kDestInfo = "select dest_info from msg_group_table where id=?";
const std::string kUpdateAlias = "update msg_group_table set alias_name=? where id=?";

using GroupListItem = MsgGroupTable::GroupListItem;

std::optional<GroupListItem> readGroupItem(const Value& item) {
    if (!item.is_object()) return std::nullopt;
    // Without a count that valueOfKey can read the item is refused, and with it the whole list.
    // The count is read as a number and turned back into text below.
    const auto count = ReplyNumber::valueOfKey(item, "newMsgCount");
    if (!count) return std::nullopt;
    // The initialisers go by position, so their order has to match the fields of GroupListItem.
    return GroupListItem{StringUtil::textOf(item, "itemType"),
                         StringUtil::textOf(item, "groupId"),
                         StringUtil::textOf(item, "webId"),
                         StringUtil::textOf(item, "groupName"),
                         StringUtil::textOf(item, "destUserType"),
                         StringUtil::textOf(item, "msgType"),
                         StringUtil::textOf(item, "destCount"),
                         StringUtil::textOf(item, "lastMsgContent"),
                         StringUtil::textOf(item, "lastMsgCreatedate"),
                         std::to_string(*count)};
}

}  // namespace

bool MsgGroupTable::isGroupExist(const std::string& msgGroupId, const std::string& ByWebId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    // False also covers a file that could not be opened, so it is no proof that the group is
    // absent.
    if (!frame_.open(db, loc)) return false;
    return frame_.hasRow(db, kIsGroupExist, loc, msgGroupId, ByWebId);
}

// Works on the caller's connection, so within a transaction the row commits or rolls back with the
// rest. The location is the caller's as well, so a failure is recorded under the operation that
// asked for the insert.
bool MsgGroupTable::runInsertGroup(Connection& db, const std::string& location,
                                   const std::string& msgGroupId, const std::string& webId,
                                   const std::string& destInfo, const std::string& destUserType,
                                   const std::string& msgType, const std::string& destCount,
                                   const std::string& lastMsgContent,
                                   const std::string& lastMsgCreatedate, int32_t lastMsgSendStatus,
                                   const std::string& newMsgCount) {
    platform::RecursiveLockGuard guard(lock_);
    return frame_.write(db, Kind::Insert, kInsertGroup, location, msgGroupId, webId, destInfo,
                        destUserType, msgType, destCount, lastMsgContent, lastMsgCreatedate,
                        lastMsgSendStatus, newMsgCount);
}

bool MsgGroupTable::runUpdateGroup(Connection& db, const std::string& location,
                                   const std::string& msgGroupId, const std::string& lastMsgContent,
                                   const std::string& lastMsgCreatedate, int32_t msgSendStatus,
                                   const std::string& msgCount) {
    platform::RecursiveLockGuard guard(lock_);
    // The id is the first of the row's parameters but is bound last, as its placeholder stands in
    // the where clause.
    return frame_.write(db, Kind::Update, kUpdateGroup, location, lastMsgContent, lastMsgCreatedate,
                        msgSendStatus, msgCount, msgGroupId);
}

void MsgGroupTable::insertMsgGroupTable(const std::string& msgGroupId, const std::string& webId,
                                        const std::string& destInfo,
                                        const std::string& destUserType, const std::string& msgType,
                                        const std::string& destCount,
                                        const std::string& lastMsgContent,
                                        const std::string& lastMsgCreatedate,
                                        int32_t lastMsgSendStatus, const std::string& newMsgCount) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    // The result is dropped and the method answers nothing, so a failed insert shows only in the
    // records.
    runInsertGroup(db, loc, msgGroupId, webId, destInfo, destUserType, msgType, destCount,
                   lastMsgContent, lastMsgCreatedate, lastMsgSendStatus, newMsgCount);
}

void MsgGroupTable::updateMsgGroupTable(const std::string& msgGroupId,
                                        const std::string& lastMsgContent,
                                        const std::string& lastMsgCreatedate, int32_t msgSendStatus,
                                        const std::string& msgCount) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    runUpdateGroup(db, loc, msgGroupId, lastMsgContent, lastMsgCreatedate, msgSendStatus, msgCount);
}

bool MsgGroupTable::saveMsgList(const Value& list) {
    std::optional<std::vector<GroupListItem>> items;
    try {
        // The whole list is read before a connection is opened, so an unreadable item is found
        // before any row is written. Either way of failing leaves `items` without a value, which
        // the transaction below refuses.
        items = readEvery(list, readGroupItem);
    } catch (...) {
        items.reset();  // an item that cannot be read refuses the list
    }
    return saveMsgList(items);
}

bool MsgGroupTable::saveMsgList(const std::optional<std::vector<GroupListItem>>& items) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    // This overload supplies the connection; a caller that already has one open can use the next
    // overload directly.
    return saveMsgList(db, loc, items);
}

bool MsgGroupTable::saveMsgList(Connection& db, const std::string& location,
                                const std::optional<std::vector<GroupListItem>>& items) {
    platform::RecursiveLockGuard guard(lock_);
    // A list that could not be read is refused inside the transaction, so BEGIN still runs.
    return frame_.transact(db, location, [&](Connection& conn) {
        // False rolls the transaction back. A list that was read but is empty is a different case:
        // it runs no statement and commits.
        if (!items) return false;
        for (const GroupListItem& item : *items) {
            // A failed statement is recorded and the merge goes on.
            if (item.itemType == "exsit") {
                // Taken only for the exact text "exsit"; any other itemType, empty text included,
                // goes to the insert. The update uses just the last message and the count, so the
                // item's name, type and account are ignored here. Both branches set the send
                // status to 0.
                runUpdateGroup(conn, location, item.groupId, item.lastMsgContent,
                               item.lastMsgCreatedate, 0, item.newMsgCount);
            } else {
                runInsertGroup(conn, location, item.groupId, item.webId, item.groupName,
                               item.destUserType, item.msgType, item.destCount, item.lastMsgContent,
                               item.lastMsgCreatedate, 0, item.newMsgCount);
            }
        }
        return true;
    });
}

std::string MsgGroupTable::getGroupLastMsgCreatedateById(const std::string& msgGroupId,
                                                         Connection* shared) {
    return firstText(kGroupLastDate, msgGroupId, ZAM_LOCATION(), shared);
}

Value MsgGroupTable::getMsgGroupInfo(const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Value list = Value::array();
    {
        // The inner block ends the life of the statement and the connection before
        // getOtherIdentyGroup opens a connection of its own.
        Connection db;
        // A failed open or prepare answers an empty list at once, without the extra entry that is
        // added at the end.
        if (!frame_.open(db, loc)) return list;
        const StoreFrame::Failure failure = StoreFrame::tableFailure(Kind::Query);
        auto [rc, st] = frame_.prepare(db, kGroupList, failure, loc);
        if (rc != kOk) return list;
        const int bound = StoreFrame::bindAll(st, webId);
        // A read that fails part-way is recorded; the groups read stand.
        while (frame_.nextRow(st, failure, loc, bound) == kRow) {
            list.push_back(Value{{"msgGroupId", st.columnText(0)},
                                 {"destInfo", st.columnText(1)},
                                 {"destUserType", st.columnText(2)},
                                 {"destCount", st.columnText(3)},
                                 {"msgType", st.columnText(4)},
                                 {"lastMsgContent", st.columnText(5)},
                                 {"lastMsgCreatedate", st.columnText(6)},
                                 {"lastMsgSendStatus", st.columnText(7)},
                                 {"aliasName", st.columnText(8)},
                                 {"newMsgCount", st.columnText(9)}});
        }
    }
    Value other = getOtherIdentyGroup(webId);
    // An empty object means there is nothing to add. Otherwise the entry goes to the front, ahead
    // of the newest group and outside the date order of the query.
    if (!other.empty()) list.insert(list.begin(), std::move(other));
    return list;
}

// Makes an entry for the current account when the device also holds another account of type "0" or
// "2". With webId "A" current and the accounts A and B, where B has type "2", A is skipped, B
// matches, and the entry carries webId "A" with a fresh id. The first match ends the search.
// Nothing is written to the table, so each call draws a new id.
Value MsgGroupTable::getOtherIdentyGroup(const std::string& webId) {
    platform::RecursiveLockGuard guard(lock_);
    Value group = Value::object();
    auto& defaults = platform::UserDefaults::standard();
    const auto current = defaults.string("webId");
    // Any account but the current one gets the empty object, as does a device with no current
    // account.
    if (!current || *current != webId) return group;
    const auto accounts = defaults.object("accountList");
    if (!accounts || !accounts->is_array() || accounts->size() < 2) return group;
    for (const Value& entry : *accounts) {
        // An entry of the wrong kind ends the search with the empty object, even if a later entry
        // would have matched.
        if (!entry.is_object()) return group;
        if (platform::describeKey(entry, "webId") == webId) continue;
        const std::string type = platform::describeKey(entry, "bektUserType");
        if (type != "0" && type != "2") continue;
        // This first id stands when the file cannot be opened. Otherwise it is replaced by one
        // that has been looked up in the table. The open bypasses frame_, so no failure is
        // recorded on this line.
        std::string id = randomSixDigitId();
        Connection db;
        if (db.open(filePath()) == kOk) id = drawUnusedGroupId(db);
        group = Value{{"msgGroupId", id},
                      {"webId", webId},
                      {"destInfo", BektMsgGroupDB::kOtherIdentityDestInfo},
                      {"msgType", "qt"},
                      {"newMsgCount", "0"}};
        break;
    }
    return group;
}

bool MsgGroupTable::groupIdInUse(Connection& db, const std::string& id) {
    // Reused for every draw of an operation; a failure reads as "free".
    auto [rc, st] = db.prepareCached(kGroupIdInUse);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, id)});
    // The statement is stepped only if the id was bound; a row then means that the id is taken.
    return bound == kOk && st.step() == kRow;
}

std::string MsgGroupTable::drawUnusedGroupId(Connection& db) {
    std::string id = randomSixDigitId();
    // The limit counts the first draw too: were kMaxDraws 3, at most three ids would be drawn and
    // the first two looked up. It keeps the loop finite however many ids are taken.
    for (int draw = 1; draw < kMaxDraws && groupIdInUse(db, id); ++draw) id = randomSixDigitId();
    return id;
}

// Removes the group's own row within whatever transaction the caller has open. The recipient rows
// in group_info_table are cleared separately, by the matching delete in GroupInfoTable.
bool MsgGroupTable::deleteMsgGroupInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                          Connection& database) {
    return runDelete(database, kDeleteGroupRows, msgGroupId, ZAM_LOCATION());
}

void MsgGroupTable::cleanNewMsgCount(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    // A failed update is recorded; the operation answers nothing.
    (void)frame_.write(db, Kind::Update, kCleanNewMsgCount, loc, msgGroupId);
}

Value MsgGroupTable::getOtherGroupInfo(const std::string& webId, const std::string& Dict) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    // Answered empty when the open fails or no row matches; add() tests for "id" to tell a found
    // group from a missing one. The second parameter is compared with msg_type.
    Value info = Value::object();
    Connection db;
    if (!frame_.open(db, loc)) return info;
    // The last row stands; a read that fails part-way is recorded.
    (void)frame_.query(
        db, kOtherGroupInfo, loc,
        [&](const Statement& st) {
            // Each row overwrites all three keys, so the values answered come from one and the
            // same row.
            info["id"] = st.columnText(0);
            info["newMsgCount"] = st.columnText(1);
            info["lastMsgCreatedate"] = st.columnText(2);
        },
        webId, Dict);
    return info;
}

// Files a batch of messages under the account's group of the same type, updating that group or
// making a new one. The type, text and date come from the first message alone, so its place in the
// batch matters. OrUpdate is the text written to new_msg_count.
bool MsgGroupTable::add(const Value& batch, const std::string& OrUpdate, const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    return frame_.transact(loc, [&](Connection& db) {
        // An empty batch is refused, as batch[0] is read below. The loop stops at the first
        // element that is not an object; in a batch of three whose second is a number, the third
        // is not looked at.
        bool readable = batch.is_array() && !batch.empty();
        for (size_t i = 0; readable && i < batch.size(); ++i) readable = batch[i].is_object();
        if (!readable) return false;
        const Value& first = batch[0];
        const std::string type = StringUtil::textOf(first, "msgType");
        const std::string content = StringUtil::textOf(first, "content");
        const std::string createdate = StringUtil::textOf(first, "createdate");
        // Runs on a connection of its own, so it sees committed rows and not the changes of this
        // transaction. It therefore comes before the writes below.
        const Value info = getOtherGroupInfo(webId, type);
        std::string groupId;
        if (info.contains("id")) {
            groupId = info["id"].get<std::string>();
            runUpdateGroup(db, loc, groupId, content, createdate, 0, OrUpdate);
        } else {
            // Drawn on the transaction's own connection. The new row starts with an empty
            // recipient type and count; updateMsgGroupDest in GroupInfoTable is what can fill them
            // in later.
            groupId = drawUnusedGroupId(db);
            runInsertGroup(db, loc, groupId, webId, StringUtil::textOf(first, "destInfo"), "", type,
                           "", content, createdate, 0, OrUpdate);
        }
        // The messages commit first, in their own file, inside this transaction: when they are
        // not stored the row rolls back, so no count stands for messages the store lacks.
        if (type == "tj" &&
            !RecommendMsgDb::recommendMsgDbInstance().saveRecommedMsg(batch, groupId, webId)) {
            return false;
        }
        // Reached after a "tj" batch was stored, and for every other type, whose messages are not
        // saved here: for those only the group row is written.
        return true;
    });
}

// Changes the send status together with the text and date of the last message, and leaves
// new_msg_count as it was, unlike runUpdateGroup.
void MsgGroupTable::updateMsgGroupLastSendStatus(const std::string& msgGroupId,
                                                 int32_t msgSendStatus,
                                                 const std::string& lastMsgContent,
                                                 const std::string& msgCreateDate) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    // A failed update is recorded; the operation answers nothing.
    (void)frame_.write(db, Kind::Update, kUpdateGroupLastSendStatus, loc, msgSendStatus,
                       lastMsgContent, msgCreateDate, msgGroupId);
}

// Runs a query with the group id as its one parameter and hands the first row to `read`. Further
// rows are not looked at. When it answers false `read` was not called, so the caller's variable
// keeps its starting value.
bool MsgGroupTable::readFirstRow(const std::string& sql, const std::string& msgGroupId,
                                 const std::string& location, Connection* shared,
                                 const std::function<void(const Statement&)>& read) {
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(frame_, shared, location);
    if (!session.ok()) return false;
    auto [rc, st] =
        frame_.prepare(session.db(), sql, StoreFrame::tableFailure(Kind::Query), location);
    if (rc != kOk) return false;
    const int bound = StoreFrame::bindAll(st, msgGroupId);
    // A failed bind stands in for the step's code, so it takes the same branch as a failed step or
    // a missing row. A query that finds nothing ends with SQLite's done code, and the record then
    // reads "ret=101".
    const int step = bound != kOk ? bound : st.step();
    if (step != kRow) {
        frame_.writeFailure(
            "there is no data in tabel,sql=" + sql + ", ret=" + std::to_string(step),
            "Query Failed", location, "INFO");
        return false;
    }
    // The statement ends with this method, so `read` has to copy out what it needs while the row
    // is current.
    read(st);
    return true;
}

std::optional<std::string> MsgGroupTable::getMsgGroupAliasNameWithMsgGroupId(
    const std::string& msgGroupId, Connection* shared) {
    std::optional<std::string> alias;
    readFirstRow(kAliasName, msgGroupId, ZAM_LOCATION(), shared,
                 [&](const Statement& st) { alias = st.columnOptionalText(0); });
    // Without a value when no row was read. For a row that was read the answer is whatever
    // columnOptionalText gave.
    return alias;
}

std::string MsgGroupTable::getGroupDestInfoById(const std::string& msgGroupId, Connection* shared) {
    std::string destInfo;
    readFirstRow(kDestInfo, msgGroupId, ZAM_LOCATION(), shared,
                 [&](const Statement& st) { destInfo = st.columnText(0); });
    // Empty when no row was read, which looks the same to the caller as a stored empty text.
    return destInfo;
}

// Reads the alias, and the recipient text only if it is asked for and the alias is missing or
// empty. With the alias "Team" one query runs; with an empty alias and the flag set, two run on
// the same connection.
MsgGroupTable::GroupNames MsgGroupTable::getGroupNames(const std::string& msgGroupId,
                                                       bool destInfoWithoutAlias) {
    // Answers before the lock and the connection are taken, as neither read would run. An empty id
    // with the flag set goes on: the alias read is skipped and the recipient text is looked up
    // under the empty id.
    if (msgGroupId.empty() && !destInfoWithoutAlias) return {};
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    Connection* shared = openShared(db);
    GroupNames names;
    if (!msgGroupId.empty()) names.alias = getMsgGroupAliasNameWithMsgGroupId(msgGroupId, shared);
    // value_or makes a missing alias and an empty one count alike.
    if (destInfoWithoutAlias && names.alias.value_or("").empty()) {
        names.destInfo = getGroupDestInfoById(msgGroupId, shared);
    }
    return names;
}

bool MsgGroupTable::updateMsgGroupAliasNameWithMsgGroupId(const std::string& msgGroupId,
                                                          const std::string& aliasName) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    // An empty aliasName is stored as empty text, which getGroupNames treats as no alias. An id
    // without a row is not an error to SQLite; the update then changes nothing.
    return frame_.write(db, Kind::Update, kUpdateAlias, loc, aliasName, msgGroupId);
}
