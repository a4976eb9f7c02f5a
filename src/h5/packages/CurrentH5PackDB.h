#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

namespace platform::db {
class Connection;
}

// The installed offline package of each module, with its source, served path prefixes and
// download hint, in current_h5_info_table of the shared file. One shared instance on
// PackInfoTable: every instance operation holds the instance's recursive lock for its whole run,
// createTable the table's own.
//
// Installed package record: {"moduleId", "packVersion" (text), "packType" (number), "packUrl",
// "urlPrefix" (texts), "downloadTip" (number)}. "0.0.0" stands for "nothing installed".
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
    static inline const std::string kNoVersion = "0.0.0";

    // The table's columns and their types, in table order.
    static const std::vector<std::pair<std::string, std::string>>& columns();
    // Creates current_h5_info_table when it is missing; true when it exists afterwards.
    static bool createTable();
    // The shared instance, made once on first use (thread-safe).
    static CurrentH5PackDB& currentH5PackDBInstance();

    // Updates the module's row when there is one, else inserts one; true when written.
    [[nodiscard]] bool insertOrUpdateCurrentH5PackInfo(const platform::Value& record);
    // The module's installed record ("moduleId" as passed), or {}.
    platform::Value getCurrentPackInfoByModuleId(const platform::Value& moduleId);
    // The module's installed version, or "0.0.0".
    std::string getCurrentPackVersionByModuleId(const platform::Value& moduleId);
    // Every installed record in storage order ([] when none or on failure).
    platform::Value getAllCurrentH5PackInfo();
    // {"moduleId", "packVersion", "prefix"} per ";"-separated prefix of every row.
    platform::Value getAllPrefixAndVersion();
    // "5:1.0.2$7:2.0.0": every row's id and version in storage order; "" when none.
    std::string getPackVersionAndModuleId();
    // Deletes every row; true when the delete completed.
    bool clearCurrentH5PackInfo();

    CurrentH5PackDB(const CurrentH5PackDB&) = delete;
    CurrentH5PackDB& operator=(const CurrentH5PackDB&) = delete;

  private:
    CurrentH5PackDB() = default;
    // The record of one module on `db`; nothing when the statement failed.
    std::optional<platform::Value> readOne(platform::db::Connection& db,
                                           const platform::Value& moduleId);

    mutable platform::RecursiveLock lock_;
};
