// What a user waits for when the conversation list and a conversation's history arrive, each next
// to a raw SQLite insert of the same rows (one connection, one transaction, one statement) into a
// file with the same schema:
// - the list sync of 1,000 and 10,000 groups through the real path (DealMsgGroup::storeGroupList:
//   the stored state read, the items decided and merged on one connection), half of them already
//   stored and half new;
// - the history merge of 10,000 messages with the log set up and writing its files.
#include <sqlite3.h>

#include <functional>
#include <string>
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

using benchpairs::FreshFolder;
using benchpairs::Pair;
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
        copySchema(BektMsgGroupDB::filePath(), referenceFile_);
    }
    ~ClientSandbox() { ZamLog::resetForTesting(); }

    const std::string& referenceFile() const { return referenceFile_; }

  private:
    static void copySchema(const std::string& from, const std::string& to) {
        sqlite3* source = nullptr;
        sqlite3* target = nullptr;
        sqlite3_open(from.c_str(), &source);
        sqlite3_open(to.c_str(), &target);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(source, "select sql from sqlite_master where sql is not null", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            sqlite3_exec(target, reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), nullptr,
                         nullptr, nullptr);
        }
        sqlite3_finalize(st);
        sqlite3_close(source);
        sqlite3_close(target);
    }

    FreshFolder folder_;
    std::string referenceFile_;
};

void waitForLog() {
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
}

// The rows inserted with the sqlite3 library alone: one connection, one transaction, one
// statement.
void rawInsert(const std::string& file, const std::string& sql, int rows, int columns,
               const std::function<std::string(int, int)>& value) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::string v = value(r, c);
            sqlite3_bind_text(st, c + 1, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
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

void BM_ListSync(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    const Value reply = groupReply(groups);
    const Value stored = storedHalf(groups);
    const char* keys[] = {"groupId", "", "groupName", "", "msgType", "", "lastMsg", "lastDate"};
    Pair pair;
    for (auto _ : state) {
        auto sandbox = std::make_unique<ClientSandbox>();
        (void)BektMsgGroupDB::getBektDBInstance().saveMsgList(stored);
        waitForLog();
        pair.run(
            state,
            [&] {
                benchmark::DoNotOptimize(DealMsgGroup::storeGroupList(reply, kWebId));
                waitForLog();
            },
            [&] {
                rawInsert(sandbox->referenceFile(), kInsertGroup, groups, 10,
                          [&](int r, int c) -> std::string {
                              if (c == 1) return kWebId;
                              if (c == 8) return "0";
                              if (c == 9) return std::to_string(reply[r]["unreadNum"].get<int>());
                              if (*keys[c] == '\0') return "";
                              return reply[r][keys[c]].get<std::string>();
                          });
            });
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
            [&] {
                rawInsert(sandbox->referenceFile(), kInsertMsg, kMessages, 15,
                          [&](int r, int c) -> std::string {
                              const Value& m = page[r];
                              switch (c) {
                                  case 0:
                                      return "501";
                                  case 1:
                                      return std::to_string(m["msgId"].get<int64_t>());
                                  case 7:
                                      return m["msgContent"].get<std::string>();
                                  case 8:
                                      return "2";
                                  case 9:
                                      return "1";
                                  case 11:
                                      return m["sendDate"].get<std::string>();
                                  case 4:
                                  case 5:
                                  case 12:
                                  case 13:
                                  case 14:
                                      return "";
                                  default:
                                      return "0";
                              }
                          });
            });
        sandbox.reset();
    }
    pair.report(state);
    state.counters["messages"] = kMessages;
}

}  // namespace

BENCHMARK(BM_ListSync)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistoryMerge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
