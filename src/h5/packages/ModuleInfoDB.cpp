#include "h5/packages/ModuleInfoDB.h"

#include "core/StoreSupport.h"
#include "h5/packages/H5StoreFrame.h"
#include "logging/ZamLog.h"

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
