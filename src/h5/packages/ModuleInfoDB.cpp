#include "h5/packages/ModuleInfoDB.h"

#include <exception>

#include "core/StoreSupport.h"
#include "h5/packages/H5StoreFrame.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/foundation/UserDefaults.h"

namespace {

std::string identityText(const std::string& key) {
    return platform::UserDefaults::standard().string(key).value_or("");
}

}  // namespace

platform::RecursiveLock& ModuleInfoDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

ModuleInfoDB& ModuleInfoDB::moduleInfoDBInstance() {
    static ModuleInfoDB instance;
    return instance;
}

const std::vector<std::pair<std::string, std::string>>& ModuleInfoDB::columns() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {kModuleId, "integer"},    {kModuleSeq, "integer"},  {kModuleName, "text"},
        {kModuleDesc, "text"},     {kModuleLogoUrl, "text"}, {kModuleType, "integer"},
        {kModuleEntrance, "text"},
    };
    return list;
}

bool ModuleInfoDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    return StoreSupport::createTables({H5StoreFrame::createStatement(kTableName, columns())},
                                      kPageId, ZAM_LOCATION());
}

bool ModuleInfoDB::insertModuleInfoArray(const platform::Value& list) {
    platform::RecursiveLockGuard guard(lock_);
    if (!list.is_array()) return false;
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return false;
    platform::db::Transaction transaction(db);
    if (transaction.beginCode() != SQLITE_OK) {
        H5StoreFrame::writeTransactionFailure(kPageId, "start", transaction.beginCode(),
                                              transaction.errorMessage(), ", ", ZAM_LOCATION());
        return false;
    }
    auto rollback = [&] {
        const int rc = transaction.rollback();
        if (rc != SQLITE_OK) {
            H5StoreFrame::writeTransactionFailure(kPageId, "rollback", rc,
                                                  transaction.errorMessage(), ", ", ZAM_LOCATION());
        }
        return false;
    };
    bool answer = false;
    try {
        // A list that is not fully written is not written at all: the old list stays.
        if (!deleteModuleInfo(&db)) return rollback();
        for (const platform::Value& entry : list) {
            if (!entry.is_object()) return rollback();
            answer = insertOrUpdateModuleInfo(entry, &db);
            if (!answer) return rollback();
        }
    } catch (const std::exception&) {
        return rollback();
    }
    const int rc = transaction.commit();
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeTransactionFailure(kPageId, "commit", rc, transaction.errorMessage(),
                                              ", ", ZAM_LOCATION());
        // Nothing was stored: not a success.
        return rollback();
    }
    return answer;
}

bool ModuleInfoDB::insertOrUpdateModuleInfo(const platform::Value& entry,
                                            platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    H5StoreFrame::Session session(database, kPageId, ZAM_LOCATION());
    if (!session.ok()) return false;
    const std::string sql = "insert or replace into " + kTableName + " (" + kModuleId + "," +
                            kModuleSeq + "," + kModuleName + "," + kModuleDesc + "," +
                            kModuleLogoUrl + "," + kModuleType + "," + kModuleEntrance +
                            ") values (?,?,?,?,?,?,?)";
    auto [rc, st] = session.db().prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(
            kPageId, "sqlite3_prepare_v2 failed, sql=" + sql + ", ret=" + std::to_string(rc),
            "Insert Failed", ZAM_LOCATION());
        return false;
    }
    const char* keys[] = {"moduleId",      "moduleSeq",  "moduleName",    "moduleDesc",
                          "moduleLogoUrl", "moduleType", "moudleEntrance"};
    for (int i = 0; i < 7; ++i) H5StoreFrame::bindText(st, i + 1, entry, keys[i]);
    const int step = st.step();
    if (step != SQLITE_DONE) {
        H5StoreFrame::writeFailure(
            kPageId, "sqlite3_step failed, sql=" + sql + ", ret=" + std::to_string(step),
            "Insert Failed", ZAM_LOCATION());
        return false;
    }
    return true;
}

bool ModuleInfoDB::deleteModuleInfo(platform::db::Connection* database) {
    platform::RecursiveLockGuard guard(lock_);
    H5StoreFrame::Session session(database, kPageId, ZAM_LOCATION());
    if (!session.ok()) return false;
    const std::string sql = "delete from " + kTableName;
    auto [rc, st] = session.db().prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(
            kPageId, "sqlite3_prepare_v2 failed, sql=" + sql + ",retCode=" + std::to_string(rc),
            "Delete Failed", ZAM_LOCATION());
        return false;
    }
    const int step = st.step();
    if (step != SQLITE_DONE) {
        H5StoreFrame::writeFailure(
            kPageId, "sqlite3_step failed, sql=" + sql + ",retCode=" + std::to_string(step),
            "Delete Failed", ZAM_LOCATION());
        return false;
    }
    return true;
}

platform::Value ModuleInfoDB::getAllModuleInfo(const std::string& /*userType*/) {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value records = platform::Value::array();
    {
        platform::db::Connection db;
        if (H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) {
            const std::string sql = "select " + kModuleId + ", " + kModuleSeq + ", " + kModuleName +
                                    ", " + kModuleDesc + ", " + kModuleLogoUrl + ", " +
                                    kModuleType + ", " + kModuleEntrance + " from " + kTableName;
            auto [rc, st] = db.prepare(sql);
            if (rc != SQLITE_OK) {
                H5StoreFrame::writeFailure(
                    kPageId,
                    "sqlite3_prepare_v2 failed, sql=" + sql + ",retCode=" + std::to_string(rc),
                    "Query Failed", ZAM_LOCATION());
            } else {
                const bool mayManage = identityText("unitDataManagePower") == "1";
                while (st.step() == SQLITE_ROW) {
                    const int64_t moduleId = st.columnInt64(0);
                    if (moduleId == 24 && !mayManage) continue;
                    records.push_back({{"moduleId", moduleId},
                                       {"moduleSeq", st.columnInt64(1)},
                                       {"moduleName", st.columnText(2)},
                                       {"moduleDesc", st.columnText(3)},
                                       {"moduleLogoUrl", st.columnText(4)},
                                       {"moduleType", st.columnInt64(5)},
                                       {"moduleEntrance", st.columnText(6)}});
                }
            }
        }
    }
    if (records.empty()) return getModuleInfoFromPlist();
    return records;
}

platform::Value ModuleInfoDB::getModuleInfoFromPlist() {
    platform::Value answer = platform::Value::array();
    const auto list = H5StoreFrame::shippedList(kShippedList);
    if (!list) return answer;
    const std::string userType = identityText("bektUserType");
    const bool mayManage = identityText("unitDataManagePower") == "1";
    for (const platform::Value& entry : *list) {
        const int64_t moduleId = entry.is_object() && entry.contains("moduleId")
                                     ? platform::integerValue(entry["moduleId"])
                                     : 0;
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

platform::Value ModuleInfoDB::getModuleInfoByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value record = platform::Value::object();
    platform::db::Connection db;
    if (!H5StoreFrame::open(db, kPageId, ZAM_LOCATION())) return record;
    const std::string sql = "select " + kModuleSeq + ", " + kModuleName + ", " + kModuleDesc +
                            ", " + kModuleLogoUrl + ", " + kModuleType + ", " + kModuleEntrance +
                            " from " + kTableName + " where " + kModuleId + "=?";
    auto [rc, st] = db.prepare(sql);
    if (rc != SQLITE_OK) {
        H5StoreFrame::writeFailure(
            kPageId, "sqlite3_prepare_v2 failed, sql=" + sql + ",retCode=" + std::to_string(rc),
            "Query Failed", ZAM_LOCATION());
        return record;
    }
    st.bindText(1, platform::describe(moduleId));
    if (st.step() == SQLITE_ROW) {
        record = {{"moduleId", moduleId},
                  {"moduleSeq", st.columnInt64(0)},
                  {"moduleName", st.columnText(1)},
                  {"moduleDesc", st.columnText(2)},
                  {"moduleLogoUrl", st.columnText(3)},
                  {"moduleType", st.columnInt64(4)},
                  {"moduleEntrance", st.columnText(5)}};
    }
    return record;
}
