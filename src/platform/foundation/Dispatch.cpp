/*
 * Runs work on the main run loop, on one worker thread per serial queue, or on a fixed pool of
 * detached threads. Background queues wrap each item in a closure that also holds a token from the
 * main loop's beginExternalWork(), so the token lives until the item has run and its closure is
 * destroyed. Blocking calls are built on the asynchronous ones plus a condition variable. Delayed
 * work waits as a main-loop timer and is then handed to its queue. Idle waits and groups rest on
 * counters and flags guarded by each object's own mutex.
 */
#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

std::mutex g_registryMutex;
// Filled only by SerialQueue::named(), so a queue constructed directly is not in it. Hold
// g_registryMutex for every access.
std::map<std::string, SerialQueue*>& registry() {
    static auto* queues = new std::map<std::string, SerialQueue*>();
    return *queues;
}

class MainQueue final : public DispatchQueue {
  public:
    void async(std::function<void()> work) override { RunLoop::main().post(std::move(work)); }
    void sync(const std::function<void()>& work) override {
        // Waiting on the main thread for work that only the main thread can run would deadlock, so
        // it runs in place.
        if (isMainThread()) {
            work();
            return;
        }
        DispatchQueue::sync(work);
    }
    const std::string& label() const override { return label_; }

  private:
    std::string label_ = "com.apple.main-thread";
};

// A fixed pool of threads for the global queue.
class GlobalQueue final : public DispatchQueue {
  public:
    GlobalQueue() {
        // hardware_concurrency() may answer 0 when the count is unknown; the floor gives 4 threads
        // for 0 or 2, and 16 for 16.
        const unsigned n = std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            std::thread([this] { loop(); }).detach();
        }
    }
    void async(std::function<void()> work) override {
        auto token = RunLoop::main().beginExternalWork();
        {
            std::lock_guard lock(mutex_);
            work_.emplace_back([work = std::move(work), token] { work(); });
            ++pending_;
        }
        cv_.notify_one();
    }
    const std::string& label() const override { return label_; }
    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0; });
    }
    bool waitUntilIdle(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        return idle_.wait_until(lock, until, [this] { return pending_ == 0; });
    }

  private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return !work_.empty(); });
                work = std::move(work_.front());
                work_.pop_front();
            }
            work();
            // Destroys the closure, and the token with it, before pending_ drops: whoever sees the
            // queue idle knows its items' tokens are released too.
            work = nullptr;
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) idle_.notify_all();
        }
    }

    std::string label_ = "com.apple.root.default-qos";
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> work_;
    // Items queued plus items running. An empty work_ is not enough to mean idle, since a thread
    // may still be running the last item.
    int pending_ = 0;
};

// Never destroyed, because the detached pool threads keep using `this` until the process ends.
GlobalQueue& theGlobalQueue() {
    static auto* queue = new GlobalQueue();
    return *queue;
}

}  // namespace

// The closure refers to locals of this call, which is sound because the call does not return
// before `done` is set. Notifying under the lock keeps the waiter from returning and destroying
// `cv` while notify_all() still uses it.
void DispatchQueue::sync(const std::function<void()>& work) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {}

// Lets queued work finish first, then sets stopping_ so that a lingering worker ends at once
// instead of sitting out its wait.
SerialQueue::~SerialQueue() {
    waitUntilIdle();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(finished_);
    }
    wake_.notify_all();
    // Joined unlocked: a waiting worker takes the lock to end.
    for (auto& t : workers) t.join();
}

SerialQueue& SerialQueue::named(const std::string& label) {
    std::lock_guard lock(g_registryMutex);
    auto& queues = registry();
    auto it = queues.find(label);
    if (it == queues.end()) {
        // Never destroyed: a queue may still be draining while the process exits.
        it = queues.emplace(label, new SerialQueue(label)).first;
    }
    return *it->second;
}

void SerialQueue::async(std::function<void()> work) {
    auto token = RunLoop::main().beginExternalWork();
    std::lock_guard lock(mutex_);
    work_.emplace_back([work = std::move(work), token] { work(); });
    running_ = true;
    if (workerAlive_) {
        wake_.notify_one();
        return;
    }
    workerAlive_ = true;
    // One worker thread while there is work, kept a while after the queue runs dry.
    for (auto& t : finished_) t.join();
    finished_.clear();
    // Despite the name, finished_ also holds the live worker. It has at most one thread, joined by
    // the next start or by the destructor.
    finished_.emplace_back([this] { drain(); });
}

namespace {
// How long a worker waits for more work before it ends: a queue fed now and then (a log record
// per user action) keeps its thread instead of starting one for every item.
constexpr std::chrono::seconds kWorkerLinger{2};
}  // namespace

// The worker's body. The lock is held except while an item runs, so an item may queue more work
// here. running_ stays true from async() until work_ is found empty, which covers the item in
// progress.
void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    workerId_ = std::this_thread::get_id();
    for (;;) {
        if (work_.empty()) {
            running_ = false;
            idle_.notify_all();
            const bool more =
                wake_.wait_for(lock, kWorkerLinger, [this] { return !work_.empty() || stopping_; });
            // `more` with an empty work_ means stopping_. The lock is held from this check until
            // workerAlive_ is cleared, so a concurrent async() either has its item seen here or
            // starts a new worker; none is stranded.
            if (!more || work_.empty()) {
                workerAlive_ = false;
                // The system may reuse a thread id after the thread ends; clearing it keeps
                // isCurrent() from matching an unrelated thread.
                workerId_ = {};
                return;
            }
        }
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    DispatchQueue::sync(work);
}

bool SerialQueue::isCurrent() const {
    // mutex_ is not mutable, so a const method has to cast to lock it.
    auto* self = const_cast<SerialQueue*>(this);
    std::lock_guard lock(self->mutex_);
    return workerId_ == std::this_thread::get_id();
}

void SerialQueue::waitUntilIdle() {
    // An item waiting for its own queue would never return, since running_ stays true while it
    // runs.
    if (isCurrent()) return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && work_.empty(); });
}

bool SerialQueue::waitUntilIdle(std::chrono::steady_clock::time_point until) {
    if (isCurrent()) return true;
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, until, [this] { return !running_ && work_.empty(); });
}

DispatchQueue& mainQueue() {
    static auto* queue = new MainQueue();
    return *queue;
}

DispatchQueue& globalQueue() {
    return theGlobalQueue();
}

void dispatchAsync(DispatchQueue& queue, std::function<void()> work) {
    queue.async(std::move(work));
}

void dispatchAfter(Duration delay, DispatchQueue& queue, std::function<void()> work) {
    auto target = &queue;
    // The timer keeps a bare pointer, so the queue must outlive the delay. The main loop has to
    // run for the timer to fire; the work itself then runs on `queue`.
    auto timer = Timer::create(Clock::currentTime() + delay, Duration::zero(), false,
                               [target, work = std::move(work)](Timer&) { target->async(work); });
    RunLoop::main().addTimer(timer, kCommonRunLoopModes);
}

void waitForBackgroundQueues() {
    // A queue's work may queue more work elsewhere: repeat until everything is quiet.
    for (int round = 0; round < 8; ++round) {
        std::vector<SerialQueue*> queues;
        {
            // Only the pointers are copied under the lock, so running items can still call named()
            // during the waits. Registered queues are never destroyed, so the pointers stay valid.
            std::lock_guard lock(g_registryMutex);
            for (auto& [label, q] : registry()) queues.push_back(q);
        }
        for (auto* q : queues) q->waitUntilIdle();
        theGlobalQueue().waitUntilIdle();
    }
}

// One deadline covers all eight passes: with a limit of 500 ms, a first queue that takes 400
// leaves 100 for everything after it. Called from a serial queue's own item, that queue counts as
// idle.
bool waitForBackgroundQueues(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int round = 0; round < 8; ++round) {
        std::vector<SerialQueue*> queues;
        {
            std::lock_guard lock(g_registryMutex);
            for (auto& [label, q] : registry()) queues.push_back(q);
        }
        for (auto* q : queues) {
            if (!q->waitUntilIdle(until)) return false;
        }
        if (!theGlobalQueue().waitUntilIdle(until)) return false;
    }
    return true;
}

void DispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

// With two enters, the first leave takes count_ from 2 to 1 and returns; the second reaches 0,
// wakes the waiters and queues the notifications. The list is swapped out so that async() is
// called without the group's lock, and each notification is delivered once.
void DispatchGroup::leave() {
    std::vector<std::pair<DispatchQueue*, std::function<void()>>> ready;
    {
        std::lock_guard lock(mutex_);
        if (--count_ > 0) return;
        count_ = 0;
        ready.swap(notify_);
        cv_.notify_all();
    }
    for (auto& [queue, work] : ready) queue->async(std::move(work));
}

void DispatchGroup::async(DispatchQueue& queue, std::function<void()> work) {
    // Entered before queuing, so a notify() or wait() made right afterwards already counts this
    // item. The closure holds `this`: the group must outlive the work.
    enter();
    queue.async([this, work = std::move(work)] {
        work();
        leave();
    });
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) {
            notify_.emplace_back(&queue, std::move(work));
            return;
        }
    }
    queue.async(std::move(work));
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return count_ == 0; });
}

}  // namespace platform
