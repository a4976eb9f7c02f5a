#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

struct Notification {
    std::string name;
    // The posting object, compared by address only (never dereferenced); may be null.
    const void* sender = nullptr;
    // The notification's object value (a status number, a text ...); null when none.
    Value object;
    Value userInfo;
};

class NotificationCenter;

// A registration with a notification centre. Removes it when destroyed, so an observer that
// holds its tokens as members stops receiving when it goes away. Move-only.
class [[nodiscard]] ObserverToken {
  public:
    ObserverToken() = default;
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Removes the registration now (no-op when there is none).
    void reset();
    // Whether the registration is still in place.
    bool isActive() const;

  private:
    friend class NotificationCenter;
    struct Registry;
    ObserverToken(std::weak_ptr<Registry> registry, uint64_t id)
        : registry_(std::move(registry)), id_(id) {}

    std::weak_ptr<Registry> registry_;
    uint64_t id_ = 0;
};

// Synchronous notifications by name, as the platform's notification centre: post() calls every
// matching observer on the posting thread, in the order they were added. Thread-safe. An observer
// removed while a post is under way is not called after its removal; one added during a post
// sees the next post. A removal from another thread does not wait for a call already running.
class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Observes `name` ("" for every name) from `sender` (null for any sender).
    ObserverToken addObserver(std::string name, const void* sender, Handler handler);
    void removeObserver(ObserverToken& token) { token.reset(); }

    void post(const std::string& name, Value object = nullptr, Value userInfo = nullptr,
              const void* sender = nullptr);
    void post(const Notification& notification);
    // Posts on the main run loop's thread (queued there, even when called from it).
    void postOnMainThread(const std::string& name, Value object = nullptr, Value userInfo = nullptr,
                          const void* sender = nullptr);

    size_t observerCount() const;

  private:
    std::shared_ptr<ObserverToken::Registry> registry_;
};

}  // namespace platform
