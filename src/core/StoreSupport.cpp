/*
 * Opens a database connection for the stores and creates their tables, turning a SQLite result
 * code into a bool plus a WARNING record. createTables goes through open, and both report through
 * writeFailure, so the caller learns only that something failed while the path, code and statement
 * are in the log.
 */
#include "core/StoreSupport.h"

#include "core/Database.h"
#include "core/GlobalSets.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"

void StoreSupport::writeFailure(const std::string& pageId, const std::string& content,
                                const std::string& result, const std::string& location) {
    const std::string now = GlobalSets::getCurrentTime();
    ZamLog::LogGetLogEntity().ZamWriteRunLog(pageId, content, std::string(), std::string(),
                                             location, now, now, result, std::string("WARNING"));
}

bool StoreSupport::open(platform::db::Connection& connection, const std::string& path,
                        const std::string& pageId, const std::string& location) {
    const int rc = connection.open(path);
    if (rc == SQLITE_OK) return true;
    writeFailure(pageId,
                 "open database failed, filepath=" + path + ",retCode=" + std::to_string(rc),
                 "Open Database Failed", location);
    return false;
}

bool StoreSupport::createTables(const std::vector<std::string>& statements,
                                const std::string& pageId, const std::string& location) {
    platform::db::Connection db;
    if (!open(db, Database::dataFilePath(), pageId, location)) return false;
    // A failed statement clears this flag but does not end the loop: if the second of three fails,
    // the third still runs and the answer is false.
    bool all = true;
    for (const auto& sql : statements) {
        // Fresh for each statement, so a record cannot carry an earlier statement's message.
        std::string error;
        const int rc = db.exec(sql, &error);
        if (rc == SQLITE_OK) continue;
        all = false;
        writeFailure(pageId,
                     "create table failed, sql=" + sql + ", execCode=" + std::to_string(rc) +
                         ", error=" + error,
                     "Create Table Failed", location);
    }
    return all;
}
