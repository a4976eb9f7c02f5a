#include "messaging/store/RecommendMsgDb.h"

#include <filesystem>
#include <set>

#include "core/Database.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Value;
using platform::db::Connection;
using platform::db::Statement;
using Kind = StoreFrame::Kind;
using platform::db::kOk;
using platform::db::kRow;

const std::string kCreateMsgTable =
    "CREATE TABLE IF NOT EXISTS recommend_msg_table (id integer, msg_group_id integer, web_id "
    "integer, msg_type text, content text,rec_type integer DEFAULT(0), createdate TimeStamp NOT "
    "NULL DEFAULT (datetime('now','localtime')))";
const std::string kCreateAttrTable =
    "CREATE TABLE IF NOT EXISTS rec_msg_extend_attr (id integer, rec_sms_id integer, attr_value "
    "text, attr_type_id integer)";
const std::string kCreateAttrTypeTable =
    "CREATE TABLE IF NOT EXISTS rec_msg_extend_attr_type (id integer, type integer, rec_type "
    "integer)";

// The sync asks for each message of a reply whether it is stored and whether it has attributes;
// without these each question reads the whole table. Made when missing, so files written before
// them get them at the next start.
const std::string kCreateMsgIndex =
    "CREATE INDEX IF NOT EXISTS recommend_msg_identity_index ON recommend_msg_table (web_id, "
    "msg_type, id)";
const std::string kCreateAttrIndex =
    "CREATE INDEX IF NOT EXISTS rec_msg_attr_msg_index ON rec_msg_extend_attr (rec_sms_id)";

const std::string kCountAttrTypes = "select count(*) from rec_msg_extend_attr_type";
const std::string kInsertAttrType =
    "insert into rec_msg_extend_attr_type (id, type, rec_type) values (?,?,?)";
// Messages of one date keep the order they were stored in.
const std::string kListRecommendMsgs =
    "select id, createdate, content, msg_type, rec_type from recommend_msg_table where web_id=? "
    "and msg_type=? order by createdate, rowid";
const std::string kLatestRecommendMsg =
    "select id, createdate, content, msg_type from recommend_msg_table where web_id=? and "
    "msg_type=? order by createdate desc, rowid desc limit 1";
const std::string kIsExist =
    "select * from recommend_msg_table where web_id=? and msg_type=? and id=?";
const std::string kInsertRecommendMsg =
    "insert into recommend_msg_table (web_id, id, createdate, content, msg_type, rec_type, "
    "msg_group_id) values (?,?,?,?,?,?,?)";
const std::string kAttrTypes =
    "select id, type from rec_msg_extend_attr_type where rec_type=? order by rowid";
const std::string kIsAttrExist = "select * from rec_msg_extend_attr where rec_sms_id=?";
const std::string kInsertAttr =
    "insert into rec_msg_extend_attr (id, rec_sms_id, attr_value, attr_type_id) values "
    "(?,?,?,?)";
const std::string kExtendAttr =
    "select distinct b.type, a.attr_value from rec_msg_extend_attr a, rec_msg_extend_attr_type "
    "b where a.attr_type_id=b.id and a.rec_sms_id=?";
const std::string kHighestAttrId = "select id from rec_msg_extend_attr order by id desc limit 1";

const std::string kTj = "tj";

// The query failures of the attribute tables carry a blank after the comma.
StoreFrame::Failure attrQueryFailure() {
    return StoreFrame::Failure{"query table failed, sql=", "Query Failed"};
}

// Makes the missing indexes on an open file. A failure is recorded and the next index is still
// made: the store works without them, only slower.
void createIndexes(Connection& db, const StoreFrame& frame, const std::string& location) {
    for (const std::string* sql : {&kCreateMsgIndex, &kCreateAttrIndex}) {
        std::string error;
        const int rc = db.exec(*sql, &error);
        if (rc == kOk) continue;
        frame.writeFailure("create index failed, sql=" + *sql + ", execCode=" + std::to_string(rc) +
                               ", error=" + error,
                           "Create Index Failed", location);
    }
}

}  // namespace

RecommendMsgDb& RecommendMsgDb::recommendMsgDbInstance() {
    static RecommendMsgDb instance;
    return instance;
}

platform::RecursiveLock& RecommendMsgDb::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

const StoreFrame& RecommendMsgDb::storeFrame() {
    static const StoreFrame frame(kPageId, &RecommendMsgDb::filePath);
    return frame;
}

std::string RecommendMsgDb::filePath() {
    return Database::dataDirFilePath(kFileName);
}

std::string RecommendMsgDb::loggedInWebId() {
    return platform::UserDefaults::standard().string("webId").value_or("");
}

bool RecommendMsgDb::createTable() {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(classLock());
    const StoreFrame& frame = storeFrame();
    Connection db;
    if (!frame.open(db, loc)) return false;
    // Every table is tried; only the first failure is recorded. Tables and their first rows are
    // one transaction.
    const bool created = frame.inSchemaTransaction(db, loc, [&] {
        if (!frame.createTables(db, {kCreateMsgTable, kCreateAttrTable, kCreateAttrTypeTable}, loc,
                                true)) {
            return false;
        }
        createIndexes(db, frame, loc);
        initRecMsgAttrTypeWithDatabase(db);
        return true;
    });
    if (!created) return false;
    saveDBVersionNOW(1);
    return true;
}

int64_t RecommendMsgDb::getDBVersionNOW() {
    const auto stored = platform::UserDefaults::standard().string(kVersionKey);
    return stored ? platform::leadingInteger(*stored) : 0;
}

void RecommendMsgDb::saveDBVersionNOW(int64_t version) {
    platform::UserDefaults::standard().setString(kVersionKey, std::to_string(version));
}

void RecommendMsgDb::updateDB() {
    for (int64_t v = getDBVersionNOW() + 1; v <= 1; ++v) upgradeDBWithVersionCode(v);
    // Outside the versions: runs at every start and changes neither the tables nor the version.
    ensureIndexes();
}

// A missing file has nothing to index: it is made, with its indexes, by createTable.
void RecommendMsgDb::ensureIndexes() {
    const std::string loc = ZAM_LOCATION();
    std::error_code ec;
    if (!std::filesystem::exists(filePath(), ec)) return;
    const StoreFrame& frame = storeFrame();
    Connection db;
    if (!frame.open(db, loc)) return;
    createIndexes(db, frame, loc);
}

void RecommendMsgDb::upgradeDBWithVersionCode(int64_t version) {
    // Version 1 is the first schema; a later version adds its step here.
    (void)version;
}

void RecommendMsgDb::initRecMsgAttrTypeWithDatabase(Connection& database) {
    platform::RecursiveLockGuard guard(classLock());
    // Seeded once: a second creation (after the version key was lost) adds no copies.
    const std::string loc = ZAM_LOCATION();
    auto [rc, st] = storeFrame().prepare(database, kCountAttrTypes, attrQueryFailure(), loc);
    if (rc != kOk) return;
    if (storeFrame().nextRow(st, attrQueryFailure(), loc) != kRow || st.columnInt64(0) != 0) {
        return;
    }
    st.finalize();
    const auto list = platform::Bundle::main().jsonResource(kAttrTypeListName);
    if (!list || !list->is_array()) return;
    saveRecMsgAttrType(*list, database);
}

void RecommendMsgDb::saveRecMsgAttrType(const Value& list, Connection& database) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(classLock());
    const StoreFrame& frame = storeFrame();
    if (!list.is_array()) return;
    for (const Value& entry : list) {
        if (!entry.is_object()) continue;
        // A failed row is recorded; the others are still written.
        (void)frame.write(database, Kind::Insert, kInsertAttrType, loc,
                          StringUtil::textOf(entry, "id"), StringUtil::textOf(entry, "type"),
                          StringUtil::textOf(entry, "recType"));
    }
}

Value RecommendMsgDb::getRecommedMsg() {
    return getRecommedMsg(loggedInWebId());
}

Value RecommendMsgDb::getRecommedMsg(const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Value list = Value::array();
    Connection db;
    if (!frame_.open(db, loc)) return list;
    // A read that fails part-way is recorded; the messages read stand.
    (void)frame_.query(
        db, kListRecommendMsgs, loc,
        [&](const Statement& st) {
            list.push_back(Value{{"msgId", st.columnText(0)},
                                 {"createdate", st.columnText(1)},
                                 {"content", st.columnText(2)},
                                 {"msgType", st.columnText(3)},
                                 {"recType", std::to_string(st.columnInt64(4))}});
        },
        webId, kTj);
    return list;
}

Value RecommendMsgDb::getLatestRecommedMsg() {
    return getLatestRecommedMsg(loggedInWebId());
}

Value RecommendMsgDb::getLatestRecommedMsg(const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Value latest = Value::object();
    Connection db;
    if (!frame_.open(db, loc)) return latest;
    (void)frame_.query(
        db, kLatestRecommendMsg, loc,
        [&](const Statement& st) {
            latest = Value{{"msgId", st.columnInt64(0)},
                           {"createdate", st.columnText(1)},
                           {"content", st.columnText(2)},
                           {"msgType", st.columnText(3)}};
            return false;
        },
        webId, kTj);
    return latest;
}

bool RecommendMsgDb::isExist(const std::string& msgId, const std::string& webId,
                             Connection& database) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    return frame_.hasRow(database, kIsExist, loc, webId, kTj, msgId);
}

int64_t RecommendMsgDb::countNewRecommedMsg(const Value& records, const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    if (!records.is_array()) return 0;
    std::set<std::string> fresh;
    // The look-ups share one read transaction: each on its own would take and drop the file's
    // lock again.
    (void)frame_.transact(loc, [&](Connection& db) {
        for (const Value& record : records) {
            if (!record.is_object()) continue;
            const std::string id = StringUtil::textOf(record, "id");
            if (!fresh.count(id) && !isExist(id, webId, db)) fresh.insert(id);
        }
        return true;
    });
    return static_cast<int64_t>(fresh.size());
}

bool RecommendMsgDb::saveRecommedMsg(const Value& list, const std::string& byGroupId,
                                     const std::string& webId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    if (!list.is_array()) return false;
    // One transaction: a reply of many messages costs one disk sync. A failed row is recorded
    // and the others are still written; a failed COMMIT loses them all, which the caller must
    // hear of.
    return frame_.transact(loc, [&](Connection& db) {
        for (const Value& record : list) {
            if (!record.is_object()) continue;
            const std::string id = StringUtil::textOf(record, "id");
            if (isExist(id, webId, db)) continue;
            // A failed insert is recorded; the record's attributes are still saved.
            (void)frame_.write(db, Kind::Insert, kInsertRecommendMsg, loc, webId, id,
                               StringUtil::textOf(record, "createdate"),
                               StringUtil::textOf(record, "content"),
                               StringUtil::textOf(record, "msgType"),
                               StringUtil::textOf(record, "recType"), byGroupId);
            const auto attrs = record.find("recMsgAttrArray");
            if (attrs != record.end() && attrs->is_array() && !attrs->empty()) {
                saveRecMsgAttr(*attrs, id, db);
            }
        }
        return true;
    });
}

Value RecommendMsgDb::getAttrTypeArray(const std::string& recType) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Value types = Value::array();
    Connection db;
    if (!frame_.open(db, loc)) return types;
    const int64_t type = platform::leadingInteger(recType);
    (void)frame_.query(
        db, kAttrTypes, attrQueryFailure(), loc,
        [&](const Statement& st) {
            types.push_back(Value{{"typeId", st.columnText(0)}, {"typeName", st.columnText(1)}});
        },
        type);
    return types;
}

bool RecommendMsgDb::isRecMsgAttrExist(const std::string& msgId, Connection& database) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    return frame_.hasRow(database, kIsAttrExist, attrQueryFailure(), loc, msgId);
}

void RecommendMsgDb::saveRecMsgAttr(const Value& attrs, const std::string& recMsgId,
                                    Connection& database) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    if (!attrs.is_array() || isRecMsgAttrExist(recMsgId, database)) return;
    for (const Value& entry : attrs) {
        if (!entry.is_object()) continue;
        // An attribute without a value is stored as the empty text. A failed row is recorded;
        // the others are still written.
        (void)frame_.write(database, Kind::Insert, kInsertAttr, loc,
                           StringUtil::textOf(entry, "id"), StringUtil::textOf(entry, "recSmsId"),
                           StringUtil::textOf(entry, "attrValue"),
                           StringUtil::textOf(entry, "attrTypeId"));
    }
}

Value RecommendMsgDb::getExtendAttr(const std::string& msgId) {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Value attrs = Value::object();
    Connection db;
    if (!frame_.open(db, loc)) return attrs;
    (void)frame_.query(
        db, kExtendAttr, attrQueryFailure(), loc,
        [&](const Statement& st) { attrs[st.columnText(0)] = st.columnText(1); }, msgId);
    return attrs;
}

int32_t RecommendMsgDb::getRecMsgAttrId() {
    const std::string loc = ZAM_LOCATION();
    platform::RecursiveLockGuard guard(lock_);
    Connection db;
    if (!frame_.open(db, loc)) return 0;
    auto [rc, st] = frame_.prepare(db, kHighestAttrId, attrQueryFailure(), loc);
    if (rc != kOk) return 0;
    if (frame_.nextRow(st, attrQueryFailure(), loc) != kRow) return 0;
    return static_cast<int32_t>(platform::leadingInteger(st.columnText(0)));
}
