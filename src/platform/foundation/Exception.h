#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// An exception raised by the platform (a bad index, an unknown scene or segue, an invalid
// argument). Caught where the client caught the platform's exceptions, and reported.
class Exception : public std::runtime_error {
  public:
    Exception(std::string name, std::string reason);

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    // Symbolised frames of the raising call stack, one text each.
    const std::vector<std::string>& callStackSymbols() const { return stack_; }

  private:
    std::string name_;
    std::string reason_;
    std::vector<std::string> stack_;
};

// The call stack of the calling thread, as the crash and exception reports show it.
std::vector<std::string> currentCallStack(int skip = 0);

}  // namespace platform
