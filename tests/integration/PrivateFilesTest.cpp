/*
 * Fills the sandbox with what the client writes in use, then walks it and checks that no entry
 * grants rights to group or others. Databases, a log line, a defaults file and a downloaded
 * archive are made first, and both the log queue and the download must have finished before the
 * walk, or their files might not be there to check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/DBUpgrade.h"
#include "h5/packages/CustomDelegate.h"
#include "h5/packages/FileUtil.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ClientTest.h"

namespace {

namespace fs = std::filesystem;

// Keeps the results so the test can wait for the download to end and then check its code.
class DownloadWaiter : public CustomDelegate {
  public:
    void downloadResult(const platform::Value& result) override { results.push_back(result); }
    std::vector<platform::Value> results;
};

class PrivateFilesTest : public testsupport::ClientTest {
  protected:
    // The log queue is drained before the base class takes the environment down, and the log state
    // is reset last so the next test starts afresh.
    void TearDown() override {
        platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
        ClientTest::TearDown();
        ZamLog::resetForTesting();
    }
};

// What the client keeps (stores, logs, caches, defaults, downloads) is readable by nobody else.
TEST_F(PrivateFilesTest, NothingInTheSandboxIsOpenToOthers) {
    ZamLog::resetForTesting();
    DBUpgrade::dealDBUpgrade();
    ASSERT_TRUE(ConfigLogDB::createTable());
    ZamLog::LogGetLogEntity().LogInitRes();
    ZamLog::LogGetLogEntity().ZamWriteRunLog("private.view", "content", "", "", "", "", "", "",
                                             "INFO");
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
    {
        auto file = platform::UserDefaults::openFile(platform::Sandbox::preferences() /
                                                     "tivola.defaults.json");
        file->setString("webId", "20001");
    }
    // The waiter is shared with the download and outlives the call, since the result comes in
    // later.
    auto waiter = std::make_shared<DownloadWaiter>();
    FileUtil::downloadOffPkg(service().baseUrl() + "/h5pack/download.do?moduleId=5&version=1.1.0",
                             5, "1.1.0", waiter);
    ASSERT_TRUE(pumpUntil([&] { return !waiter->results.empty(); }));
    ASSERT_EQ(waiter->results[0].value("rc", ""), "0");

    // The mask is octal 077. A mode of 0600 leaves nothing under it, while 0644 leaves 044 and
    // fails.
    const auto shared = fs::perms::group_all | fs::perms::others_all;
    size_t files = 0;
    // Checked by itself because the recursive walk yields what lies in the root but not the root.
    EXPECT_EQ(fs::status(sandboxRoot()).permissions() & shared, fs::perms::none);
    for (const auto& entry : fs::recursive_directory_iterator(sandboxRoot())) {
        // Takes the mode of the entry itself; a symbolic link is not followed to its target.
        const auto perms = fs::symlink_status(entry.path()).permissions();
        EXPECT_EQ(perms & shared, fs::perms::none) << entry.path();
        if (entry.is_regular_file()) ++files;
    }
    EXPECT_GE(files, 4u);  // databases, a log file, the defaults, the archive
}

}  // namespace
