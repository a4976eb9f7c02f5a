#include "messaging/store/MsgFileDB.h"

#include "core/StoreSupport.h"
#include "logging/ZamLog.h"

platform::RecursiveLock& MsgFileDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

MsgFileDB& MsgFileDB::msgFileDBInstance() {
    static MsgFileDB instance;
    return instance;
}

bool MsgFileDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    return StoreSupport::createTables(
        {"create table if not exists " + kTableName + " (" + kFid + " integer primary key, " +
         kFilePath + " text, " + kCreateDate +
         " TimeStamp NOT NULL DEFAULT (datetime('now','localtime')))"},
        kPageId, ZAM_LOCATION());
}
