#pragma once

#include <memory>
#include <type_traits>

namespace platform {

// What a reference that does not own (a delegate, a target, a back pointer) watches to tell that
// its object has gone. Objects carry it as a virtual base, so an object that is a view controller
// and several delegates at once has one token: it expires when the object is destroyed, or as soon
// as its destruction starts where the object says so (views and controllers do, first thing).
class LifeToken {
  public:
    // Expires with the object.
    std::weak_ptr<void> lifeToken() const { return token_; }

  protected:
    LifeToken() = default;
    // A copy is another object with a token of its own.
    LifeToken(const LifeToken&) {}
    LifeToken& operator=(const LifeToken&) { return *this; }
    ~LifeToken() = default;

    // Lets the references to this object go quiet before it is destroyed.
    void expireLifeToken() { token_.reset(); }

  private:
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// A type whose objects a WeakRef can watch.
template <class T>
concept Watchable = std::is_base_of_v<LifeToken, std::remove_cv_t<T>>;

// A reference that does not own: get() answers nullptr once the object has been destroyed. Only a
// type that carries a life token can be referred to this way: pointing one at another type does
// not compile.
template <class T>
class WeakRef {
  public:
    WeakRef() = default;
    WeakRef(T* p) { reset(p); }  // NOLINT: implicit, like assigning a weak property

    void reset(T* p = nullptr) {
        // Checked here, not on the class, so that a member may name a type declared later.
        static_assert(Watchable<T>, "WeakRef needs a type that derives from platform::LifeToken");
        ptr_ = p;
        token_.reset();
        if (p) token_ = static_cast<const LifeToken*>(p)->lifeToken();
    }
    T* get() const {
        if (!ptr_ || token_.expired()) return nullptr;
        return ptr_;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Identity comparison with a raw pointer (also for a gone object's former address).
    bool refersTo(const void* p) const {
        return p != nullptr && static_cast<const void*>(ptr_) == p;
    }

  private:
    T* ptr_ = nullptr;
    std::weak_ptr<void> token_;
};

template <Watchable T>
WeakRef<T> weakRef(T* p) {
    return WeakRef<T>(p);
}

}  // namespace platform
