#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messaging/store/BektStoreTable.h"

// The recipients of a conversation group: group_info_table of "msg_group.db" (one row a
// recipient id) and the recipient type and count that the group's row carries. Reached through
// BektMsgGroupDB.
class GroupInfoTable : public BektStoreTable {
  public:
    GroupInfoTable(const StoreFrame& frame, platform::RecursiveLock& lock)
        : BektStoreTable(frame, lock) {}

    void deleteGroupInfo(const std::string& msgGroupId);
    bool insertGroupInfoV2(const platform::Value& msgGroupId, const platform::Value& destId);
    // The group's recipients replaced by `destIds`, in order: deleteGroupInfo and then
    // insertGroupInfoV2 for each id, with their records, on one connection in one transaction.
    void replaceGroupInfo(const std::string& msgGroupId, const std::vector<std::string>& destIds);
    void updateMsgGroupDest(const std::string& msgGroupId, const std::string& destUserType,
                            const std::string& destCount);
    // These reads work on `shared` when given, else on a connection of their own.
    std::optional<std::string> getGroupDestUserTypeById(const std::string& msgGroupId,
                                                        platform::db::Connection* shared = nullptr);
    std::string getGroupDestCountById(const std::string& msgGroupId,
                                      platform::db::Connection* shared = nullptr);
    std::string getDestIdWithMsgGroupId(const std::string& msgGroupId,
                                        platform::db::Connection* shared = nullptr);
    // What the three reads above answer, read in that order on one connection: the same
    // answers and records as the three alone. When the file cannot be opened for them, each
    // runs alone (and records its failure as it would).
    struct Recipients {
        std::string destIds;
        std::optional<std::string> destUserType;
        std::string destCount;
    };
    Recipients getGroupRecipients(const std::string& msgGroupId);
    bool deleteGroupInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                            platform::db::Connection& database);

  private:
    bool insertRow(platform::db::Connection& db, const platform::Value& msgGroupId,
                   const platform::Value& destId, const std::string& location);
};
