/*
 * Checks the random source: repeatable sequences for a seed, bounded draws, and use of the shared
 * instance from several threads.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/Random.h"

using platform::Random;

namespace {

TEST(RandomTest, TheSameSeedGivesTheSameSequence) {
    Random a(42), b(42), c(43);
    std::vector<uint32_t> fromA, fromB, fromC;
    for (int i = 0; i < 8; ++i) {
        fromA.push_back(a.next32());
        fromB.push_back(b.next32());
        fromC.push_back(c.next32());
    }
    EXPECT_EQ(fromA, fromB);
    EXPECT_NE(fromA, fromC);
    // Seeding again restarts the sequence from its first value, even after eight draws.
    a.seed(42);
    EXPECT_EQ(a.next32(), fromA[0]);
}

TEST(RandomTest, UniformStaysBelowTheBoundAndReachesEveryValue) {
    Random random(7);
    // Bounds 0 and 1 both answer 0; a bound of 0 must not end in a division by zero.
    EXPECT_EQ(random.uniform(0), 0u);
    EXPECT_EQ(random.uniform(1), 0u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t v = random.uniform(10);
        ASSERT_LT(v, 10u);
        seen.insert(v);
    }
    // With 1000 draws over ten values a gap is practically impossible, and the fixed seed makes
    // the outcome the same on each run.
    EXPECT_EQ(seen.size(), 10u);
    // A bound just above half the 32-bit range, which no longer fits a signed 32-bit integer.
    for (int i = 0; i < 100; ++i) EXPECT_LT(random.uniform(0x80000001u), 0x80000001u);
}

TEST(RandomTest, SharedSourceIsSafeFromManyThreads) {
    Random::shared().seed(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) EXPECT_LT(Random::shared().uniform(6), 6u);
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace
