#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "logging/ZamLogConfig.h"

// The log files in the ten folders of a configuration (which never overlap): the files waiting
// for upload (".log" in an upload folder) and the temporary ones (".log.tmp" in a temporary
// folder). Links and other entries are not log files.
struct LogFolderFiles {
    struct File {
        std::filesystem::path path;
        uint64_t bytes = 0;
        std::filesystem::file_time_type modified;
        bool waiting = false;
    };

    // Files waiting for upload come first, the oldest first (by modification, then path); the
    // temporary files follow.
    std::vector<File> files;
    uint64_t totalBytes = 0;

    static LogFolderFiles list(const ZamLogConfig& config);
};
