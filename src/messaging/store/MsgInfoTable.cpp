/*
 * Keeps the messages of conversation groups as rows of msg_info_table and answers listings,
 * look-ups, drafts and status changes from them. Statements run through the shared frame, which
 * also records progress and failures; most methods hold the table's recursive lock, so they can
 * call one another. Methods that take a connection reference work inside the caller's operation,
 * while others open their own or start a transaction. A history page follows the longest path:
 * items are read first, then each is looked up, checked for deletion, cleared of a local copy and
 * inserted. Two column values steer the reads: msg_send_status 3 marks a draft and delete_flag 1 a
 * deleted message.
 */
#include "messaging/store/MsgInfoTable.h"

#include <algorithm>
#include <vector>

#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/RecommendMsgDb.h"
#include "messaging/store/ReplyNumber.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Value;
// An aggregate select gives one row even when nothing matches, so a group without data_source 1
// messages yields a NULL column rather than no row.
const std::string kLastServiceMsgDate =
    "select max(createdate) from msg_info_table where msg_group_id=? and data_source=1";
const std::string kDeleteMsgInfoRows = "delete from msg_info_table where msg_group_id=?";
// The listing and the latest-message query share these fourteen columns because the rows of both
// go through MsgRow::fromColumns; both must keep one column layout.
const std::string kMsgColumns =
    "msg_id,file_type,file_id,file_name,file_path,file_time_long,content,msg_flag,data_source,"
    "createdate,msg_send_status,msg_template_id,msg_template_content,fixed_send_date";
// Messages of one date keep the order they were stored in.
const std::string kListMsgs = "select " + kMsgColumns +
                              " from msg_info_table where msg_group_id=? and msg_send_status != "
                              "3 and delete_flag != 1 order by createdate, rowid";
// Here msg_send_status comes before createdate, the reverse of kMsgColumns, so the bound values
// must follow this order. delete_flag is not set and takes the column's default; a NULL there
// would hide the row from the listing, as NULL != 1 is not true in SQL.
const std::string kInsertMsg =
    "insert into msg_info_table (msg_group_id,msg_id,file_type,file_id,file_name,file_path,"
    "file_time_long,content,msg_flag,data_source, msg_send_status,createdate,msg_template_id,"
    "msg_template_content,fixed_send_date) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// The message id is bound first and the group second, unlike the other statements here. Drafts and
// rows flagged deleted count as existing too.
const std::string kIsMsgExist = "select * from msg_info_table where msg_id=? and msg_group_id=?";
// The two extra conditions protect the group's other rows: one with the same id but another source
// or status survives this delete.
const std::string kDeleteDirtyMsg =
    "delete from msg_info_table where msg_group_id = ? and msg_id = ? and data_source=2 and "
    "msg_send_status = 0";
const std::string kMsgIdsOfGroup =
    "select 1 from msg_info_table where msg_group_id=? and "
    "msg_id=? limit 1";
// The new id is the third value and the old id the fifth, so swapping them would look for the row
// under an id it does not have yet.
const std::string kUpdateSendStatusAndId =
    "update msg_info_table set msg_send_status=?,createdate=?, msg_id=?where msg_group_id=? and "
    "msg_id = ?";
const std::string kUpdateSendStatus =
    "update msg_info_table set msg_send_status=?,createdate=? where msg_group_id=? and msg_id = ?";
// Should a group hold several drafts, the newest date wins, and among equal dates the row stored
// last. The thirteen columns are read by position in getGroupMsgDraft.
const std::string kGetDraft =
    "select msg_id,file_type,file_id,file_name,file_path,file_time_long,content,msg_flag,"
    "data_source,createdate,msg_send_status,msg_template_id, msg_template_content from "
    "msg_info_table where msg_group_id=? and msg_send_status = 3 order by createdate desc, rowid "
    "desc limit 1";
const std::string kDeleteDrafts =
    "delete from msg_info_table where msg_group_id = ? and msg_send_status = 3";
// A deleted message stays in the table as a flagged row. That row is what lets the history merge
// recognise the id when the service sends it again.
const std::string kIsDeleted =
    "select * from msg_info_table where msg_group_id=? and msg_id=? and delete_flag = 1";
// Unlike the listing, this does not leave out status 3, so a draft can be the latest message of a
// group.
const std::string kLatestMsg = "select " + kMsgColumns +
                               " from msg_info_table where msg_group_id=? and delete_flag != 1 "
                               "order by createdate desc, rowid desc limit 1";

// One server message item as the history merge stores it (fifteen column texts).
struct MsgItemRow {
    // These eleven texts come from the item; the group id and three empty texts for the template
    // and fixed date columns make up the fifteen.
    std::string msgId, fileType, fileId, fileName, filePath, fileTimeLong, content, msgFlag,
        dataSource, sendStatus, createdate;
};

std::optional<MsgItemRow> readMsgItem(const Value& item) {
    if (!item.is_object()) return std::nullopt;
    MsgItemRow row;
    // Every field is stored in its text form: a null number is "", never a reason to drop the
    // page; the column's affinity keeps decimal text as an integer.
    row.fileType = StringUtil::textOf(item, "fileType");
    // Several item keys differ from the column names: file_duration goes to file_time_long,
    // sendFlag to msg_flag, msgContent to content and sendDate to createdate.
    row.fileTimeLong = StringUtil::textOf(item, "file_duration");
    row.msgFlag = StringUtil::textOf(item, "sendFlag");
    row.dataSource = StringUtil::textOf(item, "dataSource");
    row.sendStatus = StringUtil::textOf(item, "sendStatus");
    row.msgId = StringUtil::textOf(item, "msgId");
    row.fileId = StringUtil::textOf(item, "fileId");
    row.fileName = StringUtil::textOf(item, "fileName");
    row.filePath = StringUtil::textOf(item, "filePath");
    row.content = StringUtil::textOf(item, "msgContent");
    row.createdate = StringUtil::textOf(item, "sendDate");
    return row;
}

// One step of the look-up of a message id in a group, prepared once per connection (it runs for
// every draw of a new id and every item of a history page): kRow when the group holds a row of
// it, kDone when not, else the failing code (not recorded).
int lookUpMsgId(platform::db::Connection& db, const std::string& msgGroupId,
                const std::string& msgId) {
    auto [rc, st] = db.prepareCached(kMsgIdsOfGroup);
    if (rc != platform::db::kOk) return rc;
    const int bound = StoreFrame::bindAll(st, msgGroupId, msgId);
    // A failed bind is returned instead of stepping, because an unbound parameter counts as NULL,
    // matches nothing and would pass for a clean "no row".
    return bound != platform::db::kOk ? bound : st.step();
}

}  // namespace

std::string MsgInfoTable::newLocalMsgId(const std::string& msgGroupId) {
    platform::RecursiveLockGuard guard(lock_);
    std::string id = randomSixDigitId();
    Connection db;
    // Without an open database the first draw is returned unchecked, so the caller gets an id in
    // any case.
    if (db.open(filePath()) != kOk) return id;
    // Counting starts at 1 because the draw above is the first. The id is not reserved by this
    // look-up; the insert checks for a duplicate again.
    for (int draw = 1; draw < kMaxDraws; ++draw) {
        // A failure keeps the id drawn last.
        if (lookUpMsgId(db, msgGroupId, id) != platform::db::kRow) break;
        id = randomSixDigitId();
    }
    return id;
}

// Only data_source 1 rows count, so the date can be older than that of the newest message in the
// listing.
std::string MsgInfoTable::getLastMsgDateFromMsgInfo(const std::string& msgGroupId,
                                                    Connection* shared) {
    return firstText(kLastServiceMsgDate, msgGroupId, ZAM_LOCATION(), shared);
}

// The select leaves out msg_group_id, so the caller passes the id it queried by to complete the
// record.
Value MsgInfoTable::messageRecord(const Statement& st, const std::string& msgGroupId) {
    return MsgRow::fromColumns(st).record(msgGroupId);
}

// Runs the listing for both result forms and hands over one row at a time while the lock is held.
// On false, rows read before the error may already have been passed on, so the caller can hold a
// partial list.
template <typename Row>
bool MsgInfoTable::eachMessage(const std::string& loc, const std::string& msgGroupId, Row&& row,
                               Connection* shared) {
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kListMsgs, kQueryName, loc);
    StoreFrame::Session session(frame_, shared, loc);
    if (!session.ok()) return false;
    const bool ok = frame_.query(session.db(), kListMsgs, loc, row, msgGroupId) == kDone;
    // A listing that ended on an error has its failure record instead.
    if (ok) frame_.end(kListMsgs, kQueryName, loc, beginTime, "QUERY SUCCESS");
    return ok;
}

// Drops the success flag: an empty array can mean a group without messages or a failed read. Use
// listMessages where the difference matters.
Value MsgInfoTable::getMsgInfo(const std::string& msgGroupId) {
    bool ok = false;
    return listMessages(msgGroupId, ok);
}

Value MsgInfoTable::listMessages(const std::string& msgGroupId, bool& ok) {
    Value list = Value::array();
    ok = eachMessage(ZAM_LOCATION(), msgGroupId,
                     [&](const Statement& st) { list.push_back(messageRecord(st, msgGroupId)); });
    return list;
}

// A failed read is not reported to the caller, and the vector then holds just the rows that
// arrived before the error.
std::vector<MsgRow> MsgInfoTable::getMsgRows(const std::string& msgGroupId, Connection* shared) {
    std::vector<MsgRow> rows;
    (void)eachMessage(
        ZAM_LOCATION(), msgGroupId,
        [&](const Statement& st) { rows.push_back(MsgRow::fromColumns(st)); }, shared);
    return rows;
}

// A failed prepare also answers false, so false does not prove that the id is free.
bool MsgInfoTable::isMsgExist(const std::string& msgId, const std::string& inGroup,
                              Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    // Run for every item of a history page: prepared once per operation.
    auto [rc, st] = database.prepareCached(kIsMsgExist);
    if (rc != kOk) return false;
    const int bound = StoreFrame::bindAll(st, msgId, inGroup);
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), ZAM_LOCATION(), bound) == kRow;
}

bool MsgInfoTable::insertMsgInfoTableWithMsgGroupIdWithDB(
    const std::string& msgGroupId, const std::string& msgId, const std::string& fileType,
    const std::string& fileId, const std::string& fileName, const std::string& filPath,
    const std::string& fileTimeLong, const std::string& content, const std::string& msgFlag,
    const std::string& dataSource, const std::string& sendStatus, const std::string& createdate,
    const std::string& msgTemplateId, const std::string& msgTemplateContent,
    const std::string& fixedSendDate, Connection& dataBase) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    // During a history merge the progress records are left out, but the failure records below are
    // still written.
    const bool progress = !inHistoryMerge_;
    const std::string beginTime = progress ? frame_.start(kInsertMsg, kInsertName, loc) : "";
    // Ids are unique within a group, not across the table: the same id in another group does not
    // stop the insert. Check and insert share one connection and one hold of the lock, so no other
    // user of this lock can add the row in between.
    if (isMsgExist(msgId, msgGroupId, dataBase)) {
        frame_.writeFailure("本地数据库已存在相同的msgId", "Insert Failed", loc);
        return false;
    }
    if (!frame_.write(dataBase, Kind::Insert, kInsertMsg, loc, msgGroupId, msgId, fileType, fileId,
                      fileName, filPath, fileTimeLong, content, msgFlag, dataSource, sendStatus,
                      createdate, msgTemplateId, msgTemplateContent, fixedSendDate)) {
        return false;
    }
    if (progress) frame_.end(kInsertMsg, kInsertName, loc, beginTime, "Insert Success");
    return true;
}

bool MsgInfoTable::insertMsgInfoTableWithMsgGroupId(
    const std::string& msgGroupId, const std::string& msgId, const std::string& fileType,
    const std::string& fileId, const std::string& fileName, const std::string& filPath,
    const std::string& fileTimeLong, const std::string& content, const std::string& msgFlag,
    const std::string& dataSource, const std::string& sendStatus, const std::string& createdate,
    const std::string& msgTemplateId, const std::string& msgTemplateContent,
    const std::string& fixedSendDate) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    // Kept outside the transaction body because the body's own result only decides the commit.
    bool inserted = false;
    // Committed also when the insert failed (nothing was written then).
    const bool committed = frame_.transact(loc, [&](Connection& db) {
        inserted = insertMsgInfoTableWithMsgGroupIdWithDB(
            msgGroupId, msgId, fileType, fileId, fileName, filPath, fileTimeLong, content, msgFlag,
            dataSource, sendStatus, createdate, msgTemplateId, msgTemplateContent, fixedSendDate,
            db);
        return true;
    });
    // Both are needed. A duplicate id gives inserted false with committed true, and a failed
    // commit gives inserted true with committed false; neither left a new row.
    return inserted && committed;
}

// Meant to run before the insert of the same id: if the stored row does not fit the conditions, it
// stays and the insert is then refused.
bool MsgInfoTable::deleteDirtyMsgInfoInGroup(const std::string& msgGroupId,
                                             const std::string& msgId, Connection& dataBase) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    return frame_.write(dataBase, Kind::Delete, kDeleteDirtyMsg, loc, msgGroupId, msgId);
}

// Stores a history page in one transaction. True means the page was committed, not that each
// message was stored, since refused or failed single messages are passed over.
bool MsgInfoTable::saveMsgInfoList(const std::string& msgGroupId, const Value& msgList) {
    const std::string loc = ZAM_LOCATION();
    const std::string name = "保存会话信息";
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start("", name, loc);
    const bool committed = frame_.transact(loc, [&](Connection& db) {
        // The merge's start and end records cover its inserts (a page of 10,000 messages would
        // otherwise write 20,000 progress records); their failure records stay per message.
        struct MergeScope {
            bool& flag;
            explicit MergeScope(bool& f) : flag(f) { flag = true; }
            // Clearing the flag in the destructor covers the early return as well. It is set to
            // false rather than to its former value, so merges must not be nested.
            ~MergeScope() { flag = false; }
        } mergeScope(inHistoryMerge_);
        // The whole list is read before the first write, so a refused list ends the merge with no
        // row touched.
        const auto rows = readEvery(msgList, readMsgItem);
        if (!rows) return false;
        // An id may occur twice in a page. The first item finds no row and is inserted directly;
        // the second finds that row on the same connection and takes the checks. It replaces the
        // row if that has data_source 2 and status 0, otherwise the insert refuses it.
        for (const MsgItemRow& row : *rows) {
            // A message the table holds no row of needs none of the checks below, which would
            // find nothing: only its insert runs. Anything but a clean "no row" takes the checked
            // road, which records its own failures.
            if (lookUpMsgId(db, msgGroupId, row.msgId) == platform::db::kDone) {
                (void)frame_.write(db, Kind::Insert, kInsertMsg, loc, msgGroupId, row.msgId,
                                   row.fileType, row.fileId, row.fileName, row.filePath,
                                   row.fileTimeLong, row.content, row.msgFlag, row.dataSource,
                                   row.sendStatus, row.createdate, "", "", "");
                continue;
            }
            // A message deleted on this device never comes back.
            if (ckeckMsgIsDeleted(msgGroupId, row.msgId, db)) continue;
            // The device's own sent copy makes way for the service's.
            (void)deleteDirtyMsgInfoInGroup(msgGroupId, row.msgId, db);
            // A message already stored is refused by the insert and stays as it is.
            (void)insertMsgInfoTableWithMsgGroupIdWithDB(
                msgGroupId, row.msgId, row.fileType, row.fileId, row.fileName, row.filePath,
                row.fileTimeLong, row.content, row.msgFlag, row.dataSource, row.sendStatus,
                row.createdate, "", "", "", db);
        }
        return true;
    });
    if (!committed) return false;
    frame_.end("", name, loc, beginTime, "SUCCESS");
    return true;
}

// A server id of 1 or more also renames the row. With msgId 482913 and serverMsgId 9001 the row is
// found as 482913 and is 9001 afterwards, so later calls must use 9001. With serverMsgId 0 the
// local id stays and only status and date change.
void MsgInfoTable::updateMsgSendStatus(const std::string& msgGroupId, int64_t msgId,
                                       int64_t msgSendStatus, int64_t serverMsgId,
                                       const std::string& msgCreateDate) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    // A failed statement is recorded; the operation answers nothing.
    if (serverMsgId >= 1) {
        (void)frame_.write(db, Kind::Update, kUpdateSendStatusAndId, loc, msgSendStatus,
                           msgCreateDate, serverMsgId, msgGroupId, msgId);
    } else {
        (void)frame_.write(db, Kind::Update, kUpdateSendStatus, loc, msgSendStatus, msgCreateDate,
                           msgGroupId, msgId);
    }
}

// Gives an empty object when there is no group id, no open database or no draft. The keys are set
// only from a found row, so a present msgGroupId tells that a draft exists.
Value MsgInfoTable::getGroupMsgDraft(const std::optional<std::string>& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    Value draft = Value::object();
    if (!msgGroupId) return draft;
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return draft;
    // The keys stand in the column order of kGetDraft; for example, index 5 pairs fileTimeLong
    // with file_time_long. A change to either list needs the same change in the other and in the
    // loop's count of 13.
    static const char* const kKeys[] = {"msgId",
                                        "fileType",
                                        "fileId",
                                        "fileName",
                                        "filePath",
                                        "fileTimeLong",
                                        "content",
                                        "msgFlag",
                                        "dataSource",
                                        "createdate",
                                        "msgSendStatus",
                                        "msgTemplateId",
                                        "msgTemplateContent"};
    (void)frame_.query(
        db, kGetDraft, loc,
        [&](const Statement& st) {
            draft["msgGroupId"] = *msgGroupId;
            for (int i = 0; i < 13; ++i) draft[kKeys[i]] = st.columnText(i);
            return false;
        },
        *msgGroupId);
    return draft;
}

// Returns the number of drafts removed, 0 when the group had none, and -1 when the open, prepare
// or delete failed.
int MsgInfoTable::deleteDrafts(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return -1;
    auto [rc, st] = db.prepare(kDeleteDrafts);
    if (rc != kOk) return -1;
    // An unprepared delete is not recorded.
    if (!frame_.execute(st, StoreFrame::bindAll(st, msgGroupId),
                        StoreFrame::tableFailure(Kind::Delete), loc)) {
        return -1;
    }
    // The count belongs to the last change on this connection. It is read before anything else
    // runs there, so it is the count of this delete.
    return db.changes();
}

void MsgInfoTable::delGroupMsgDraft(const std::string& msgGroupId) {
    deleteDrafts(msgGroupId);
}

// Takes the group id first, while isMsgExist takes the message id first. Both are strings, so the
// compiler does not notice a swap.
bool MsgInfoTable::ckeckMsgIsDeleted(const std::string& msgGroupId, const std::string& msgId,
                                     Connection& dataBase) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    return frame_.hasRow(dataBase, kIsDeleted, loc, msgGroupId, msgId);
}

// An empty object can mean no message or a failed read here; latestMessage tells them apart.
Value MsgInfoTable::getLatestMsgInGroup(const std::string& msgGroupId, Connection& Database) {
    bool read = false;
    return latestMessage(msgGroupId, Database, read);
}

Value MsgInfoTable::latestMessage(const std::string& msgGroupId, Connection& db, bool& read) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    read = false;
    frame_.start(kLatestMsg, kQueryName, std::string());
    Value latest = Value::object();
    const int code = frame_.query(
        db, kLatestMsg, loc,
        [&](const Statement& st) {
            latest = messageRecord(st, msgGroupId);
            return false;
        },
        msgGroupId);
    // The query ends with kRow when the callback stopped it at the found message and with kDone
    // when there was none. Both are good reads, so an empty object with read true means the group
    // has no undeleted message.
    read = code == kRow || code == kDone;
    return latest;
}

// Removes drafts and rows flagged deleted along with the rest. With the flagged rows gone, a later
// history page can bring those messages back. It runs on the caller's connection, so it can share
// a transaction with other deletes.
bool MsgInfoTable::deleteMsgInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                    Connection& database) {
    return runDelete(database, kDeleteMsgInfoRows, msgGroupId, ZAM_LOCATION());
}
