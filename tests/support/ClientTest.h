#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "standin/Server.h"

namespace platform {
class UserDefaults;
class CredentialStore;
}  // namespace platform

namespace testsupport {

// The one fixture for tests of the client: a fresh temporary sandbox, a virtual clock driving the
// main loop, in-memory user defaults and credential store, the device in UTC+8, and settings that
// point every host at an in-process stand-in service.
class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // 2024-05-10 10:00:00 in the device's time zone (UTC+8) unless a test moves the clock.
    static platform::TimePoint startTime();

    platform::VirtualClock& clock() { return *clock_; }
    standin::Server& service() { return *service_; }
    platform::UserDefaults& defaults() { return *defaults_; }
    platform::CredentialStore& credentials() { return *credentials_; }
    const std::filesystem::path& sandboxRoot() const { return root_; }

    // Pumps the main loop for `d` of virtual time.
    void pump(platform::Duration d);
    // Pumps until `done` or until `limit` of virtual time has passed; answers `done()`.
    bool pumpUntil(const std::function<bool()>& done,
                   platform::Duration limit = std::chrono::seconds(30));

  private:
    std::filesystem::path root_;
    std::shared_ptr<platform::VirtualClock> clock_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::CredentialStore> credentials_;
    std::unique_ptr<standin::Server> service_;
    std::string savedTz_;
    bool hadTz_ = false;
};

// A fresh empty temporary folder, removed when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport
