/*
 * Keeps one process-wide weak reference to the current hold, so the mark lasts only as long as its
 * holder keeps the hold alive.
 */
#include "account/LoginChainGuard.h"

namespace {

std::weak_ptr<LoginChainGuard::Hold>& currentHold() {
    static std::weak_ptr<LoginChainGuard::Hold> hold;
    return hold;
}

}  // namespace

LoginChainGuard::Hold::~Hold() {
    valid_ = false;
}

void LoginChainGuard::Hold::release() {
    valid_ = false;
    auto& current = currentHold();
    // A superseded holder may release late; the comparison keeps it from dropping its successor's
    // mark.
    if (current.lock().get() == this) current.reset();
}

std::shared_ptr<LoginChainGuard::Hold> LoginChainGuard::acquireForScreen() {
    std::shared_ptr<Hold> hold(new Hold());
    const auto previous = currentHold().lock();
    // The new mark is set before the old holder's handler runs, so a handler that releases its
    // hold or asks for the state already meets the new chain.
    currentHold() = hold;
    if (previous && previous->valid_) {
        previous->valid_ = false;
        // Moving the handler out makes it run at most once.
        if (auto handler = std::move(previous->superseded_)) handler();
    }
    return hold;
}

std::shared_ptr<LoginChainGuard::Hold> LoginChainGuard::tryAcquireInBackground() {
    if (isChainInProgress()) return nullptr;
    std::shared_ptr<Hold> hold(new Hold());
    currentHold() = hold;
    return hold;
}

bool LoginChainGuard::isChainInProgress() {
    const auto hold = currentHold().lock();
    return hold && hold->isValid();
}
