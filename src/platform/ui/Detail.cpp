/*
 * Delays callbacks on the main run loop and tracks transitions that are still waiting to finish.
 * runTransition files a callback under a fresh id; its timer or completePendingTransitions then
 * hands that id to finishPending, which runs the callback at most once. The table is a plain
 * static map with no lock.
 */
#include "platform/ui/Detail.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/foundation/RunLoop.h"

namespace platform::ui::detail {

Duration seconds(double s) {
    if (s <= 0) return Duration::zero();
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

void afterSeconds(double s, std::function<void()> fn) {
    Timer::scheduled(
        seconds(s), false, [fn = std::move(fn)](Timer&) { fn(); }, RunLoop::main());
}

namespace {
struct Pending {
    std::shared_ptr<Timer> timer;
    std::function<void()> finish;
};
std::map<uint64_t, Pending>& pending() {
    static std::map<uint64_t, Pending> map;
    return map;
}
uint64_t nextId = 1;

void finishPending(uint64_t id) {
    auto it = pending().find(id);
    if (it == pending().end()) return;
    // The entry is erased before its callback runs, so a callback that starts or completes
    // transitions cannot meet itself again.
    auto finish = std::move(it->second.finish);
    if (it->second.timer) it->second.timer->invalidate();
    pending().erase(it);
    if (finish) finish();
}
}  // namespace

void runTransition(double s, std::function<void()> finish) {
    if (s <= 0) {
        if (finish) finish();
        return;
    }
    const uint64_t id = nextId++;
    pending()[id] = Pending{nullptr, std::move(finish)};
    auto timer = Timer::scheduled(
        seconds(s), false, [id](Timer&) { finishPending(id); }, RunLoop::main());
    // The entry was filed before the timer existed, so finishPending can find it whenever the
    // timer fires; it is looked up again in case it has already gone.
    auto it = pending().find(id);
    if (it != pending().end()) it->second.timer = timer;
}

void completePendingTransitions() {
    while (!pending().empty()) finishPending(pending().begin()->first);
}

bool hasPendingTransitions() {
    return !pending().empty();
}

void resetTransitions() {
    for (auto& [id, p] : pending()) {
        if (p.timer) p.timer->invalidate();
    }
    pending().clear();
}

}  // namespace platform::ui::detail
