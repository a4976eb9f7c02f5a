#include "h5/packages/CurrentH5PackDB.h"

#include "core/StoreSupport.h"
#include "h5/packages/H5StoreFrame.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

platform::RecursiveLock& CurrentH5PackDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

CurrentH5PackDB& CurrentH5PackDB::currentH5PackDBInstance() {
    static CurrentH5PackDB instance;
    return instance;
}

const std::vector<std::pair<std::string, std::string>>& CurrentH5PackDB::columns() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {kModuleId, "integer"}, {kPackVersion, "text"}, {kPackType, "integer"},
        {kPackUrl, "text"},     {kUrlPrefix, "text"},   {kDownloadTip, "integer"},
    };
    return list;
}

bool CurrentH5PackDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    return StoreSupport::createTables({H5StoreFrame::createStatement(kTableName, columns())},
                                      kPageId, ZAM_LOCATION());
}

bool CurrentH5PackDB::insertOrUpdateCurrentH5PackInfo(const platform::Value& record) {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return false;
    const platform::Value moduleId =
        record.is_object() && record.contains("moduleId") ? record["moduleId"] : platform::Value();
    const auto existing = readOne(db, moduleId);
    const bool installed = existing && !existing->empty();

    std::string sql;
    std::vector<std::string> keys;
    std::string what;
    if (installed) {
        sql = "update " + kTableName + " set " + kPackVersion + "=?," + kPackType + "=?," +
              kPackUrl + "=?, " + kUrlPrefix + "=?, " + kDownloadTip + "=? where " + kModuleId +
              "=?";
        keys = {"packVersion", "packType", "packUrl", "urlPrefix", "downloadTip", "moduleId"};
        what = "update";
    } else {
        sql = "insert into " + kTableName + " (" + kModuleId + "," + kPackVersion + "," +
              kPackType + "," + kPackUrl + ", " + kUrlPrefix + ", " + kDownloadTip +
              ") values (?,?,?,?,?,?)";
        keys = {"moduleId", "packVersion", "packType", "packUrl", "urlPrefix", "downloadTip"};
        what = "insert";
    }
    const std::string result = installed ? "Update Failed" : "Insert Failed";
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(
            kPageId, what + " table failed,sql=" + sql + ", ret=" + std::to_string(rc), result,
            ZAM_LOCATION());
        return false;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        H5StoreFrame::bindText(st, static_cast<int>(i + 1), record, keys[i]);
    }
    if (st.step() != SQLITE_DONE) {
        H5StoreFrame::writeFailure(kPageId, what + " table failed,sql=" + sql, result,
                                   ZAM_LOCATION());
        return false;
    }
    return true;
}

std::optional<platform::Value> CurrentH5PackDB::readOne(platform::db::Connection& db,
                                                        const platform::Value& moduleId) {
    const std::string sql = "select " + kPackVersion + ", " + kPackType + ", " + kPackUrl + " , " +
                            kUrlPrefix + ", " + kDownloadTip + " from " + kTableName + " where " +
                            kModuleId + " = ?";
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(kPageId,
                                   "query table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                                   "Query Failed", ZAM_LOCATION());
        return std::nullopt;
    }
    st.bindText(1, platform::describe(moduleId));
    platform::Value record = platform::Value::object();
    if (st.step() == SQLITE_ROW) {
        record = {{"moduleId", moduleId},          {"packVersion", st.columnText(0)},
                  {"packType", st.columnInt64(1)}, {"packUrl", st.columnText(2)},
                  {"urlPrefix", st.columnText(3)}, {"downloadTip", st.columnInt64(4)}};
    }
    return record;
}

platform::Value CurrentH5PackDB::getCurrentPackInfoByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return platform::Value::object();
    return readOne(db, moduleId).value_or(platform::Value::object());
}

std::string CurrentH5PackDB::getCurrentPackVersionByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return kNoVersion;
    const std::string sql =
        "select " + kPackVersion + " from " + kTableName + " where " + kModuleId + " = ?";
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(kPageId,
                                   "query table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                                   "Query Failed", ZAM_LOCATION());
        return kNoVersion;
    }
    st.bindText(1, platform::describe(moduleId));
    if (st.step() == SQLITE_ROW && !st.columnIsNull(0)) return st.columnText(0);
    return kNoVersion;
}

platform::Value CurrentH5PackDB::getAllCurrentH5PackInfo() {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value records = platform::Value::array();
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return records;
    const std::string sql = "select " + kModuleId + ", " + kPackVersion + ", " + kPackType + ", " +
                            kPackUrl + " , " + kUrlPrefix + ", " + kDownloadTip + " from " +
                            kTableName;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(kPageId,
                                   "query table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                                   "Query Failed", ZAM_LOCATION());
        return records;
    }
    while (st.step() == SQLITE_ROW) {
        records.push_back({{"moduleId", st.columnInt64(0)},
                           {"packVersion", st.columnText(1)},
                           {"packType", st.columnInt64(2)},
                           {"packUrl", st.columnText(3)},
                           {"urlPrefix", st.columnText(4)},
                           {"downloadTip", st.columnInt64(5)}});
    }
    return records;
}

platform::Value CurrentH5PackDB::getAllPrefixAndVersion() {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value entries = platform::Value::array();
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return entries;
    const std::string sql =
        "select " + kModuleId + ", " + kPackVersion + ", " + kUrlPrefix + " from " + kTableName;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(kPageId,
                                   "query table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                                   "Query Failed", ZAM_LOCATION());
        return entries;
    }
    while (st.step() == SQLITE_ROW) {
        const int64_t moduleId = st.columnInt64(0);
        const std::string version = st.columnText(1);
        const std::string prefixes = st.columnText(2);
        // Every piece counts, empty ones included.
        size_t start = 0;
        while (true) {
            const size_t end = prefixes.find(';', start);
            entries.push_back({{"moduleId", moduleId},
                               {"packVersion", version},
                               {"prefix", prefixes.substr(start, end - start)}});
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return entries;
}

std::string CurrentH5PackDB::getPackVersionAndModuleId() {
    platform::RecursiveLockGuard guard(lock_);
    std::string text;
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return text;
    const std::string sql = "select " + kModuleId + ", " + kPackVersion + " from " + kTableName;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(kPageId,
                                   "query table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                                   "Query Failed", ZAM_LOCATION());
        return text;
    }
    while (st.step() == SQLITE_ROW) {
        const std::string version = st.columnIsNull(1) ? kNoVersion : st.columnText(1);
        text += std::to_string(st.columnInt64(0)) + ":" + version + "$";
    }
    if (text.size() >= 2) text.pop_back();
    return text;
}

bool CurrentH5PackDB::clearCurrentH5PackInfo() {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return false;
    const std::string sql = "delete from " + kTableName;
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(kPageId,
                                   "delete table failed,sql=" + sql + ", ret=" + std::to_string(rc),
                                   "Delete Failed", ZAM_LOCATION());
        return false;
    }
    if (st.step() != SQLITE_DONE) {
        H5StoreFrame::writeFailure(kPageId, "delete table failed,sql=" + sql, "Delete Failed",
                                   ZAM_LOCATION());
        return false;
    }
    return true;
}
