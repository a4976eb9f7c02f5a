/*
 * Stores one package record per module in a SQLite table, with a list from the bundle answering
 * when the table has no row. Writes nest: the array write opens a transaction and hands its
 * connection to the insert-or-update step, which hands it on to the lookup and then to the update
 * or the insert. Each of these steps takes the instance lock again, which works because the lock
 * is recursive. The SQL is built here, while PackInfoTable binds the values and runs the
 * statements.
 */
#include "h5/packages/NewH5PackDB.h"

#include "h5/packages/PackInfoTable.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace {

namespace db = platform::db;
using Kind = StoreFrame::Kind;

// Built on the first call and kept for the life of the process, so the frame reference handed out
// below stays valid for the sessions made from it.
const PackInfoTable& newPackTable() {
    static const PackInfoTable instance(NewH5PackDB::kPageId, NewH5PackDB::kTableName,
                                        NewH5PackDB::columns(), ",");
    return instance;
}

const StoreFrame& newPackFrame() {
    return newPackTable().frame();
}

// The reads name the SQLite call that failed.
StoreFrame::Failure readFailure(const char* call) {
    return StoreFrame::callFailure(call, "Query Failed");
}

}  // namespace

NewH5PackDB& NewH5PackDB::newH5PackDBInstance() {
    static NewH5PackDB instance;
    return instance;
}

// The order here shapes the created table alone, since the statements below name their columns. A
// column added here does not reach a table that already exists, because the creation statement
// skips it. Values are bound as text, so the declared types matter: SQLite's integer affinity
// stores a bound "24" as the number 24.
const std::vector<std::pair<std::string, std::string>>& NewH5PackDB::columns() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {kModuleId, "integer"}, {kPackVersion, "text"},    {kPackType, "integer"},
        {kPackUrl, "text"},     {kDownloadTip, "integer"}, {kMd5ForPack, "text"},
    };
    return list;
}

bool NewH5PackDB::createTable() {
    return newPackTable().createTable(ZAM_LOCATION());
}

bool NewH5PackDB::insertNewH5PackInfoArray(const platform::Value& list) {
    platform::RecursiveLockGuard guard(lock_);
    // Stays false for a list that is empty or not an array, so such a call returns false although
    // its transaction commits.
    bool answer = false;
    // Committed also after a failed entry: the entries before it stay written. A failed COMMIT
    // is no success.
    const bool committed = newPackFrame().transact(
        ZAM_LOCATION(),
        [&](platform::db::Connection& db) {
            if (!list.is_array()) return true;
            for (const platform::Value& entry : list) {
                // Returning false rolls back the entries already written, while the break below
                // lets them be committed. With entries A, B, C and a failed write at B, A stays
                // and C is not tried; with B not a dictionary, A is undone as well.
                if (!entry.is_object()) return false;
                answer = insertOrUpdateNewH5PackInfo(entry, &db);
                if (!answer) break;
            }
            return true;
        },
        StoreFrame::AfterFailedCommit::Rollback);
    return committed && answer;
}

bool NewH5PackDB::insertOrUpdateNewH5PackInfo(const platform::Value& entry,
                                              platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(newPackFrame(), database, ZAM_LOCATION());
    if (!session.ok()) return false;
    const platform::Value moduleId =
        entry.is_object() && entry.contains("moduleId") ? entry["moduleId"] : platform::Value();
    // Looked up on the writing connection, so a module named twice in one list finds the row
    // written for its first mention.
    const platform::Value known = getNewPackInfoByModuleIdFromDB(moduleId, &session.db());
    // A record that was found has six keys, so an empty one means no row or a failed lookup, and
    // both lead to the insert. The table declares no key, so one row per module depends on this
    // lookup.
    if (!known.empty()) return updateNewH5PackInfo(moduleId, entry, &session.db());
    return insertNewH5PackInfo(entry, &session.db());
}

bool NewH5PackDB::insertNewH5PackInfo(const platform::Value& entry,
                                      platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(newPackFrame(), database, ZAM_LOCATION());
    if (!session.ok()) return false;
    const std::string sql = "insert or replace into " + kTableName + " (" + kModuleId + "," +
                            kPackVersion + "," + kPackType + "," + kPackUrl + ", " + kDownloadTip +
                            ", " + kMd5ForPack + ") values (?,?,?,?,?, ?)";
    // "insert table failed,sql=%@, ret=%ld" when it does not prepare, without the code when it
    // does not complete.
    StoreFrame::Failure stepFailure = StoreFrame::tableFailure(Kind::Insert);
    stepFailure.codeLabel.clear();
    // The keys follow the order of the placeholders: "networkType" is the fifth and fills
    // download_tip.
    return newPackTable().write(
        session.db(), sql, {"moduleId", "version", "packageType", "url", "networkType", "md5"},
        entry, StoreFrame::tableFailure(Kind::Insert), stepFailure, ZAM_LOCATION());
}

// The row is chosen by the moduleId inside h5PackInfoDict, not by the first parameter, so the
// dictionary must carry it. When no row matches, the update still completes in SQLite and the
// answer is true.
bool NewH5PackDB::updateNewH5PackInfo(const platform::Value& /*moduleId*/,
                                      const platform::Value& h5PackInfoDict,
                                      platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(newPackFrame(), database, ZAM_LOCATION());
    if (!session.ok()) return false;
    const std::string sql = "update " + kTableName + " set " + kPackVersion + "=?," + kPackType +
                            "=?," + kPackUrl + "=?, " + kDownloadTip + "=?, " + kMd5ForPack +
                            "=? where " + kModuleId + "=?";
    // moduleId comes last because the where clause holds the sixth placeholder.
    return newPackTable().write(session.db(), sql,
                                {"version", "packageType", "url", "networkType", "md5", "moduleId"},
                                h5PackInfoDict, StoreFrame::tableFailure(Kind::Update),
                                StoreFrame::tableFailure(Kind::Update), ZAM_LOCATION());
}

std::optional<platform::Value> NewH5PackDB::readOne(platform::db::Connection& db,
                                                    const platform::Value& moduleId) {
    const std::string sql = "select " + kPackVersion + ", " + kPackType + ", " + kPackUrl + ", " +
                            kDownloadTip + ", " + kMd5ForPack + " from " + kTableName + " where " +
                            kModuleId + " = ?";
    return newPackTable().readOne(
        db, sql, moduleId, readFailure("sqlite3_prepare_v2"), readFailure("sqlite3_step"),
        [&](const platform::db::Statement& st) -> platform::Value {
            // The id is the caller's value and not a column, so index 0 is pack_version and the
            // record keeps the type that was passed in.
            return {{"moduleId", moduleId},
                    {"packVersion", st.columnText(0)},
                    {"packType", st.columnInt64(1)},
                    {"packUrl", st.columnText(2)},
                    {"downloadTip", st.columnInt64(3)},
                    {"md5ForPack", st.columnText(4)}};
        },
        ZAM_LOCATION());
}

platform::Value NewH5PackDB::getNewPackInfoByModuleIdFromDB(const platform::Value& moduleId,
                                                            platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(newPackFrame(), database, ZAM_LOCATION());
    if (!session.ok()) return platform::Value::object();
    // A failed read and a missing row both become {} here; getNewPackInfoByModuleId calls readOne
    // directly to tell them apart.
    return readOne(session.db(), moduleId).value_or(platform::Value::object());
}

platform::Value NewH5PackDB::getNewPackInfoByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    // Has three states: unset for a failed read, empty for no row, filled for a hit.
    std::optional<platform::Value> record;
    {
        platform::db::Connection db;
        if (!newPackFrame().open(db, ZAM_LOCATION())) return platform::Value::object();
        record = readOne(db, moduleId);
    }
    if (!record) return platform::Value::object();  // unreadable: no fallback
    if (!record->empty()) return *record;
    const auto shipped = PackInfoTable::shippedList(kShippedList);
    if (!shipped) return platform::Value::object();
    const int64_t wanted = platform::integerValue(moduleId);
    for (const platform::Value& entry : *shipped) {
        if (!entry.is_object() || !entry.contains("moduleId")) continue;
        // Ids are compared after the same integer conversion on both sides. The first match is
        // returned as it stands in the bundle, with its own keys.
        if (platform::integerValue(entry["moduleId"]) == wanted) return entry;
    }
    return platform::Value::object();
}

platform::Value NewH5PackDB::getAllNewH5PackInfo() {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value records = platform::Value::array();
    {
        platform::db::Connection db;
        if (!newPackFrame().open(db, ZAM_LOCATION())) return records;
        // module_id is selected here as column 0, so the other indices are one higher than in
        // readOne.
        const std::string sql = "select " + kModuleId + ", " + kPackVersion + ", " + kPackType +
                                ", " + kPackUrl + ", " + kDownloadTip + ", " + kMd5ForPack +
                                " from " + kTableName;
        const bool read = newPackTable().readEach(
            db, sql, readFailure("sqlite3_prepare_v2"), readFailure("sqlite3_step"),
            [&](const platform::db::Statement& st) {
                records.push_back({{"moduleId", st.columnInt64(0)},
                                   {"packVersion", st.columnText(1)},
                                   {"packType", st.columnInt64(2)},
                                   {"packUrl", st.columnText(3)},
                                   {"downloadTip", st.columnText(4)},
                                   {"md5ForPack", st.columnText(5)}});
            },
            ZAM_LOCATION());
        // Unreadable: no fallback.
        if (!read) return records;
    }
    if (!records.empty()) return records;
    return PackInfoTable::shippedList(kShippedList).value_or(platform::Value::array());
}

bool NewH5PackDB::clearNewH5PackInfo() {
    platform::RecursiveLockGuard guard(lock_);
    // The null connection makes deleteAll use one of its own. Once the table is empty, the reads
    // with a fallback answer from the shipped list.
    return newPackTable().deleteAll(nullptr, StoreFrame::tableFailure(Kind::Delete),
                                    StoreFrame::tableFailure(Kind::Delete), ZAM_LOCATION());
}
