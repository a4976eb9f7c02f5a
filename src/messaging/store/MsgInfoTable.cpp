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
using platform::db::Connection;
using platform::db::Statement;
using Kind = StoreFrame::Kind;
using platform::db::kDone;
using platform::db::kOk;
using platform::db::kRow;
const auto textOf = &BektStoreTable::textOf;

const std::string kLastServiceMsgDate =
    "select max(createdate) from msg_info_table where msg_group_id=? and data_source=1";
const std::string kDeleteMsgInfoRows = "delete from msg_info_table where msg_group_id=?";
const std::string kMsgColumns =
    "msg_id,file_type,file_id,file_name,file_path,file_time_long,content,msg_flag,data_source,"
    "createdate,msg_send_status,msg_template_id,msg_template_content,fixed_send_date";
// Messages of one date keep the order they were stored in.
const std::string kListMsgs = "select " + kMsgColumns +
                              " from msg_info_table where msg_group_id=? and msg_send_status != "
                              "3 and delete_flag != 1 order by createdate, rowid";
const std::string kInsertMsg =
    "insert into msg_info_table (msg_group_id,msg_id,file_type,file_id,file_name,file_path,"
    "file_time_long,content,msg_flag,data_source, msg_send_status,createdate,msg_template_id,"
    "msg_template_content,fixed_send_date) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const std::string kIsMsgExist = "select * from msg_info_table where msg_id=? and msg_group_id=?";
const std::string kDeleteDirtyMsg =
    "delete from msg_info_table where msg_group_id = ? and msg_id = ? and data_source=2 and "
    "msg_send_status = 0";
const std::string kMsgIdsOfGroup =
    "select 1 from msg_info_table where msg_group_id=? and "
    "msg_id=? limit 1";
const std::string kUpdateSendStatusAndId =
    "update msg_info_table set msg_send_status=?,createdate=?, msg_id=?where msg_group_id=? and "
    "msg_id = ?";
const std::string kUpdateSendStatus =
    "update msg_info_table set msg_send_status=?,createdate=? where msg_group_id=? and msg_id = ?";
const std::string kGetDraft =
    "select msg_id,file_type,file_id,file_name,file_path,file_time_long,content,msg_flag,"
    "data_source,createdate,msg_send_status,msg_template_id, msg_template_content from "
    "msg_info_table where msg_group_id=? and msg_send_status = 3 order by createdate desc, rowid "
    "desc limit 1";
const std::string kDeleteDrafts =
    "delete from msg_info_table where msg_group_id = ? and msg_send_status = 3";
const std::string kIsDeleted =
    "select * from msg_info_table where msg_group_id=? and msg_id=? and delete_flag = 1";
const std::string kLatestMsg = "select " + kMsgColumns +
                               " from msg_info_table where msg_group_id=? and delete_flag != 1 "
                               "order by createdate desc, rowid desc limit 1";

// One server message item as the history merge stores it (fifteen column texts).
struct MsgRow {
    std::string msgId, fileType, fileId, fileName, filePath, fileTimeLong, content, msgFlag,
        dataSource, sendStatus, createdate;
};

std::optional<MsgRow> readMsgItem(const Value& item) {
    if (!item.is_object()) return std::nullopt;
    MsgRow row;
    // Every field is stored in its text form: a null number is "", never a reason to drop the
    // page; the column's affinity keeps decimal text as an integer.
    row.fileType = textOf(item, "fileType");
    row.fileTimeLong = textOf(item, "file_duration");
    row.msgFlag = textOf(item, "sendFlag");
    row.dataSource = textOf(item, "dataSource");
    row.sendStatus = textOf(item, "sendStatus");
    row.msgId = textOf(item, "msgId");
    row.fileId = textOf(item, "fileId");
    row.fileName = textOf(item, "fileName");
    row.filePath = textOf(item, "filePath");
    row.content = textOf(item, "msgContent");
    row.createdate = textOf(item, "sendDate");
    return row;
}

}  // namespace

std::string MsgInfoTable::newLocalMsgId(const std::string& msgGroupId) {
    platform::RecursiveLockGuard guard(lock_);
    std::string id = randomSixDigitId();
    Connection db;
    if (db.open(filePath()) != kOk) return id;
    for (int draw = 1; draw < kMaxDraws; ++draw) {
        // The same statement for every draw; a failure keeps the id drawn last.
        auto [rc, st] = db.prepareCached(kMsgIdsOfGroup);
        if (rc != kOk) break;
        const int bound =
            StoreFrame::firstFailure({st.bindText(1, msgGroupId), st.bindText(2, id)});
        if (bound != kOk || st.step() != kRow) break;
        id = randomSixDigitId();
    }
    return id;
}

std::string MsgInfoTable::getLastMsgDateFromMsgInfo(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return "";
    auto [rc, st] =
        frame_.prepare(db, kLastServiceMsgDate, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return "";
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow
               ? st.columnText(0)
               : std::string();
}

Value MsgInfoTable::messageRecord(const Statement& st, const std::string& msgGroupId) {
    return Value{{"msgId", st.columnInt64(0)},
                 {"fileType", st.columnInt64(1)},
                 {"fileId", st.columnInt64(2)},
                 {"fileName", st.columnText(3)},
                 {"filePath", st.columnText(4)},
                 {"fileTimeLong", st.columnInt64(5)},
                 {"content", st.columnText(6)},
                 {"msgFlag", st.columnInt64(7)},
                 {"dataSource", st.columnInt64(8)},
                 {"createdate", st.columnText(9)},
                 {"msgGroupId", msgGroupId},
                 {"msgSendStatus", std::to_string(st.columnInt64(10))},
                 {"msgTemplateId", std::to_string(st.columnInt64(11))},
                 {"msgTemplateContent", st.columnText(12)},
                 {"fixedSendDate", st.columnText(13)}};
}

Value MsgInfoTable::getMsgInfo(const std::string& msgGroupId) {
    bool ok = false;
    return listMessages(msgGroupId, ok);
}

Value MsgInfoTable::listMessages(const std::string& msgGroupId, bool& ok) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    ok = false;
    Value list = Value::array();
    const std::string beginTime = frame_.start(kListMsgs, kQueryName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return list;
    auto [rc, st] = frame_.prepare(db, kListMsgs, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return list;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    int step = kRow;
    while ((step = frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound)) == kRow) {
        list.push_back(messageRecord(st, msgGroupId));
    }
    ok = step == kDone;
    // A listing that ended on an error has its failure record instead.
    if (ok) frame_.end(kListMsgs, kQueryName, loc, beginTime, "QUERY SUCCESS");
    return list;
}

bool MsgInfoTable::isMsgExist(const std::string& msgId, const std::string& inGroup,
                              Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    // Run for every item of a history page: prepared once per operation.
    auto [rc, st] = database.prepareCached(kIsMsgExist);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgId), st.bindText(2, inGroup)});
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
    const bool progress = !inHistoryMerge_;
    const std::string beginTime = progress ? frame_.start(kInsertMsg, kInsertName, loc) : "";
    if (isMsgExist(msgId, msgGroupId, dataBase)) {
        frame_.writeFailure("本地数据库已存在相同的msgId", "Insert Failed", loc);
        return false;
    }
    auto [rc, st] =
        frame_.prepare(dataBase, kInsertMsg, StoreFrame::tableFailure(Kind::Insert), loc);
    if (rc != kOk) return false;
    int index = 1;
    int bound = kOk;
    for (const std::string* v :
         {&msgGroupId, &msgId, &fileType, &fileId, &fileName, &filPath, &fileTimeLong, &content,
          &msgFlag, &dataSource, &sendStatus, &createdate, &msgTemplateId, &msgTemplateContent,
          &fixedSendDate}) {
        const int rc = st.bindText(index++, *v);
        if (bound == kOk) bound = rc;
    }
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Insert, kInsertMsg, step, loc);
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
    Connection db;
    if (!frame_.open(db, loc)) return false;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return false;
    bool inserted = false;
    try {
        inserted = insertMsgInfoTableWithMsgGroupIdWithDB(
            msgGroupId, msgId, fileType, fileId, fileName, filPath, fileTimeLong, content, msgFlag,
            dataSource, sendStatus, createdate, msgTemplateId, msgTemplateContent, fixedSendDate,
            db);
    } catch (...) {
        transaction.rollback();
        return false;
    }
    const bool committed = transaction.commit();
    return inserted && committed;
}

bool MsgInfoTable::deleteDirtyMsgInfoInGroup(const std::string& msgGroupId,
                                             const std::string& msgId, Connection& dataBase) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] =
        frame_.prepare(dataBase, kDeleteDirtyMsg, StoreFrame::tableFailure(Kind::Delete), loc);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId), st.bindText(2, msgId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Delete, kDeleteDirtyMsg, step, loc);
        return false;
    }
    return true;
}

bool MsgInfoTable::saveMsgInfoList(const std::string& msgGroupId, const Value& msgList) {
    const std::string loc = ZAM_LOCATION();
    const std::string name = "保存会话信息";
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start("", name, loc);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return false;
    // The merge's start and end records cover its inserts (a page of 10,000 messages would
    // otherwise write 20,000 progress records); their failure records stay per message.
    struct MergeScope {
        bool& flag;
        explicit MergeScope(bool& f) : flag(f) { flag = true; }
        ~MergeScope() { flag = false; }
    } mergeScope(inHistoryMerge_);
    try {
        const auto rows = readEvery(msgList, readMsgItem);
        if (!rows) {
            transaction.rollback();
            return false;
        }
        for (const MsgRow& row : *rows) {
            // A message deleted on this device never comes back.
            if (ckeckMsgIsDeleted(msgGroupId, row.msgId, db)) continue;
            // The device's own sent copy makes way for the service's.
            deleteDirtyMsgInfoInGroup(msgGroupId, row.msgId, db);
            // A message already stored is refused by the insert and stays as it is.
            insertMsgInfoTableWithMsgGroupIdWithDB(msgGroupId, row.msgId, row.fileType, row.fileId,
                                                   row.fileName, row.filePath, row.fileTimeLong,
                                                   row.content, row.msgFlag, row.dataSource,
                                                   row.sendStatus, row.createdate, "", "", "", db);
        }
    } catch (...) {
        transaction.rollback();
        return false;
    }
    if (!transaction.commit()) return false;
    frame_.end("", name, loc, beginTime, "SUCCESS");
    return true;
}

void MsgInfoTable::updateMsgSendStatus(const std::string& msgGroupId, int64_t msgId,
                                       int64_t msgSendStatus, int64_t serverMsgId,
                                       const std::string& msgCreateDate) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    const bool newId = serverMsgId >= 1;
    const std::string& sql = newId ? kUpdateSendStatusAndId : kUpdateSendStatus;
    auto [rc, st] = frame_.prepare(db, sql, StoreFrame::tableFailure(Kind::Update), loc);
    if (rc != kOk) return;
    int index = 1;
    int bound = StoreFrame::firstFailure(
        {st.bindInt64(index++, msgSendStatus), st.bindText(index++, msgCreateDate)});
    if (newId && bound == kOk) bound = st.bindInt64(index++, serverMsgId);
    if (bound == kOk) {
        bound = StoreFrame::firstFailure(
            {st.bindText(index++, msgGroupId), st.bindInt64(index++, msgId)});
    }
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) frame_.statementFailure(Kind::Update, sql, step, loc);
}

Value MsgInfoTable::getGroupMsgDraft(const std::optional<std::string>& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    Value draft = Value::object();
    if (!msgGroupId) return draft;
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return draft;
    auto [rc, st] = frame_.prepare(db, kGetDraft, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return draft;
    const int bound = StoreFrame::firstFailure({st.bindText(1, *msgGroupId)});
    if (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) != kRow) return draft;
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
    draft["msgGroupId"] = *msgGroupId;
    for (int i = 0; i < 13; ++i) draft[kKeys[i]] = st.columnText(i);
    return draft;
}

int MsgInfoTable::deleteDrafts(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return -1;
    auto [rc, st] = db.prepare(kDeleteDrafts);
    if (rc != kOk) return -1;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Delete, kDeleteDrafts, step, loc);
        return -1;
    }
    return db.changes();
}

void MsgInfoTable::delGroupMsgDraft(const std::string& msgGroupId) {
    deleteDrafts(msgGroupId);
}

bool MsgInfoTable::ckeckMsgIsDeleted(const std::string& msgGroupId, const std::string& msgId,
                                     Connection& dataBase) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] =
        frame_.prepare(dataBase, kIsDeleted, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId), st.bindText(2, msgId)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow;
}

Value MsgInfoTable::getLatestMsgInGroup(const std::string& msgGroupId, Connection& Database) {
    bool read = false;
    return latestMessage(msgGroupId, Database, read);
}

Value MsgInfoTable::latestMessage(const std::string& msgGroupId, Connection& db, bool& read) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    read = false;
    frame_.start(kLatestMsg, kQueryName, std::string());
    auto [rc, st] = frame_.prepare(db, kLatestMsg, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return Value::object();
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    const int step = frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound);
    if (step == kRow) {
        read = true;
        return messageRecord(st, msgGroupId);
    }
    read = step == kDone;
    return Value::object();
}

bool MsgInfoTable::deleteMsgInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                    Connection& database) {
    return runDelete(database, kDeleteMsgInfoRows, msgGroupId, ZAM_LOCATION());
}
