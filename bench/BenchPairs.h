#pragma once

// What every pair of benchmarks shares: the client's job and its reference are timed in the same
// iteration, the client's time is the benchmark's time, and the reference's time and the ratio
// are counters. Setting up and tearing down the sandbox stay outside both timings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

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
    // Times the client's job (reported as the iteration's time) and then the reference's.
    template <typename Client, typename Reference>
    void run(benchmark::State& state, Client&& client, Reference&& reference) {
        const double clientSeconds = secondsOf(client);
        const double referenceSeconds = secondsOf(reference);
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
};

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

// The resident memory of this process in MiB.
inline double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

}  // namespace benchpairs
