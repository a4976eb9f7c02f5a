/*
 * Stores the module list in a local table through a shared table helper and reads it back as
 * records with the same keys. A fetched list replaces the whole table in one transaction; reads
 * give the stored rows, or the shipped list when no row is left to show. Reads of the full list
 * also drop some modules according to identity values kept in the user defaults. The public reads
 * and writes share one recursive lock, because the list write calls the row write and the delete
 * while holding it.
 */
#include "h5/packages/ModuleInfoDB.h"

#include "h5/packages/PackInfoTable.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/UserDefaults.h"

namespace {

namespace db = platform::db;

// Built on first use and then kept, so the helper is set up once even if two threads get here
// together.
const PackInfoTable& moduleTable() {
    static const PackInfoTable instance(ModuleInfoDB::kPageId, ModuleInfoDB::kTableName,
                                        ModuleInfoDB::columns(), ", ");
    return instance;
}

// The frame belongs to the table helper above and supplies the connections and transactions, so
// the reference stays valid as long as that static does.
const StoreFrame& moduleFrame() {
    return moduleTable().frame();
}

// A key that is not stored gives the fallback text instead of an absent value, so callers can
// compare the result directly.
std::string identityText(const std::string& key) {
    return platform::UserDefaults::standard().string(key).value_or("");
}

}  // namespace

ModuleInfoDB& ModuleInfoDB::moduleInfoDBInstance() {
    static ModuleInfoDB instance;
    return instance;
}

// Column names with their SQL types, used to set up the table helper. The insert and both selects
// spell out their own columns, so a new column has to be added there too.
const std::vector<std::pair<std::string, std::string>>& ModuleInfoDB::columns() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {kModuleId, "integer"},    {kModuleSeq, "integer"},  {kModuleName, "text"},
        {kModuleDesc, "text"},     {kModuleLogoUrl, "text"}, {kModuleType, "integer"},
        {kModuleEntrance, "text"},
    };
    return list;
}

bool ModuleInfoDB::createTable() {
    return moduleTable().createTable(ZAM_LOCATION());
}

// Replaces the stored list with `list`. Anything but an array is refused before the database is
// touched, and one entry that is not an object, or one failed row, ends the transaction with
// false.
bool ModuleInfoDB::insertModuleInfoArray(const platform::Value& list) {
    platform::RecursiveLockGuard guard(lock_);
    if (!list.is_array()) return false;
    bool answer = false;
    // A list that is not fully written is not written at all: the old list stays. A failed
    // COMMIT stores nothing and is no success.
    const bool committed = moduleFrame().transact(
        ZAM_LOCATION(),
        [&](platform::db::Connection& db) {
            // The delete and the inserts get the transaction's own connection; on another one, the
            // delete would not be undone together with a failed insert.
            if (!deleteModuleInfo(&db)) return false;
            for (const platform::Value& entry : list) {
                if (!entry.is_object()) return false;
                answer = insertOrUpdateModuleInfo(entry, &db);
                if (!answer) return false;
            }
            return true;
        },
        StoreFrame::AfterFailedCommit::Rollback);
    // `answer` becomes true only through a row write, so an empty array clears the table and still
    // returns false.
    return committed && answer;
}

bool ModuleInfoDB::insertOrUpdateModuleInfo(const platform::Value& entry,
                                            platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(moduleFrame(), database, ZAM_LOCATION());
    if (!session.ok()) return false;
    // On a key conflict SQLite removes the old row and inserts the new one, so nothing of the old
    // row is merged in. The seven placeholders follow the column order here, and the key list
    // passed below must keep that same order.
    const std::string sql = "insert or replace into " + kTableName + " (" + kModuleId + "," +
                            kModuleSeq + "," + kModuleName + "," + kModuleDesc + "," +
                            kModuleLogoUrl + "," + kModuleType + "," + kModuleEntrance +
                            ") values (?,?,?,?,?,?,?)";
    return moduleTable().write(
        session.db(), sql,
        {"moduleId", "moduleSeq", "moduleName", "moduleDesc", "moduleLogoUrl", "moduleType",
         "moudleEntrance"},
        entry, StoreFrame::callFailure("sqlite3_prepare_v2", "Insert Failed"),
        StoreFrame::callFailure("sqlite3_step", "Insert Failed"), ZAM_LOCATION());
}

// Clears the whole table, not a single module. Inside a list write the caller passes its
// connection, so the delete belongs to that transaction.
bool ModuleInfoDB::deleteModuleInfo(platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    return moduleTable().deleteAll(
        database, StoreFrame::callFailure("sqlite3_prepare_v2", "Delete Failed", ",retCode="),
        StoreFrame::callFailure("sqlite3_step", "Delete Failed", ",retCode="), ZAM_LOCATION());
}

// The argument is ignored: stored rows are filtered by the management power alone, while the
// shipped fallback reads the user type itself.
platform::Value ModuleInfoDB::getAllModuleInfo(const std::string& /*userType*/) {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value records = platform::Value::array();
    {
        // The inner block closes the connection before the fallback runs.
        platform::db::Connection db;
        if (moduleFrame().open(db, ZAM_LOCATION())) {
            const std::string sql = "select " + kModuleId + ", " + kModuleSeq + ", " + kModuleName +
                                    ", " + kModuleDesc + ", " + kModuleLogoUrl + ", " +
                                    kModuleType + ", " + kModuleEntrance + " from " + kTableName;
            // Read once before the rows, so the whole list is judged by the same value.
            const bool mayManage = identityText("unitDataManagePower") == "1";
            // A read that fails part-way is recorded; the rows read stand.
            (void)moduleTable().readEach(
                db, sql, StoreFrame::callFailure("sqlite3_prepare_v2", "Query Failed", ",retCode="),
                StoreFrame::callFailure("sqlite3_step", "Query Failed", ",retCode="),
                [&](const platform::db::Statement& st) {
                    const int64_t moduleId = st.columnInt64(0);
                    // Returning here skips just this row. If module 24 is the only one stored and
                    // the power is not "1", the list ends up empty and the shipped one is used.
                    if (moduleId == 24 && !mayManage) return;
                    records.push_back({{"moduleId", moduleId},
                                       {"moduleSeq", st.columnInt64(1)},
                                       {"moduleName", st.columnText(2)},
                                       {"moduleDesc", st.columnText(3)},
                                       {"moduleLogoUrl", st.columnText(4)},
                                       {"moduleType", st.columnInt64(5)},
                                       {"moduleEntrance", st.columnText(6)}});
                },
                ZAM_LOCATION());
        }
    }
    // Reached with no records also when the database cannot be opened or the query fails at once,
    // so the caller still gets the shipped modules.
    if (records.empty()) return getModuleInfoFromPlist();
    return records;
}

// Filters the shipped list by identity and copies the remaining entries unchanged, in their order.
// Without a shipped list the answer is an empty array.
platform::Value ModuleInfoDB::getModuleInfoFromPlist() {
    platform::Value answer = platform::Value::array();
    const auto list = PackInfoTable::shippedList(kShippedList);
    if (!list) return answer;
    const std::string userType = identityText("bektUserType");
    const bool mayManage = identityText("unitDataManagePower") == "1";
    for (const platform::Value& entry : *list) {
        // An entry without a module id counts as 0, which matches no filter below, so it is kept.
        const int64_t moduleId = entry.is_object() && entry.contains("moduleId")
                                     ? platform::integerValue(entry["moduleId"])
                                     : 0;
        // Type "0" sees 27, and 24 only with the power; type "2" sees 27 but never 24; any other
        // type sees neither. With power "1", for example, type "0" keeps both, while type "2"
        // still loses 24.
        if (userType == "0") {
            if (moduleId == 24 && !mayManage) continue;
        } else if (userType == "2") {
            if (moduleId == 24) continue;
        } else if (moduleId == 24 || moduleId == 27) {
            continue;
        }
        answer.push_back(entry);
    }
    return answer;
}

// Looks up one stored module without the identity filter or the shipped fallback. A failed open or
// no matching row gives an empty object, so callers should test for that.
platform::Value ModuleInfoDB::getModuleInfoByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value record = platform::Value::object();
    platform::db::Connection db;
    if (!moduleFrame().open(db, ZAM_LOCATION())) return record;
    const std::string sql = "select " + kModuleSeq + ", " + kModuleName + ", " + kModuleDesc +
                            ", " + kModuleLogoUrl + ", " + kModuleType + ", " + kModuleEntrance +
                            " from " + kTableName + " where " + kModuleId + "=?";
    return moduleTable()
        .readOne(
            db, sql, moduleId,
            StoreFrame::callFailure("sqlite3_prepare_v2", "Query Failed", ",retCode="),
            StoreFrame::callFailure("sqlite3_step", "Query Failed", ",retCode="),
            [&](const platform::db::Statement& st) -> platform::Value {
                // The id is not selected, so column 0 is the sequence number, and the record
                // carries the id exactly as the caller passed it.
                return {{"moduleId", moduleId},
                        {"moduleSeq", st.columnInt64(0)},
                        {"moduleName", st.columnText(1)},
                        {"moduleDesc", st.columnText(2)},
                        {"moduleLogoUrl", st.columnText(3)},
                        {"moduleType", st.columnInt64(4)},
                        {"moduleEntrance", st.columnText(5)}};
            },
            ZAM_LOCATION())
        .value_or(record);
}
