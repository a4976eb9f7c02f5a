/*
 * Builds exceptions that record the call stack at the point where they are constructed.
 */
#include "platform/foundation/Exception.h"

#include <execinfo.h>

#include <cstdlib>

namespace platform {

Exception::Exception(std::string name, std::string reason)
    : std::runtime_error(name + ": " + reason),
      name_(std::move(name)),
      reason_(std::move(reason)),
      stack_(currentCallStack(1)) {}

std::vector<std::string> currentCallStack(int skip) {
    constexpr int kMaxFrames = 128;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::vector<std::string> stack;
    if (count <= 0) return stack;
    char** symbols = backtrace_symbols(frames, count);
    // Frame 0 is this function itself.
    const int first = 1 + (skip > 0 ? skip : 0);
    for (int i = first; i < count; ++i) {
        stack.emplace_back(symbols ? symbols[i] : "???");
    }
    // The texts share one allocated block, so a single free() releases them; a null pointer is
    // fine.
    std::free(symbols);
    return stack;
}

}  // namespace platform
