#pragma once

#include <string>

#include "platform/foundation/Lock.h"

// The index of downloaded voice files in msg_file_table of the shared file: one row per service
// file id with the path of the local copy. One shared instance; every instance operation holds
// the instance's recursive lock for its whole run, createTable a lock on the class.
class MsgFileDB {
  public:
    static inline const std::string kPageId = "msg_file_db.view";
    static inline const std::string kTableName = "msg_file_table";
    static inline const std::string kFid = "fid";
    static inline const std::string kFilePath = "file_path";
    static inline const std::string kCreateDate = "create_date";

    // Creates msg_file_table when it is missing; YES when the table exists afterwards.
    static bool createTable();
    // The shared instance, made once (safe against concurrent first calls).
    static MsgFileDB& msgFileDBInstance();

    MsgFileDB(const MsgFileDB&) = delete;
    MsgFileDB& operator=(const MsgFileDB&) = delete;

  private:
    MsgFileDB() = default;
    static platform::RecursiveLock& classLock();

    mutable platform::RecursiveLock lock_;
};
