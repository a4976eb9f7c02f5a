#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

namespace platform::db {
class Connection;
}

// The home page's module list as the service last sent it, in module_info_table of the shared
// file. One shared instance on PackInfoTable: every instance operation holds the
// instance's recursive lock for its whole run, createTable the table's own.
//
// Home module record: {"moduleId", "moduleSeq", "moduleType" (numbers), "moduleName",
// "moduleDesc", "moduleLogoUrl", "moduleEntrance" (texts)}. The service's entries spell the
// entrance "moudleEntrance".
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
    // The shipped list of the bundle.
    static inline const std::string kShippedList = "homeModuleDefaults";

    // The table's columns and their types, in table order.
    static const std::vector<std::pair<std::string, std::string>>& columns();
    // Creates module_info_table when it is missing; true when it exists afterwards.
    static bool createTable();
    // The shared instance, made once on first use (thread-safe).
    static ModuleInfoDB& moduleInfoDBInstance();

    // Replaces the stored list with `list` (the service's entries) in one transaction. Returns true
    // when every entry was written. A failed entry (or delete, or an entry that is no dictionary)
    // rolls the transaction back, so the old list stays; an empty list empties the table and
    // returns false.
    bool insertModuleInfoArray(const platform::Value& list);
    // Writes one row on `database` (left open), or on a connection of its own when null.
    bool insertOrUpdateModuleInfo(const platform::Value& entry,
                                  platform::db::Connection* database = nullptr);
    // Deletes every row; true when the delete completed.
    bool deleteModuleInfo(platform::db::Connection* database = nullptr);
    // The stored list as home module records in stored order; module 24 only while the identity's
    // unitDataManagePower is "1". When that yields nothing, the shipped list. The argument is not
    // consulted (the filters read the identity record).
    platform::Value getAllModuleInfo(const std::string& userType);
    // The shipped list filtered by the identity's user type; [] when the bundle lacks it.
    platform::Value getModuleInfoFromPlist();
    // The record of one module ("moduleId" as passed), or {}.
    platform::Value getModuleInfoByModuleId(const platform::Value& moduleId);

    ModuleInfoDB(const ModuleInfoDB&) = delete;
    ModuleInfoDB& operator=(const ModuleInfoDB&) = delete;

  private:
    ModuleInfoDB() = default;

    mutable platform::RecursiveLock lock_;
};
