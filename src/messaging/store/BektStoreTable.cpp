/*
 * Opens the store file, reads single texts and runs deletes for the table classes, with reads and
 * deletes made under the shared lock.
 */
#include "messaging/store/BektStoreTable.h"

#include "messaging/store/BektMsgGroupDB.h"
#include "platform/db/Connection.h"

namespace {

using platform::db::Connection;

}  // namespace

std::string BektStoreTable::filePath() {
    return BektMsgGroupDB::filePath();
}

std::string BektStoreTable::randomSixDigitId() {
    return BektMsgGroupDB::randomSixDigitId();
}

// Takes no lock, and the result points at the caller's own `db`, so it must not outlive it.
Connection* BektStoreTable::openShared(Connection& db) {
    return db.open(filePath()) == kOk ? &db : nullptr;
}

std::string BektStoreTable::firstText(const std::string& sql, const std::string& id,
                                      const std::string& location, Connection* shared) {
    // Declared before the session, so it is released only after the session is destroyed.
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(frame_, shared, location);
    if (!session.ok()) return "";
    // Stays "" on a failed query too, so callers cannot tell that from an empty column.
    std::string text;
    (void)frame_.query(
        session.db(), sql, location,
        [&](const Statement& st) {
            text = st.columnText(0);
            return false;
        },
        id);
    return text;
}

bool BektStoreTable::runDelete(Connection& db, const std::string& sql,
                               const std::string& msgGroupId, const std::string& location) {
    // Recursive, so an operation already holding the lock can call this.
    platform::RecursiveLockGuard guard(lock_);
    return frame_.write(db, StoreFrame::Kind::Delete, sql, location, msgGroupId);
}
