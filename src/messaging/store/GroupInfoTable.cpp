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
using Kind = StoreFrame::Kind;
using platform::db::kDone;
using platform::db::kOk;
using platform::db::kRow;

const std::string kDeleteGroupInfoRows = "delete from group_info_table where msg_group_id=?";
const std::string kInsertGroupInfo =
    "insert into group_info_table (msg_group_id,dest_id) values "
    "(?,?)";
const std::string kUpdateGroupDest =
    "update msg_group_table set dest_user_type=?,dest_count=? where id=?";
const std::string kGroupDestUserType = "select dest_user_type from msg_group_table where id=?";
const std::string kGroupDestCount = "select dest_count from msg_group_table where id=?";
const std::string kDestIds =
    "select dest_id from group_info_table where msg_group_id=? order by dest_id";

}  // namespace

void GroupInfoTable::deleteGroupInfo(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kDeleteGroupInfoRows, kDeleteName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return;
    bool deleted = false;
    try {
        deleted = runDelete(db, kDeleteGroupInfoRows, msgGroupId, loc);
    } catch (...) {
        transaction.rollback();
        return;
    }
    if (transaction.commit() && deleted) {
        frame_.end(kDeleteGroupInfoRows, kDeleteName, loc, beginTime, "Delete Record Success");
    }
}

bool GroupInfoTable::insertGroupInfoV2(const Value& msgGroupId, const Value& destId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    auto [rc, st] =
        frame_.prepare(db, kInsertGroupInfo, StoreFrame::tableFailure(Kind::Insert), loc);
    if (rc != kOk) return false;
    int index = 1;
    int bound = kOk;
    for (const Value* v : {&msgGroupId, &destId}) {
        const int rc =
            v->is_null() ? st.bindNull(index++) : st.bindText(index++, platform::describe(*v));
        if (bound == kOk) bound = rc;
    }
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Insert, kInsertGroupInfo, step, loc);
        return false;
    }
    return true;
}

void GroupInfoTable::updateMsgGroupDest(const std::string& msgGroupId,
                                        const std::string& destUserType,
                                        const std::string& destCount) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kUpdateGroupDest, kUpdateName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return;
    auto [rc, st] =
        frame_.prepare(db, kUpdateGroupDest, StoreFrame::tableFailure(Kind::Update), loc);
    if (rc != kOk) return;
    const int bound = StoreFrame::firstFailure(
        {st.bindText(1, destUserType), st.bindText(2, destCount), st.bindText(3, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Update, kUpdateGroupDest, step, loc);
        return;
    }
    frame_.end(kUpdateGroupDest, kUpdateName, loc, beginTime, "Update Success");
}

std::optional<std::string> GroupInfoTable::getGroupDestUserTypeById(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    frame_.start(kGroupDestUserType, kQueryName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return std::nullopt;
    auto [rc, st] =
        frame_.prepare(db, kGroupDestUserType, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return std::nullopt;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    std::optional<std::string> type;
    while (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow)
        type = st.columnText(0);
    return type;
}

std::string GroupInfoTable::getGroupDestCountById(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    frame_.start(kGroupDestCount, kQueryName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return "";
    auto [rc, st] = frame_.prepare(db, kGroupDestCount, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return "";
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow
               ? std::to_string(st.columnInt64(0))
               : std::string();
}

std::string GroupInfoTable::getDestIdWithMsgGroupId(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kDestIds, kQueryName, loc);
    Connection db;
    // No record when the file cannot be opened: the answer is then empty.
    if (db.open(filePath()) != kOk) return "";
    auto [rc, st] = frame_.prepare(db, kDestIds, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return "";
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    std::string ids;
    while (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow) {
        if (st.columnIsNull(0)) continue;
        ids += std::to_string(st.columnInt64(0)) + ",";
    }
    frame_.end(kDestIds, kQueryName, loc, beginTime, "QUERY SUCCESS");
    return ids;
}

bool GroupInfoTable::deleteGroupInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                        Connection& database) {
    return runDelete(database, kDeleteGroupInfoRows, msgGroupId, ZAM_LOCATION());
}
