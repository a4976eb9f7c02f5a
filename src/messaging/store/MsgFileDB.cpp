#include "messaging/store/MsgFileDB.h"

#include <filesystem>

#include "core/Database.h"
#include "core/StoreSupport.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace {

using platform::Value;
using platform::db::Connection;

void prepareFailure(const std::string& sql, int rc, const std::string& result,
                    const std::string& location) {
    StoreSupport::writeFailure(
        MsgFileDB::kPageId, "sqlite3_prepare_v2 failed, sql=" + sql + ", ret=" + std::to_string(rc),
        result, location);
}

void stepFailure(const std::string& sql, int rc, const std::string& result,
                 const std::string& location) {
    StoreSupport::writeFailure(MsgFileDB::kPageId,
                               "sqlite3_step failed, sql=" + sql + ", ret=" + std::to_string(rc),
                               result, location);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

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

bool MsgFileDB::insertOrUpdateMsgFileDBWithFid(int64_t fid, const std::string& filePath) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql =
        "insert or replace into " + kTableName + " (" + kFid + ", " + kFilePath + ") values (?, ?)";
    Connection db;
    if (!StoreSupport::open(db, Database::dataFilePath(), kPageId, loc)) return false;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        prepareFailure(sql, rc, "Update Failed", loc);
        return false;
    }
    st.bindInt64(1, fid);
    st.bindText(2, filePath);
    const int step = st.step();
    if (step != SQLITE_DONE) {
        stepFailure(sql, step, "Update Failed", loc);
        return false;
    }
    return true;
}

std::optional<Value> MsgFileDB::getMsgFileWithFid(int64_t fid) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql = "select " + kFid + ", " + kFilePath + ", " + kCreateDate + " from " +
                            kTableName + " where " + kFid + " = ? ";
    Connection db;
    if (!StoreSupport::open(db, Database::dataFilePath(), kPageId, loc)) return std::nullopt;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        prepareFailure(sql, rc, "Query Failed", loc);
        return std::nullopt;
    }
    st.bindInt64(1, fid);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    const std::string path = st.columnText(1);
    if (!fileExists(path)) return std::nullopt;
    return Value{{"fid", st.columnInt64(0)}, {"filePath", path}, {"createdate", st.columnText(2)}};
}

bool MsgFileDB::deleteMsgFileWithFid(int64_t fid) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql = "delete from " + kTableName + " where " + kFid + " = ?";
    Connection db;
    if (!StoreSupport::open(db, Database::dataFilePath(), kPageId, loc)) return false;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        prepareFailure(sql, rc, "Delete Failed", loc);
        return false;
    }
    st.bindInt64(1, fid);
    const int step = st.step();
    if (step != SQLITE_DONE) {
        stepFailure(sql, step, "Delete Failed", loc);
        return false;
    }
    return true;
}

Value MsgFileDB::getMsgFileBeforeDate(const std::string& date) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    // The moment is the integer value of the text, and a row is taken when its create_date is
    // greater; a local-time text is greater than every integer, so those rows always come.
    const std::string sql = "select " + kFid + ", " + kFilePath + ", " + kCreateDate + " from " +
                            kTableName + " where " + kCreateDate + " > ? order by rowid";
    Value rows = Value::array();
    Connection db;
    if (!StoreSupport::open(db, Database::dataFilePath(), kPageId, loc)) return rows;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        prepareFailure(sql, rc, "Query Failed", loc);
        return rows;
    }
    st.bindInt64(1, platform::integerValue(Value(date)));
    while (st.step() == SQLITE_ROW) {
        const std::string path = st.columnText(1);
        if (!fileExists(path)) continue;
        rows.push_back(Value{
            {"fid", st.columnInt64(0)}, {"filePath", path}, {"createdate", st.columnText(2)}});
    }
    return rows;
}
