#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Lock.h"

// The home page's module list as the service last sent it, in module_info_table of the shared
// file. One shared instance in the frame of H5StoreFrame: every instance operation holds the
// instance's recursive lock for its whole run, createTable a class-wide one.
class ModuleInfoDB {
  public:
    static inline const std::string kPageId = "module_db.view";
    static inline const std::string kTableName = "module_info_table";
    static inline const std::string kModuleId = "module_id";
    static inline const std::string kModuleSeq = "module_seq";
    static inline const std::string kModuleName = "module_name";
    static inline const std::string kModuleDesc = "module_desc";
    static inline const std::string kModuleLogoUrl = "module_logo_url";
    static inline const std::string kModuleType = "module_type";
    static inline const std::string kModuleEntrance = "module_entrance";

    // The table's columns and their types, in table order.
    static const std::vector<std::pair<std::string, std::string>>& columns();
    // Creates module_info_table when it is missing; YES when it exists afterwards.
    static bool createTable();
    // The shared instance, made once on first use (thread-safe).
    static ModuleInfoDB& moduleInfoDBInstance();

    ModuleInfoDB(const ModuleInfoDB&) = delete;
    ModuleInfoDB& operator=(const ModuleInfoDB&) = delete;

  private:
    ModuleInfoDB() = default;
    static platform::RecursiveLock& classLock();

    mutable platform::RecursiveLock lock_;
};
