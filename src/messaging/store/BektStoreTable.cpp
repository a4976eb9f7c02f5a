#include "messaging/store/BektStoreTable.h"

#include "core/StringUtil.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace {

using platform::db::Connection;
using Kind = StoreFrame::Kind;
using platform::db::kDone;
using platform::db::kOk;

}  // namespace

std::string BektStoreTable::textOf(const platform::Value& object, const char* key) {
    const auto it = object.find(key);
    return StringUtil::checkStringisNull(it == object.end() ? nullptr : &*it);
}

std::string BektStoreTable::filePath() {
    return BektMsgGroupDB::filePath();
}

std::string BektStoreTable::randomSixDigitId() {
    return BektMsgGroupDB::randomSixDigitId();
}

bool BektStoreTable::runDelete(Connection& db, const std::string& sql,
                               const std::string& msgGroupId, const std::string& location) {
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] = frame_.prepare(db, sql, StoreFrame::tableFailure(Kind::Delete), location);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Delete, sql, step, location);
        return false;
    }
    return true;
}
