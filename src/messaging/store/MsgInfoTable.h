#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "messaging/store/BektStoreTable.h"
#include "messaging/store/MsgRow.h"

namespace platform::db {
class Statement;
}  // namespace platform::db

// msg_info_table of "msg_group.db": the messages of every group with their drafts, send states
// and local deletions, and the history merge. Reached through BektMsgGroupDB.
class MsgInfoTable : public BektStoreTable {
  public:
    MsgInfoTable(const StoreFrame& frame, platform::RecursiveLock& lock)
        : BektStoreTable(frame, lock) {}

    std::string newLocalMsgId(const std::string& msgGroupId);
    // On `shared` when given, else on a connection of its own.
    std::string getLastMsgDateFromMsgInfo(const std::string& msgGroupId,
                                          platform::db::Connection* shared = nullptr);
    platform::Value getMsgInfo(const std::string& msgGroupId);
    // getMsgInfo, telling whether the listing read to its end.
    platform::Value listMessages(const std::string& msgGroupId, bool& ok);
    // getMsgInfo as compact rows, with the same records (on `shared` when given).
    std::vector<MsgRow> getMsgRows(const std::string& msgGroupId,
                                   platform::db::Connection* shared = nullptr);
    bool insertMsgInfoTableWithMsgGroupId(
        const std::string& msgGroupId, const std::string& msgId, const std::string& fileType,
        const std::string& fileId, const std::string& fileName, const std::string& filPath,
        const std::string& fileTimeLong, const std::string& content, const std::string& msgFlag,
        const std::string& dataSource, const std::string& sendStatus, const std::string& createdate,
        const std::string& msgTemplateId, const std::string& msgTemplateContent,
        const std::string& fixedSendDate);
    bool insertMsgInfoTableWithMsgGroupIdWithDB(
        const std::string& msgGroupId, const std::string& msgId, const std::string& fileType,
        const std::string& fileId, const std::string& fileName, const std::string& filPath,
        const std::string& fileTimeLong, const std::string& content, const std::string& msgFlag,
        const std::string& dataSource, const std::string& sendStatus, const std::string& createdate,
        const std::string& msgTemplateId, const std::string& msgTemplateContent,
        const std::string& fixedSendDate, platform::db::Connection& dataBase);
    bool isMsgExist(const std::string& msgId, const std::string& inGroup,
                    platform::db::Connection& database);
    bool deleteDirtyMsgInfoInGroup(const std::string& msgGroupId, const std::string& msgId,
                                   platform::db::Connection& dataBase);
    [[nodiscard]] bool saveMsgInfoList(const std::string& msgGroupId,
                                       const platform::Value& msgList);
    void updateMsgSendStatus(const std::string& msgGroupId, int64_t msgId, int64_t msgSendStatus,
                             int64_t serverMsgId, const std::string& msgCreateDate);
    platform::Value getGroupMsgDraft(const std::optional<std::string>& msgGroupId);
    // Rows deleted, or -1 when the delete did not run.
    int deleteDrafts(const std::string& msgGroupId);
    void delGroupMsgDraft(const std::string& msgGroupId);
    bool ckeckMsgIsDeleted(const std::string& msgGroupId, const std::string& msgId,
                           platform::db::Connection& dataBase);
    platform::Value getLatestMsgInGroup(const std::string& msgGroupId,
                                        platform::db::Connection& Database);
    // getLatestMsgInGroup, telling whether the query ran (a row, or none at all).
    platform::Value latestMessage(const std::string& msgGroupId, platform::db::Connection& db,
                                  bool& read);
    bool deleteMsgInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                          platform::db::Connection& database);

  private:
    // True while saveMsgInfoList runs: its inserts write their failure records, and the merge's
    // own start and end records stand for their progress records.
    bool inHistoryMerge_ = false;

    static platform::Value messageRecord(const platform::db::Statement& st,
                                         const std::string& msgGroupId);
    // The listing of the group's shown messages, each row handed to `row`, its records written
    // at `location`; answers whether it read to its end.
    template <typename Row>
    bool eachMessage(const std::string& location, const std::string& msgGroupId, Row&& row,
                     platform::db::Connection* shared = nullptr);
};
