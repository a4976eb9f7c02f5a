/*
 * Keeps the log configuration in a database table whose columns, reply keys and defaults come from
 * kColumns. Creating the table also seeds one row of defaults when it is empty; a later save
 * replaces the rows in one transaction, and reading turns them back into a dictionary. Values are
 * written as text and read back as numbers or text by column type. Creation holds the class lock
 * and then the instance lock, while the row operations hold the instance lock alone.
 */
#include "logging/ConfigLogDB.h"

#include "core/Database.h"
#include "core/StoreFrame.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"

// The position of an entry counts: entry i is placeholder i + 1 in the insert and result column i
// in the select. Fewer than 19 entries would still compile and leave blank columns at the end, so
// the size must change with the list. A table that already exists does not gain a column added
// here.
const std::array<ConfigLogDB::Column, 19> ConfigLogDB::kColumns = {{
    {"file_size", true, "FileSize", "fileSize", "2"},
    {"file_inter_time", true, "FileInterTime", "fileInterTime", "10"},
    {"upload_inter_time", true, "UploadInterTime", "uploadInterTime", "10"},
    {"upload_file_times", true, "UploadFileTimes", "uploadFileTimes", "3"},
    {"accessLog_temp_path", false, "AccessLogTempPath", "accessLogTempPath",
     "lozam/log/tmp/access"},
    {"clickLog_temp_path", false, "ClickLogTempPath", "clickLogTempPath", "lozam/log/tmp/click"},
    {"runLog_temp_path", false, "RunLogTempPath", "runLogTempPath", "lozam/log/tmp/run"},
    {"locationLog_temp_path", false, "LocationLogTempPath", "locationLogTempPath",
     "lozam/log/tmp/location"},
    {"commonLog_temp_path", false, "CommonLogTempPath", "commonLogTempPath",
     "lozam/log/tmp/common"},
    {"accessLog_upload_path", false, "AccessLogUploadPath", "accessLogUploadPath",
     "lozam/log/upload/access"},
    {"clickLog_upload_path", false, "ClickLogUploadPath", "clickLogUploadPath",
     "lozam/log/upload/click"},
    {"runLog_upload_path", false, "RunLogUploadPath", "runLogUploadPath", "lozam/log/upload/run"},
    {"locationLog_upload_path", false, "LocationLogUploadPath", "locationLogUploadPath",
     "lozam/log/upload/location"},
    {"commonLog_upload_path", false, "CommonLogUploadPath", "commonLogUploadPath",
     "lozam/log/upload/common"},
    {"file_aging_time", true, "FileAgingTime", "fileAgingTime", "90"},
    {"is_accessLog_outPut", true, "IsAccessLogOutPut", "isAccessLogOutPut", "1"},
    {"is_clickLog_outPut", true, "IsClickLogOutPut", "isClickLogOutPut", "1"},
    {"is_locationLog_outPut", true, "IsLocationLogOutPut", "isLocationLogOutPut", "1"},
    {"locationLog_record_periord", true, "LocationLogRecordPeriord", "locationLogRecordPeriord",
     "5"},
}};

namespace {

// Shared by the insert and the select, so both follow the order of kColumns.
std::string columnList() {
    std::string list;
    for (const auto& column : ConfigLogDB::kColumns) {
        if (!list.empty()) list += ", ";
        list += column.name;
    }
    return list;
}

std::string createSql() {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + ConfigLogDB::kTableName + " (";
    bool first = true;
    for (const auto& column : ConfigLogDB::kColumns) {
        if (!first) sql += ", ";
        first = false;
        sql += std::string(column.name) + (column.integer ? " integer" : " text");
    }
    return sql + ")";
}

// The text to store for a reply value; nothing when the value cannot stand for the column.
std::optional<std::string> storedText(const platform::Value& dict, const char* key) {
    if (!dict.is_object()) return std::nullopt;
    const auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    // A null, a list or a dictionary is turned away, which makes insertRow store the column's
    // default instead.
    if (it->is_string() || it->is_number() || it->is_boolean()) return platform::describe(*it);
    return std::nullopt;
}

const StoreFrame& frame() {
    static const StoreFrame instance(ConfigLogDB::kPageId, &Database::dataFilePath,
                                     StoreFrame::TransactionTexts::Named);
    return instance;
}

// The location comes from the caller, so the record points to the failing operation and not to
// this helper.
void failure(const std::string& content, const std::string& result, const std::string& location) {
    frame().writeFailure(content, result, location);
}

const StoreFrame::Failure& queryFailure() {
    static const StoreFrame::Failure text = StoreFrame::tableFailure(StoreFrame::Kind::Query);
    return text;
}

const StoreFrame::Failure& insertFailure() {
    static const StoreFrame::Failure text = StoreFrame::tableFailure(StoreFrame::Kind::Insert);
    return text;
}

}  // namespace

// Guards table creation, apart from the instance's lock_. createTable takes this lock first and
// lock_ second, through initConfigLogTable; code that took them the other way round could
// deadlock.
platform::RecursiveLock& ConfigLogDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

ConfigLogDB& ConfigLogDB::configLogDBInstance() {
    static ConfigLogDB instance;
    return instance;
}

std::string ConfigLogDB::insertSql() {
    std::string marks;
    // One mark per column, "?, ?, ?" for three, to match the names from columnList.
    for (size_t i = 0; i < kColumns.size(); ++i) marks += i == 0 ? "?" : ", ?";
    return "INSERT INTO " + kTableName + " (" + columnList() + ") VALUES (" + marks + ")";
}

bool ConfigLogDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    if (!frame().createTables({createSql()}, ZAM_LOCATION())) return false;
    // The seeding gives no answer, so true says that the table exists, not that it holds a row.
    configLogDBInstance().initConfigLogTable();
    return true;
}

// A failed count also answers false. The caller then takes the table as filled and adds no row, so
// a read error does not lead to a second row of defaults.
bool ConfigLogDB::tableIsEmpty(platform::db::Connection& db) {
    const std::string sql = "SELECT count(*) FROM " + kTableName;
    auto [rc, statement] = frame().prepare(db, sql, queryFailure(), ZAM_LOCATION());
    if (rc != platform::db::kOk) return false;
    const int step = statement.step();
    // count(*) yields one row even for an empty table, so a code other than kRow is a failure.
    if (step != platform::db::kRow) {
        failure("query table failed,sql=" + sql + ", ret=" + std::to_string(step), "Query Failed",
                ZAM_LOCATION());
        return false;
    }
    return statement.columnInt64(0) == 0;
}

bool ConfigLogDB::insertRow(platform::db::Connection& db, const platform::Value& dict,
                            bool defaults) {
    const std::string sql = insertSql();
    auto [rc, statement] = frame().prepare(db, sql, insertFailure(), ZAM_LOCATION());
    if (rc != platform::db::kOk) return false;
    int bound = platform::db::kOk;
    for (size_t i = 0; i < kColumns.size(); ++i) {
        const auto& column = kColumns[i];
        // Defaults are chosen per column: a dict with a usable file_aging_time but nothing for
        // file_size stores its own aging time and the size 2. A value that is no dictionary gives
        // a row of defaults.
        const auto text = defaults ? std::nullopt : storedText(dict, column.replyKey);
        const int code =
            statement.bindText(static_cast<int>(i + 1), text.value_or(column.defaultValue));
        if (bound == platform::db::kOk) bound = code;
    }
    return frame().execute(statement, bound, insertFailure(), ZAM_LOCATION());
}

void ConfigLogDB::initConfigLogTable() {
    platform::RecursiveLockGuard guard(lock_);
    // Inside the start's schema transaction when there is one.
    StoreFrame::Session session(frame(), frame().schemaConnection(), ZAM_LOCATION());
    if (!session.ok()) return;
    platform::db::Connection& db = session.db();
    // The schema upgrade may run this step again after an interrupted start: one row only.
    if (!tableIsEmpty(db)) return;
    // Its failure is recorded; without the row the log runs on its built-in defaults until the
    // service's configuration is saved.
    (void)insertRow(db, platform::Value::object(), true);
}

void ConfigLogDB::saveConfigList(const platform::Value& list) {
    platform::RecursiveLockGuard guard(lock_);
    // An empty or malformed list leaves the stored row as it is; without this check an empty list
    // would reach the delete and clear the table.
    if (!list.is_array() || list.empty()) return;
    const std::string loc = ZAM_LOCATION();
    // Keep the previous row: nothing of this replacement reaches the file (a failure is
    // recorded by the transaction).
    (void)frame().transact(
        loc,
        [&](platform::db::Connection& db) {
            const std::string deleteSql = "DELETE FROM " + kTableName;
            std::string error;
            const int deleted = db.exec(deleteSql, &error);
            bool stored = deleted == platform::db::kOk;
            if (!stored) {
                failure("delete table failed, sql=" + deleteSql +
                            ", execCode=" + std::to_string(deleted) + ", error=" + error,
                        "Delete Failed", loc);
            }
            // `stored` ends the loop at the first failed insert, and returning it as false undoes
            // the delete too. A list of several entries leaves several rows, of which
            // getConfigList reports the last one read.
            for (size_t i = 0; stored && i < list.size(); ++i) {
                stored = insertRow(db, list[i], false);
            }
            return stored;
        },
        StoreFrame::AfterFailedCommit::RollbackIfOpen);
}

void ConfigLogDB::cleanConfigLogTable() {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!frame().open(db, ZAM_LOCATION())) return;
    // No default row is put back here, so getConfigList answers {} until a row is written again.
    const std::string sql = "DELETE FROM " + kTableName;
    std::string error;
    const int rc = db.exec(sql, &error);
    if (rc != platform::db::kOk) {
        failure("delete table failed, sql=" + sql + ", execCode=" + std::to_string(rc) +
                    ", error=" + error,
                "Delete Failed", ZAM_LOCATION());
    }
}

// Adds a row without removing the earlier ones, unlike saveConfigList.
void ConfigLogDB::insertWithConDict(const platform::Value& dict) {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!frame().open(db, ZAM_LOCATION())) return;
    // The failure is recorded; the operation answers nothing.
    (void)insertRow(db, dict, false);
}

platform::Value ConfigLogDB::getConfigList() {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value dict = platform::Value::object();
    platform::db::Connection db;
    if (!frame().open(db, ZAM_LOCATION())) return dict;
    const std::string sql = "SELECT " + columnList() + " FROM " + kTableName;
    auto [rc, statement] = frame().prepare(db, sql, queryFailure(), ZAM_LOCATION());
    if (rc != platform::db::kOk) return dict;
    // Each row writes the same keys, so with several rows the last one read wins; with none the
    // dictionary stays empty.
    while (frame().nextRow(statement, queryFailure(), ZAM_LOCATION()) == platform::db::kRow) {
        for (size_t i = 0; i < kColumns.size(); ++i) {
            const auto& column = kColumns[i];
            const int index = static_cast<int>(i);
            // The text "90" bound for file_aging_time becomes the number 90 through the column's
            // integer affinity and is returned as a number; a path stays text.
            if (column.integer) {
                dict[column.dictKey] = statement.columnInt(index);
            } else {
                dict[column.dictKey] = statement.columnText(index);
            }
        }
    }
    return dict;
}
