/*
 * Supplies the process's time through one replaceable clock, and converts time points to and from
 * seconds as a double. The installed clock and the virtual clock's time each have their own mutex.
 */
#include "platform/foundation/Clock.h"

#include <cmath>

namespace platform {

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock>& installedClock() {
    static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}
}  // namespace

// Returns a shared pointer, so a caller's clock stays alive even if install replaces it meanwhile.
std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lock(g_clockMutex);
    return installedClock();
}

void Clock::install(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(g_clockMutex);
    // Installing null brings back a real clock, so current does not answer null.
    installedClock() = clock ? std::move(clock) : std::make_shared<RealClock>();
}

TimePoint RealClock::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
}

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

TimePoint VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::advance(Duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
}

void VirtualClock::set(TimePoint t) {
    std::lock_guard lock(mutex_);
    now_ = t;
}

double secondsSince1970(TimePoint t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

TimePoint timePointFromSeconds(double seconds) {
    // Rounds to the nearest microsecond; truncating could lose one when the product falls just
    // below a whole number.
    return TimePoint(Duration(static_cast<Duration::rep>(std::llround(seconds * 1e6))));
}

}  // namespace platform
