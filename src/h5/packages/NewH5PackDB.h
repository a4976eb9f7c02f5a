#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Lock.h"

// The newest package the service announced per module, with its kind, address, download hint
// and digest, in new_h5_info_table of the shared file. One shared instance in the frame of
// H5StoreFrame: every instance operation holds the instance's recursive lock for its whole run,
// createTable a class-wide one.
class NewH5PackDB {
  public:
    static inline const std::string kPageId = "new_h5pack_db.view";
    static inline const std::string kTableName = "new_h5_info_table";
    static inline const std::string kModuleId = "module_id";
    static inline const std::string kPackVersion = "pack_version";
    static inline const std::string kPackType = "pack_type";
    static inline const std::string kPackUrl = "pack_url";
    static inline const std::string kDownloadTip = "download_tip";
    static inline const std::string kMd5ForPack = "md5_for_pack";

    // The table's columns and their types, in table order.
    static const std::vector<std::pair<std::string, std::string>>& columns();
    // Creates new_h5_info_table when it is missing; YES when it exists afterwards.
    static bool createTable();
    // The shared instance, made once on first use (thread-safe).
    static NewH5PackDB& newH5PackDBInstance();

    NewH5PackDB(const NewH5PackDB&) = delete;
    NewH5PackDB& operator=(const NewH5PackDB&) = delete;

  private:
    NewH5PackDB() = default;
    static platform::RecursiveLock& classLock();

    mutable platform::RecursiveLock lock_;
};
