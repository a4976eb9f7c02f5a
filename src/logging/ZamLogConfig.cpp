/*
 * Turns the stored log configuration into values ready for use: folders checked to lie inside the
 * documents folder, and limits converted to seconds and UTF-16 units, so that users of the struct
 * convert nothing.
 */
#include "logging/ZamLogConfig.h"

#include <filesystem>

#include "logging/ConfigLogDB.h"
#include "platform/foundation/Sandbox.h"

ZamLogConfig ZamLogConfig::load() {
    ZamLogConfig loaded;
    loaded.dict = ConfigLogDB::configLogDBInstance().getConfigList();
    loaded.config = LogConfiguration::fromDictionary(loaded.dict);
    const std::filesystem::path documents = platform::Sandbox::documents();
    for (size_t t = 0; t < static_cast<size_t>(LogConfiguration::kTypeCount); ++t) {
        if (!LogConfiguration::resolveInside(documents, loaded.config.tempPaths[t])) {
            // Just the failing folder falls back; the type's other folder keeps its configured
            // path.
            loaded.config.tempPaths[t] = LogConfiguration::kDefaultTempPaths[t];
        }
        if (!LogConfiguration::resolveInside(documents, loaded.config.uploadPaths[t])) {
            loaded.config.uploadPaths[t] = LogConfiguration::kDefaultUploadPaths[t];
        }
    }
    loaded.homePath = documents.string();
    // The configured numbers count days, units of 2^20 and minutes: 7 becomes 604800 seconds, a
    // size of 2 becomes 2097152, an interval of 30 becomes 1800 seconds.
    loaded.agingTime = static_cast<int64_t>(loaded.config.fileAgingTime) * 86400;
    loaded.fileMaxSize = static_cast<int64_t>(loaded.config.fileSize) << 20;
    loaded.fileInterTime = static_cast<int64_t>(loaded.config.fileInterTime) * 60;
    loaded.folderBytes = Settings::current().limits.logFolderBytes;
    return loaded;
}

// logType must be from 0 to kTypeCount - 1; it is not checked here.
std::string ZamLogConfig::tempFolder(int logType) const {
    return homePath + "/" + config.tempPaths[static_cast<size_t>(logType)];
}

std::string ZamLogConfig::uploadFolder(int logType) const {
    return homePath + "/" + config.uploadPaths[static_cast<size_t>(logType)];
}
