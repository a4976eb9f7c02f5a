#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace platform {

// A source of random numbers in the manner of arc4random. Not for keys or secrets. Thread-safe;
// tests seed it to get a fixed sequence.
class Random {
  public:
    // Seeded from std::random_device.
    Random();
    explicit Random(uint64_t seed);

    // The process-wide source.
    static Random& shared();

    // A uniformly distributed 32-bit value.
    uint32_t next32();
    // A value in [0, upperBound), without modulo bias; 0 when upperBound < 2.
    uint32_t uniform(uint32_t upperBound);
    void seed(uint64_t seed);

  private:
    std::mutex mutex_;
    std::mt19937 engine_;
};

}  // namespace platform
