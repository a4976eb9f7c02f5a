/*
 * Sets up and takes down the surroundings of a client test, and provides temporary folders that
 * delete themselves. SetUp swaps process-wide state one piece after another: time zone, sandbox
 * root, clock, main loop, standard stores and settings. TearDown first lets pending work finish
 * and then puts neutral values back. Because that state is global, two such tests must not run at
 * the same time in one process.
 */
#include "support/ClientTest.h"

#include <cstdlib>
#include <ctime>
#include <random>

#include "core/ReplyCapRecord.h"
#include "core/RequestHeaderConvention.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/security/CredentialStore.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"

namespace testsupport {

namespace {
// Only composes a name from two random numbers; creating the folder is left to the caller.
std::filesystem::path uniqueTempPath(const std::string& prefix) {
    std::random_device rd;
    return std::filesystem::temp_directory_path() /
           (prefix + std::to_string(rd()) + "-" + std::to_string(rd()));
}
}  // namespace

TempDir::TempDir() : path_(uniqueTempPath("tivola-test-")) {
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the process.
    std::filesystem::remove_all(path_, ec);
}

platform::TimePoint ClientTest::startTime() {
    // 2024-05-10 02:00:00 UTC, 10:00 in UTC+8.
    return platform::timePointFromSeconds(1715306400);
}

void ClientTest::SetUp() {
    if (const char* tz = std::getenv("TZ")) {
        hadTz_ = true;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        savedTz_ = tz;
    }
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();

    root_ = uniqueTempPath("tivola-sandbox-");
    platform::Sandbox::setRoot(root_);
    clock_ = std::make_shared<platform::VirtualClock>(startTime());
    platform::Clock::install(clock_);
    platform::RunLoop::main().adoptCurrentThread();
    platform::RunLoop::main().reset();
    ZamLog::resetForTesting();

    defaults_ = platform::UserDefaults::inMemory();
    platform::UserDefaults::setStandard(defaults_);
    credentials_ = platform::CredentialStore::inMemory();
    platform::CredentialStore::setStandard(credentials_);

    service_ = std::make_unique<standin::Server>();
    // A failed ASSERT skips the test body, but TearDown still runs; service_ already exists by
    // then, so its stop() call has an object.
    ASSERT_TRUE(service_->loadFixtures(TIVOLA_FIXTURES_DIR));
    ASSERT_TRUE(service_->start("127.0.0.1", 0));
    auto settings = Settings::defaults();
    // The address is asked for only after the start, because port 0 leaves the choice of a port to
    // the system.
    settings.pointAllHostsAt(service_->baseUrl());
    Settings::install(settings);

    platform::net::CookieStore::shared().clear();
    RequestHeaderConvention::install(platform::net::HttpClient::shared());
    ReplyCapRecord::install(platform::net::HttpClient::shared());
}

void ClientTest::TearDown() {
    // Let work still under way finish against this test's state before it goes.
    platform::RunLoop::main().runUntil(
        [] { return platform::RunLoop::main().outstandingExternalWork() == 0; },
        std::chrono::seconds(60));
    // Comes before the resets below, so background work does not run on against state that has
    // been replaced.
    platform::waitForBackgroundQueues();
    ZamLog::resetForTesting();
    platform::RunLoop::main().reset();
    platform::ui::resetUiState();
    // Stopped only after loop and queues have been waited for, so requests still under way find
    // their service.
    service_->stop();
    service_.reset();
    platform::net::CookieStore::shared().clear();
    Settings::install(Settings::defaults());
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    platform::CredentialStore::setStandard(platform::CredentialStore::inMemory());
    platform::Clock::install(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    // An unset TZ and an empty one mean different things, so a variable that was absent is removed
    // again and not set to an empty text.
    if (hadTz_) {
        setenv("TZ", savedTz_.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

void ClientTest::pump(platform::Duration d) {
    platform::RunLoop::main().runFor(d);
}

bool ClientTest::pumpUntil(const std::function<bool()>& done, platform::Duration limit) {
    return platform::RunLoop::main().runUntil(done, limit);
}

}  // namespace testsupport
