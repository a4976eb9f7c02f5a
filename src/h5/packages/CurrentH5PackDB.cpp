#include "h5/packages/CurrentH5PackDB.h"

#include "core/StoreSupport.h"
#include "h5/packages/H5StoreFrame.h"
#include "logging/ZamLog.h"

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
