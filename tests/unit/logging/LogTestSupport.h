#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLog.h"
#include "logging/ZamUncaughtExceptionHandler.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"

namespace logtest {

namespace fs = std::filesystem;

// A client test with a fresh log entity: the shared file holds the default configuration row,
// the entity is forgotten before and after each test, and nothing of a crash handler stays.
class LogTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        ZamLog::resetForTesting();
        ASSERT_TRUE(ConfigLogDB::createTable());
    }

    void TearDown() override {
        platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
        ZamUncaughtExceptionHandler::clearHandler();
        ZamUncaughtExceptionHandler::setNoticePresenter(nullptr);
        ClientTest::TearDown();
        ZamLog::resetForTesting();
    }

    static ZamLog& log() { return ZamLog::LogGetLogEntity(); }
    static fs::path documents() { return platform::Sandbox::documents(); }
    static fs::path tempFolder(const std::string& type) {
        return documents() / "lozam/log/tmp" / type;
    }
    static fs::path uploadFolder(const std::string& type) {
        return documents() / "lozam/log/upload" / type;
    }

    static void drain() { platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle(); }

    // Stores a configuration as the service would send it (reply keys).
    static void storeConfig(const platform::Value& logList) {
        ConfigLogDB::configLogDBInstance().saveConfigList(platform::Value::array({logList}));
    }

    // Writes one raw line through the entity, on its queue.
    static void writeLine(int type, const std::string& line) {
        platform::SerialQueue::named(ZamLog::kWriteQueueLabel).sync([&] {
            log().LogWriteFile(type, line);
        });
    }

    static void setWebId(const std::string& webId) {
        platform::UserDefaults::standard().setString("webId", webId);
    }

    // Names of the entries directly in a folder, sorted.
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            found.push_back(it->path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    static std::string readBytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // A log file's text (GB 18030 on disk) as UTF-8.
    static std::string readLogText(const fs::path& file) {
        return platform::text::decodeGb18030(readBytes(file)).value_or("<not GB 18030>");
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    static void writeFile(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // Sets a file's modification time relative to the (virtual) clock.
    static void setAge(const fs::path& file, std::chrono::seconds age) {
        const auto when = platform::Clock::currentTime() - age;
        fs::last_write_time(
            file, std::chrono::file_clock::from_sys(
                      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                          std::chrono::system_clock::time_point(when.time_since_epoch()))));
    }

    static void installDevice(const platform::DeviceFacts& device) {
        Settings settings = Settings::current();
        settings.device = device;
        Settings::install(settings);
    }
};

}  // namespace logtest
