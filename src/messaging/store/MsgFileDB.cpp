/*
 * Maps a file id to the path of a local file and its creation date, and checks on each read that
 * the file is still on disk. The operations go through one static StoreFrame, build their SQL from
 * the names in the header and bind the values. Rows read pass through fileRecord, which leaves out
 * those whose file is gone but does not delete them. createTable has to run before the rest, since
 * the other operations do not create the table.
 */
#include "messaging/store/MsgFileDB.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "core/Database.h"
#include "core/StoreFrame.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace {

using platform::Value;
using platform::db::Connection;
using platform::db::Statement;

const StoreFrame& frame() {
    // Built on the first call, which C++ guards against concurrent callers. The path is handed
    // over as a function, so no path is fixed on this line.
    static const StoreFrame instance(MsgFileDB::kPageId, &Database::dataFilePath);
    return instance;
}

// Prepare and step failures are described separately, so that a record names the SQLite call that
// went wrong.
StoreFrame::Failure prepareFailure(const std::string& result) {
    return StoreFrame::callFailure("sqlite3_prepare_v2", result);
}

StoreFrame::Failure stepFailure(const std::string& result) {
    return StoreFrame::callFailure("sqlite3_step", result);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    // With the error code overload a path that cannot be examined counts as missing and does not
    // throw. A directory is refused too, because only regular files pass.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The record of a row (fid, file path, create date); nothing when its file is gone.
std::optional<Value> fileRecord(const Statement& st) {
    // Columns are read by position, so both selects that feed this must list the id, the path and
    // the date in that order.
    const std::string path = st.columnText(1);
    if (!fileExists(path)) return std::nullopt;
    return Value{{"fid", st.columnInt64(0)}, {"filePath", path}, {"createdate", st.columnText(2)}};
}

}  // namespace

platform::RecursiveLock& MsgFileDB::classLock() {
    // Separate from lock_, because createTable is static and has no instance whose lock it could
    // take.
    static platform::RecursiveLock lock;
    return lock;
}

MsgFileDB& MsgFileDB::msgFileDBInstance() {
    static MsgFileDB instance;
    return instance;
}

bool MsgFileDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    // An integer primary key is SQLite's rowid itself, so there is one row per fid, and "order by
    // rowid" in getMsgFileBeforeDate sorts by fid. The date default applies whenever an insert
    // leaves the column out.
    return frame().createTables({"create table if not exists " + kTableName + " (" + kFid +
                                 " integer primary key, " + kFilePath + " text, " + kCreateDate +
                                 " TimeStamp NOT NULL DEFAULT (datetime('now','localtime')))"},
                                ZAM_LOCATION());
}

bool MsgFileDB::insertOrUpdateMsgFileDBWithFid(int64_t fid, const std::string& filePath) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    // Replacing deletes the old row with this fid and inserts a new one. The date is not listed
    // here, so it takes the table's default again and is not carried over.
    const std::string sql =
        "insert or replace into " + kTableName + " (" + kFid + ", " + kFilePath + ") values (?, ?)";
    Connection db;
    if (!frame().open(db, loc)) return false;
    return frame().run(db, sql, prepareFailure("Update Failed"), stepFailure("Update Failed"), loc,
                       [&](Statement& st) { return StoreFrame::bindAll(st, fid, filePath); });
}

std::optional<Value> MsgFileDB::getMsgFileWithFid(int64_t fid) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql = "select " + kFid + ", " + kFilePath + ", " + kCreateDate + " from " +
                            kTableName + " where " + kFid + " = ? ";
    Connection db;
    if (!frame().open(db, loc)) return std::nullopt;
    std::optional<Value> file;
    (void)frame().readRows(
        db, sql, prepareFailure("Query Failed"), stepFailure("Query Failed"), loc,
        [&](Statement& st) { return StoreFrame::bindAll(st, fid); },
        [&](const Statement& st) {
            // The primary key allows one match at most, so the read stops here. `file` stays
            // without a value when the row's file is gone.
            file = fileRecord(st);
            return false;
        });
    return file;
}

bool MsgFileDB::deleteMsgFileWithFid(int64_t fid) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    // Removes the row only; the file on disk is not touched here.
    const std::string sql = "delete from " + kTableName + " where " + kFid + " = ?";
    Connection db;
    if (!frame().open(db, loc)) return false;
    return frame().run(db, sql, prepareFailure("Delete Failed"), stepFailure("Delete Failed"), loc,
                       [&](Statement& st) { return StoreFrame::bindAll(st, fid); });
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
    const int64_t moment = platform::integerValue(Value(date));
    // A read that fails part-way is recorded; the files read stand.
    (void)frame().readRows(
        db, sql, prepareFailure("Query Failed"), stepFailure("Query Failed"), loc,
        [&](Statement& st) { return StoreFrame::bindAll(st, moment); },
        [&](const Statement& st) {
            // A row whose file is gone is passed over and the read goes on to the next one.
            if (auto file = fileRecord(st)) rows.push_back(std::move(*file));
        });
    return rows;
}
