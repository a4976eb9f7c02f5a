#pragma once

#include <cstdint>
#include <string>

#include "core/Settings.h"
#include "logging/LogConfiguration.h"
#include "platform/foundation/Value.h"

// The configuration the log entity runs with, settled once by LogInitRes: the stored
// configuration dictionary, what it says, and the values derived from it.
struct ZamLogConfig {
    LogConfiguration config = LogConfiguration::defaults();
    // The dictionary as the configuration store answered it.
    platform::Value dict = platform::Value::object();
    // The documents folder, absolute; empty until loaded.
    std::string homePath;
    // Seconds a temporary file may age; the size limit of one file in UTF-16 units; seconds
    // between rotation ticks.
    int64_t agingTime = 0;
    int64_t fileMaxSize = 0;
    int64_t fileInterTime = 0;
    // The bytes all log files together may take on disk (the setting limits.logFolderBytes).
    uint64_t folderBytes = Settings::Limits{}.logFolderBytes;

    // Reads the configuration store. A folder that reaches outside the documents folder through
    // a link is replaced by its default.
    static ZamLogConfig load();

    std::string tempFolder(int logType) const;
    std::string uploadFolder(int logType) const;
};
