/*
 * Guards that swap process-wide state for the length of a test: time zone, clock, device facts,
 * user defaults and sandbox root. Each installs its replacement in the constructor and cleans up
 * in the destructor, so it must be a named local that outlives the code relying on it. Copying is
 * deleted because a second destructor would repeat the cleanup. Time zone and settings return to
 * their saved values, while the clock override is dropped and the defaults become another
 * in-memory store.
 */
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "core/Settings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

// Small scoped overrides of process-wide state for the core utility tests; each puts back what
// it replaced.
namespace coretest {

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // Copied into a string because setenv may invalidate the pointer from getenv.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again.
        tzset();
    }
    ~ScopedTimeZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // An empty TZ is not the same as none, so a variable that was absent is removed.
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

class ScopedVirtualClock {
  public:
    explicit ScopedVirtualClock(platform::TimePoint start)
        : clock_(std::make_shared<platform::VirtualClock>(start)) {
        // The guard and the platform share one clock, so moving clock() changes the time the
        // tested code sees.
        platform::Clock::install(clock_);
    }
    ~ScopedVirtualClock() { platform::Clock::install(nullptr); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    platform::VirtualClock& clock() { return *clock_; }

  private:
    std::shared_ptr<platform::VirtualClock> clock_;
};

class ScopedDevice {
  public:
    explicit ScopedDevice(const platform::DeviceFacts& device) : saved_(Settings::current()) {
        // Only the device is replaced; the other settings carry over.
        Settings settings = saved_;
        settings.device = device;
        Settings::install(settings);
    }
    ~ScopedDevice() { Settings::install(saved_); }
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;

  private:
    Settings saved_;
};

class ScopedInMemoryDefaults {
  public:
    ScopedInMemoryDefaults() : defaults_(platform::UserDefaults::inMemory()) {
        platform::UserDefaults::setStandard(defaults_);
    }
    ~ScopedInMemoryDefaults() {
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    }
    ScopedInMemoryDefaults(const ScopedInMemoryDefaults&) = delete;
    ScopedInMemoryDefaults& operator=(const ScopedInMemoryDefaults&) = delete;
    platform::UserDefaults& defaults() { return *defaults_; }

  private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

// A fresh sandbox root under the temporary folder, removed afterwards (as the client fixture
// does, the root is not put back: every test that needs one sets its own).
class ScopedSandbox {
  public:
    ScopedSandbox() {
        std::random_device rd;
        // Random numbers keep test processes running side by side out of each other's folders.
        root_ = std::filesystem::temp_directory_path() /
                ("tivola-core-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        platform::Sandbox::setRoot(root_);
    }
    ~ScopedSandbox() {
        std::error_code ec;
        // The error_code form does not throw on a file system error, which would end the program
        // if it left a destructor.
        std::filesystem::remove_all(root_, ec);
    }
    ScopedSandbox(const ScopedSandbox&) = delete;
    ScopedSandbox& operator=(const ScopedSandbox&) = delete;
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
};

// A point in time from whole seconds since 1970.
inline platform::TimePoint atSeconds(int64_t seconds) {
    return platform::TimePoint(std::chrono::seconds(seconds));
}

}  // namespace coretest
