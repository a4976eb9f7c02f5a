#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

inline const std::string kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline const std::string kTrackingRunLoopMode = "UITrackingRunLoopMode";
// A timer added for the common modes fires in the default and in the tracking mode.
inline const std::string kCommonRunLoopModes = "kCFRunLoopCommonModes";

class RunLoop;

// A timer on a run loop. Safe to schedule, reschedule and invalidate from any thread; its callback
// runs on the loop's thread. The loop keeps a valid timer alive; invalidating it lets it go.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Callback = std::function<void(Timer&)>;

    // Makes a timer that first fires at `fireDate` and then every `interval` when `repeats`.
    static std::shared_ptr<Timer> create(TimePoint fireDate, Duration interval, bool repeats,
                                         Callback callback);
    // Makes a timer that first fires after `interval` and schedules it on `loop` in the default
    // mode.
    static std::shared_ptr<Timer> scheduled(Duration interval, bool repeats, Callback callback);
    static std::shared_ptr<Timer> scheduled(Duration interval, bool repeats, Callback callback,
                                            RunLoop& loop);

    void invalidate();
    bool isValid() const;
    TimePoint fireDate() const;
    void setFireDate(TimePoint date);
    Duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Fires now without changing the schedule; a one-shot timer is invalidated by it.
    void fire();

  private:
    friend class RunLoop;
    Timer(TimePoint fireDate, Duration interval, bool repeats, Callback callback);
    bool firesIn(const std::string& mode) const;

    mutable std::mutex mutex_;
    TimePoint fireDate_;
    const Duration interval_;
    const bool repeats_;
    bool valid_ = true;
    Callback callback_;
    std::set<std::string> modes_;
    RunLoop* loop_ = nullptr;
};

// The event loop of a thread. The main loop runs UI work, notifications posted to the main thread,
// HTTP completions and timers. Under a virtual clock, runFor/runUntil move time forward to the next
// timer whenever nothing else can happen, so long timers are tested in microseconds.
class RunLoop {
  public:
    static RunLoop& main();

    // Queues `task` to run on the loop's thread, in order. Safe from any thread.
    void post(std::function<void()> task);
    void addTimer(const std::shared_ptr<Timer>& timer,
                  const std::string& mode = kDefaultRunLoopMode);

    // Runs until `done` answers true or `limit` has passed on the clock; answers `done()`.
    bool runUntil(const std::function<bool()>& done, Duration limit);
    // Runs everything that falls due within `d` on the clock.
    void runFor(Duration d);
    // One pass in `mode`: handles what is due, waiting until `before` for something to happen.
    // Answers whether anything was handled.
    bool runMode(const std::string& mode, TimePoint before);
    // Runs until stop() (the process's own loop).
    void run();
    void stop();

    // Whether the calling thread is the one this loop belongs to.
    bool isCurrentThread() const;
    // Makes the calling thread the loop's thread (the process entry and each test do this).
    void adoptCurrentThread();

    // Drops queued tasks and invalidates all timers (between tests).
    void reset();
    size_t pendingTaskCount() const;
    size_t timerCount() const;

    // Work under way on other threads that will post back here (transfers, queued jobs). While any
    // is outstanding a virtual clock does not jump ahead: the loop waits for the work in real time.
    class WorkToken {
      public:
        explicit WorkToken(RunLoop& loop);
        ~WorkToken();
        WorkToken(const WorkToken&) = delete;
        WorkToken& operator=(const WorkToken&) = delete;

      private:
        RunLoop& loop_;
    };
    std::shared_ptr<WorkToken> beginExternalWork();
    int outstandingExternalWork() const;
    // The real time a virtual-clock run waits for outstanding work before giving up.
    void setExternalWorkPatience(std::chrono::milliseconds patience);

  private:
    RunLoop();
    friend class Timer;
    bool runInternal(const std::string& mode, TimePoint deadline, const std::function<bool()>* done,
                     bool onePass);
    bool processTasks();
    bool fireDueTimers(const std::string& mode);
    std::optional<TimePoint> nextTimerDateLocked(const std::string& mode) const;
    void wake();
    void removeTimer(const Timer* timer);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::thread::id thread_;
    int externalWork_ = 0;
    bool stopped_ = false;
    std::chrono::milliseconds patience_{30000};
};

// Whether the caller is on the main loop's thread.
bool isMainThread();

}  // namespace platform
