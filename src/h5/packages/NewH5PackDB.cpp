#include "h5/packages/NewH5PackDB.h"

#include "core/StoreSupport.h"
#include "h5/packages/H5StoreFrame.h"
#include "logging/ZamLog.h"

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
