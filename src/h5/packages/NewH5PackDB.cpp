#include "h5/packages/NewH5PackDB.h"

#include <exception>

#include "core/StoreSupport.h"
#include "h5/packages/H5StoreFrame.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

platform::RecursiveLock& NewH5PackDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

NewH5PackDB& NewH5PackDB::newH5PackDBInstance() {
    static NewH5PackDB instance;
    return instance;
}

const std::vector<std::pair<std::string, std::string>>& NewH5PackDB::columns() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {kModuleId, "integer"}, {kPackVersion, "text"},    {kPackType, "integer"},
        {kPackUrl, "text"},     {kDownloadTip, "integer"}, {kMd5ForPack, "text"},
    };
    return list;
}

bool NewH5PackDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    return StoreSupport::createTables({H5StoreFrame::createStatement(kTableName, columns())},
                                      kPageId, ZAM_LOCATION());
}

bool NewH5PackDB::insertNewH5PackInfoArray(const platform::Value& list) {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return false;
    platform::db::Transaction transaction(db);
    if (transaction.beginCode() != SQLITE_OK) {
        H5StoreFrame::writeTransactionFailure(kPageId, "start", transaction.beginCode(),
                                              transaction.errorMessage(), ",", ZAM_LOCATION());
        return false;
    }
    auto rollback = [&] {
        const int rc = transaction.rollback();
        if (rc != SQLITE_OK) {
            H5StoreFrame::writeTransactionFailure(kPageId, "rollback", rc,
                                                  transaction.errorMessage(), ",", ZAM_LOCATION());
        }
        return false;
    };
    bool answer = false;
    try {
        if (list.is_array()) {
            for (const platform::Value& entry : list) {
                if (!entry.is_object()) return rollback();
                answer = insertOrUpdateNewH5PackInfo(entry, &db);
                if (!answer) break;
            }
        }
    } catch (const std::exception&) {
        return rollback();
    }
    // Committed also after a failed entry: the entries before it stay written.
    const int rc = transaction.commit();
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeTransactionFailure(kPageId, "commit", rc, transaction.errorMessage(),
                                              ",", ZAM_LOCATION());
        return rollback();
    }
    return answer;
}

bool NewH5PackDB::insertOrUpdateNewH5PackInfo(const platform::Value& entry,
                                              platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    H5StoreFrame::Session session(database, kPageId, ZAM_LOCATION());
    if (!session.ok()) return false;
    const platform::Value moduleId =
        entry.is_object() && entry.contains("moduleId") ? entry["moduleId"] : platform::Value();
    // Looked up on the writing connection, so a module named twice in one list finds the row
    // written for its first mention.
    const platform::Value known = getNewPackInfoByModuleIdFromDB(moduleId, &session.db());
    if (!known.empty()) return updateNewH5PackInfo(moduleId, entry, &session.db());
    return insertNewH5PackInfo(entry, &session.db());
}

bool NewH5PackDB::insertNewH5PackInfo(const platform::Value& entry,
                                      platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    H5StoreFrame::Session session(database, kPageId, ZAM_LOCATION());
    if (!session.ok()) return false;
    const std::string sql = "insert or replace into " + kTableName + " (" + kModuleId + "," +
                            kPackVersion + "," + kPackType + "," + kPackUrl + ", " + kDownloadTip +
                            ", " + kMd5ForPack + ") values (?,?,?,?,?, ?)";
    auto [rc, st] = session.db().prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(kPageId,
                                   "insert table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                                   "Insert Failed", ZAM_LOCATION());
        return false;
    }
    const char* keys[] = {"moduleId", "version", "packageType", "url", "networkType", "md5"};
    for (int i = 0; i < 6; ++i) H5StoreFrame::bindText(st, i + 1, entry, keys[i]);
    if (st.step() != SQLITE_DONE) {
        H5StoreFrame::writeFailure(kPageId, "insert table failed,sql=" + sql, "Insert Failed",
                                   ZAM_LOCATION());
        return false;
    }
    return true;
}

bool NewH5PackDB::updateNewH5PackInfo(const platform::Value& /*moduleId*/,
                                      const platform::Value& h5PackInfoDict,
                                      platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    H5StoreFrame::Session session(database, kPageId, ZAM_LOCATION());
    if (!session.ok()) return false;
    const std::string sql = "update " + kTableName + " set " + kPackVersion + "=?," + kPackType +
                            "=?," + kPackUrl + "=?, " + kDownloadTip + "=?, " + kMd5ForPack +
                            "=? where " + kModuleId + "=?";
    auto [rc, st] = session.db().prepare(sql);
    if (rc == SQLITE_OK) {
        const char* keys[] = {"version", "packageType", "url", "networkType", "md5", "moduleId"};
        for (int i = 0; i < 6; ++i) H5StoreFrame::bindText(st, i + 1, h5PackInfoDict, keys[i]);
        rc = st.step();
        if (rc == SQLITE_DONE) return true;
    }
    H5StoreFrame::writeFailure(kPageId,
                               "update table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                               "Update Failed", ZAM_LOCATION());
    return false;
}

std::optional<platform::Value> NewH5PackDB::readOne(platform::db::Connection& db,
                                                    const platform::Value& moduleId) {
    const std::string sql = "select " + kPackVersion + ", " + kPackType + ", " + kPackUrl + ", " +
                            kDownloadTip + ", " + kMd5ForPack + " from " + kTableName + " where " +
                            kModuleId + " = ?";
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(
            kPageId, "sqlite3_prepare_v2 failed, sql=" + sql + ", ret=" + std::to_string(rc),
            "Query Failed", ZAM_LOCATION());
        return std::nullopt;
    }
    st.bindText(1, platform::describe(moduleId));
    platform::Value record = platform::Value::object();
    if (st.step() == SQLITE_ROW) {
        record = {{"moduleId", moduleId},
                  {"packVersion", st.columnText(0)},
                  {"packType", st.columnInt64(1)},
                  {"packUrl", st.columnText(2)},
                  {"downloadTip", st.columnInt64(3)},
                  {"md5ForPack", st.columnText(4)}};
    }
    return record;
}

platform::Value NewH5PackDB::getNewPackInfoByModuleIdFromDB(const platform::Value& moduleId,
                                                            platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    H5StoreFrame::Session session(database, kPageId, ZAM_LOCATION());
    if (!session.ok()) return platform::Value::object();
    return readOne(session.db(), moduleId).value_or(platform::Value::object());
}

platform::Value NewH5PackDB::getNewPackInfoByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    std::optional<platform::Value> record;
    {
        platform::db::Connection db;
        if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return platform::Value::object();
        record = readOne(db, moduleId);
    }
    if (!record) return platform::Value::object();  // unreadable: no fallback
    if (!record->empty()) return *record;
    const auto shipped = H5StoreFrame::shippedList(kShippedList);
    if (!shipped) return platform::Value::object();
    const int64_t wanted = platform::integerValue(moduleId);
    for (const platform::Value& entry : *shipped) {
        if (!entry.is_object() || !entry.contains("moduleId")) continue;
        if (platform::integerValue(entry["moduleId"]) == wanted) return entry;
    }
    return platform::Value::object();
}

platform::Value NewH5PackDB::getAllNewH5PackInfo() {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value records = platform::Value::array();
    {
        platform::db::Connection db;
        if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return records;
        const std::string sql = "select " + kModuleId + ", " + kPackVersion + ", " + kPackType +
                                ", " + kPackUrl + ", " + kDownloadTip + ", " + kMd5ForPack +
                                " from " + kTableName;
        auto [rc, st] = db.prepare(sql);
        if (rc != SQLITE_OK) {
            H5StoreFrame::writeFailure(
                kPageId, "sqlite3_prepare_v2 failed, sql=" + sql + ", ret=" + std::to_string(rc),
                "Query Failed", ZAM_LOCATION());
            return records;
        }
        while (st.step() == SQLITE_ROW) {
            records.push_back({{"moduleId", st.columnInt64(0)},
                               {"packVersion", st.columnText(1)},
                               {"packType", st.columnInt64(2)},
                               {"packUrl", st.columnText(3)},
                               {"downloadTip", st.columnText(4)},
                               {"md5ForPack", st.columnText(5)}});
        }
    }
    if (!records.empty()) return records;
    return H5StoreFrame::shippedList(kShippedList).value_or(platform::Value::array());
}

bool NewH5PackDB::clearNewH5PackInfo() {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return false;
    const std::string sql = "delete from " + kTableName;
    auto [rc, st] = db.prepare(sql);
    if (rc == SQLITE_OK) {
        rc = st.step();
        if (rc == SQLITE_DONE) return true;
    }
    H5StoreFrame::writeFailure(kPageId,
                               "delete table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                               "Delete Failed", ZAM_LOCATION());
    return false;
}
