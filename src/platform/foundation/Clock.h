#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Duration>;

// All time of the process comes from here, so that tests can replace it with a virtual clock.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual bool isVirtual() const { return false; }

    // The process-wide clock; the real one unless a test installed another.
    static std::shared_ptr<Clock> current();
    static void install(std::shared_ptr<Clock> clock);
    static TimePoint currentTime() { return current()->now(); }
};

class RealClock final : public Clock {
  public:
    TimePoint now() const override;
};

// Time that moves only when told to: by `advance`, `set`, or by the run loop's runFor/runUntil.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(TimePoint start);
    TimePoint now() const override;
    bool isVirtual() const override { return true; }
    void advance(Duration d);
    void set(TimePoint t);

  private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

// Seconds since 1970 as a double, as the platform's date type reports it.
double secondsSince1970(TimePoint t);
TimePoint timePointFromSeconds(double seconds);

}  // namespace platform
