#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Lock.h"

// The installed offline package of each module, with its source, served path prefixes and
// download hint, in current_h5_info_table of the shared file. One shared instance in the frame of
// H5StoreFrame: every instance operation holds the instance's recursive lock for its whole run,
// createTable a class-wide one.
class CurrentH5PackDB {
  public:
    static inline const std::string kPageId = "CurrentH5PackDB.view";
    static inline const std::string kTableName = "current_h5_info_table";
    static inline const std::string kModuleId = "module_id";
    static inline const std::string kPackVersion = "pack_version";
    static inline const std::string kPackType = "pack_type";
    static inline const std::string kPackUrl = "pack_url";
    static inline const std::string kUrlPrefix = "url_prefix";
    static inline const std::string kDownloadTip = "download_tip";

    // The table's columns and their types, in table order.
    static const std::vector<std::pair<std::string, std::string>>& columns();
    // Creates current_h5_info_table when it is missing; YES when it exists afterwards.
    static bool createTable();
    // The shared instance, made once on first use (thread-safe).
    static CurrentH5PackDB& currentH5PackDBInstance();

    CurrentH5PackDB(const CurrentH5PackDB&) = delete;
    CurrentH5PackDB& operator=(const CurrentH5PackDB&) = delete;

  private:
    CurrentH5PackDB() = default;
    static platform::RecursiveLock& classLock();

    mutable platform::RecursiveLock lock_;
};
