#include "messaging/store/BektMsgGroupDB.h"

#include <filesystem>
#include <algorithm>
#include <system_error>
#include <vector>

#include "core/Database.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "messaging/store/RecommendMsgDb.h"
#include "messaging/store/ReplyNumber.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Value;
using platform::db::Connection;
using platform::db::Statement;
using Kind = StoreFrame::Kind;
using platform::db::kDone;
using platform::db::kOk;
using platform::db::kRow;

const std::string kCreateGroupTable =
    "CREATE TABLE if not exists msg_group_table (id integer, web_id integer, dest_info text, "
    "dest_user_type integer, msg_type text, dest_count integer, last_msg_content text, "
    "last_msg_createdate TimeStamp, last_msg_send_status integer DEFAULT 0, alias_name text "
    "DEFAULT '', new_msg_count TEXT DEFAULT '', PRIMARY KEY (id, web_id))";
const std::string kCreateGroupInfoTable =
    "CREATE TABLE if not exists group_info_table (msg_group_id integer, dest_id integer)";
const std::string kCreateMsgInfoTable =
    "CREATE TABLE if not exists msg_info_table (msg_group_id integer, msg_id integer, file_type "
    "integer, file_id integer, file_name text, file_path text, file_time_long integer, content "
    "text, msg_flag integer, data_source integer, createdate TimeStamp NOT NULL DEFAULT "
    "(datetime('now','localtime')), msg_send_status integer, msg_template_id integer, "
    "msg_template_content text, fixed_send_date TimeStamp, delete_flag integer DEFAULT 0)";

// The per-group lookups of the merges and of the conversation screen; without them each item of
// a history page scans the whole message table. msg_group_table's lookups by id use the index of
// its key. Made when missing, so files written before the indexes get them at the next start.
const std::string kCreateMsgInfoIndex =
    "CREATE INDEX IF NOT EXISTS msg_info_group_msg_index ON msg_info_table (msg_group_id, msg_id)";
const std::string kCreateGroupInfoIndex =
    "CREATE INDEX IF NOT EXISTS group_info_group_dest_index ON group_info_table (msg_group_id, "
    "dest_id)";

const std::string kIsGroupExist = "select * from msg_group_table where id=? and web_id=?";
const std::string kInsertGroup =
    "insert into msg_group_table (id, web_id, dest_info, dest_user_type, msg_type, dest_count, "
    "last_msg_content, last_msg_createdate, last_msg_send_status, new_msg_count) values "
    "(?,?,?,?,?,?,?,?,?,?)";
const std::string kUpdateGroup =
    "update msg_group_table set last_msg_content=?, last_msg_createdate=?, "
    "last_msg_send_status=?, new_msg_count=? where id=?";
const std::string kGroupLastDate = "select last_msg_createdate from msg_group_table where id=?";
const std::string kLastServiceMsgDate =
    "select max(createdate) from msg_info_table where msg_group_id=? and data_source=1";
const std::string kGroupList =
    "select id, dest_info, dest_user_type, dest_count, msg_type, last_msg_content, "
    "last_msg_createdate, last_msg_send_status, alias_name, new_msg_count from msg_group_table "
    "where web_id=? order by last_msg_createdate desc";
// The list sync's view of an identity's stored groups; the newest service date per group comes
// from the (msg_group_id, msg_id) index.
const std::string kStoredGroupDates =
    "select g.id, g.last_msg_createdate, (select max(m.createdate) from msg_info_table m where "
    "m.msg_group_id=g.id and m.data_source=1) from msg_group_table g where g.web_id=?";
const std::string kGroupIdInUse = "select 1 from msg_group_table where id=? limit 1";

const std::string kDeleteGroupRows = "delete from msg_group_table where id=?";
const std::string kDeleteGroupInfoRows = "delete from group_info_table where msg_group_id=?";
const std::string kDeleteMsgInfoRows = "delete from msg_info_table where msg_group_id=?";
const std::string kCleanNewMsgCount = "update msg_group_table set new_msg_count = 0 where id = ?";
const std::string kOtherGroupInfo =
    "select id, new_msg_count, last_msg_createdate from msg_group_table where web_id=? and "
    "msg_type=?";

const std::string kInsertGroupInfo =
    "insert into group_info_table (msg_group_id,dest_id) values "
    "(?,?)";
const std::string kUpdateGroupDest =
    "update msg_group_table set dest_user_type=?,dest_count=? where id=?";
const std::string kGroupDestUserType = "select dest_user_type from msg_group_table where id=?";
const std::string kGroupDestCount = "select dest_count from msg_group_table where id=?";

const std::string kMsgColumns =
    "msg_id,file_type,file_id,file_name,file_path,file_time_long,content,msg_flag,data_source,"
    "createdate,msg_send_status,msg_template_id,msg_template_content,fixed_send_date";
// Messages of one date keep the order they were stored in.
const std::string kListMsgs = "select " + kMsgColumns +
                              " from msg_info_table where msg_group_id=? and msg_send_status != "
                              "3 and delete_flag != 1 order by createdate, rowid";
const std::string kDestIds =
    "select dest_id from group_info_table where msg_group_id=? order by dest_id";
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
const std::string kUpdateGroupLastSendStatus =
    "update msg_group_table set last_msg_send_status=?,last_msg_content=?, "
    "last_msg_createdate=? where id=?";
const std::string kGetDraft =
    "select msg_id,file_type,file_id,file_name,file_path,file_time_long,content,msg_flag,"
    "data_source,createdate,msg_send_status,msg_template_id, msg_template_content from "
    "msg_info_table where msg_group_id=? and msg_send_status = 3 order by createdate desc, rowid "
    "desc limit 1";
const std::string kDeleteDrafts =
    "delete from msg_info_table where msg_group_id = ? and msg_send_status = 3";
const std::string kSoftDelete =
    "update msg_info_table set delete_flag = 1 where msg_group_id=? and msg_id=?";
const std::string kIsDeleted =
    "select * from msg_info_table where msg_group_id=? and msg_id=? and delete_flag = 1";
const std::string kLatestMsg = "select " + kMsgColumns +
                               " from msg_info_table where msg_group_id=? and delete_flag != 1 "
                               "order by createdate desc, rowid desc limit 1";
const std::string kAliasName = "select alias_name from msg_group_table where id=?";
const std::string kDestInfo = "select dest_info from msg_group_table where id=?";
const std::string kUpdateAlias = "update msg_group_table set alias_name=? where id=?";

const std::string kQueryName = "查询数据表";
const std::string kInsertName = "插入数据表";
const std::string kUpdateName = "更新数据表";
const std::string kDeleteName = "删除数据表记录";

// A draw is repeated while the id is taken; the bound only matters for a table that holds
// nearly all 899999 ids.
constexpr int kMaxDraws = 1000;

std::string textOf(const Value& object, const char* key) {
    const auto it = object.find(key);
    return StringUtil::checkStringisNull(it == object.end() ? nullptr : &*it);
}

// One group list item as the list merge stores it.
struct GroupItem {
    std::string itemType, groupId, webId, groupName, destUserType, msgType, destCount,
        lastMsgContent, lastMsgCreatedate, newMsgCount;
};

std::optional<GroupItem> readGroupItem(const Value& item) {
    if (!item.is_object()) return std::nullopt;
    const auto count = ReplyNumber::valueOfKey(item, "newMsgCount");
    if (!count) return std::nullopt;
    return GroupItem{textOf(item, "itemType"),
                     textOf(item, "groupId"),
                     textOf(item, "webId"),
                     textOf(item, "groupName"),
                     textOf(item, "destUserType"),
                     textOf(item, "msgType"),
                     textOf(item, "destCount"),
                     textOf(item, "lastMsgContent"),
                     textOf(item, "lastMsgCreatedate"),
                     std::to_string(*count)};
}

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

// Makes the missing indexes on an open file. A failure is recorded and the next index is still
// made: the store works without them, only slower.
void createIndexes(Connection& db, const StoreFrame& frame, const std::string& location) {
    for (const std::string* sql : {&kCreateMsgInfoIndex, &kCreateGroupInfoIndex}) {
        std::string error;
        const int rc = db.exec(*sql, &error);
        if (rc == kOk) continue;
        frame.writeFailure("create index failed, sql=" + *sql + ", execCode=" + std::to_string(rc) +
                               ", error=" + error,
                           "Create Index Failed", location);
    }
}

}  // namespace

// A missing file has nothing to index: it is made, with its indexes, by createTable.
void BektMsgGroupDB::ensureIndexes() {
    const std::string loc = ZAM_LOCATION();
    std::error_code ec;
    if (!std::filesystem::exists(BektMsgGroupDB::filePath(), ec)) return;
    const StoreFrame& frame = storeFrame();
    Connection db;
    if (!frame.open(db, loc)) return;
    createIndexes(db, frame, loc);
}

// --- the file and its versions ---------------------------------------------------------------

BektMsgGroupDB& BektMsgGroupDB::getBektDBInstance() {
    static BektMsgGroupDB instance;
    return instance;
}

std::string BektMsgGroupDB::filePath() {
    return Database::dataDirFilePath(kFileName);
}

const StoreFrame& BektMsgGroupDB::storeFrame() {
    static const StoreFrame frame(kPageId, &BektMsgGroupDB::filePath);
    return frame;
}

bool BektMsgGroupDB::createTable() {
    const std::string loc = ZAM_LOCATION();
    const StoreFrame& frame = storeFrame();
    Connection db;
    if (!frame.open(db, loc)) return false;
    // Every table is tried; only the first failure is recorded. Tables and indexes are one
    // transaction.
    const bool created = frame.inSchemaTransaction(db, loc, [&] {
        if (!frame.createTables(db, {kCreateGroupTable, kCreateGroupInfoTable, kCreateMsgInfoTable},
                                loc, true)) {
            return false;
        }
        createIndexes(db, frame, loc);
        return true;
    });
    if (!created) return false;
    saveDBVersionNOW(1);
    return true;
}

int64_t BektMsgGroupDB::getDataBaseVersion() {
    return 1;
}

int64_t BektMsgGroupDB::getDBVersionNOW() {
    const auto stored = platform::UserDefaults::standard().string(kVersionKey);
    return stored ? platform::leadingInteger(*stored) : 0;
}

void BektMsgGroupDB::saveDBVersionNOW(int64_t version) {
    platform::UserDefaults::standard().setString(kVersionKey, std::to_string(version));
}

void BektMsgGroupDB::updateDB() {
    for (int64_t v = getDBVersionNOW() + 1; v <= getDataBaseVersion(); ++v) {
        upgradeDBWithVersionCode(v);
    }
    // Outside the versions: runs at every start and changes neither the tables nor the version.
    ensureIndexes();
}

void BektMsgGroupDB::upgradeDBWithVersionCode(int64_t version) {
    // Version 1 is the first schema; a later version adds its step here.
    (void)version;
}

// --- ids and summaries -------------------------------------------------------------------------

std::string BektMsgGroupDB::randomSixDigitId() {
    return std::to_string(platform::Random::shared().next32() % 899999u + 100000u);
}

std::string BektMsgGroupDB::escapeSummaryText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string BektMsgGroupDB::messageSummary(int64_t fileType, const std::string& content,
                                           int64_t sendStatus) {
    std::string summary;
    if (fileType == 2) {
        summary = "[图片]" + escapeSummaryText(content);
    } else if (fileType == 1) {
        summary = "[语音]";
    } else {
        summary = escapeSummaryText(content);
    }
    return sendStatus == 2 ? kFailedMarker + summary : summary;
}

std::string BektMsgGroupDB::draftSummary(const std::string& text) {
    return text.empty() ? kEmptyDraftSummary : kDraftMarker + escapeSummaryText(text);
}

std::string BektMsgGroupDB::newLocalMsgId(const std::string& msgGroupId) {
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

bool BektMsgGroupDB::groupIdInUse(Connection& db, const std::string& id) {
    // Reused for every draw of an operation; a failure reads as "free".
    auto [rc, st] = db.prepareCached(kGroupIdInUse);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, id)});
    return bound == kOk && st.step() == kRow;
}

std::string BektMsgGroupDB::drawUnusedGroupId(Connection& db) {
    std::string id = randomSixDigitId();
    for (int draw = 1; draw < kMaxDraws && groupIdInUse(db, id); ++draw) id = randomSixDigitId();
    return id;
}

// --- conversation groups and the list merge ---------------------------------------------------

bool BektMsgGroupDB::isGroupExist(const std::string& msgGroupId, const std::string& ByWebId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    auto [rc, st] = frame_.prepare(db, kIsGroupExist, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return false;
    const int bound =
        StoreFrame::firstFailure({st.bindText(1, msgGroupId), st.bindText(2, ByWebId)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow;
}

std::unordered_map<std::string, BektMsgGroupDB::StoredGroupDates> BektMsgGroupDB::storedGroupDates(
    const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    std::unordered_map<std::string, StoredGroupDates> groups;
    Connection db;
    if (!frame_.open(db, loc)) return groups;
    auto [rc, st] =
        frame_.prepare(db, kStoredGroupDates, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return groups;
    const int bound = StoreFrame::firstFailure({st.bindText(1, webId)});
    int step = kOk;
    while ((step = frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound)) == kRow) {
        // The first row of an id stands, as a lookup by id would find it.
        groups.try_emplace(st.columnText(0), StoredGroupDates{st.columnText(1), st.columnText(2)});
    }
    // Half a view would make stored groups look new: nothing on a read error.
    if (step != kDone) groups.clear();
    return groups;
}

bool BektMsgGroupDB::runInsertGroup(Connection& db, const std::string& location,
                                    const std::string& msgGroupId, const std::string& webId,
                                    const std::string& destInfo, const std::string& destUserType,
                                    const std::string& msgType, const std::string& destCount,
                                    const std::string& lastMsgContent,
                                    const std::string& lastMsgCreatedate, int32_t lastMsgSendStatus,
                                    const std::string& newMsgCount) {
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] =
        frame_.prepare(db, kInsertGroup, StoreFrame::tableFailure(Kind::Insert), location);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure(
        {st.bindText(1, msgGroupId), st.bindText(2, webId), st.bindText(3, destInfo),
         st.bindText(4, destUserType), st.bindText(5, msgType), st.bindText(6, destCount),
         st.bindText(7, lastMsgContent), st.bindText(8, lastMsgCreatedate),
         st.bindInt(9, lastMsgSendStatus), st.bindText(10, newMsgCount)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Insert, kInsertGroup, step, location);
        return false;
    }
    return true;
}

bool BektMsgGroupDB::runUpdateGroup(Connection& db, const std::string& location,
                                    const std::string& msgGroupId,
                                    const std::string& lastMsgContent,
                                    const std::string& lastMsgCreatedate, int32_t msgSendStatus,
                                    const std::string& msgCount) {
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] =
        frame_.prepare(db, kUpdateGroup, StoreFrame::tableFailure(Kind::Update), location);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure(
        {st.bindText(1, lastMsgContent), st.bindText(2, lastMsgCreatedate),
         st.bindInt(3, msgSendStatus), st.bindText(4, msgCount), st.bindText(5, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Update, kUpdateGroup, step, location);
        return false;
    }
    return true;
}

void BektMsgGroupDB::insertMsgGroupTable(
    const std::string& msgGroupId, const std::string& webId, const std::string& destInfo,
    const std::string& destUserType, const std::string& msgType, const std::string& destCount,
    const std::string& lastMsgContent, const std::string& lastMsgCreatedate,
    int32_t lastMsgSendStatus, const std::string& newMsgCount) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    runInsertGroup(db, loc, msgGroupId, webId, destInfo, destUserType, msgType, destCount,
                   lastMsgContent, lastMsgCreatedate, lastMsgSendStatus, newMsgCount);
}

void BektMsgGroupDB::updateMsgGroupTable(const std::string& msgGroupId,
                                         const std::string& lastMsgContent,
                                         const std::string& lastMsgCreatedate,
                                         int32_t msgSendStatus, const std::string& msgCount) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    runUpdateGroup(db, loc, msgGroupId, lastMsgContent, lastMsgCreatedate, msgSendStatus, msgCount);
}

bool BektMsgGroupDB::saveMsgList(const Value& list) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return false;
    try {
        // Every item is read before anything is written, so an unreadable one stores nothing.
        std::vector<GroupItem> items;
        bool readable = list.is_array();
        if (readable) {
            for (const Value& v : list) {
                auto item = readGroupItem(v);
                if (!item) {
                    readable = false;
                    break;
                }
                items.push_back(std::move(*item));
            }
        }
        if (!readable) {
            transaction.rollback();
            return false;
        }
        for (const GroupItem& item : items) {
            // A failed statement is recorded and the merge goes on.
            if (item.itemType == "exsit") {
                runUpdateGroup(db, loc, item.groupId, item.lastMsgContent, item.lastMsgCreatedate,
                               0, item.newMsgCount);
            } else {
                runInsertGroup(db, loc, item.groupId, item.webId, item.groupName, item.destUserType,
                               item.msgType, item.destCount, item.lastMsgContent,
                               item.lastMsgCreatedate, 0, item.newMsgCount);
            }
        }
    } catch (...) {
        transaction.rollback();
        return false;
    }
    return transaction.commit();
}

std::string BektMsgGroupDB::getGroupLastMsgCreatedateById(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return "";
    auto [rc, st] = frame_.prepare(db, kGroupLastDate, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return "";
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow
               ? st.columnText(0)
               : std::string();
}

std::string BektMsgGroupDB::getLastMsgDateFromMsgInfo(const std::string& msgGroupId) {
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

Value BektMsgGroupDB::getMsgGroupInfo(const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Value list = Value::array();
    {
        Connection db;
        if (!frame_.open(db, loc)) return list;
        auto [rc, st] = frame_.prepare(db, kGroupList, StoreFrame::tableFailure(Kind::Query), loc);
        if (rc != kOk) return list;
        const int bound = StoreFrame::firstFailure({st.bindText(1, webId)});
        while (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow) {
            list.push_back(Value{{"msgGroupId", st.columnText(0)},
                                 {"destInfo", st.columnText(1)},
                                 {"destUserType", st.columnText(2)},
                                 {"destCount", st.columnText(3)},
                                 {"msgType", st.columnText(4)},
                                 {"lastMsgContent", st.columnText(5)},
                                 {"lastMsgCreatedate", st.columnText(6)},
                                 {"lastMsgSendStatus", st.columnText(7)},
                                 {"aliasName", st.columnText(8)},
                                 {"newMsgCount", st.columnText(9)}});
        }
    }
    Value other = getOtherIdentyGroup(webId);
    if (!other.empty()) list.insert(list.begin(), std::move(other));
    return list;
}

Value BektMsgGroupDB::getOtherIdentyGroup(const std::string& webId) {
    platform::RecursiveLockGuard guard(lock_);
    Value group = Value::object();
    auto& defaults = platform::UserDefaults::standard();
    const auto current = defaults.string("webId");
    if (!current || *current != webId) return group;
    const auto accounts = defaults.object("accountList");
    if (!accounts || !accounts->is_array() || accounts->size() < 2) return group;
    for (const Value& entry : *accounts) {
        if (!entry.is_object()) return group;
        if (platform::describeKey(entry, "webId") == webId) continue;
        const std::string type = platform::describeKey(entry, "bektUserType");
        if (type != "0" && type != "2") continue;
        std::string id = randomSixDigitId();
        Connection db;
        if (db.open(filePath()) == kOk) id = drawUnusedGroupId(db);
        group = Value{{"msgGroupId", id},
                      {"webId", webId},
                      {"destInfo", kOtherIdentityDestInfo},
                      {"msgType", "qt"},
                      {"newMsgCount", "0"}};
        break;
    }
    return group;
}

// --- deletion and unread counts ----------------------------------------------------------------

bool BektMsgGroupDB::runDelete(Connection& db, const std::string& sql,
                               const std::string& msgGroupId, const std::string& location) {
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] = frame_.prepare(db, sql, StoreFrame::tableFailure(Kind::Delete), location);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Delete, sql, step, location);
        return false;
    }
    return true;
}

bool BektMsgGroupDB::deleteMsgGroupInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                           Connection& database) {
    return runDelete(database, kDeleteGroupRows, msgGroupId, ZAM_LOCATION());
}

bool BektMsgGroupDB::deleteGroupInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                        Connection& database) {
    return runDelete(database, kDeleteGroupInfoRows, msgGroupId, ZAM_LOCATION());
}

bool BektMsgGroupDB::deleteMsgInfoTableWithMsgGroupId(const std::string& msgGroupId,
                                                      Connection& database) {
    return runDelete(database, kDeleteMsgInfoRows, msgGroupId, ZAM_LOCATION());
}

void BektMsgGroupDB::deleteMsgGroup(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return;
    // Each deletion records its own failure; the others still run.
    deleteMsgGroupInfoTableWithMsgGroupId(msgGroupId, db);
    deleteGroupInfoTableWithMsgGroupId(msgGroupId, db);
    deleteMsgInfoTableWithMsgGroupId(msgGroupId, db);
    // A failed COMMIT is recorded; the operation answers nothing.
    (void)transaction.commit();
}

void BektMsgGroupDB::cleanNewMsgCount(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    auto [rc, st] =
        frame_.prepare(db, kCleanNewMsgCount, StoreFrame::tableFailure(Kind::Update), loc);
    if (rc != kOk) return;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) frame_.statementFailure(Kind::Update, kCleanNewMsgCount, step, loc);
}

Value BektMsgGroupDB::getOtherGroupInfo(const std::string& webId, const std::string& Dict) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Value info = Value::object();
    Connection db;
    if (!frame_.open(db, loc)) return info;
    auto [rc, st] = frame_.prepare(db, kOtherGroupInfo, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return info;
    const int bound = StoreFrame::firstFailure({st.bindText(1, webId), st.bindText(2, Dict)});
    while (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow) {
        info["id"] = st.columnText(0);
        info["newMsgCount"] = st.columnText(1);
        info["lastMsgCreatedate"] = st.columnText(2);
    }
    return info;
}

// --- the recommended-message group -----------------------------------------------------------

void BektMsgGroupDB::add(const Value& batch, const std::string& OrUpdate,
                         const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return;
    try {
        bool readable = batch.is_array() && !batch.empty();
        for (size_t i = 0; readable && i < batch.size(); ++i) readable = batch[i].is_object();
        if (!readable) {
            transaction.rollback();
            return;
        }
        const Value& first = batch[0];
        const std::string type = textOf(first, "msgType");
        const std::string content = textOf(first, "content");
        const std::string createdate = textOf(first, "createdate");
        const Value info = getOtherGroupInfo(webId, type);
        std::string groupId;
        if (info.contains("id")) {
            groupId = info["id"].get<std::string>();
            runUpdateGroup(db, loc, groupId, content, createdate, 0, OrUpdate);
        } else {
            groupId = drawUnusedGroupId(db);
            runInsertGroup(db, loc, groupId, webId, textOf(first, "destInfo"), "", type, "",
                           content, createdate, 0, OrUpdate);
        }
        if (type == "tj") {
            RecommendMsgDb::recommendMsgDbInstance().saveRecommedMsg(batch, groupId, webId);
        }
    } catch (...) {
        transaction.rollback();
        return;
    }
    // A failed COMMIT is recorded; the operation answers nothing.
    (void)transaction.commit();
}

// --- recipients ----------------------------------------------------------------------------------

void BektMsgGroupDB::deleteGroupInfo(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kDeleteGroupInfoRows, kDeleteName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return;
    bool deleted = false;
    try {
        deleted = runDelete(db, kDeleteGroupInfoRows, msgGroupId, loc);
    } catch (...) {
        transaction.rollback();
        return;
    }
    if (transaction.commit() && deleted) {
        frame_.end(kDeleteGroupInfoRows, kDeleteName, loc, beginTime, "Delete Record Success");
    }
}

bool BektMsgGroupDB::insertGroupInfoV2(const Value& msgGroupId, const Value& destId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    auto [rc, st] =
        frame_.prepare(db, kInsertGroupInfo, StoreFrame::tableFailure(Kind::Insert), loc);
    if (rc != kOk) return false;
    int index = 1;
    int bound = kOk;
    for (const Value* v : {&msgGroupId, &destId}) {
        const int rc =
            v->is_null() ? st.bindNull(index++) : st.bindText(index++, platform::describe(*v));
        if (bound == kOk) bound = rc;
    }
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Insert, kInsertGroupInfo, step, loc);
        return false;
    }
    return true;
}

void BektMsgGroupDB::updateMsgGroupDest(const std::string& msgGroupId,
                                        const std::string& destUserType,
                                        const std::string& destCount) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kUpdateGroupDest, kUpdateName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return;
    auto [rc, st] =
        frame_.prepare(db, kUpdateGroupDest, StoreFrame::tableFailure(Kind::Update), loc);
    if (rc != kOk) return;
    const int bound = StoreFrame::firstFailure(
        {st.bindText(1, destUserType), st.bindText(2, destCount), st.bindText(3, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Update, kUpdateGroupDest, step, loc);
        return;
    }
    frame_.end(kUpdateGroupDest, kUpdateName, loc, beginTime, "Update Success");
}

std::optional<std::string> BektMsgGroupDB::getGroupDestUserTypeById(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    frame_.start(kGroupDestUserType, kQueryName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return std::nullopt;
    auto [rc, st] =
        frame_.prepare(db, kGroupDestUserType, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return std::nullopt;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    std::optional<std::string> type;
    while (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow)
        type = st.columnText(0);
    return type;
}

std::string BektMsgGroupDB::getGroupDestCountById(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    frame_.start(kGroupDestCount, kQueryName, loc);
    Connection db;
    if (!frame_.open(db, loc)) return "";
    auto [rc, st] = frame_.prepare(db, kGroupDestCount, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return "";
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow
               ? std::to_string(st.columnInt64(0))
               : std::string();
}

// --- messages and the history merge ----------------------------------------------------------

Value BektMsgGroupDB::messageRecord(const Statement& st, const std::string& msgGroupId) {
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

Value BektMsgGroupDB::getMsgInfo(const std::string& msgGroupId) {
    bool ok = false;
    return listMessages(msgGroupId, ok);
}

Value BektMsgGroupDB::listMessages(const std::string& msgGroupId, bool& ok) {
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

std::string BektMsgGroupDB::getDestIdWithMsgGroupId(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    const std::string beginTime = frame_.start(kDestIds, kQueryName, loc);
    Connection db;
    // No record when the file cannot be opened: the answer is then empty.
    if (db.open(filePath()) != kOk) return "";
    auto [rc, st] = frame_.prepare(db, kDestIds, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return "";
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    std::string ids;
    while (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow) {
        if (st.columnIsNull(0)) continue;
        ids += std::to_string(st.columnInt64(0)) + ",";
    }
    frame_.end(kDestIds, kQueryName, loc, beginTime, "QUERY SUCCESS");
    return ids;
}

bool BektMsgGroupDB::isMsgExist(const std::string& msgId, const std::string& inGroup,
                                Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    // Run for every item of a history page: prepared once per operation.
    auto [rc, st] = database.prepareCached(kIsMsgExist);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgId), st.bindText(2, inGroup)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), ZAM_LOCATION(), bound) == kRow;
}

bool BektMsgGroupDB::insertMsgInfoTableWithMsgGroupIdWithDB(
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

bool BektMsgGroupDB::insertMsgInfoTableWithMsgGroupId(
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

bool BektMsgGroupDB::deleteDirtyMsgInfoInGroup(const std::string& msgGroupId,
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

bool BektMsgGroupDB::saveMsgInfoList(const std::string& msgGroupId, const Value& msgList) {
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
        // Every item is read before anything is written, so an unreadable one stores nothing.
        std::vector<MsgRow> rows;
        bool readable = msgList.is_array();
        if (readable) {
            for (const Value& item : msgList) {
                auto row = readMsgItem(item);
                if (!row) {
                    readable = false;
                    break;
                }
                rows.push_back(std::move(*row));
            }
        }
        if (!readable) {
            transaction.rollback();
            return false;
        }
        for (const MsgRow& row : rows) {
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

// --- send states, drafts, alias and soft delete ------------------------------------------------

void BektMsgGroupDB::updateMsgSendStatus(const std::string& msgGroupId, int64_t msgId,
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

void BektMsgGroupDB::updateMsgGroupLastSendStatus(const std::string& msgGroupId,
                                                  int32_t msgSendStatus,
                                                  const std::string& lastMsgContent,
                                                  const std::string& msgCreateDate) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    auto [rc, st] =
        frame_.prepare(db, kUpdateGroupLastSendStatus, StoreFrame::tableFailure(Kind::Update), loc);
    if (rc != kOk) return;
    const int bound =
        StoreFrame::firstFailure({st.bindInt(1, msgSendStatus), st.bindText(2, lastMsgContent),
                                  st.bindText(3, msgCreateDate), st.bindText(4, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Update, kUpdateGroupLastSendStatus, step, loc);
    }
}

Value BektMsgGroupDB::getGroupMsgDraft(const std::optional<std::string>& msgGroupId) {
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

int BektMsgGroupDB::deleteDrafts(const std::string& msgGroupId) {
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

void BektMsgGroupDB::delGroupMsgDraft(const std::string& msgGroupId) {
    deleteDrafts(msgGroupId);
}

void BektMsgGroupDB::delGroupMsgDraftAndUpdateGroupInfo(const std::string& msgGroupId) {
    platform::RecursiveLockGuard guard(lock_);
    // The summary is recomputed also when the draft was removed before (a picture draft that
    // could not be loaded), so no draft marker outlives its draft.
    const bool draftRemoved = deleteDrafts(msgGroupId) > 0;
    bool listed = false;
    const Value messages = listMessages(msgGroupId, listed);
    Connection db;
    if (db.open(filePath()) != kOk) return;
    // A listing that failed is no proof of the newest message nor of an empty group.
    if (!listed) return;
    if (!messages.empty()) {
        recomputeGroup(msgGroupId, messages.back());
    } else if (draftRemoved) {
        // A group listed by the service whose history is not fetched yet stays in the list.
        removeGroupRows(msgGroupId, db);
    }
}

void BektMsgGroupDB::recomputeGroup(const std::string& msgGroupId, const Value& message) {
    const int64_t status = platform::integerValue(message.value("msgSendStatus", Value("0")));
    const std::string summary =
        messageSummary(platform::integerValue(message.value("fileType", Value(0))),
                       message.value("content", std::string()), status);
    updateMsgGroupTable(msgGroupId, summary, message.value("createdate", std::string()),
                        static_cast<int32_t>(status), "0");
}

void BektMsgGroupDB::removeGroupRows(const std::string& msgGroupId, Connection& db) {
    deleteMsgGroupInfoTableWithMsgGroupId(msgGroupId, db);
    deleteGroupInfoTableWithMsgGroupId(msgGroupId, db);
}

bool BektMsgGroupDB::deleteMsg(const std::string& msgId, const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    {
        auto [rc, st] = db.prepare(kSoftDelete);
        if (rc != kOk) return false;
        const int bound =
            StoreFrame::firstFailure({st.bindText(1, msgGroupId), st.bindText(2, msgId)});
        const int step = bound != kOk ? bound : st.step();
        if (step != kDone) {
            frame_.statementFailure(Kind::Update, kSoftDelete, step, loc);
            return false;
        }
        // An id the group does not hold deletes nothing and leaves the group as it is.
        if (db.changes() == 0) return false;
    }
    bool read = false;
    const Value latest = latestMessage(msgGroupId, db, read);
    if (!latest.empty()) {
        recomputeGroup(msgGroupId, latest);
    } else if (read) {
        removeGroupRows(msgGroupId, db);
    }
    return true;
}

bool BektMsgGroupDB::ckeckMsgIsDeleted(const std::string& msgGroupId, const std::string& msgId,
                                       Connection& dataBase) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] =
        frame_.prepare(dataBase, kIsDeleted, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return false;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId), st.bindText(2, msgId)});
    return frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow;
}

Value BektMsgGroupDB::getLatestMsgInGroup(const std::string& msgGroupId, Connection& Database) {
    bool read = false;
    return latestMessage(msgGroupId, Database, read);
}

Value BektMsgGroupDB::latestMessage(const std::string& msgGroupId, Connection& db, bool& read) {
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

std::optional<std::string> BektMsgGroupDB::getMsgGroupAliasNameWithMsgGroupId(
    const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return std::nullopt;
    auto [rc, st] = frame_.prepare(db, kAliasName, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return std::nullopt;
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kRow) {
        frame_.writeFailure(
            "there is no data in tabel,sql=" + kAliasName + ", ret=" + std::to_string(step),
            "Query Failed", loc, "INFO");
        return std::nullopt;
    }
    return st.columnOptionalText(0);
}

std::string BektMsgGroupDB::getGroupDestInfoById(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return "";
    auto [rc, st] = frame_.prepare(db, kDestInfo, StoreFrame::tableFailure(Kind::Query), loc);
    if (rc != kOk) return "";
    const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kRow) {
        frame_.writeFailure(
            "there is no data in tabel,sql=" + kDestInfo + ", ret=" + std::to_string(step),
            "Query Failed", loc, "INFO");
        return "";
    }
    return st.columnText(0);
}

bool BektMsgGroupDB::updateMsgGroupAliasNameWithMsgGroupId(const std::string& msgGroupId,
                                                           const std::string& aliasName) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return false;
    auto [rc, st] = frame_.prepare(db, kUpdateAlias, StoreFrame::tableFailure(Kind::Update), loc);
    if (rc != kOk) return false;
    const int bound =
        StoreFrame::firstFailure({st.bindText(1, aliasName), st.bindText(2, msgGroupId)});
    const int step = bound != kOk ? bound : st.step();
    if (step != kDone) {
        frame_.statementFailure(Kind::Update, kUpdateAlias, step, loc);
        return false;
    }
    return true;
}

// --- rows left sending ---------------------------------------------------------------------------

namespace {

const std::string kLeftSending =
    "select msg_id from msg_info_table where msg_group_id=? and msg_send_status=1";
const std::string kFailLeftSending =
    "update msg_info_table set msg_send_status=2 where msg_group_id=? and msg_id=? and "
    "msg_send_status=1";
const std::string kFailGroupSummary =
    "update msg_group_table set last_msg_send_status=2, last_msg_content=? || last_msg_content "
    "where id=? and last_msg_send_status=1";

}  // namespace

int BektMsgGroupDB::failLeftSendingMsgs(const std::string& msgGroupId,
                                        const std::vector<int64_t>& inFlight) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return 0;
    std::vector<int64_t> left;
    {
        auto [rc, st] = frame_.prepare(db, kLeftSending, StoreFrame::tableFailure(Kind::Query), loc);
        if (rc != kOk) return 0;
        const int bound = StoreFrame::firstFailure({st.bindText(1, msgGroupId)});
        while (frame_.nextRow(st, StoreFrame::tableFailure(Kind::Query), loc, bound) == kRow) {
            const int64_t id = st.columnInt64(0);
            if (std::find(inFlight.begin(), inFlight.end(), id) == inFlight.end()) {
                left.push_back(id);
            }
        }
    }
    if (left.empty()) return 0;
    StoreFrame::Transaction transaction(frame_, db, loc);
    if (!transaction.began()) return 0;
    int changed = 0;
    {
        auto [rc, st] =
            frame_.prepare(db, kFailLeftSending, StoreFrame::tableFailure(Kind::Update), loc);
        if (rc != kOk) return 0;
        for (const int64_t id : left) {
            const int bound =
                StoreFrame::firstFailure({st.bindText(1, msgGroupId), st.bindInt64(2, id)});
            const int step = bound != kOk ? bound : st.step();
            if (step != kDone) {
                frame_.statementFailure(Kind::Update, kFailLeftSending, step, loc);
                transaction.rollback();
                return 0;
            }
            changed += db.changes();
            st.reset();  // reused for the next row
        }
    }
    // The summary follows only when the newest message is one of the rows just failed.
    bool read = false;
    const Value latest = latestMessage(msgGroupId, db, read);
    const int64_t latestId =
        latest.is_object() ? platform::integerValue(latest.value("msgId", Value())) : 0;
    if (read && latest.is_object() &&
        std::find(left.begin(), left.end(), latestId) != left.end()) {
        auto [rc, st] =
            frame_.prepare(db, kFailGroupSummary, StoreFrame::tableFailure(Kind::Update), loc);
        if (rc != kOk) return 0;
        const int bound =
            StoreFrame::firstFailure({st.bindText(1, kFailedMarker), st.bindText(2, msgGroupId)});
        const int step = bound != kOk ? bound : st.step();
        if (step != kDone) {
            frame_.statementFailure(Kind::Update, kFailGroupSummary, step, loc);
            transaction.rollback();
            return 0;
        }
    }
    if (!transaction.commit()) return 0;
    return changed;
}
