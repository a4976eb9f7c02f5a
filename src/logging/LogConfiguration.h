#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// The logging configuration as the log entity and the upload use it: the stored configuration
// dictionary (ConfigLogDB getConfigList) with every missing or unusable value replaced by the
// default row's. `fileInterTime`, `uploadInterTime` and `uploadFileTimes` of 0 or less are kept:
// they switch timed rotation, the upload timer and the upload passes off. The folders come from the
// service, so each is accepted only as a relative path strictly below "lozam/log/" without "." or
// ".." components, and no folder may equal or contain another; the sweep and the upload never reach
// outside these folders.
class LogConfiguration {
  public:
    static constexpr int kTypeCount = 5;
    // Keywords of the five log types, by type index: the first part of every file name.
    static const std::array<std::string, kTypeCount> kKeywords;
    // Dictionary keys of the folders and switches, by type index.
    static const std::array<std::string, kTypeCount> kTempPathKeys;
    static const std::array<std::string, kTypeCount> kUploadPathKeys;
    static const std::array<std::string, kTypeCount> kDefaultTempPaths;
    static const std::array<std::string, kTypeCount> kDefaultUploadPaths;
    // The folder every log folder must lie below.
    static inline const std::string kLogRoot = "lozam/log";

    // Defaults of the numbers (the default configuration row).
    static constexpr int32_t kDefaultFileSize = 2;          // megabytes
    static constexpr int32_t kDefaultFileInterTime = 10;    // minutes
    static constexpr int32_t kDefaultUploadInterTime = 10;  // x 61 seconds
    static constexpr int32_t kDefaultUploadFileTimes = 3;
    static constexpr int32_t kDefaultFileAgingTime = 90;  // days
    static constexpr int32_t kDefaultLocationLogRecordPeriord = 5;

    int32_t fileSize = kDefaultFileSize;
    int32_t fileInterTime = kDefaultFileInterTime;
    int32_t uploadInterTime = kDefaultUploadInterTime;
    int32_t uploadFileTimes = kDefaultUploadFileTimes;
    int32_t fileAgingTime = kDefaultFileAgingTime;
    std::array<std::string, kTypeCount> tempPaths = kDefaultTempPaths;
    std::array<std::string, kTypeCount> uploadPaths = kDefaultUploadPaths;
    // Output switches by type; run and common are always 1. A switch is on only when it is 1.
    std::array<int32_t, kTypeCount> outputs = {1, 1, 1, 1, 1};

    // The default row.
    static LogConfiguration defaults();
    // The configuration of a dictionary in getConfigList's keys (an empty one gives the defaults).
    static LogConfiguration fromDictionary(const platform::Value& dict);

    // Whether a folder text from the service is acceptable by itself (relative, below
    // "lozam/log/", no empty, "." or ".." component, no backslash or control character).
    static bool isAcceptableFolder(const std::string& folder);
    // Whether one folder equals or lies inside the other.
    static bool foldersOverlap(const std::string& a, const std::string& b);

    // The absolute folder `relative` under `documents`, when its real location (links
    // resolved) still lies below documents/lozam/log; nothing otherwise. The folder need not exist.
    static std::optional<std::filesystem::path> resolveInside(
        const std::filesystem::path& documents, const std::string& relative);
};
