#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/StoreFrame.h"
#include "messaging/store/GroupInfoTable.h"
#include "messaging/store/MsgGroupTable.h"
#include "messaging/store/MsgInfoTable.h"
#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

namespace platform::db {
class Connection;
class Statement;
}  // namespace platform::db

// The local store of conversations in "msg_group.db": the conversation groups of every identity
// (msg_group_table), their recipients (group_info_table) and their messages with drafts, send
// states and local deletions (msg_info_table).
//
// One shared instance. Every instance operation holds the instance's recursive lock from its
// first step to its last, opens the file, works with bound statements and closes the file; the
// operations that take a connection work on the caller's open one. Failures are written to the
// run log under "bektdatabase.view" and end in the operation's failure result (false, "", an empty
// list or dictionary); nothing throws.
//
// Ids are texts on the way in (SQLite's integer affinity keeps decimal texts as integers), and
// `webId` is a text everywhere.
//
// The front of three parts, one a table (MsgGroupTable, GroupInfoTable, MsgInfoTable), whose
// operations it names as its own; the operations that span tables (group deletion, draft and
// message removal, rows left sending) live here.
class BektMsgGroupDB : private MsgGroupTable, private GroupInfoTable, private MsgInfoTable {
  public:
    static inline const std::string kPageId = "bektdatabase.view";
    static inline const std::string kFileName = "msg_group.db";
    static inline const std::string kVersionKey = "bektdbversionnow";
    static inline const std::string kOtherIdentityDestInfo = "其他身份消息";
    static inline const std::string kFailedMarker = "<font color='red'>！</font>";
    static inline const std::string kDraftMarker = "<font color='red'>[草稿]</font>";
    static inline const std::string kEmptyDraftSummary = "<font color='red'>[草稿][图片]</font>";

    // --- the file and its versions (class operations, no lock) -------------------------------
    static BektMsgGroupDB& getBektDBInstance();
    // Creates the three tables when missing, then their indexes; true (and version 1 saved) when
    // all three tables succeeded. A failed index is recorded and changes neither.
    static bool createTable();
    // The version this build is written for.
    static int64_t getDataBaseVersion();
    // The stored version; 0 when absent or not a number.
    static int64_t getDBVersionNOW();
    static void saveDBVersionNOW(int64_t version);
    // Runs every step from the stored version + 1 up to getDataBaseVersion(), then makes the
    // indexes an existing file lacks (a missing file stays missing).
    static void updateDB();
    static void upgradeDBWithVersionCode(int64_t version);
    static std::string filePath();

    // --- ids and summaries ----------------------------------------------------------------------
    // r mod 899999 + 100000 for a random 32-bit r, as decimal text (100000 to 999998).
    static std::string randomSixDigitId();
    // Text typed by a user, made safe to stand in the summary's markup (&, <, >, quotes).
    static std::string escapeSummaryText(const std::string& text);
    // The summary of a message: "[图片]" + text for a picture, "[语音]" for voice, else the text;
    // the red "！" in front when it failed. The text is escaped.
    static std::string messageSummary(int64_t fileType, const std::string& content,
                                      int64_t sendStatus);
    // The summary of a draft: the red "[草稿]" + the escaped text, or the red "[草稿][图片]"
    // for a picture draft without text.
    static std::string draftSummary(const std::string& text);
    // A random six-digit message id that the group does not use yet (deleted rows included).
    using MsgInfoTable::newLocalMsgId;

    // --- conversation groups and the list merge -----------------------------------------------
    using MsgGroupTable::isGroupExist;
    // What the list sync needs of one stored group of an identity: its row's last message date
    // and the newest date of the service's messages stored for it ("" when none).
    struct StoredGroupDates {
        std::string lastMsgCreatedate;
        std::string lastServiceMsgDate;
    };
    // Every stored group of `webId` by group id text, read in one query on one connection; an
    // empty map on failure (recorded).
    using StoredGroups = std::unordered_map<std::string, StoredGroupDates>;
    StoredGroups storedGroupDates(const std::string& webId);
    // The key of a reply's group id in StoredGroups: the text of the value the id column stores
    // for it, so "0501", "+501" and 501.0 find the group stored as 501, as a lookup by id would.
    static std::string storedGroupKey(std::string_view groupId);
    using GroupListItem = MsgGroupTable::GroupListItem;
    // The items of a list sync decided from what the identity has stored; nothing refuses the
    // list.
    using GroupListDecision =
        std::function<std::optional<std::vector<GroupListItem>>(const StoredGroups&)>;
    // The list sync of `webId` on one connection: reads what the identity has stored (as
    // storedGroupDates), has `decide` make the items, and merges them as saveMsgList does. Returns
    // True when the list is stored.
    bool syncGroupList(const std::string& webId, const GroupListDecision& decide);
    using MsgGroupTable::insertMsgGroupTable;
    // Updates every row with that id, whatever its web_id.
    using MsgGroupTable::getGroupLastMsgCreatedateById;
    using MsgGroupTable::updateMsgGroupTable;
    // Merges group list items in one transaction; true when the list is stored. An item that is
    // not an object, or a "newMsgCount" that is null, an array or an object, stores nothing.
    using MsgGroupTable::saveMsgList;
    // The newest createdate of the group's messages from the service (deleted ones included).
    using MsgInfoTable::getLastMsgDateFromMsgInfo;
    // getGroupLastMsgCreatedateById and getLastMsgDateFromMsgInfo, read in that order on one
    // connection with the answers and records of the two alone (each runs alone when the file
    // cannot be opened for them).
    StoredGroupDates getLastMsgDates(const std::string& msgGroupId);
    // The identity's groups, newest first, with the other-identity pseudo group in front.
    using MsgGroupTable::getMsgGroupInfo;
    using MsgGroupTable::getOtherIdentyGroup;

    // --- deletion and unread counts -------------------------------------------------------------
    void deleteMsgGroup(const std::string& msgGroupId);
    using GroupInfoTable::deleteGroupInfoTableWithMsgGroupId;
    using MsgGroupTable::cleanNewMsgCount;
    using MsgGroupTable::deleteMsgGroupInfoTableWithMsgGroupId;
    using MsgInfoTable::deleteMsgInfoTableWithMsgGroupId;
    // {"id", "newMsgCount", "lastMsgCreatedate"} of the identity's group of that type.
    using MsgGroupTable::getOtherGroupInfo;

    // --- the recommended-message group ----------------------------------------------------------
    // Creates or updates the identity's group of the first record's type from a non-empty batch
    // of recommended message records, and for "tj" hands the batch to RecommendMsgDb; true when
    // both are stored (the row is not changed when the batch is not).
    using MsgGroupTable::add;

    // --- recipients
    // -------------------------------------------------------------------------------
    using GroupInfoTable::deleteGroupInfo;
    // Numbers and texts alike are stored by their text form.
    using GroupInfoTable::getGroupDestCountById;
    using GroupInfoTable::getGroupDestUserTypeById;
    using GroupInfoTable::getGroupRecipients;
    using GroupInfoTable::insertGroupInfoV2;
    using GroupInfoTable::Recipients;
    using GroupInfoTable::replaceGroupInfo;
    using GroupInfoTable::updateMsgGroupDest;

    // --- messages and the history merge ---------------------------------------------------------
    // Listed messages (no drafts, no local deletions), oldest first.
    using MsgInfoTable::getMsgInfo;
    using MsgInfoTable::getMsgRows;
    // Recipient ids in ascending order, each followed by ",".
    using GroupInfoTable::getDestIdWithMsgGroupId;
    using MsgInfoTable::deleteDirtyMsgInfoInGroup;
    using MsgInfoTable::insertMsgInfoTableWithMsgGroupId;
    using MsgInfoTable::insertMsgInfoTableWithMsgGroupIdWithDB;
    using MsgInfoTable::isMsgExist;
    // Merges one page of the service's history; true when it was committed. An item that is not
    // an object, or a number field that is null, an array or an object, stores nothing.
    using MsgInfoTable::saveMsgInfoList;

    // --- send states, drafts, alias and soft delete ---------------------------------------------
    using MsgGroupTable::updateMsgGroupLastSendStatus;
    using MsgInfoTable::delGroupMsgDraft;
    using MsgInfoTable::getGroupMsgDraft;
    using MsgInfoTable::updateMsgSendStatus;
    // Deletes the drafts; only when one was deleted, recomputes the group's row from its newest
    // listed message, or removes the group's row and recipients when none is left.
    void delGroupMsgDraftAndUpdateGroupInfo(const std::string& msgGroupId);
    bool deleteMsg(const std::string& msgId, const std::string& msgGroupId);
    // The group's summary after a send ended (updateMsgGroupLastSendStatus), written only while
    // the message (by either of its ids) is still the group's newest: a late reply for an older
    // or deleted message leaves the summary of what came after it.
    void updateSummaryIfNewest(const std::string& msgGroupId, int64_t localId, int64_t serverId,
                               int32_t msgSendStatus, const std::string& lastMsgContent,
                               const std::string& msgCreateDate);
    using MsgGroupTable::getGroupDestInfoById;
    using MsgGroupTable::getGroupNames;
    using MsgGroupTable::getMsgGroupAliasNameWithMsgGroupId;
    using MsgGroupTable::GroupNames;
    using MsgGroupTable::updateMsgGroupAliasNameWithMsgGroupId;
    using MsgInfoTable::ckeckMsgIsDeleted;
    using MsgInfoTable::getLatestMsgInGroup;

    // --- rows left sending ---------------------------------------------------------------------
    // Rows of the group still "sending" (1) whose send no longer runs (the process that sent
    // them ended) become "failed" (2), except the ids in `inFlight`. When the group's summary
    // stood for one of them it becomes a failed summary too. Answers how many rows changed.
    // On `shared` when given, else on a connection of its own.
    int failLeftSendingMsgs(const std::string& msgGroupId, const std::vector<int64_t>& inFlight,
                            platform::db::Connection* shared = nullptr);
    // failLeftSendingMsgs, then getMsgRows, on one connection with the answers and records of
    // the two alone (each runs alone when the file cannot be opened for them).
    std::vector<MsgRow> failLeftSendingAndGetMsgRows(const std::string& msgGroupId,
                                                     const std::vector<int64_t>& inFlight);

    BektMsgGroupDB(const BektMsgGroupDB&) = delete;
    BektMsgGroupDB& operator=(const BektMsgGroupDB&) = delete;

  private:
    // Every table works under the front's frame and lock_ (bound here, made with the front).
    BektMsgGroupDB()
        : MsgGroupTable(storeFrame(), lock_),
          GroupInfoTable(storeFrame(), lock_),
          MsgInfoTable(storeFrame(), lock_) {}

    // Rows deleted, or -1 when the delete did not run.
    using MsgInfoTable::deleteDrafts;
    // Sets the group's summary, date and send state from a message record, unread count "0".
    void recomputeGroup(const std::string& msgGroupId, const platform::Value& message);
    // Removes the group's rows and recipients on an open connection.
    void removeGroupRows(const std::string& msgGroupId, platform::db::Connection& db);
    // getMsgInfo, telling whether the listing read to its end.
    using MsgInfoTable::listMessages;
    // getLatestMsgInGroup, telling whether the query ran (a row, or none at all).
    using MsgInfoTable::latestMessage;

    // storedGroupDates on an open connection.
    StoredGroups readStoredGroups(platform::db::Connection& db, const std::string& location,
                                  const std::string& webId);

    // The store's frame on "msg_group.db" (page id "bektdatabase.view").
    static const StoreFrame& storeFrame();
    // Makes the indexes an existing file lacks.
    static void ensureIndexes();

    const StoreFrame& frame_ = storeFrame();
    mutable platform::RecursiveLock lock_;
};
