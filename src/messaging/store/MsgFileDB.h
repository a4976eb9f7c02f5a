#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

// The index of downloaded voice files in msg_file_table of the shared file: one row per service
// file id with the path of the local copy. One shared instance; every instance operation holds
// the instance's recursive lock for its whole run, createTable a lock on the class. Each
// operation opens and closes the shared file; failures are written under "msg_file_db.view".
//
// The index never answers with a file that is gone: a row whose file no longer exists reads as
// no row, so the caller downloads the file again and rewrites the row.
class MsgFileDB {
  public:
    static inline const std::string kPageId = "msg_file_db.view";
    static inline const std::string kTableName = "msg_file_table";
    static inline const std::string kFid = "fid";
    static inline const std::string kFilePath = "file_path";
    static inline const std::string kCreateDate = "create_date";

    // Creates msg_file_table when it is missing; true when the table exists afterwards.
    static bool createTable();
    // The shared instance, made once (safe against concurrent first calls).
    static MsgFileDB& msgFileDBInstance();

    // Stores (or replaces whole, with a new create_date) the row of the file id.
    bool insertOrUpdateMsgFileDBWithFid(int64_t fid, const std::string& filePath);
    // {"fid" (number), "filePath", "createdate"}; nothing when there is no row, its file is gone,
    // or on failure.
    std::optional<platform::Value> getMsgFileWithFid(int64_t fid);
    // True when the delete ran, whether or not a row matched.
    bool deleteMsgFileWithFid(int64_t fid);
    // The rows whose create_date is greater than the integer value of `date` and whose files
    // still exist, in table order; empty on failure. No caller: a local-time create_date is
    // greater than every integer, so what the moment means is open until one needs it.
    platform::Value getMsgFileBeforeDate(const std::string& date);

    MsgFileDB(const MsgFileDB&) = delete;
    MsgFileDB& operator=(const MsgFileDB&) = delete;

  private:
    MsgFileDB() = default;
    static platform::RecursiveLock& classLock();

    mutable platform::RecursiveLock lock_;
};
