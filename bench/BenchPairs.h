#pragma once

// What every pair of benchmarks shares: the client's job and its reference are timed in the same
// iteration, in turns (the client first in even iterations, the reference first in odd ones, so
// neither always finds the caches warm), the client's time is the benchmark's time, and the
// reference's time and the ratio are counters. Setting up and tearing down the sandbox stay
// outside both timings.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

namespace benchpairs {

namespace fs = std::filesystem;

// Seconds taken by one run of `work`.
template <typename Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The totals of a pair over the iterations of one run.
class Pair {
  public:
    // Times the client's job (reported as the iteration's time) and the reference's, the one
    // that goes first changing from one iteration to the next.
    template <typename Client, typename Reference>
    void run(benchmark::State& state, Client&& client, Reference&& reference) {
        double clientSeconds = 0;
        double referenceSeconds = 0;
        if (rounds_++ % 2 == 0) {
            clientSeconds = secondsOf(client);
            referenceSeconds = secondsOf(reference);
        } else {
            referenceSeconds = secondsOf(reference);
            clientSeconds = secondsOf(client);
        }
        client_ += clientSeconds;
        reference_ += referenceSeconds;
        state.SetIterationTime(clientSeconds);
    }

    // reference_ms: the reference's mean time; ratio: the client's time over the reference's
    // (lower is better). For a throughput pair, throughput_ratio is the client's rate over the
    // reference's (higher is better).
    void report(benchmark::State& state, bool throughput = false) const {
        if (state.iterations() == 0 || reference_ <= 0) return;
        const double n = static_cast<double>(state.iterations());
        state.counters["reference_ms"] = reference_ / n * 1000.0;
        if (throughput) {
            state.counters["throughput_ratio"] = reference_ / client_;
        } else {
            state.counters["ratio"] = client_ / reference_;
        }
    }

  private:
    double client_ = 0;
    double reference_ = 0;
    long rounds_ = 0;
};

// What a reference needs of the sqlite3 library, written as its C user would: one connection,
// statements prepared once, values bound in place.
class RawDb {
  public:
    explicit RawDb(const std::string& file) { sqlite3_open(file.c_str(), &db_); }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
        return st;
    }
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

inline void bindText(sqlite3_stmt* st, int index, const std::string& text) {
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

inline std::string columnText(sqlite3_stmt* st, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, column)))
                : std::string();
}

// Copies the tables and indexes of one SQLite file into another, empty.
inline void copySchema(const std::string& from, const std::string& to) {
    RawDb source(from);
    RawDb target(to);
    sqlite3_stmt* st = source.prepare("select sql from sqlite_master where sql is not null");
    while (sqlite3_step(st) == SQLITE_ROW) {
        target.exec(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
}

// A new empty folder under the temporary folder, removed with everything in it when this goes.
class FreshFolder {
  public:
    explicit FreshFolder(const std::string& prefix) {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                (prefix + std::to_string(random()) + "-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~FreshFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Lets the main loop finish the replies and queued work a job started, then the background queues.
inline void settle() {
    platform::RunLoop::main().runUntil(
        [] { return platform::RunLoop::main().outstandingExternalWork() == 0; },
        std::chrono::seconds(30));
    platform::waitForBackgroundQueues();
}

}  // namespace benchpairs
