#include "messaging/store/BektMsgGroupDB.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/Database.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Value;
using platform::db::Connection;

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
// A group's draft, its rows left sending and its newest date from the service, each found without
// reading the group's other rows (every opening of a conversation asks for all three). Partial:
// the draft and sending indexes hold a handful of rows, and the group's listing keeps the
// (msg_group_id, msg_id) index.
const std::string kCreateDraftIndex =
    "CREATE INDEX IF NOT EXISTS msg_info_draft_index ON msg_info_table (msg_group_id, createdate) "
    "WHERE msg_send_status = 3";
const std::string kCreateSendingIndex =
    "CREATE INDEX IF NOT EXISTS msg_info_sending_index ON msg_info_table (msg_group_id) WHERE "
    "msg_send_status = 1";
const std::string kCreateServiceDateIndex =
    "CREATE INDEX IF NOT EXISTS msg_info_service_date_index ON msg_info_table (msg_group_id, "
    "createdate) WHERE data_source = 1";
const std::string kCreateGroupInfoIndex =
    "CREATE INDEX IF NOT EXISTS group_info_group_dest_index ON group_info_table (msg_group_id, "
    "dest_id)";

// The list sync's view of an identity's stored groups; the newest service date per group comes
// from the service's dates index.
const std::string kStoredGroupDates =
    "select g.id, g.last_msg_createdate, (select max(m.createdate) from msg_info_table m where "
    "m.msg_group_id=g.id and m.data_source=1) from msg_group_table g where g.web_id=?";

const std::string kSoftDelete =
    "update msg_info_table set delete_flag = 1 where msg_group_id=? and msg_id=?";

// Makes the missing indexes on an open file. A failure is recorded and the next index is still
// made: the store works without them, only slower.
void createIndexes(Connection& db, const StoreFrame& frame, const std::string& location) {
    for (const std::string* sql : {&kCreateMsgInfoIndex, &kCreateDraftIndex, &kCreateSendingIndex,
                                   &kCreateServiceDateIndex, &kCreateGroupInfoIndex}) {
        std::string error;
        const int rc = db.exec(*sql, &error);
        if (rc == platform::db::kOk) continue;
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

// --- operations across the tables ----------------------------------------------------------
// The operations of one table live with it: groups, the list merge, unread counts and the
// recommended-message group in MsgGroupTable.cpp, recipients in GroupInfoTable.cpp, messages
// and the history merge in MsgInfoTable.cpp.

void BektMsgGroupDB::deleteMsgGroup(const std::string& msgGroupId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    // A failed COMMIT is recorded; the operation answers nothing.
    (void)frame_.transact(loc, [&](Connection& db) {
        // Each deletion records its own failure; the others still run.
        deleteMsgGroupInfoTableWithMsgGroupId(msgGroupId, db);
        deleteGroupInfoTableWithMsgGroupId(msgGroupId, db);
        deleteMsgInfoTableWithMsgGroupId(msgGroupId, db);
        return true;
    });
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

std::vector<MsgRow> BektMsgGroupDB::failLeftSendingAndGetMsgRows(
    const std::string& msgGroupId, const std::vector<int64_t>& inFlight) {
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    Connection* shared = MsgInfoTable::openShared(db);
    (void)failLeftSendingMsgs(msgGroupId, inFlight, shared);
    return MsgInfoTable::getMsgRows(msgGroupId, shared);
}

BektMsgGroupDB::StoredGroupDates BektMsgGroupDB::getLastMsgDates(const std::string& msgGroupId) {
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    Connection* shared = MsgInfoTable::openShared(db);
    StoredGroupDates dates;
    dates.lastMsgCreatedate = MsgGroupTable::getGroupLastMsgCreatedateById(msgGroupId, shared);
    dates.lastServiceMsgDate = MsgInfoTable::getLastMsgDateFromMsgInfo(msgGroupId, shared);
    return dates;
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
        // An unprepared update is not recorded.
        auto [rc, st] = db.prepare(kSoftDelete);
        if (rc != kOk) return false;
        if (!frame_.execute(st, StoreFrame::bindAll(st, msgGroupId, msgId),
                            StoreFrame::tableFailure(Kind::Update), loc)) {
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

void BektMsgGroupDB::updateSummaryIfNewest(const std::string& msgGroupId, int64_t localId,
                                           int64_t serverId, int32_t msgSendStatus,
                                           const std::string& lastMsgContent,
                                           const std::string& msgCreateDate) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return;
    bool read = false;
    const Value latest = latestMessage(msgGroupId, db, read);
    if (!read || !latest.is_object() || !latest.contains("msgId")) return;
    const int64_t newest = platform::integerValue(latest["msgId"]);
    if (newest != localId && (serverId < 1 || newest != serverId)) return;
    updateMsgGroupLastSendStatus(msgGroupId, msgSendStatus, lastMsgContent, msgCreateDate);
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

BektMsgGroupDB::StoredGroups BektMsgGroupDB::storedGroupDates(const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return {};
    return readStoredGroups(db, loc, webId);
}

std::string BektMsgGroupDB::storedGroupKey(std::string_view groupId) {
    // The id column has integer affinity: a text that reads whole as an integer, or as a real
    // with no fraction that fits, is stored as that integer; any other text is stored as it is.
    std::string_view digits = groupId;
    constexpr std::string_view kBlank = " \t\n\f\r\v";
    digits.remove_prefix(std::min(digits.find_first_not_of(kBlank), digits.size()));
    digits.remove_suffix(digits.size() - (digits.find_last_not_of(kBlank) + 1));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const char* const first = digits.data();
    const char* const last = first + digits.size();
    if (digits.empty()) return std::string(groupId);
    int64_t whole = 0;
    if (auto [end, ec] = std::from_chars(first, last, whole); ec == std::errc() && end == last) {
        return std::to_string(whole);
    }
    double real = 0;
    if (auto [end, ec] = std::from_chars(first, last, real);
        ec == std::errc() && end == last && std::isfinite(real) && real == std::trunc(real) &&
        real >= -0x1p63 && real < 0x1p63) {
        return std::to_string(static_cast<int64_t>(real));
    }
    return std::string(groupId);
}

BektMsgGroupDB::StoredGroups BektMsgGroupDB::readStoredGroups(Connection& db,
                                                              const std::string& location,
                                                              const std::string& webId) {
    StoredGroups groups;
    const int end = frame_.query(
        db, kStoredGroupDates, location,
        [&groups](const Statement& st) {
            // The first row of an id stands, as a lookup by id would find it.
            groups.try_emplace(st.columnText(0),
                               StoredGroupDates{st.columnText(1), st.columnText(2)});
        },
        webId);
    // Half a view would make stored groups look new: nothing on a read error.
    if (end != kDone) groups.clear();
    return groups;
}

bool BektMsgGroupDB::syncGroupList(const std::string& webId, const GroupListDecision& decide) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (db.open(filePath()) != kOk) {
        // The read and the merge each try the file on their own and record their failure.
        return MsgGroupTable::saveMsgList(decide(storedGroupDates(webId)));
    }
    // Read before the merge's transaction begins, as a read of its own would be.
    const auto items = decide(readStoredGroups(db, loc, webId));
    return MsgGroupTable::saveMsgList(db, loc, items);
}

int BektMsgGroupDB::failLeftSendingMsgs(const std::string& msgGroupId,
                                        const std::vector<int64_t>& inFlight, Connection* shared) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    StoreFrame::Session session(frame_, shared, loc);
    if (!session.ok()) return 0;
    Connection& db = session.db();
    std::vector<int64_t> left;
    // A read that fails part-way is recorded; the rows read are failed.
    (void)frame_.query(
        db, kLeftSending, loc,
        [&](const Statement& st) {
            const int64_t id = st.columnInt64(0);
            if (std::find(inFlight.begin(), inFlight.end(), id) == inFlight.end()) {
                left.push_back(id);
            }
        },
        msgGroupId);
    if (left.empty()) return 0;
    int changed = 0;
    const bool committed = frame_.transact(db, loc, [&](Connection& conn) {
        const StoreFrame::Failure failure = StoreFrame::tableFailure(Kind::Update);
        {
            auto [rc, st] = frame_.prepare(conn, kFailLeftSending, failure, loc);
            if (rc != kOk) return false;
            for (const int64_t id : left) {
                if (!frame_.execute(st, StoreFrame::bindAll(st, msgGroupId, id), failure, loc)) {
                    return false;
                }
                changed += conn.changes();
                st.reset();  // reused for the next row
            }
        }
        // The summary follows only when the newest message is one of the rows just failed.
        bool read = false;
        const Value latest = latestMessage(msgGroupId, conn, read);
        const int64_t latestId =
            latest.is_object() ? platform::integerValue(latest.value("msgId", Value())) : 0;
        if (!read || !latest.is_object() ||
            std::find(left.begin(), left.end(), latestId) == left.end()) {
            return true;
        }
        auto [rc, st] = frame_.prepare(conn, kFailGroupSummary, failure, loc);
        if (rc != kOk) return false;
        return frame_.execute(st, StoreFrame::bindAll(st, kFailedMarker, msgGroupId), failure, loc);
    });
    return committed ? changed : 0;
}
