/*
 * Keeps a list of observers and calls those that match a posted notification, at once on the
 * posting thread or later through the main run loop. The list lives in a shared registry that the
 * centre owns and that tokens and queued posts hold only weakly, so a token that outlives its
 * centre finds nothing to remove. One mutex guards the list and the id counter; handlers run with
 * it released, so they may add, remove or post themselves.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/RunLoop.h"

namespace platform {

struct ObserverToken::Registry {
    struct Entry {
        uint64_t id;
        std::string name;
        const void* sender;
        // Shared so that a handler removed mid-call stays alive until the call returns.
        std::shared_ptr<const NotificationCenter::Handler> handler;
        // Read by deliver() without the mutex while remove() may clear it on another thread, hence
        // atomic.
        std::atomic<bool> active{true};
    };

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
    // Starts at 1 because a token uses id 0 to mean that it holds no registration.
    uint64_t nextId = 1;

    void remove(uint64_t id) {
        // Declared before the lock so that it is destroyed after it: freeing a handler may destroy
        // a token it captured, whose reset() comes back into remove() and would take the same
        // non-recursive mutex.
        std::shared_ptr<Entry> removed;  // released outside the lock
        std::lock_guard lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [id](const auto& e) { return e->id == id; });
        if (it == entries.end()) return;
        (*it)->active = false;
        removed = std::move(*it);
        entries.erase(it);
    }

    void deliver(const Notification& notification) {
        std::vector<std::shared_ptr<Entry>> matching;
        {
            std::lock_guard lock(mutex);
            for (const auto& entry : entries) {
                if ((entry->name.empty() || entry->name == notification.name) &&
                    (!entry->sender || entry->sender == notification.sender)) {
                    matching.push_back(entry);
                }
            }
        }
        // Works on the snapshot: an observer added by a handler is not in it, and one removed by a
        // handler is still in it but has active cleared, so it is skipped.
        for (const auto& entry : matching) {
            if (!entry->active) continue;
            auto handler = entry->handler;
            (*handler)(notification);
        }
    }

    bool contains(uint64_t id) const {
        std::lock_guard lock(mutex);
        return std::any_of(entries.begin(), entries.end(),
                           [id](const auto& e) { return e->id == id; });
    }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_) {
    other.id_ = 0;
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        // Drops the registration held so far, which would otherwise stay in the list with no token
        // to remove it.
        reset();
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void ObserverToken::reset() {
    if (id_ == 0) return;
    if (auto registry = registry_.lock()) registry->remove(id_);
    registry_.reset();
    id_ = 0;
}

bool ObserverToken::isActive() const {
    if (id_ == 0) return false;
    auto registry = registry_.lock();
    return registry && registry->contains(id_);
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers' tokens and other threads may outlive static destruction.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender,
                                              Handler handler) {
    // Calling an empty std::function throws, so none is registered and the caller gets an inactive
    // token.
    if (!handler) return {};
    auto entry = std::make_shared<ObserverToken::Registry::Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->handler = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard lock(registry_->mutex);
    entry->id = registry_->nextId++;
    registry_->entries.push_back(entry);
    return ObserverToken(registry_, entry->id);
}

void NotificationCenter::post(const std::string& name, Value object, Value userInfo,
                              const void* sender) {
    post(Notification{name, sender, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    registry_->deliver(notification);
}

void NotificationCenter::postOnMainThread(const std::string& name, Value object, Value userInfo,
                                          const void* sender) {
    // The registry, not the centre, is captured: the task may run after a local centre is gone.
    std::weak_ptr<ObserverToken::Registry> weak = registry_;
    // The sender's address travels with the task and is only compared, so the object may be gone
    // by delivery.
    Notification notification{name, sender, std::move(object), std::move(userInfo)};
    RunLoop::main().post([weak, notification = std::move(notification)] {
        if (auto registry = weak.lock()) registry->deliver(notification);
    });
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->entries.size();
}

}  // namespace platform
