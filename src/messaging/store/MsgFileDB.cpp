#include "messaging/store/MsgFileDB.h"

#include <filesystem>

#include "core/Database.h"
#include "core/StoreFrame.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace {

using platform::Value;
using platform::db::Connection;
namespace db = platform::db;

const StoreFrame& frame() {
    static const StoreFrame instance(MsgFileDB::kPageId, &Database::dataFilePath);
    return instance;
}

StoreFrame::Failure prepareFailure(const std::string& result) {
    return StoreFrame::callFailure("sqlite3_prepare_v2", result);
}

StoreFrame::Failure stepFailure(const std::string& result) {
    return StoreFrame::callFailure("sqlite3_step", result);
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
    return frame().createTables({"create table if not exists " + kTableName + " (" + kFid +
                                 " integer primary key, " + kFilePath + " text, " + kCreateDate +
                                 " TimeStamp NOT NULL DEFAULT (datetime('now','localtime')))"},
                                ZAM_LOCATION());
}

bool MsgFileDB::insertOrUpdateMsgFileDBWithFid(int64_t fid, const std::string& filePath) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql =
        "insert or replace into " + kTableName + " (" + kFid + ", " + kFilePath + ") values (?, ?)";
    Connection db;
    if (!frame().open(db, loc)) return false;
    auto [rc, st] = frame().prepare(db, sql, prepareFailure("Update Failed"), loc);
    if (rc != db::kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindInt64(1, fid), st.bindText(2, filePath)});
    return frame().execute(st, bound, stepFailure("Update Failed"), loc);
}

std::optional<Value> MsgFileDB::getMsgFileWithFid(int64_t fid) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql = "select " + kFid + ", " + kFilePath + ", " + kCreateDate + " from " +
                            kTableName + " where " + kFid + " = ? ";
    Connection db;
    if (!frame().open(db, loc)) return std::nullopt;
    auto [rc, st] = frame().prepare(db, sql, prepareFailure("Query Failed"), loc);
    if (rc != db::kOk) return std::nullopt;
    const int bound = st.bindInt64(1, fid);
    if (bound != db::kOk) {
        frame().writeFailure(stepFailure("Query Failed"), sql, bound, loc);
        return std::nullopt;
    }
    if (frame().nextRow(st, stepFailure("Query Failed"), loc) != db::kRow) return std::nullopt;
    const std::string path = st.columnText(1);
    if (!fileExists(path)) return std::nullopt;
    return Value{{"fid", st.columnInt64(0)}, {"filePath", path}, {"createdate", st.columnText(2)}};
}

bool MsgFileDB::deleteMsgFileWithFid(int64_t fid) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql = "delete from " + kTableName + " where " + kFid + " = ?";
    Connection db;
    if (!frame().open(db, loc)) return false;
    auto [rc, st] = frame().prepare(db, sql, prepareFailure("Delete Failed"), loc);
    if (rc != db::kOk) return false;
    return frame().execute(st, st.bindInt64(1, fid), stepFailure("Delete Failed"), loc);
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
    if (!frame().open(db, loc)) return rows;
    auto [rc, st] = frame().prepare(db, sql, prepareFailure("Query Failed"), loc);
    if (rc != db::kOk) return rows;
    const int bound = st.bindInt64(1, platform::integerValue(Value(date)));
    if (bound != db::kOk) {
        frame().writeFailure(stepFailure("Query Failed"), sql, bound, loc);
        return rows;
    }
    while (frame().nextRow(st, stepFailure("Query Failed"), loc) == db::kRow) {
        const std::string path = st.columnText(1);
        if (!fileExists(path)) continue;
        rows.push_back(Value{
            {"fid", st.columnInt64(0)}, {"filePath", path}, {"createdate", st.columnText(2)}});
    }
    return rows;
}
