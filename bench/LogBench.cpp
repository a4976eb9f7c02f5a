// Log throughput: 100,000 run records through ZamLog (own and fixed fields, the line, GB 18030,
// the current file and its rollovers at the size limit) next to a hand-written writer doing the
// same work as a careful C programmer would: per record the current time and the content made,
// the line written by hand (the same keys, the fixed fields read once before, texts quoted by the
// client's own JSON string quoting, which copies runs of plain bytes whole, so both write the
// same escapes), converted to GB 18030 with one kept ICU converter and written with fwrite.
#include <unicode/ucnv.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BenchPairs.h"
#include "core/GlobalSets.h"
#include "core/NSStringJSON.h"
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

void appendField(std::string& line, const char* key, const std::string& value) {
    if (line.size() > 1) line += ',';
    line += '"';
    line += key;
    line += "\":";
    NSStringJSON::appendQuoted(line, value);
}

class ReferenceWriter {
  public:
    ReferenceWriter(const std::string& file, std::vector<std::pair<std::string, std::string>> fixed)
        : out_(std::fopen(file.c_str(), "wb")), fixed_(std::move(fixed)) {
        UErrorCode status = U_ZERO_ERROR;
        utf8_ = ucnv_open("UTF-8", &status);
        gb_ = ucnv_open("GB18030", &status);
    }
    ~ReferenceWriter() {
        ucnv_close(utf8_);
        ucnv_close(gb_);
        if (out_) std::fclose(out_);
    }
    ReferenceWriter(const ReferenceWriter&) = delete;
    ReferenceWriter& operator=(const ReferenceWriter&) = delete;

    void write(int i, const std::string& url) {
        const std::string now = GlobalSets::getCurrentTime();
        line_.assign("{");
        std::string wrapped = "{\"content\":";
        NSStringJSON::appendQuoted(wrapped, content(i));
        wrapped += '}';
        appendField(line_, "aurl", url);
        appendField(line_, "co", wrapped);
        appendField(line_, "rn", "发送消息");
        appendField(line_, "ru", kUrl);
        appendField(line_, "li", kLocation);
        appendField(line_, "bt", now);
        appendField(line_, "et", now);
        appendField(line_, "re", "SUCCESS");
        appendField(line_, "le", "INFO");
        for (const auto& [key, value] : fixed_) appendField(line_, key.c_str(), value);
        line_ += "}\n";
        converted_.resize(line_.size() * 2 + 16);
        char* target = converted_.data();
        const char* source = line_.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(gb_, utf8_, &target, converted_.data() + converted_.size(), &source,
                       line_.data() + line_.size(), nullptr, nullptr, nullptr, nullptr, true, true,
                       &status);
        std::fwrite(converted_.data(), 1, static_cast<size_t>(target - converted_.data()), out_);
    }

    void flush() { std::fflush(out_); }

  private:
    std::FILE* out_;
    std::vector<std::pair<std::string, std::string>> fixed_;
    UConverter* utf8_ = nullptr;
    UConverter* gb_ = nullptr;
    std::string line_;
    std::string converted_;
};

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

        // What a C program would keep from its start: the fixed fields and the page address.
        std::vector<std::pair<std::string, std::string>> fixed;
        const auto fields = log.LogGetFixedFilelds();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            fixed.emplace_back(it.key(), it.value().is_string() ? it.value().get<std::string>()
                                                                : it.value().dump());
        }
        const std::string url = ZamLog::getLogUrl("msgSend.view");
        ReferenceWriter reference((folder.path() / "reference.log").string(), std::move(fixed));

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
                for (int i = 0; i < kRecords; ++i) reference.write(i, url);
                reference.flush();
            });
        ZamLog::resetForTesting();
    }
    pair.report(state, true);
    state.counters["records_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LogRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
