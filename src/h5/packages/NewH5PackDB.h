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

// The newest package the service announced per module, with its kind, address, download hint
// and digest, in new_h5_info_table of the shared file. One shared instance on PackInfoTable:
// every instance operation holds the instance's recursive lock for its whole run,
// createTable the table's own. Where the table knows nothing, the shipped list "h5PackDefaults"
// (the packages that ship with the application) answers.
//
// Latest package record: {"moduleId", "packVersion" (text), "packType" (number), "packUrl",
// "downloadTip", "md5ForPack" (text)}. The service's entries ("targetH5") carry "moduleId",
// "version", "packageType", "url", "networkType" and "md5".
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
    // The shipped list of the bundle.
    static inline const std::string kShippedList = "h5PackDefaults";

    // The table's columns and their types, in table order.
    static const std::vector<std::pair<std::string, std::string>>& columns();
    // Creates new_h5_info_table when it is missing; true when it exists afterwards.
    static bool createTable();
    // The shared instance, made once on first use (thread-safe).
    static NewH5PackDB& newH5PackDBInstance();

    // Writes every entry of the service's list in one transaction, updating known modules and
    // inserting the others; true when every entry was written. Entries written before a failing
    // one stay; an entry that is no dictionary or a failed commit keeps the table as it was.
    bool insertNewH5PackInfoArray(const platform::Value& list);
    // Updates the module's row when it has one (looked up on the writing connection), else
    // inserts one.
    bool insertOrUpdateNewH5PackInfo(const platform::Value& entry,
                                     platform::db::Connection* database = nullptr);
    bool insertNewH5PackInfo(const platform::Value& entry,
                             platform::db::Connection* database = nullptr);
    // Updates the row of the entry's moduleId (`moduleId` repeats it).
    bool updateNewH5PackInfo(const platform::Value& moduleId, const platform::Value& h5PackInfoDict,
                             platform::db::Connection* database = nullptr);
    // The module's record from the table only ("moduleId" as passed), or {}.
    platform::Value getNewPackInfoByModuleIdFromDB(const platform::Value& moduleId,
                                                   platform::db::Connection* database = nullptr);
    // The same, falling back to the shipped entry of the module when the table has no row (not
    // when the table cannot be read).
    platform::Value getNewPackInfoByModuleId(const platform::Value& moduleId);
    // Every record ("downloadTip" as text); the shipped list when the table is empty; [] when it
    // cannot be read.
    platform::Value getAllNewH5PackInfo();
    // Deletes every row; true when the delete completed.
    bool clearNewH5PackInfo();

    NewH5PackDB(const NewH5PackDB&) = delete;
    NewH5PackDB& operator=(const NewH5PackDB&) = delete;

  private:
    NewH5PackDB() = default;
    // The record of one module on `db`; nothing when the statement failed.
    std::optional<platform::Value> readOne(platform::db::Connection& db,
                                           const platform::Value& moduleId);

    mutable platform::RecursiveLock lock_;
};
