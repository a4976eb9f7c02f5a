/*
 * Checks how observers are registered, called and dropped, both on the posting thread and through
 * the main run loop. A test registers callbacks, holds the returned tokens in locals, posts, and
 * then compares what the callbacks wrote to a log or counter. Plain posts have delivered by the
 * time they return, so results are read straight after; posts to the main thread wait in the run
 * loop until the test runs it. For that the fixture installs a virtual clock and adopts the test's
 * thread as the main one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using namespace std::chrono_literals;
using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;
using platform::Value;

namespace {

class NotificationCenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_shared<platform::VirtualClock>(platform::timePointFromSeconds(1e9));
        platform::Clock::install(clock_);
        // The thread that runs the test has to count as the main thread: it drives the loop
        // itself, and isMainThread() is checked from inside a callback.
        platform::RunLoop::main().adoptCurrentThread();
        platform::RunLoop::main().reset();
    }
    // Loop and clock are shared by the whole process, so both are put back here and the next test
    // does not inherit them.
    void TearDown() override {
        platform::RunLoop::main().reset();
        platform::Clock::install(nullptr);
    }

    // A new fixture, and so a new centre, is made for each test; observerCount() can be compared
    // with exact numbers because nobody else registers here.
    NotificationCenter center_;
    std::vector<std::string> log_;
    std::shared_ptr<platform::VirtualClock> clock_;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInTheOrderAdded) {
    int senderA = 0, senderB = 0;
    auto record = [this](std::string who) {
        return [this, who](const Notification& n) {
            log_.push_back(who + ":" + n.name + ":" + platform::describe(n.object));
        };
    };
    // The tokens must be kept in variables: a registration ends when its token goes out of scope.
    auto t1 = center_.addObserver("InstallPackageStatusNotification", nullptr, record("any"));
    auto t2 = center_.addObserver("InstallPackageStatusNotification", &senderA, record("fromA"));
    auto t3 = center_.addObserver("", nullptr, record("all"));
    auto t4 = center_.addObserver("Other", nullptr, record("other"));

    // Sent by A, so the unfiltered, the A-only and the catch-all observers hear it, in the order
    // they were added. The next post comes from B and skips "fromA"; the last has a name nobody
    // asked for and reaches only t3, with no object, which describe() renders as "<null>".
    center_.post("InstallPackageStatusNotification", 2, nullptr, &senderA);
    center_.post("InstallPackageStatusNotification", 3, nullptr, &senderB);
    center_.post("Unobserved");
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "any:InstallPackageStatusNotification:2",
                        "fromA:InstallPackageStatusNotification:2",
                        "all:InstallPackageStatusNotification:2",
                        "any:InstallPackageStatusNotification:3",
                        "all:InstallPackageStatusNotification:3",
                        "all:Unobserved:<null>",
                    }));
}

TEST_F(NotificationCenterTest, CarriesObjectAndUserInfo) {
    Notification seen;
    // The callback copies the notification out, so its four fields can be compared after post()
    // has returned.
    auto token = center_.addObserver("N", nullptr, [&](const Notification& n) { seen = n; });
    int sender = 0;
    center_.post("N", "text", Value{{"k", 1}}, &sender);
    EXPECT_EQ(seen.name, "N");
    EXPECT_EQ(seen.object, "text");
    EXPECT_EQ(seen.userInfo, (Value{{"k", 1}}));
    EXPECT_EQ(seen.sender, &sender);
}

TEST_F(NotificationCenterTest, RemovedObserversAreNotCalled) {
    int calls = 0;
    auto token = center_.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    EXPECT_TRUE(token.isActive());
    center_.post("N");
    center_.removeObserver(token);
    EXPECT_FALSE(token.isActive());
    center_.post("N");
    {
        // Same registration, but ended by the token's destructor instead of removeObserver().
        auto scoped = center_.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
        center_.post("N");
    }
    center_.post("N");
    // Of the four posts only the first and the one inside the block find an observer: 1 + 0 + 1 +
    // 0 = 2.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(center_.observerCount(), 0u);
}

TEST_F(NotificationCenterTest, RemovalAndAdditionDuringDelivery) {
    // Both tokens are declared before the callback that captures them by reference; "second" gets
    // its value further down, still before the first post.
    ObserverToken second;
    ObserverToken added;
    auto first = center_.addObserver("N", nullptr, [&](const Notification&) {
        log_.push_back("first");
        // Ends a registration whose turn in this same delivery has not come yet. It must be
        // skipped, so "second" never shows up in the log.
        second.reset();
        // Without this check each post would register one more observer and the second post's log
        // would no longer be predictable.
        if (!added.isActive()) {
            added = center_.addObserver("N", nullptr,
                                        [&](const Notification&) { log_.push_back("added"); });
        }
    });
    second =
        center_.addObserver("N", nullptr, [&](const Notification&) { log_.push_back("second"); });
    center_.post("N");
    // The observer added during the post is not called by that post; it joins from the next one
    // on, which adds "first" and "added".
    EXPECT_EQ(log_, (std::vector<std::string>{"first"}));
    center_.post("N");
    EXPECT_EQ(log_, (std::vector<std::string>{"first", "first", "added"}));
}

TEST_F(NotificationCenterTest, AnObserverMayRemoveItselfWhileCalled) {
    int calls = 0;
    ObserverToken self;
    // The callback ends its own registration while it is running. The second post then finds no
    // observer, and the counter stays at 1.
    self = center_.addObserver("N", nullptr, [&](const Notification&) {
        ++calls;
        self.reset();
    });
    center_.post("N");
    center_.post("N");
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, PostOnMainThreadRunsOnTheMainLoop) {
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    auto token =
        center_.addObserver("DealContactAfterNotification", nullptr, [&](const Notification& n) {
            // Stored before calls is raised, so once the wait below sees 5 this flag has been set
            // too.
            onMain = platform::isMainThread();
            calls += platform::intValue(n.object);
        });
    // Joining the worker makes sure the post has been queued; the zero checked next then means
    // "waiting for the loop" and not "not posted yet".
    std::thread worker([&] { center_.postOnMainThread("DealContactAfterNotification", 5); });
    worker.join();
    EXPECT_EQ(calls, 0);  // queued, not yet delivered
    // The count reaches 5 only if the callback ran once and the object 5 came through, so one
    // condition covers delivery and payload.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return calls == 5; }, 1s));
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationCenterTest, ATokenOutlivingItsCentreIsHarmless) {
    ObserverToken token;
    {
        NotificationCenter local;
        token = local.addObserver("N", nullptr, [](const Notification&) {});
        // Queued while the centre is alive, but the loop does not run until after the block, when
        // the centre has been destroyed.
        local.postOnMainThread("N");
    }
    EXPECT_FALSE(token.isActive());
    token.reset();
    platform::RunLoop::main().runFor(1ms);  // the queued post finds no centre
}

TEST_F(NotificationCenterTest, ConcurrentPostsAndRegistrations) {
    std::atomic<int> calls{0};
    auto keep = center_.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Listens to another name, so it never adds to the count. Its purpose is to change
                // the observer list, once in and once out per pass, while the other threads
                // deliver.
                auto temp = center_.addObserver("M", nullptr, [](const Notification&) {});
                center_.post("N");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads times 200 posts, each heard once by "keep". The temporary tokens have all ended
    // with their loop passes, which leaves one observer.
    EXPECT_EQ(calls, 800);
    EXPECT_EQ(center_.observerCount(), 1u);
}

TEST_F(NotificationCenterTest, TheDefaultCentreIsShared) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
