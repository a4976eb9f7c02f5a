/*
 * Checks the main run loop, its timers and the dispatch queues. In most of the loop tests time is
 * virtual: running the loop moves the clock from one due timer to the next, so half an hour passes
 * without waiting and firing times can be compared exactly. Work on background threads takes real
 * time and hands its results back by posting to the main loop. The queue tests without the fixture
 * use neither loop nor clock and wait for the queues directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

using namespace std::chrono_literals;
using platform::Clock;
using platform::RunLoop;
using platform::Timer;
using platform::VirtualClock;

namespace {

class RunLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_shared<VirtualClock>(platform::timePointFromSeconds(1'700'000'000));
        Clock::install(clock_);
        RunLoop::main().adoptCurrentThread();
        RunLoop::main().reset();
    }
    // Background work is waited for first because it may still post to the main loop; resetting
    // the loop before that could leave a late task behind for the next test.
    void TearDown() override {
        platform::waitForBackgroundQueues();
        RunLoop::main().reset();
        Clock::install(nullptr);
    }
    // Virtual time passed since the given moment; it must be read from the fixture's clock, also
    // inside timer callbacks.
    platform::Duration elapsed(platform::TimePoint since) const { return clock_->now() - since; }

    std::shared_ptr<VirtualClock> clock_;
};

TEST_F(RunLoopTest, RepeatingTimerFiresOnTheVirtualClockWithoutRealWaiting) {
    const auto start = clock_->now();
    std::vector<platform::Duration> fired;
    auto timer = Timer::scheduled(600s, true, [&](Timer&) { fired.push_back(elapsed(start)); });
    // One second past the third firing: 600, 1200 and 1800 are inside, 2400 is not.
    RunLoop::main().runFor(1801s);
    EXPECT_EQ(fired, (std::vector<platform::Duration>{600s, 1200s, 1800s}));
    EXPECT_EQ(elapsed(start), 1801s);
    timer->invalidate();
}

TEST_F(RunLoopTest, FirstFireDelayDiffersFromTheInterval) {
    const auto start = clock_->now();
    std::vector<platform::Duration> fired;
    auto timer =
        Timer::create(start + 5s, 61s, true, [&](Timer&) { fired.push_back(elapsed(start)); });
    RunLoop::main().addTimer(timer);
    RunLoop::main().runFor(130s);
    EXPECT_EQ(fired, (std::vector<platform::Duration>{5s, 66s, 127s}));
    timer->invalidate();
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceAndLeavesTheLoop) {
    int fired = 0;
    auto timer = Timer::scheduled(1s, false, [&](Timer&) { ++fired; });
    RunLoop::main().runFor(10s);
    EXPECT_EQ(fired, 1);
    // A timer that does not repeat becomes invalid by firing, without a call to invalidate(), and
    // the loop lets go of it.
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
}

TEST_F(RunLoopTest, InvalidateFromItsOwnCallbackStopsRepeating) {
    int fired = 0;
    // The returned pointer is dropped on purpose: the loop alone keeps a scheduled timer alive.
    // The callback gets the timer as its argument and can end it from there, so seven of the ten
    // possible firings do not happen.
    Timer::scheduled(1s, true, [&](Timer& t) {
        if (++fired == 3) t.invalidate();
    });
    RunLoop::main().runFor(10s);
    EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, SetFireDateMovesTheNextFiring) {
    const auto start = clock_->now();
    std::vector<platform::Duration> fired;
    auto timer = Timer::scheduled(100s, true, [&](Timer&) { fired.push_back(elapsed(start)); });
    // Brings the first firing forward from 100 to 10 seconds. Later ones count from the new date,
    // hence 110 and not 200; the run stops at 115, before 210.
    timer->setFireDate(start + 10s);
    RunLoop::main().runFor(115s);
    EXPECT_EQ(fired, (std::vector<platform::Duration>{10s, 110s}));
    // Far future: a paused timer.
    timer->setFireDate(platform::TimePoint::max());
    RunLoop::main().runFor(1000s);
    EXPECT_EQ(fired.size(), 2u);
    timer->invalidate();
}

TEST_F(RunLoopTest, TimerTouchedFromAnotherThreadIsSafe) {
    int fired = 0;
    auto timer = Timer::scheduled(1s, true, [&](Timer&) { ++fired; });
    // The lambda holds its own reference to the timer. Joining before the loop runs makes the
    // result certain: the timer is invalid before its first second has passed.
    std::thread other([timer] {
        timer->setFireDate(Clock::currentTime() + 3s);
        timer->invalidate();
    });
    other.join();
    RunLoop::main().runFor(10s);
    EXPECT_EQ(fired, 0);
}

TEST_F(RunLoopTest, RunUntilWaitsForWorkOnOtherThreads) {
    std::atomic<bool> done = false;
    const auto start = clock_->now();
    platform::dispatchAsync(platform::globalQueue(), [&] {
        std::this_thread::sleep_for(20ms);  // real work taking real time
        // The flag is set by a task on the main loop, so the wait ends only if the loop picks up
        // work posted from another thread while it is waiting.
        platform::dispatchMainAsync([&] { done = true; });
    });
    // With no timer pending, a clock that simply jumped to the limit would give up here before the
    // 20 real milliseconds were over.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 5s));
    // The virtual clock did not jump while the work was under way.
    EXPECT_LT(elapsed(start), 5s);
}

TEST_F(RunLoopTest, RunUntilGivesUpAtTheLimit) {
    const auto start = clock_->now();
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 30s));
    // With nothing else to wait for, the virtual clock moves exactly to the limit, and no real
    // time of that length is spent.
    EXPECT_EQ(elapsed(start), 30s);
}

TEST_F(RunLoopTest, PostedTasksRunInOrderOnTheLoop) {
    std::vector<int> order;
    std::thread other([&] {
        // Only the posting happens on the other thread. The tasks themselves run on the test's
        // thread, so the vector needs no lock.
        for (int i = 0; i < 5; ++i) RunLoop::main().post([&order, i] { order.push_back(i); });
    });
    other.join();
    // A run of zero length still carries out what is already queued.
    RunLoop::main().runFor(0s);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(RunLoopTest, RunModeFiresOnlyTimersOfThatMode) {
    int defaultFired = 0;
    int commonFired = 0;
    // Both timers are due at the same moment and fire once, so the mode they were added under is
    // the only difference.
    auto a = Timer::create(clock_->now() + 1s, 0s, false, [&](Timer&) { ++defaultFired; });
    auto b = Timer::create(clock_->now() + 1s, 0s, false, [&](Timer&) { ++commonFired; });
    RunLoop::main().addTimer(a, platform::kDefaultRunLoopMode);
    RunLoop::main().addTimer(b, platform::kCommonRunLoopModes);
    // Tracking belongs to the common modes but is not the default mode: b fires, a stays in the
    // loop although it falls due.
    EXPECT_TRUE(RunLoop::main().runMode(platform::kTrackingRunLoopMode, clock_->now() + 2s));
    EXPECT_EQ(defaultFired, 0);
    EXPECT_EQ(commonFired, 1);
    // runFor() serves the default mode, so the timer held back during tracking fires now.
    RunLoop::main().runFor(2s);
    EXPECT_EQ(defaultFired, 1);
}

TEST_F(RunLoopTest, DispatchAfterRunsOnTheClock) {
    bool ran = false;
    platform::dispatchAfter(1s, platform::mainQueue(), [&] { ran = true; });
    // One millisecond short of the delay; the next run reaches it exactly, and a block due at that
    // very moment does run.
    RunLoop::main().runFor(999ms);
    EXPECT_FALSE(ran);
    RunLoop::main().runFor(1ms);
    EXPECT_TRUE(ran);
}

TEST(DispatchTest, SerialQueueRunsInOrderOneAtATime) {
    auto& queue = platform::SerialQueue::named("DispatchTest.order");
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // If a second block started before the first had counted itself out, fetch_add would
            // answer something other than 0. The unguarded push_back below relies on the same
            // one-at-a-time rule.
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.waitUntilIdle();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    // Asking for a name again gives the same queue, not a second one that could run beside it.
    EXPECT_EQ(&queue, &platform::SerialQueue::named("DispatchTest.order"));
}

// The worker waits a while for more work after the queue runs dry: work queued then runs in
// order and is waited for, and a queue that goes while its worker waits ends that worker.
TEST(DispatchTest, SerialQueueFedAgainAfterRunningDry) {
    std::vector<int> order;
    {
        platform::SerialQueue queue("DispatchTest.again");
        for (int round = 0; round < 3; ++round) {
            queue.async([&, round] { order.push_back(round * 2); });
            queue.async([&, round] { order.push_back(round * 2 + 1); });
            queue.waitUntilIdle();
            // Two blocks per round: after round 0 there are 2 entries, after round 1 there are 4,
            // after round 2 there are 6.
            ASSERT_EQ(order.size(), static_cast<size_t>(round * 2 + 2));
            EXPECT_FALSE(queue.isCurrent());
        }
        int value = 0;
        // sync() returns after the block has run, so the plain int can be read at once. 7 shows
        // that the block saw itself on the queue, while the test thread saw the opposite above.
        queue.sync([&] { value = queue.isCurrent() ? 7 : -1; });
        EXPECT_EQ(value, 7);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(DispatchTest, SyncOnItsOwnQueueDoesNotDeadlock) {
    auto& queue = platform::SerialQueue::named("DispatchTest.sync");
    int value = 0;
    // The inner call is made from the queue it targets. Waiting for its turn would mean waiting
    // for the outer block, which is itself waiting, so it has to run in place.
    queue.sync([&] { queue.sync([&] { value = 42; }); });
    EXPECT_EQ(value, 42);
}

TEST(DispatchTest, GroupNotifiesWhenAllWorkHasLeft) {
    platform::DispatchGroup group;
    std::atomic<int> done = 0;
    for (int i = 0; i < 8; ++i) group.async(platform::globalQueue(), [&] { ++done; });
    EXPECT_TRUE(group.wait(5s));
    EXPECT_EQ(done.load(), 8);
    std::atomic<bool> notified = false;
    // The group is already empty here, so the notification is due at once. It still runs on the
    // global queue, which is why the background queues are waited for before the flag is read.
    group.notify(platform::globalQueue(), [&] { notified = true; });
    platform::waitForBackgroundQueues();
    EXPECT_TRUE(notified.load());
}

TEST_F(RunLoopTest, WorkThatNeverRunsOutEndsARealClockRunAtItsDeadline) {
    Clock::install(std::make_shared<platform::RealClock>());
    std::function<void()> again;
    int runs = 0;
    // Each run queues the next one, so the loop never becomes idle and cannot rely on idleness to
    // look at the time.
    again = [&] {
        ++runs;
        RunLoop::main().post(again);
    };
    RunLoop::main().post(again);
    auto timer = Timer::scheduled(1ms, true, [](Timer&) {});
    RunLoop::main().runFor(20ms);  // returns: the deadline is checked on every pass
    EXPECT_GT(runs, 0);
    timer->invalidate();
    // A task is still queued at this point and refers to the locals of this test, so it must be
    // gone from the loop before they are.
    RunLoop::main().reset();
    Clock::install(clock_);
}

TEST_F(RunLoopTest, TheExitWaitForBackgroundWorkIsBounded) {
    // A queue held by work that does not end (a stalled transfer): the wait gives up.
    std::promise<void> release;
    // The future is shared so that the block can own a copy of it; the queue stays blocked until
    // the promise is fulfilled.
    std::shared_future<void> released = release.get_future().share();
    platform::SerialQueue::named("StalledQueue").async([released] { released.wait(); });
    EXPECT_FALSE(platform::waitForBackgroundQueues(20ms));

    // Has to happen before the test ends, otherwise the queue's worker stays blocked and the wait
    // in TearDown meets it again.
    release.set_value();
    EXPECT_TRUE(platform::waitForBackgroundQueues(std::chrono::milliseconds(10000)));
}

}  // namespace
