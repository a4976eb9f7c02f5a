// Log throughput: 100,000 run records through ZamLog (fixed fields, JSON, GB 18030, one append
// per line, rollovers at the size limit) next to a plain buffered write of the same lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/GlobalSets.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 100000;

fs::path freshRoot() {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() /
                          ("tivola-logbench-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root);
    return root;
}

uint64_t bytesUnder(const fs::path& folder) {
    uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) total += it->file_size();
    }
    return total;
}

void writeRunRecord(ZamLog& log, int i) {
    const std::string now = GlobalSets::getCurrentTime();
    log.ZamWriteRunLog(std::string("msgSend.view"), "发送消息成功，msgId=" + std::to_string(i),
                       std::string("发送消息"),
                       std::string("http://127.0.0.1/bekt/android/send.do"), ZAM_LOCATION(), now,
                       now, std::string("SUCCESS"), std::string("INFO"));
}

void BM_ZamLogRunRecords(benchmark::State& state) {
    const fs::path root = freshRoot();
    platform::Sandbox::setRoot(root);
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    platform::UserDefaults::standard().setString("webId", "1234567");
    ConfigLogDB::createTable();
    ZamLog::resetForTesting();
    ZamLog& log = ZamLog::LogGetLogEntity();
    log.LogInitRes();
    auto& queue = platform::SerialQueue::named(ZamLog::kWriteQueueLabel);

    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) writeRunRecord(log, i);
        queue.waitUntilIdle();
    }
    const uint64_t bytes = bytesUnder(platform::Sandbox::documents() / "lozam/log");
    const double records = static_cast<double>(state.iterations()) * kRecords;
    state.counters["records_per_s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    state.counters["bytes_per_record"] = static_cast<double>(bytes) / records;
    ZamLog::resetForTesting();
    fs::remove_all(root);
}

void BM_PlainBufferedWrite(benchmark::State& state) {
    const fs::path root = freshRoot();
    platform::Sandbox::setRoot(root);
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    platform::UserDefaults::standard().setString("webId", "1234567");
    // The same lines ZamLog writes: own fields, the fixed fields, GB 18030.
    ZamLog& log = ZamLog::LogGetLogEntity();
    std::vector<std::string> lines;
    lines.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        platform::OrderedValue record = platform::OrderedValue::object();
        const std::string now = GlobalSets::getCurrentTime();
        record["aurl"] = ZamLog::getLogUrl("msgSend.view");
        record["co"] = *ZamLog::dealStringInJSON("发送消息成功，msgId=" + std::to_string(i));
        record["rn"] = "发送消息";
        record["ru"] = "http://127.0.0.1/bekt/android/send.do";
        record["li"] = ZAM_LOCATION();
        record["bt"] = now;
        record["et"] = now;
        record["re"] = "SUCCESS";
        record["le"] = "INFO";
        const auto fixed = log.LogGetFixedFilelds();
        for (auto it = fixed.begin(); it != fixed.end(); ++it) record[it.key()] = it.value();
        lines.push_back(*platform::text::encodeGb18030(record.dump() + "\n"));
    }

    uint64_t bytes = 0;
    for (auto _ : state) {
        std::ofstream out(root / "plain.log", std::ios::binary | std::ios::trunc);
        for (const auto& line : lines) out << line;
        out.close();
        bytes = fs::file_size(root / "plain.log");
    }
    const double records = static_cast<double>(state.iterations()) * kRecords;
    state.counters["records_per_s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    state.counters["bytes_per_record"] = static_cast<double>(bytes) / kRecords;
    fs::remove_all(root);
}

}  // namespace

BENCHMARK(BM_ZamLogRunRecords)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainBufferedWrite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
