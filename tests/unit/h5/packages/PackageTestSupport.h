#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Database.h"
#include "core/Settings.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/DealModuleAndH5Package.h"
#include "h5/packages/ModuleInfoDB.h"
#include "h5/packages/NewH5PackDB.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "standin/PackageArchive.h"
#include "support/BuildPaths.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "unit/core/SchemaTestSupport.h"

namespace packagetest {

namespace fs = std::filesystem;

inline std::string salt() {
    return Settings::current().packageDigestSalt;
}

inline void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every plain file under `folder` with its bytes, by relative path.
inline std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(folder).generic_string()] =
                readFile(entry.path()).value_or("");
        }
    }
    return files;
}

// Every entry (files, folders, links) under `folder`, by relative path.
inline std::vector<std::string> entriesUnder(const fs::path& folder) {
    std::vector<std::string> entries;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return entries;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path().lexically_relative(folder).generic_string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

inline standin::PackageContents package(std::map<std::string, std::string> files,
                                        std::vector<std::string> dirs = {"/h5/demo/"}) {
    standin::PackageContents contents;
    contents.files = std::move(files);
    contents.dirs = std::move(dirs);
    return contents;
}

// A record's content as written: a plain text comes back from its {"content": ...} wrapping.
inline std::string contentOf(const testsupport::CapturedRecord& record) {
    const std::string co = record.text("co").value_or("");
    const platform::Value parsed = platform::Value::parse(co, nullptr, false);
    if (parsed.is_object() && parsed.size() == 1 && parsed.contains("content") &&
        parsed["content"].is_string()) {
        return parsed["content"].get<std::string>();
    }
    return co;
}

// The one store failure record of a page id with this result: level "WARNING", empty request
// name and URL, begin and end time alike. Answers its content.
inline std::string oneFailureRecord(testsupport::LogCapture& log, const std::string& pageId,
                                    const std::string& result) {
    const auto records = log.runRecords(pageId, result);
    EXPECT_EQ(records.size(), 1u) << pageId << " " << result;
    if (records.empty()) return std::string();
    const auto& record = records.front();
    EXPECT_EQ(record.text("le"), "WARNING");
    EXPECT_EQ(record.text("rn"), "");
    EXPECT_EQ(record.text("ru"), "");
    EXPECT_EQ(record.text("bt"), record.text("et"));
    return contentOf(record);
}

// The shared file's place taken by a folder, so every open fails.
inline void makeSharedFileUnopenable() {
    std::error_code ec;
    fs::remove(Database::dataFilePath(), ec);
    fs::create_directories(Database::dataFilePath());
}

// The statuses InstallPackageStatusNotification brought, in order.
class StatusLog {
  public:
    StatusLog()
        : token_(platform::NotificationCenter::defaultCenter().addObserver(
              DealModuleAndH5Package::kInstallStatusNotification, nullptr,
              [this](const platform::Notification& n) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  seen_.push_back(n.object);
              })) {}

    std::vector<platform::Value> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // The flags posted for a module, in order.
    std::vector<int> flags(const platform::Value& moduleId) const {
        std::vector<int> out;
        for (const auto& object : seen()) {
            if (object.value("moduleId", platform::Value()) == moduleId) {
                out.push_back(object.value("installFlag", -1));
            }
        }
        return out;
    }
    size_t finished() const {
        size_t count = 0;
        for (const auto& object : seen()) count += object.value("installFlag", -1) != 2;
        return count;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<platform::Value> seen_;
    platform::ObserverToken token_;
};

// A client test with the package tables, a bundle of its own (a temporary resources folder and
// no generated folder) and helpers to place archives and wait for installs.
class PackageTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(bundle_.path());
        platform::Bundle::setGeneratedResourcesPath(std::nullopt);
        ASSERT_TRUE(ModuleInfoDB::createTable());
        ASSERT_TRUE(CurrentH5PackDB::createTable());
        ASSERT_TRUE(NewH5PackDB::createTable());
    }

    void TearDown() override {
        installQueue().waitUntilIdle();
        ClientTest::TearDown();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    }

    static platform::SerialQueue& installQueue() {
        return platform::SerialQueue::named(DealModuleAndH5Package::kInstallQueueLabel);
    }

    const fs::path& bundle() const { return bundle_.path(); }
    static fs::path documents() { return platform::Sandbox::documents(); }
    static fs::path cacheRoot() { return DealModuleAndH5Package::cacheRoot(); }
    static fs::path versionFolder(int moduleId, const std::string& version) {
        return cacheRoot() / std::to_string(moduleId) / version;
    }
    static fs::path downloadFolder(int moduleId, const std::string& version) {
        return platform::Sandbox::caches() / std::to_string(moduleId) / version;
    }

    // A shipped archive in the bundle; answers its digest.
    std::string shipArchive(int moduleId, const std::string& bytes) {
        writeFile(bundle() / (std::to_string(moduleId) + ".zip"), bytes);
        return standin::saltedDigest(bytes, salt());
    }
    // A downloaded archive in its download folder; answers its digest.
    static std::string placeDownload(int moduleId, const std::string& version,
                                     const std::string& bytes) {
        writeFile(downloadFolder(moduleId, version) / (std::to_string(moduleId) + ".zip"), bytes);
        return standin::saltedDigest(bytes, salt());
    }
    void writeShippedList(const platform::Value& list) {
        writeFile(bundle() / "h5PackDefaults.json", list.dump());
    }
    void writeShippedModules(const platform::Value& list) {
        writeFile(bundle() / "homeModuleDefaults.json", list.dump());
    }

    // Runs the install queue dry, then the main loop until `count` finished statuses arrived.
    bool waitForInstalls(const StatusLog& statuses, size_t count) {
        installQueue().waitUntilIdle();
        return pumpUntil([&] { return statuses.finished() >= count; });
    }

    // Queues one install and waits for it.
    void install(const StatusLog& statuses, int moduleId, const std::string& version,
                 const platform::Value& type, int64_t source, const std::string& md5) {
        const size_t before = statuses.finished();
        DealModuleAndH5Package::installH5PackThread(moduleId, version, type, source, md5);
        ASSERT_TRUE(waitForInstalls(statuses, before + 1));
    }

  private:
    testsupport::TempDir bundle_;
};

}  // namespace packagetest
