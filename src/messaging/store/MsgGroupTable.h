#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messaging/store/BektStoreTable.h"

// msg_group_table of "msg_group.db": one row a conversation group of an identity, with its
// summary, unread count and alias. The list merge, the recommended-message group and the
// other-identity pseudo group live here. Reached through BektMsgGroupDB.
class MsgGroupTable : public BektStoreTable {
  public:
    MsgGroupTable(const StoreFrame& frame, platform::RecursiveLock& lock)
        : BektStoreTable(frame, lock) {}

    bool isGroupExist(const std::string& msgGroupId, const std::string& ByWebId);
    void insertMsgGroupTable(const std::string& msgGroupId, const std::string& webId,
                             const std::string& destInfo, const std::string& destUserType,
                             const std::string& msgType, const std::string& destCount,
                             const std::string& lastMsgContent,
                             const std::string& lastMsgCreatedate, int32_t lastMsgSendStatus,
                             const std::string& newMsgCount);
    void updateMsgGroupTable(const std::string& msgGroupId, const std::string& lastMsgContent,
                             const std::string& lastMsgCreatedate, int32_t msgSendStatus,
                             const std::string& msgCount);
    // One item of the list merge: "exsit" updates the group's rows, any other type inserts one.
    struct GroupListItem {
        std::string itemType, groupId, webId, groupName, destUserType, msgType, destCount,
            lastMsgContent, lastMsgCreatedate, newMsgCount;
    };
    bool saveMsgList(const platform::Value& list);
    // The merge of items already read; nothing is a refused list (stores nothing, returns false).
    bool saveMsgList(const std::optional<std::vector<GroupListItem>>& items);
    // The same on an open connection.
    bool saveMsgList(platform::db::Connection& db, const std::string& location,
                     const std::optional<std::vector<GroupListItem>>& items);
    // These reads of one group work on `shared` when given, else on a connection of their own.
    std::string getGroupLastMsgCreatedateById(const std::string& msgGroupId,
                                              platform::db::Connection* shared = nullptr);
    platform::Value getMsgGroupInfo(const std::string& webId);
    platform::Value getOtherIdentyGroup(const std::string& webId);
    bool deleteMsgGroupInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                               platform::db::Connection& database);
    void cleanNewMsgCount(const std::string& msgGroupId);
    platform::Value getOtherGroupInfo(const std::string& webId, const std::string& Dict);
    // True when the group row and, for "tj", the batch are both stored. The row commits only
    // after the batch did: a batch that is not stored leaves the row's count and summary as
    // they were.
    [[nodiscard]] bool add(const platform::Value& batch, const std::string& OrUpdate,
                           const std::string& webId);
    void updateMsgGroupLastSendStatus(const std::string& msgGroupId, int32_t msgSendStatus,
                                      const std::string& lastMsgContent,
                                      const std::string& msgCreateDate);
    std::optional<std::string> getMsgGroupAliasNameWithMsgGroupId(
        const std::string& msgGroupId, platform::db::Connection* shared = nullptr);
    std::string getGroupDestInfoById(const std::string& msgGroupId,
                                     platform::db::Connection* shared = nullptr);
    // The names a conversation's title is made of, read on one connection with the answers and
    // records of the reads alone: the alias (not read for an empty group id), then the dest info
    // when `destInfoWithoutAlias` and the alias is empty or absent. When the file cannot be
    // opened for them, each runs alone.
    struct GroupNames {
        std::optional<std::string> alias;
        std::optional<std::string> destInfo;
    };
    GroupNames getGroupNames(const std::string& msgGroupId, bool destInfoWithoutAlias);
    bool updateMsgGroupAliasNameWithMsgGroupId(const std::string& msgGroupId,
                                               const std::string& aliasName);

  private:
    bool runInsertGroup(platform::db::Connection& db, const std::string& location,
                        const std::string& msgGroupId, const std::string& webId,
                        const std::string& destInfo, const std::string& destUserType,
                        const std::string& msgType, const std::string& destCount,
                        const std::string& lastMsgContent, const std::string& lastMsgCreatedate,
                        int32_t lastMsgSendStatus, const std::string& newMsgCount);
    bool runUpdateGroup(platform::db::Connection& db, const std::string& location,
                        const std::string& msgGroupId, const std::string& lastMsgContent,
                        const std::string& lastMsgCreatedate, int32_t msgSendStatus,
                        const std::string& msgCount);
    // Whether any group row uses the id.
    bool groupIdInUse(platform::db::Connection& db, const std::string& id);
    std::string drawUnusedGroupId(platform::db::Connection& db);
    // Reads the first row of `sql` bound to one group id with `read` (on `shared` when given);
    // false, with an INFO "there is no data in tabel" record, when there is none or the step
    // failed (a failed open or prepare is recorded as such).
    bool readFirstRow(const std::string& sql, const std::string& msgGroupId,
                      const std::string& location, platform::db::Connection* shared,
                      const std::function<void(const platform::db::Statement&)>& read);
};
