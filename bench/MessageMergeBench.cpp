// What a user waits for when the conversation list and a conversation's history arrive: the list
// merge of 1,000 groups and the history merge of 10,000 messages through BektMsgGroupDB, each
// next to the same rows inserted with the sqlite3 library alone in one transaction.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>

#include "logging/ZamLog.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

constexpr int kGroups = 1000;
constexpr int kMessages = 10000;

// A fresh sandbox with the store's tables; removed when the object goes.
class Sandbox {
  public:
    Sandbox() {
        std::random_device rd;
        root_ = fs::temp_directory_path() /
                ("tivola-msgbench-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_);
        platform::Sandbox::setRoot(root_);
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        ZamLog::resetForTesting();
        BektMsgGroupDB::createTable();
    }
    ~Sandbox() {
        ZamLog::resetForTesting();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

  private:
    fs::path root_;
};

std::string date(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-%02d %02d:%02d:%02d", 1 + i / 86400 % 28,
                  i / 3600 % 24, i / 60 % 60, i % 60);
    return text;
}

Value groupList() {
    Value list = Value::array();
    for (int i = 0; i < kGroups; ++i) {
        list.push_back({{"itemType", "notexsit"},
                        {"groupId", std::to_string(100000 + i)},
                        {"webId", "20001"},
                        {"groupName", "三年级二班家长群 " + std::to_string(i)},
                        {"destUserType", ""},
                        {"msgType", "gg"},
                        {"destCount", ""},
                        {"lastMsgContent", "明天上午九点开家长会，请准时参加"},
                        {"lastMsgCreatedate", date(i)},
                        {"newMsgCount", i % 7}});
    }
    return list;
}

Value history() {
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
                        {"sendDate", date(i)}});
    }
    return list;
}

// The same rows with the sqlite3 library: one connection, one transaction, one statement.
void rawInsert(const std::string& sql, int rows, int columns,
               const std::function<std::string(int, int)>& value) {
    sqlite3* db = nullptr;
    sqlite3_open(BektMsgGroupDB::filePath().c_str(), &db);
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

void BM_GroupListMerge(benchmark::State& state) {
    const Value list = groupList();
    for (auto _ : state) {
        state.PauseTiming();
        Sandbox sandbox;
        state.ResumeTiming();
        benchmark::DoNotOptimize(BektMsgGroupDB::getBektDBInstance().saveMsgList(list));
    }
    state.counters["groups_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kGroups, benchmark::Counter::kIsRate);
}

void BM_GroupListSqliteOnly(benchmark::State& state) {
    const Value list = groupList();
    const char* keys[] = {"groupId", "webId",     "groupName",      "destUserType",
                          "msgType", "destCount", "lastMsgContent", "lastMsgCreatedate"};
    for (auto _ : state) {
        state.PauseTiming();
        Sandbox sandbox;
        state.ResumeTiming();
        rawInsert(
            "insert into msg_group_table (id, web_id, dest_info, dest_user_type, msg_type, "
            "dest_count, last_msg_content, last_msg_createdate, last_msg_send_status, "
            "new_msg_count) values (?,?,?,?,?,?,?,?,?,?)",
            kGroups, 10, [&](int r, int c) -> std::string {
                if (c < 8) return list[r][keys[c]].get<std::string>();
                return c == 8 ? "0" : std::to_string(list[r]["newMsgCount"].get<int>());
            });
    }
    state.counters["groups_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kGroups, benchmark::Counter::kIsRate);
}

void BM_HistoryMerge(benchmark::State& state) {
    const Value page = history();
    for (auto _ : state) {
        state.PauseTiming();
        Sandbox sandbox;
        state.ResumeTiming();
        benchmark::DoNotOptimize(BektMsgGroupDB::getBektDBInstance().saveMsgInfoList("501", page));
    }
    state.counters["messages_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
}

void BM_HistorySqliteOnly(benchmark::State& state) {
    const Value page = history();
    for (auto _ : state) {
        state.PauseTiming();
        Sandbox sandbox;
        state.ResumeTiming();
        rawInsert(
            "insert into msg_info_table (msg_group_id,msg_id,file_type,file_id,file_name,"
            "file_path,file_time_long,content,msg_flag,data_source, msg_send_status,createdate,"
            "msg_template_id,msg_template_content,fixed_send_date) values "
            "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            kMessages, 15, [&](int r, int c) -> std::string {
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
    }
    state.counters["messages_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_GroupListMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupListSqliteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryMerge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HistorySqliteOnly)->Unit(benchmark::kMillisecond);

}  // namespace
