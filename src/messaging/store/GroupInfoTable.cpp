/*
 * Stores and reads the recipient ids of a message group, one row per id in group_info_table, along
 * with the recipient type and count held on the group's own row in msg_group_table. Methods that
 * need a connection take the recursive lock first and then go through frame_ for statements and
 * records, while the delete at the end runs on a connection the caller already has. The three
 * reads accept a shared connection, which lets getGroupRecipients chain them under one lock that
 * each of them takes again.
 */
#include "messaging/store/GroupInfoTable.h"

#include <algorithm>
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
using platform::db::Connection;
using platform::db::Statement;

// Matches on the group id alone, so it clears all the group's recipients at once. The plain
// delete, the replace and the delete on a caller's connection all use it.
const std::string kDeleteGroupInfoRows = "delete from group_info_table where msg_group_id=?";
const std::string kInsertGroupInfo =
    "insert into group_info_table (msg_group_id,dest_id) values "
    "(?,?)";
const std::string kUpdateGroupDest =
    "update msg_group_table set dest_user_type=?,dest_count=? where id=?";
const std::string kGroupDestUserType = "select dest_user_type from msg_group_table where id=?";
const std::string kGroupDestCount = "select dest_count from msg_group_table where id=?";
// Sorted by dest_id, so the ids read back need not come in the order in which replaceGroupInfo was
// given them.
const std::string kDestIds =
    "select dest_id from group_info_table where msg_group_id=? order by dest_id";

}  // namespace

void GroupInfoTable::deleteGroupInfo(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kDeleteGroupInfoRows, kDeleteName, loc);
    bool deleted = false;
    // The callback answers true even when the delete fails, so its failure does not turn the
    // transaction back. `deleted` carries the outcome out, and the end record needs both it and
    // the commit.
    const bool committed = frame_.transact(loc, [&](Connection& db) {
        deleted = runDelete(db, kDeleteGroupInfoRows, msgGroupId, loc);
        return true;
    });
    if (committed && deleted) {
        frame_.end(kDeleteGroupInfoRows, kDeleteName, loc, beginTime, "Delete Record Success");
    }
}

bool GroupInfoTable::insertGroupInfoV2(const Value& msgGroupId, const Value& destId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    return insertRow(db, msgGroupId, destId, loc);
}

// Takes no lock itself: both callers hold it already. The same failure description is passed
// twice, once for preparing the statement and once for running it.
bool GroupInfoTable::insertRow(Connection& db, const Value& msgGroupId, const Value& destId,
                               const std::string& location) {
    const StoreFrame::Failure failure = StoreFrame::tableFailure(StoreFrame::Kind::Insert);
    return frame_.run(db, kInsertGroupInfo, failure, failure, location, [&](Statement& st) {
        // SQLite numbers parameters from 1. Both binds are tried and the first code other than kOk
        // is kept: if the group id fails to bind and the recipient id succeeds, `bound` still
        // holds the first failure.
        int index = 1;
        int bound = platform::db::kOk;
        for (const Value* v : {&msgGroupId, &destId}) {
            // A null value is stored as SQL NULL, not as text; getDestIdWithMsgGroupId skips such
            // rows when it builds its list.
            const int rc =
                v->is_null() ? st.bindNull(index++) : st.bindText(index++, platform::describe(*v));
            if (bound == platform::db::kOk) bound = rc;
        }
        return bound;
    });
}

void GroupInfoTable::replaceGroupInfo(const std::string& msgGroupId,
                                      const std::vector<std::string>& destIds) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kDeleteGroupInfoRows, kDeleteName, loc);
    const Value group(msgGroupId);
    bool deleted = false;
    // One connection and one transaction: a set of many recipients costs one disk sync. A failed
    // row is recorded and the others are still written.
    const bool committed = frame_.transact(loc, [&](Connection& db) {
        // The delete has to come before the loop, because it would remove the new rows as well.
        // With an empty destIds only the delete runs and the group is left without recipients.
        deleted = runDelete(db, kDeleteGroupInfoRows, msgGroupId, loc);
        for (const std::string& id : destIds) (void)insertRow(db, group, Value(id), loc);
        return true;
    });
    // The end record speaks for the delete alone; a failed insert does not hold it back.
    if (committed && deleted) {
        frame_.end(kDeleteGroupInfoRows, kDeleteName, loc, beginTime, "Delete Record Success");
    }
}

void GroupInfoTable::updateMsgGroupDest(const std::string& msgGroupId,
                                        const std::string& destUserType,
                                        const std::string& destCount) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kUpdateGroupDest, kUpdateName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return;
    // The values follow the placeholders, so the id comes last, for the where clause. An id that
    // matches no row changes nothing and is not an error to SQLite.
    if (frame_.write(db, StoreFrame::Kind::Update, kUpdateGroupDest, loc, destUserType, destCount,
                     msgGroupId)) {
        frame_.end(kUpdateGroupDest, kUpdateName, loc, beginTime, "Update Success");
    }
}

std::optional<std::string> GroupInfoTable::getGroupDestUserTypeById(const std::string& msgGroupId,
                                                                    Connection* shared) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    frame_.start(kGroupDestUserType, kQueryName, loc);
    StoreFrame::Session session(frame_, shared, loc);
    // No value means that nothing was read, whether the session failed or the group has no row. It
    // is therefore distinct from a row whose type is empty text.
    if (!session.ok()) return std::nullopt;
    std::optional<std::string> type;
    // The last row stands; a read that fails part-way is recorded.
    (void)frame_.query(
        session.db(), kGroupDestUserType, loc,
        [&](const Statement& st) { type = st.columnText(0); }, msgGroupId);
    return type;
}

std::string GroupInfoTable::getGroupDestCountById(const std::string& msgGroupId,
                                                  Connection* shared) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    frame_.start(kGroupDestCount, kQueryName, loc);
    StoreFrame::Session session(frame_, shared, loc);
    if (!session.ok()) return "";
    std::string count;
    (void)frame_.query(
        session.db(), kGroupDestCount, loc,
        [&](const Statement& st) {
            // A count that was read is never empty, since zero becomes "0"; empty text thus means
            // that no row was read. Answering false ends the read after this row.
            count = std::to_string(st.columnInt64(0));
            return false;
        },
        msgGroupId);
    return count;
}

std::string GroupInfoTable::getDestIdWithMsgGroupId(const std::string& msgGroupId,
                                                    Connection* shared) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kDestIds, kQueryName, loc);
    Connection own;
    // `own` is opened only when no connection is passed in; otherwise it stays unused and `db` is
    // the caller's connection.
    Connection& db = shared ? *shared : own;
    // No record when the file cannot be opened: the answer is then empty.
    if (!shared && own.open(filePath()) != platform::db::kOk) return "";
    const StoreFrame::Failure failure = StoreFrame::tableFailure(StoreFrame::Kind::Query);
    auto [rc, st] = frame_.prepare(db, kDestIds, failure, loc);
    if (rc != platform::db::kOk) return "";
    // The bind result is not tested here but handed to nextRow on each call, together with the
    // failure to record.
    const int bound = StoreFrame::bindAll(st, msgGroupId);
    std::string ids;
    // A read that fails part-way is recorded; the ids read stand.
    while (frame_.nextRow(st, failure, loc, bound) == platform::db::kRow) {
        if (st.columnIsNull(0)) continue;
        // Each id is followed by a comma, the last one too: the ids 12 and 30 give "12,30,". A
        // group without recipients gives empty text.
        ids += std::to_string(st.columnInt64(0)) + ",";
    }
    frame_.end(kDestIds, kQueryName, loc, beginTime, "QUERY SUCCESS");
    return ids;
}

GroupInfoTable::Recipients GroupInfoTable::getGroupRecipients(const std::string& msgGroupId) {
    // Held across all three reads, so a writer that takes the same lock cannot change the group
    // between them.
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    Connection* shared = openShared(db);
    // Braced: read in the order written.
    return Recipients{getDestIdWithMsgGroupId(msgGroupId, shared),
                      getGroupDestUserTypeById(msgGroupId, shared),
                      getGroupDestCountById(msgGroupId, shared)};
}

// Opens no connection or transaction here, so the delete stands or falls with whatever transaction
// the caller has open on `database`.
bool GroupInfoTable::deleteGroupInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                        Connection& database) {
    return runDelete(database, kDeleteGroupInfoRows, msgGroupId, ZAM_LOCATION());
}
