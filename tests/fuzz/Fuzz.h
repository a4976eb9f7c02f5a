#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The fuzz targets: each takes one input and checks what a reader of outside input made of it.
// A failed check is a finding. Built into libFuzzer programs by the fuzz preset (one per target,
// FuzzerMain.cpp) and into the test suite, which replays every stored input (FuzzReplayTest.cpp).
// Targets are deterministic: no network, no waits, files only in their own temporary folder.
namespace fuzz {

void replyJson(std::string_view input);
void packageUnpack(std::string_view input);
void gb18030Form(std::string_view input);
void bridgeMessage(std::string_view input);
void htmlPage(std::string_view input);
void scanText(std::string_view input);

struct Target {
    const char* name;  // its folder under tests/fuzz/corpus and tests/fuzz/regressions
    void (*run)(std::string_view input);
};
// Every target, for the replay test.
std::span<const Target> allTargets();

// Reports a failed check. By default it prints the check and aborts, which libFuzzer records as
// a crash; the replay test installs a handler that turns it into a test failure.
[[noreturn]] void fail(const char* check, const char* file, int line);
using FailureHandler = std::function<void(const std::string& what)>;
// The handler must not return (it throws); an empty one restores the default.
void setFailureHandler(FailureHandler handler);

// The input cut at `separator` (every piece, empty ones too).
std::vector<std::string> splitInput(std::string_view input, char separator);

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))
