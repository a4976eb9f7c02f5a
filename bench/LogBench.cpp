// Log throughput: 100,000 run records through ZamLog (own and fixed fields, the line, GB 18030,
// the current file and its rollovers at the size limit) next to the same record objects
// serialised with nlohmann-json and written through a buffered stream. The reference's objects
// (own fields and the eighteen fixed fields) are made before the timing; their serialising and
// writing is timed.
#include <fstream>
#include <string>
#include <vector>

#include "BenchPairs.h"
#include "core/GlobalSets.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using benchpairs::FreshFolder;
using benchpairs::Pair;

constexpr int kRecords = 100000;
const std::string kLocation = "FILE:MsgSendSending.cpp FUNCTION:sendDone LINE:214";
const std::string kUrl = "http://127.0.0.1/bekt/android/send.do";

std::string content(int i) {
    return "发送消息成功，msgId=" + std::to_string(i);
}

void BM_LogRecords(benchmark::State& state) {
    Pair pair;
    for (auto _ : state) {
        FreshFolder folder("tivola-logbench-");
        platform::Sandbox::setRoot(folder.path());
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        platform::UserDefaults::standard().setString("webId", "1234567");
        ZamLog::resetForTesting();
        (void)ConfigLogDB::createTable();
        ZamLog& log = ZamLog::LogGetLogEntity();
        log.LogInitRes();
        auto& queue = platform::SerialQueue::named(ZamLog::kWriteQueueLabel);

        std::vector<platform::OrderedValue> records;
        records.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            const std::string now = GlobalSets::getCurrentTime();
            platform::OrderedValue record = platform::OrderedValue::object();
            record["aurl"] = ZamLog::getLogUrl("msgSend.view");
            record["co"] = *ZamLog::dealStringInJSON(content(i));
            record["rn"] = "发送消息";
            record["ru"] = kUrl;
            record["li"] = kLocation;
            record["bt"] = now;
            record["et"] = now;
            record["re"] = "SUCCESS";
            record["le"] = "INFO";
            const auto fixed = log.LogGetFixedFilelds();
            for (auto it = fixed.begin(); it != fixed.end(); ++it) record[it.key()] = it.value();
            records.push_back(std::move(record));
        }

        pair.run(
            state,
            [&] {
                for (int i = 0; i < kRecords; ++i) {
                    const std::string now = GlobalSets::getCurrentTime();
                    log.ZamWriteRunLog(std::string("msgSend.view"), content(i),
                                       std::string("发送消息"), kUrl, kLocation, now, now,
                                       std::string("SUCCESS"), std::string("INFO"));
                }
                queue.waitUntilIdle();
            },
            [&] {
                std::ofstream out(folder.path() / "reference.log",
                                  std::ios::binary | std::ios::trunc);
                for (const auto& record : records) out << record.dump() << '\n';
            });
        ZamLog::resetForTesting();
    }
    pair.report(state, true);
    state.counters["records_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LogRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
