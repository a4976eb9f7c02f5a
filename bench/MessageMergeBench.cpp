// What a user waits for when the conversation list and a conversation's history arrive, each next
// to a program that does the same reads and writes with the sqlite3 library alone, as a careful C
// programmer would (one connection, statements prepared once, values bound in place, one
// transaction, the default durability), on a file with the same tables and indexes:
// - the list sync of 1,000 and 10,000 groups through the real path (DealMsgGroup::storeGroupList:
//   the stored state read, the items decided and merged on one connection), half of them already
//   stored (updated) and half new (inserted); the reference reads the same stored state, decides
//   each item by comparing the fixed-form dates as text, and updates or inserts;
// - the history merge of 10,000 messages with the log set up and writing its files; the
//   reference looks each message up and inserts it.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchPairs.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLog.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/DealMsgGroup.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace {

using benchpairs::bindText;
using benchpairs::columnText;
using benchpairs::FreshFolder;
using benchpairs::Pair;
using benchpairs::RawDb;
using platform::Value;

constexpr int kMessages = 10000;
const std::string kWebId = "20001";

std::string date(int i, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-%02d %02d:%02d:%02d", day, i / 3600 % 24, i / 60 % 60,
                  i % 60);
    return text;
}

// A sandbox as the client has it after start: the store's tables, the log set up and writing.
class ClientSandbox {
  public:
    ClientSandbox() : folder_("tivola-mergebench-") {
        platform::Sandbox::setRoot(folder_.path());
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        platform::UserDefaults::standard().setString("webId", kWebId);
        ZamLog::resetForTesting();
        (void)ConfigLogDB::createTable();
        ZamLog::LogGetLogEntity().LogInitRes();
        (void)BektMsgGroupDB::createTable();
        // The reference's file: the same schema, empty.
        referenceFile_ = (folder_.path() / "reference.db").string();
        benchpairs::copySchema(BektMsgGroupDB::filePath(), referenceFile_);
    }
    ~ClientSandbox() { ZamLog::resetForTesting(); }

    const std::string& referenceFile() const { return referenceFile_; }

  private:
    FreshFolder folder_;
    std::string referenceFile_;
};

void waitForLog() {
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
}

// The service's group list: every group with a newer last message than the stored one.
Value groupReply(int groups) {
    Value list = Value::array();
    for (int i = 0; i < groups; ++i) {
        list.push_back({{"groupId", std::to_string(100000 + i)},
                        {"groupName", "三年级二班家长群 " + std::to_string(i)},
                        {"msgType", "gg"},
                        {"lastMsg", "明天上午九点开家长会，请准时参加"},
                        {"lastDate", date(i, 20)},
                        {"unreadNum", i % 7}});
    }
    return list;
}

// What is stored before the sync: every second group of the reply, with an older date.
Value storedHalf(int groups) {
    Value list = Value::array();
    for (int i = 0; i < groups; i += 2) {
        list.push_back({{"itemType", "notexsit"},
                        {"groupId", std::to_string(100000 + i)},
                        {"webId", kWebId},
                        {"groupName", "三年级二班家长群 " + std::to_string(i)},
                        {"destUserType", ""},
                        {"msgType", "gg"},
                        {"destCount", ""},
                        {"lastMsgContent", "上周的通知"},
                        {"lastMsgCreatedate", date(i, 1)},
                        {"newMsgCount", 0}});
    }
    return list;
}

const std::string kInsertGroup =
    "insert into msg_group_table (id, web_id, dest_info, dest_user_type, msg_type, dest_count, "
    "last_msg_content, last_msg_createdate, last_msg_send_status, new_msg_count) values "
    "(?,?,?,?,?,?,?,?,?,?)";
const std::string kUpdateGroup =
    "update msg_group_table set last_msg_content=?, last_msg_createdate=?, "
    "last_msg_send_status=?, new_msg_count=? where id=?";
const std::string kStoredGroups =
    "select g.id, g.last_msg_createdate, (select max(m.createdate) from msg_info_table m where "
    "m.msg_group_id=g.id and m.data_source=1) from msg_group_table g where g.web_id=?";

// A text field of a reply item, in place.
const std::string& field(const Value& item, const char* key) {
    static const std::string kNone;
    const auto it = item.find(key);
    return it != item.end() && it->is_string() ? it->get_ref<const std::string&>() : kNone;
}

struct StoredDates {
    std::string lastMsg, lastService;
};

// The list sync with the sqlite3 library alone: the identity's stored groups read, each item of
// the parsed reply read once and kept, updated or inserted by the fixed-form dates compared as
// text, in one transaction.
void referenceListSync(const std::string& file, const Value& reply) {
    RawDb db(file);
    std::unordered_map<std::string, StoredDates> stored;
    sqlite3_stmt* read = db.prepare(kStoredGroups);
    bindText(read, 1, kWebId);
    while (sqlite3_step(read) == SQLITE_ROW) {
        stored.try_emplace(columnText(read, 0),
                           StoredDates{columnText(read, 1), columnText(read, 2)});
    }
    sqlite3_finalize(read);
    db.exec("BEGIN");
    sqlite3_stmt* update = db.prepare(kUpdateGroup);
    sqlite3_stmt* insert = db.prepare(kInsertGroup);
    for (const Value& item : reply) {
        const std::string& groupId = field(item, "groupId");
        const std::string& lastDate = field(item, "lastDate");
        const std::string& lastMsg = field(item, "lastMsg");
        const auto count = item.find("unreadNum");
        int64_t unread = count != item.end() && count->is_number() ? count->get<int64_t>() : 0;
        const auto known = stored.find(groupId);
        if (known != stored.end()) {
            if (std::strcmp(known->second.lastMsg.c_str(), lastDate.c_str()) > 0) continue;
            if (lastDate == known->second.lastService) unread = 0;
            bindText(update, 1, lastMsg);
            bindText(update, 2, lastDate);
            sqlite3_bind_int(update, 3, 0);
            sqlite3_bind_int64(update, 4, unread);
            bindText(update, 5, groupId);
            sqlite3_step(update);
            sqlite3_reset(update);
            continue;
        }
        bindText(insert, 1, groupId);
        bindText(insert, 2, kWebId);
        bindText(insert, 3, field(item, "groupName"));
        sqlite3_bind_text(insert, 4, "", 0, SQLITE_STATIC);
        bindText(insert, 5, field(item, "msgType"));
        sqlite3_bind_text(insert, 6, "", 0, SQLITE_STATIC);
        bindText(insert, 7, lastMsg);
        bindText(insert, 8, lastDate);
        sqlite3_bind_int(insert, 9, 0);
        sqlite3_bind_int64(insert, 10, unread);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
    db.exec("COMMIT");
}

void BM_ListSync(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    const Value reply = groupReply(groups);
    const Value stored = storedHalf(groups);
    Pair pair;
    for (auto _ : state) {
        auto sandbox = std::make_unique<ClientSandbox>();
        (void)BektMsgGroupDB::getBektDBInstance().saveMsgList(stored);
        waitForLog();
        std::filesystem::copy_file(BektMsgGroupDB::filePath(), sandbox->referenceFile(),
                                   std::filesystem::copy_options::overwrite_existing);
        pair.run(
            state,
            [&] {
                benchmark::DoNotOptimize(DealMsgGroup::storeGroupList(reply, kWebId));
                waitForLog();
            },
            [&] { referenceListSync(sandbox->referenceFile(), reply); });
        sandbox.reset();
    }
    pair.report(state);
    state.counters["groups"] = groups;
}

Value historyPage() {
    Value list = Value::array();
    for (int i = 0; i < kMessages; ++i) {
        list.push_back({{"msgId", 7000000 + i},
                        {"fileType", 0},
                        {"fileId", 0},
                        {"file_duration", 0},
                        {"fileName", ""},
                        {"filePath", ""},
                        {"msgContent", "今天的作业是练习册第12页，请家长签字"},
                        {"sendFlag", 2},
                        {"dataSource", "1"},
                        {"sendStatus", "0"},
                        {"sendDate", date(i, 1 + i / 86400 % 28)}});
    }
    return list;
}

const std::string kInsertMsg =
    "insert into msg_info_table (msg_group_id,msg_id,file_type,file_id,file_name,file_path,"
    "file_time_long,content,msg_flag,data_source, msg_send_status,createdate,msg_template_id,"
    "msg_template_content,fixed_send_date) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const std::string kMsgExists = "select 1 from msg_info_table where msg_group_id=? and msg_id=?";

// The merge with the sqlite3 library alone: each message of the parsed page looked up, and
// inserted when new.
void referenceHistoryMerge(const std::string& file, const Value& page) {
    RawDb db(file);
    db.exec("BEGIN");
    sqlite3_stmt* exists = db.prepare(kMsgExists);
    sqlite3_stmt* insert = db.prepare(kInsertMsg);
    const std::string group = "501";
    for (const Value& m : page) {
        const auto id = m.find("msgId");
        const int64_t msgId = id != m.end() && id->is_number() ? id->get<int64_t>() : 0;
        bindText(exists, 1, group);
        sqlite3_bind_int64(exists, 2, msgId);
        const bool known = sqlite3_step(exists) == SQLITE_ROW;
        sqlite3_reset(exists);
        if (known) continue;
        bindText(insert, 1, group);
        sqlite3_bind_int64(insert, 2, msgId);
        for (int column : {3, 4, 7}) sqlite3_bind_int(insert, column, 0);
        for (int column : {5, 6, 13, 14, 15})
            sqlite3_bind_text(insert, column, "", 0, SQLITE_STATIC);
        bindText(insert, 8, field(m, "msgContent"));
        sqlite3_bind_int(insert, 9, 2);
        sqlite3_bind_int(insert, 10, 1);
        sqlite3_bind_int(insert, 11, 0);
        bindText(insert, 12, field(m, "sendDate"));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(exists);
    sqlite3_finalize(insert);
    db.exec("COMMIT");
}

void BM_HistoryMerge(benchmark::State& state) {
    const Value page = historyPage();
    Pair pair;
    for (auto _ : state) {
        auto sandbox = std::make_unique<ClientSandbox>();
        pair.run(
            state,
            [&] {
                benchmark::DoNotOptimize(
                    BektMsgGroupDB::getBektDBInstance().saveMsgInfoList("501", page));
                waitForLog();
            },
            [&] { referenceHistoryMerge(sandbox->referenceFile(), page); });
        sandbox.reset();
    }
    pair.report(state);
    state.counters["messages"] = kMessages;
}

}  // namespace

BENCHMARK(BM_ListSync)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistoryMerge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
