#pragma once

#include <mutex>

namespace platform {

// The platform's recursive lock: the same thread may take it again while holding it.
using RecursiveLock = std::recursive_mutex;
using RecursiveLockGuard = std::lock_guard<RecursiveLock>;

}  // namespace platform
