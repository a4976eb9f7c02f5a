/*
 * Writes the log records of the message stores and runs their transaction statements, all under
 * the page id given at construction. Statement and transaction failures end in failure(), which
 * picks the log route by level, while start() and end() write a pair of INFO records around an
 * operation. The object remembers neither a begin time nor an open transaction, so the caller
 * carries the time from start() to end() and must follow begin() with commit() or rollback().
 */
#include "messaging/store/MsgDBSupport.h"

#include "core/GlobalSets.h"
#include "core/StoreSupport.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"

void MsgDBSupport::failure(const std::string& content, const std::string& result,
                           const std::string& location, const std::string& level) const {
    // The comparison is exact: any other spelling or level takes the direct route below, which
    // passes the level on to the log.
    if (level == "WARNING") {
        StoreSupport::writeFailure(pageId_, content, result, location);
        return;
    }
    const std::string now = GlobalSets::getCurrentTime();
    ZamLog::LogGetLogEntity().ZamWriteRunLog(pageId_, content, std::string(), std::string(),
                                             location, now, GlobalSets::getCurrentTime(), result,
                                             level);
}

std::string MsgDBSupport::resultWord(Kind kind) {
    switch (kind) {
        case Kind::Query:
            return "Query Failed";
        case Kind::Insert:
            return "Insert Failed";
        case Kind::Update:
            return "Update Failed";
        case Kind::Delete:
            return "Delete Failed";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. It agrees with the
    // verb that statementFailure starts from.
    return "Query Failed";
}

void MsgDBSupport::statementFailure(Kind kind, const std::string& sql, int rc,
                                    const std::string& location) const {
    const char* verb = "query";
    switch (kind) {
        case Kind::Query:
            verb = "query";
            break;
        case Kind::Insert:
            verb = "insert";
            break;
        case Kind::Update:
            verb = "update";
            break;
        case Kind::Delete:
            verb = "delete";
            break;
    }
    // An insert that fails with code 19 gives "insert table failed,sql=<the statement>, ret=19"
    // and the result "Insert Failed".
    failure(std::string(verb) + " table failed,sql=" + sql + ", ret=" + std::to_string(rc),
            resultWord(kind), location);
}

std::string MsgDBSupport::start(const std::string& content, const std::string& requestName,
                                const std::string& location) const {
    const std::string beginTime = GlobalSets::getCurrentTime();
    ZamLog::LogGetLogEntity().ZamWriteRunLog(pageId_, content, requestName, std::string(), location,
                                             beginTime, std::string(), std::string(),
                                             std::string("INFO"));
    // The caller passes this to end(), so that both records carry the same begin time.
    return beginTime;
}

void MsgDBSupport::end(const std::string& content, const std::string& requestName,
                       const std::string& location, const std::string& beginTime,
                       const std::string& result) const {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(pageId_, content, requestName, std::string(), location,
                                             beginTime, GlobalSets::getCurrentTime(), result,
                                             std::string("INFO"));
}

bool MsgDBSupport::open(platform::db::Connection& db, const std::string& path,
                        const std::string& location) const {
    return StoreSupport::open(db, path, pageId_, location);
}

bool MsgDBSupport::execStep(platform::db::Connection& db, const char* sql, const char* what,
                            const char* result, const std::string& location) const {
    std::string error;
    const int rc = db.exec(sql, &error);
    // Success writes nothing. A failure leaves one record, for example "sqlite3_exec:commit
    // transation failed, ret=5,errorMsg=" and then SQLite's message.
    if (rc == SQLITE_OK) return true;
    failure(std::string("sqlite3_exec:") + what + " transation failed, ret=" + std::to_string(rc) +
                ",errorMsg=" + error,
            result, location);
    return false;
}

bool MsgDBSupport::begin(platform::db::Connection& db, const std::string& location) const {
    return execStep(db, "BEGIN", "start", "Start Transation Failed", location);
}

// False does not prove that the transaction is over: when SQLite answers busy to a COMMIT, the
// transaction stays open and can be committed again or rolled back.
bool MsgDBSupport::commit(platform::db::Connection& db, const std::string& location) const {
    return execStep(db, "COMMIT", "commit", "Commit Transation Failed", location);
}

// SQLite ends a transaction by itself after some errors, such as a full disk. A ROLLBACK sent
// after that fails, because no transaction is active, and is recorded like any other failure.
bool MsgDBSupport::rollback(platform::db::Connection& db, const std::string& location) const {
    return execStep(db, "ROLLBACK", "rollback", "Rollback Transation Failed", location);
}
