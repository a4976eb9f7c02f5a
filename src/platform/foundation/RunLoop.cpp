/*
 * Runs queued tasks and due timers on one thread, while other threads may post, reschedule or
 * stop. The run methods share runInternal(), which handles tasks, then timers, and when both are
 * idle either sleeps on the condition variable or, under a virtual clock, moves the time to the
 * next timer. The loop and each timer have their own mutex; where both are held, the loop's is
 * taken first. Callbacks and tasks run with neither held, so they may call back into the loop or
 * the timer.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace platform {

namespace {
// Caps one sleep, so a timer moved to an earlier date just before the loop goes to sleep is
// noticed within 200 ms even if its wake-up came too soon.
constexpr auto kMaxRealWait = std::chrono::milliseconds(200);
constexpr auto kExternalWorkPoll = std::chrono::milliseconds(2);
}  // namespace

// ---- Timer ----

Timer::Timer(TimePoint fireDate, Duration interval, bool repeats, Callback callback)
    : fireDate_(fireDate), interval_(interval), repeats_(repeats), callback_(std::move(callback)) {}

std::shared_ptr<Timer> Timer::create(TimePoint fireDate, Duration interval, bool repeats,
                                     Callback callback) {
    return std::shared_ptr<Timer>(new Timer(fireDate, interval, repeats, std::move(callback)));
}

std::shared_ptr<Timer> Timer::scheduled(Duration interval, bool repeats, Callback callback) {
    return scheduled(interval, repeats, std::move(callback), RunLoop::main());
}

std::shared_ptr<Timer> Timer::scheduled(Duration interval, bool repeats, Callback callback,
                                        RunLoop& loop) {
    auto timer = create(Clock::currentTime() + interval, interval, repeats, std::move(callback));
    loop.addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    RunLoop* loop = nullptr;
    Callback dropped;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        loop = loop_;
        loop_ = nullptr;
        // Release what the callback holds now, not when the last reference goes.
        dropped = std::move(callback_);
    }
    // Called with the timer's mutex released, because the loop locks itself first and timers
    // second. The loop may hold the last reference, so no member is touched after this.
    if (loop) loop->removeTimer(this);
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

TimePoint Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

void Timer::setFireDate(TimePoint date) {
    RunLoop* loop = nullptr;
    {
        std::lock_guard lock(mutex_);
        fireDate_ = date;
        loop = loop_;
    }
    if (loop) loop->wake();
}

void Timer::fire() {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        callback = callback_;
    }
    // The callback may drop the last outside reference or invalidate the timer, and this object is
    // still used after it.
    auto keepAlive = shared_from_this();
    if (callback) callback(*this);
    if (!repeats_) invalidate();
}

// The caller holds the timer's mutex, which guards modes_.
bool Timer::firesIn(const std::string& mode) const {
    return modes_.count(mode) > 0;
}

// ---- RunLoop ----

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {}

// The thread that calls this first becomes the loop's thread through the constructor, until
// adoptCurrentThread() names another.
RunLoop& RunLoop::main() {
    // Never destroyed: threads may still post to it while the process exits.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

bool isMainThread() {
    return RunLoop::main().isCurrentThread();
}

void RunLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
    {
        // This lock is released before the loop's is taken below; nesting them this way round
        // could deadlock with fireDueTimers(), which takes them in the opposite order.
        std::lock_guard timerLock(timer->mutex_);
        if (!timer->valid_) return;
        timer->loop_ = this;
        if (mode == kCommonRunLoopModes) {
            timer->modes_.insert(kDefaultRunLoopMode);
            timer->modes_.insert(kTrackingRunLoopMode);
        } else {
            timer->modes_.insert(mode);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Adding a timer again, say for a second mode, extends its modes but keeps a single entry,
        // so it does not fire twice in a pass.
        if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) {
            timers_.push_back(timer);
        }
    }
    wake();
}

void RunLoop::removeTimer(const Timer* timer) {
    // Destroying the timer may destroy what its callback captured, and that code may call into
    // this loop.
    std::shared_ptr<Timer> last;  // released outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [timer](const auto& t) { return t.get() == timer; });
        if (it == timers_.end()) return;
        last = std::move(*it);
        timers_.erase(it);
    }
}

void RunLoop::wake() {
    cv_.notify_all();
}

bool RunLoop::processTasks() {
    // Only the tasks queued so far: a task that posts another lets timers run in between.
    size_t count;
    {
        std::lock_guard lock(mutex_);
        count = tasks_.size();
    }
    bool handled = false;
    for (size_t i = 0; i < count; ++i) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            // A task that runs the loop itself or calls reset() can empty the queue before the
            // count is reached.
            if (tasks_.empty()) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        handled = true;
    }
    return handled;
}

bool RunLoop::fireDueTimers(const std::string& mode) {
    // Read once for the whole pass, so a timer that a callback adds or moves past this moment
    // waits for a later pass.
    const TimePoint now = Clock::currentTime();
    std::vector<std::pair<TimePoint, std::shared_ptr<Timer>>> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& timer : timers_) {
            std::lock_guard timerLock(timer->mutex_);
            if (timer->valid_ && timer->firesIn(mode) && timer->fireDate_ <= now) {
                due.emplace_back(timer->fireDate_, timer);
            }
        }
    }
    // Earliest first; timers with the same date keep the order in which they were added.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    bool handled = false;
    for (auto& [date, timer] : due) {
        Timer::Callback callback;
        bool oneShot = false;
        {
            std::lock_guard timerLock(timer->mutex_);
            // Rescheduled or invalidated by an earlier callback of this pass.
            if (!timer->valid_ || timer->fireDate_ > now) continue;
            callback = timer->callback_;
            // A repeating timer with a zero interval is handled as a one-shot: it would be due
            // again forever, and the division below would be by zero.
            if (timer->repeats_ && timer->interval_ > Duration::zero()) {
                // Keep the phase; a timer that fell behind fires once, not once per missed tick.
                TimePoint next = timer->fireDate_ + timer->interval_;
                if (next <= now) {
                    // With a fire date of 0 ms, an interval of 100 ms and now at 250 ms, missed is
                    // 2 and the next date is 300 ms.
                    auto missed = (now - timer->fireDate_) / timer->interval_;
                    next = timer->fireDate_ + (missed + 1) * timer->interval_;
                }
                timer->fireDate_ = next;
            } else {
                oneShot = true;
            }
        }
        // Done after the timer's mutex is released, since invalidate() takes it, and before the
        // callback, which therefore sees an invalid timer. The copy taken above survives the
        // clearing of callback_.
        if (oneShot) timer->invalidate();
        if (callback) callback(*timer);
        handled = true;
    }
    return handled;
}

// The caller holds the loop's mutex; each timer's is taken inside it.
std::optional<TimePoint> RunLoop::nextTimerDateLocked(const std::string& mode) const {
    std::optional<TimePoint> next;
    for (const auto& timer : timers_) {
        std::lock_guard timerLock(timer->mutex_);
        if (timer->valid_ && timer->firesIn(mode) && (!next || timer->fireDate_ < *next)) {
            next = timer->fireDate_;
        }
    }
    return next;
}

bool RunLoop::runInternal(const std::string& mode, TimePoint deadline,
                          const std::function<bool()>* done, bool onePass) {
    auto clock = Clock::current();
    auto lastProgress = std::chrono::steady_clock::now();
    bool handledAny = false;
    for (;;) {
        bool handled = processTasks();
        // The call stands on the left so that || cannot skip the timers when a task was handled.
        handled = fireDueTimers(mode) || handled;
        handledAny = handledAny || handled;
        if (done && (*done)()) return true;
        if (onePass && handledAny) return true;
        if (handled) {
            lastProgress = std::chrono::steady_clock::now();
            // Work that never runs out (a page's many short timers) must not hold the loop past
            // its deadline. A virtual clock stands still while work is handled: what is due at
            // the deadline is finished first.
            if (!clock->isVirtual() && clock->now() >= deadline) break;
            continue;
        }
        const TimePoint now = clock->now();
        std::unique_lock lock(mutex_);
        // Only run() and runFor() heed stop(), and only after a turn that found nothing to do.
        if (stopped_ && !done && !onePass) return handledAny;
        if (now >= deadline) break;
        // Catches a task posted since processTasks(). From here the mutex is held until the wait,
        // so a later post() cannot slip in unnoticed before the loop sleeps.
        if (!tasks_.empty()) continue;
        const auto next = nextTimerDateLocked(mode);
        const TimePoint target = next ? std::min(*next, deadline) : deadline;
        if (clock->isVirtual()) {
            if (externalWork_ > 0) {
                // Patience is measured in real time since work was last handled, because the
                // virtual clock stands still here.
                if (std::chrono::steady_clock::now() - lastProgress > patience_) break;
                cv_.wait_for(lock, kExternalWorkPoll);
                continue;
            }
            lock.unlock();
            // With a timer due at 5 s and a deadline of 60 s, the clock goes to 5 s, the next turn
            // fires the timer, and if no other is left the clock goes to 60 s. What is due exactly
            // at the deadline still runs before the loop ends.
            if (target > now) static_cast<VirtualClock&>(*clock).set(target);
            continue;
        }
        const auto wait = std::min<Duration>(target - now, kMaxRealWait);
        cv_.wait_for(lock, wait);
    }
    // Asked once more after the deadline or the patience has run out, so the answer reflects the
    // state at return.
    return done ? (*done)() : handledAny;
}

bool RunLoop::runUntil(const std::function<bool()>& done, Duration limit) {
    return runInternal(kDefaultRunLoopMode, Clock::currentTime() + limit, &done, false);
}

void RunLoop::runFor(Duration d) {
    runInternal(kDefaultRunLoopMode, Clock::currentTime() + d, nullptr, false);
}

bool RunLoop::runMode(const std::string& mode, TimePoint before) {
    return runInternal(mode, before, nullptr, true);
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        // Clears an earlier stop(), which would otherwise end this run at its first idle turn.
        stopped_ = false;
    }
    runInternal(kDefaultRunLoopMode, TimePoint::max(), nullptr, false);
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake();
}

bool RunLoop::isCurrentThread() const {
    std::lock_guard lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

void RunLoop::adoptCurrentThread() {
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
}

void RunLoop::reset() {
    std::vector<std::shared_ptr<Timer>> timers;
    // Takes the queued tasks out so that they are destroyed after the mutex is released, as their
    // captures may call into the loop.
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        timers = timers_;
        tasks.swap(tasks_);
        stopped_ = false;
    }
    // Needs the mutex released, since each invalidate() removes its timer through removeTimer().
    // The loop's thread and the count of external work stay as they are.
    for (auto& timer : timers) timer->invalidate();
}

size_t RunLoop::pendingTaskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

size_t RunLoop::timerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

// Holds the loop by reference, so the loop must outlive the token.
RunLoop::WorkToken::WorkToken(RunLoop& loop) : loop_(loop) {
    std::lock_guard lock(loop_.mutex_);
    ++loop_.externalWork_;
}

RunLoop::WorkToken::~WorkToken() {
    {
        std::lock_guard lock(loop_.mutex_);
        --loop_.externalWork_;
    }
    // Lets a waiting loop see the lower count at once instead of at its next poll.
    loop_.wake();
}

// Copies of the pointer share one count, which falls when the last of them goes.
std::shared_ptr<RunLoop::WorkToken> RunLoop::beginExternalWork() {
    return std::make_shared<WorkToken>(*this);
}

int RunLoop::outstandingExternalWork() const {
    std::lock_guard lock(mutex_);
    return externalWork_;
}

void RunLoop::setExternalWorkPatience(std::chrono::milliseconds patience) {
    std::lock_guard lock(mutex_);
    patience_ = patience;
}

}  // namespace platform
