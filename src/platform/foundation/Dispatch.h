#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

// A queue of work, as the platform's dispatch queues: the main queue (the main run loop), serial
// queues by label, and the global concurrent queue. Work queued on a background queue counts as
// outstanding work of the main loop until it has run, so a virtual-clock test waits for it.
class DispatchQueue {
  public:
    virtual ~DispatchQueue() = default;
    virtual void async(std::function<void()> work) = 0;
    // Runs `work` on the queue and waits for it.
    virtual void sync(const std::function<void()>& work);
    virtual const std::string& label() const = 0;
};

class SerialQueue final : public DispatchQueue {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // The process-wide serial queue with this label, made on first use.
    static SerialQueue& named(const std::string& label);

    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    const std::string& label() const override { return label_; }
    // Blocks until everything queued so far has run (tests, shutdown).
    void waitUntilIdle();
    // As waitUntilIdle, giving up at `until`; answers whether the queue became idle.
    bool waitUntilIdle(std::chrono::steady_clock::time_point until);
    bool isCurrent() const;

  private:
    void drain();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable idle_;
    // Wakes the worker that waits for more work.
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    // Work queued or running.
    bool running_ = false;
    // A worker thread exists (running work or waiting for more).
    bool workerAlive_ = false;
    bool stopping_ = false;
    std::thread::id workerId_;
    std::vector<std::thread> finished_;
};

DispatchQueue& mainQueue();
DispatchQueue& globalQueue();

void dispatchAsync(DispatchQueue& queue, std::function<void()> work);
inline void dispatchMainAsync(std::function<void()> work) {
    dispatchAsync(mainQueue(), std::move(work));
}
// Runs `work` on `queue` once `delay` has passed on the clock (a timer on the main loop).
void dispatchAfter(Duration delay, DispatchQueue& queue, std::function<void()> work);

// Blocks until every serial queue and the global queue have nothing left to run.
void waitForBackgroundQueues();
// As above, but gives up after `limit` of real time (process exit): answers whether they did.
bool waitForBackgroundQueues(std::chrono::milliseconds limit);

class DispatchGroup {
  public:
    void enter();
    void leave();
    void async(DispatchQueue& queue, std::function<void()> work);
    // Queues `work` on `queue` once the group is empty (at once when it is empty now).
    void notify(DispatchQueue& queue, std::function<void()> work);
    // Waits in real time; answers whether the group became empty.
    bool wait(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
    std::vector<std::pair<DispatchQueue*, std::function<void()>>> notify_;
};

}  // namespace platform
