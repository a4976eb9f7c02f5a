/*
 * Draws 32-bit numbers from a Mersenne Twister engine, with a mutex around its use so that threads
 * can share it.
 */
#include "platform/foundation/Random.h"

namespace platform {

namespace {

std::seed_seq seedSequence(uint64_t seed) {
    // Uses both halves of the seed: 0x100000002 gives the words 2 and 1.
    return std::seed_seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
}

}  // namespace

Random::Random() {
    std::random_device device;
    std::seed_seq seq{device(), device(), device(), device(),
                      device(), device(), device(), device()};
    engine_.seed(seq);
}

Random::Random(uint64_t seed) {
    this->seed(seed);
}

Random& Random::shared() {
    static Random* random = new Random();
    return *random;
}

uint32_t Random::next32() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(engine_());
}

uint32_t Random::uniform(uint32_t upperBound) {
    if (upperBound < 2) return 0;
    // Reject the low values that would make some results more likely (2^32 mod upperBound).
    const uint32_t min = static_cast<uint32_t>(-upperBound) % upperBound;
    std::lock_guard lock(mutex_);
    for (;;) {
        const auto r = static_cast<uint32_t>(engine_());
        // With upperBound 10, min is 6: the 4294967290 values left are a multiple of 10, so each
        // remainder is equally likely. A rejected draw still advances the engine.
        if (r >= min) return r % upperBound;
    }
}

void Random::seed(uint64_t seed) {
    auto seq = seedSequence(seed);
    std::lock_guard lock(mutex_);
    engine_.seed(seq);
}

}  // namespace platform
