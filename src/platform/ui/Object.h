#pragma once

#include <memory>
#include <string>
#include <type_traits>

namespace platform::ui {

// The root of the kit's objects (views, controllers, bar items, recognisers). Every object carries
// a life token so that a reference that does not own it (a delegate, a target, a back pointer)
// can tell that the object has gone, whoever owned it.
class Object {
  public:
    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The class name without namespaces ("MsgGroupTableViewController", "TableView").
    std::string className() const;
    // "<ClassName: 0x...>", as the platform describes an object in exception reasons.
    std::string description() const;

    // Expires when the object is destroyed.
    std::weak_ptr<void> lifeToken() const { return token_; }

  protected:
    // Lets the references to this object go quiet as soon as its destruction starts (views and
    // controllers call it first thing in their destructors).
    void expireLifeToken() { token_.reset(); }

  private:
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

// A reference that does not own: get() answers nullptr once the object has been destroyed. For an
// object that is no Object (a plain test helper) it is a raw pointer whose owner must outlive it.
template <class T>
class WeakRef {
  public:
    WeakRef() = default;
    WeakRef(T* p) { reset(p); }  // NOLINT: implicit, like assigning a weak property

    void reset(T* p = nullptr) {
        ptr_ = p;
        token_.reset();
        guarded_ = false;
        if constexpr (std::is_polymorphic_v<T>) {
            if (auto* o = dynamic_cast<const Object*>(p)) {
                token_ = o->lifeToken();
                guarded_ = true;
            }
        } else if constexpr (std::is_base_of_v<Object, T>) {
            if (p) {
                token_ = p->lifeToken();
                guarded_ = true;
            }
        }
    }
    T* get() const {
        if (!ptr_) return nullptr;
        if (guarded_ && token_.expired()) return nullptr;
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
    bool guarded_ = false;
};

template <class T>
WeakRef<T> weakRef(T* p) {
    return WeakRef<T>(p);
}

}  // namespace platform::ui
