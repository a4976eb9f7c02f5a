/*
 * Takes H5 packages from the shipped archives through the announced lists to a full and then an
 * incremental update, and checks the databases and folders after each step. Control passes through
 * asynchronous stages: a list fetch ends in a notification, a download ends in a delegate call,
 * and an install runs on a named serial queue and reports to a status log. The fixture therefore
 * counts what has arrived before a step and pumps until the count has grown. Schema upgrade and
 * local install must come first, because an update is considered just for modules that already
 * have an installed record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/DBUpgrade.h"
#include "core/StringUtil.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/DealModuleAndH5Package.h"
#include "h5/packages/FileUtil.h"
#include "h5/packages/ModuleInfoDB.h"
#include "h5/packages/NewH5PackDB.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "support/BuildPaths.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

namespace fs = std::filesystem;
using D = DealModuleAndH5Package;
using packagetest::filesUnder;
using packagetest::readFile;
using platform::Value;

// What the home page does with the lists: downloads every newer package and, once downloaded,
// queues its install from the download folder.
class Updater : public CustomDelegate, public std::enable_shared_from_this<Updater> {
  public:
    // Nothing is returned; the caller reads started afterwards to learn how many downloads to wait
    // for.
    void checkAll() {
        for (const Value& module : ModuleInfoDB::moduleInfoDBInstance().getAllModuleInfo("0")) {
            check(module["moduleId"]);
        }
    }
    // A download starts when the module has both an installed and an announced record and the
    // announced version is higher. With 1.0.0 installed and 1.1.0 announced it starts; with equal
    // versions or an older announced one the comparison is below 1 and the method returns.
    void check(const Value& moduleId) {
        const Value installed =
            CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(moduleId);
        const Value latest = NewH5PackDB::newH5PackDBInstance().getNewPackInfoByModuleId(moduleId);
        // Modules that are listed but not installed, or installed but not announced, end here
        // without being counted.
        if (installed.empty() || latest.empty()) return;
        if (StringUtil::compareVersion(latest.value("packVersion", ""),
                                       installed.value("packVersion", "")) < 1) {
            return;
        }
        // Counted before the call, so a result can never be recorded for a download that is not
        // yet in the count.
        ++started;
        // The shared pointer handed over is why Updater derives from enable_shared_from_this, and
        // why the fixture creates it with make_shared.
        FileUtil::downloadOffPkg(latest.value("packUrl", ""), moduleId,
                                 latest.value("packVersion", ""), shared_from_this());
    }
    // Every result is recorded, failed ones included, because update() waits for as many results
    // as downloads. An install is queued for rc "0" alone.
    void downloadResult(const Value& result) override {
        results.push_back(result);
        if (result["rc"] != "0") return;
        // The result identifies the module but the install also needs version, type and checksum,
        // so they are read again from the announced record. The key is spelled "modleId" in the
        // results and must be used that way.
        const Value latest =
            NewH5PackDB::newH5PackDBInstance().getNewPackInfoByModuleId(result["modleId"]);
        D::installH5PackThread(result["modleId"], latest.value("packVersion", ""),
                               latest["packType"], D::kSourceDownloaded,
                               latest.value("md5ForPack", ""));
    }

    // Belongs to one update run and is reset by update(), whereas results keeps growing over the
    // whole test.
    int started = 0;
    std::vector<Value> results;
};

// From a fresh start to an incremental update, against the stand-in and the packages that ship
// with the application (built from resources/packages-src).
class H5PackagePipelineTest : public testsupport::ClientTest {
  protected:
    // The base set-up runs first, and the paths and defaults are set on top of it before a test
    // body touches packages.
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        platform::Bundle::setGeneratedResourcesPath(fs::path(TIVOLA_GENERATED_RESOURCES_DIR));
        defaults().setString("webId", "1001");
        defaults().setString("bektUserType", "0");
        defaults().setString("unitDataManagePower", "1");
        // Each posted list notification adds its object to lists_, which is how fetchLists()
        // notices that a fetch has ended.
        listsToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            D::kListsNotification, nullptr,
            [this](const platform::Notification& n) { lists_.push_back(n.object); });
        updater_ = std::make_shared<Updater>();
    }
    // Queued installs are drained while the test environment still stands; torn down earlier, an
    // install could run on against folders and stores that are going away. The generated resources
    // path is global and is cleared for the tests that follow.
    void TearDown() override {
        platform::SerialQueue::named(D::kInstallQueueLabel).waitUntilIdle();
        ClientTest::TearDown();
        platform::Bundle::setGeneratedResourcesPath(std::nullopt);
    }

    // Fetches the module and package lists and returns once a further list notification has come
    // in. The flag is put back to "0" first, so a later "1" shows that this fetch set it.
    void fetchLists() {
        defaults().setString(D::kRefreshFlag, "0");
        const size_t before = lists_.size();
        D::getModuleAndH5InfoFromService(
            {{"webId", "1001"}, {"orgId", "9"}, {"versionCode", "320"}, {"iOSAPILevel", "9.3.2"}});
        ASSERT_TRUE(pumpUntil([&] { return lists_.size() > before; }));
    }
    // Runs the update check and waits until every download it started has ended and every
    // install it queued has reported.
    void update() {
        // Both logs accumulate, so the counts taken here are the base for this run. After one
        // earlier download and three finished installs, a run with one good download waits for two
        // results and four finished installs.
        const size_t downloads = updater_->results.size();
        const size_t finished = statuses_.finished();
        updater_->started = 0;
        updater_->checkAll();
        const size_t started = static_cast<size_t>(updater_->started);
        ASSERT_TRUE(pumpUntil([&] { return updater_->results.size() == downloads + started; }));
        size_t installs = 0;
        for (size_t i = downloads; i < updater_->results.size(); ++i) {
            // Adds 1 for a download with rc "0" and 0 otherwise, matching the condition under
            // which downloadResult() queues an install.
            installs += updater_->results[i]["rc"] == "0";
        }
        // The order matters: downloads have to end before this point because their results queue
        // the installs, and the queue has to be idle before the reports are awaited.
        platform::SerialQueue::named(D::kInstallQueueLabel).waitUntilIdle();
        ASSERT_TRUE(pumpUntil([&] { return statuses_.finished() == finished + installs; }));
    }
    // Reads the version from the database record, not from the folders, so tests check the two
    // separately.
    static std::string installed(int moduleId) {
        return CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(moduleId);
    }
    // Builds cache root, module and version, so module 5 at 1.1.0 lies in "5/1.1.0" below the
    // cache root.
    static fs::path versionFolder(int moduleId, const std::string& version) {
        return fs::path(D::cacheRoot()) / std::to_string(moduleId) / version;
    }
    // The expected text comes from the same sources the shipped packages are built from, so no
    // copy of it is kept in the test.
    static std::string source(const std::string& relative) {
        return readFile(fs::path(TIVOLA_RESOURCES_DIR) / "packages-src" / relative).value_or("");
    }

    packagetest::StatusLog statuses_;
    std::vector<Value> lists_;
    platform::ObserverToken listsToken_;
    std::shared_ptr<Updater> updater_;
};

TEST_F(H5PackagePipelineTest, FromTheShippedPackagesToAnIncrementalUpdate) {
    // A fresh start: the schema, then the shipped packages on the install queue.
    DBUpgrade::dealDBUpgrade();
    D::installLocalH5Pack();
    platform::SerialQueue::named(D::kInstallQueueLabel).waitUntilIdle();
    // Two shipped packages, for modules 5 and 7, make two finished installs.
    ASSERT_TRUE(pumpUntil([&] { return statuses_.finished() == 2; }));
    // One successful install logs 2 and then 1 for its module; the six values at the end of this
    // test are three such pairs.
    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1}));
    EXPECT_EQ(statuses_.flags(7), (std::vector<int>{2, 1}));
    EXPECT_EQ(installed(5), "1.0.0");
    EXPECT_EQ(installed(7), "1.0.0");
    EXPECT_EQ(readFile(versionFolder(5, "1.0.0") / "js/app.js"), source("5/files/js/app.js"));
    EXPECT_EQ(
        CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(7)["urlPrefix"],
        "/h5/score/;/h5/score-api/");

    // The lists: stored and announced; the service hears what is installed.
    fetchLists();
    EXPECT_EQ(lists_.back(), 1);
    EXPECT_EQ(defaults().string(D::kRefreshFlag), "1");
    // The installed packages are sent as module:version pairs joined by "$".
    EXPECT_EQ(service().lastRequestTo(D::kPackageListPath).value().field("currentH5"),
              "5:1.0.0$7:1.0.0");
    // Four modules are listed although two are installed; check() passes over those without an
    // installed record.
    EXPECT_EQ(ModuleInfoDB::moduleInfoDBInstance().getAllModuleInfo("0").size(), 4u);

    // A newer full package: downloaded, verified, installed over the shipped one.
    update();
    EXPECT_EQ(updater_->results.back(), Value({{"modleId", 5}, {"rc", "0"}}));
    EXPECT_EQ(installed(5), "1.1.0");
    EXPECT_EQ(filesUnder(versionFolder(5, "1.1.0")).count("js/legacy.js"), 1u);
    EXPECT_FALSE(fs::exists(versionFolder(5, "1.0.0")));
    // The download folder's copy must be gone after the install, as must the replaced version's
    // folder.
    EXPECT_FALSE(fs::exists(platform::Sandbox::caches() / "5/1.1.0"));
    const Value record = CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(5);
    EXPECT_NE(record["packUrl"].get<std::string>().find("/h5pack/download.do"), std::string::npos);

    // Then an incremental one, applied over 1.1.0 with the deletions its manifest names.
    service().withModel([](standin::Model& model) { model.data["h5Announced"]["5"] = "1.2.0"; });
    // update() compares against the stored lists, so the new announcement has no effect until they
    // are fetched again.
    fetchLists();
    EXPECT_EQ(service().lastRequestTo(D::kPackageListPath).value().field("currentH5"),
              "5:1.1.0$7:1.0.0");
    update();
    EXPECT_EQ(installed(5), "1.2.0");
    const auto files = filesUnder(versionFolder(5, "1.2.0"));
    // This file was present in 1.1.0, so its absence shows that the deletion was applied and not
    // just new files copied.
    EXPECT_EQ(files.count("js/legacy.js"), 0u);
    EXPECT_EQ(files.count("img/old/banner.txt"), 0u);
    EXPECT_EQ(files.at("js/app.js"), "console.log('homework 1.2.0');");
    EXPECT_EQ(files.at("css/app.css"), "body { color: #333; }");
    EXPECT_FALSE(fs::exists(versionFolder(5, "1.1.0")));
    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1, 2, 1, 2, 1}));
}

TEST_F(H5PackagePipelineTest, AnArchiveThatIsNotThereInstallsNothing) {
    DBUpgrade::dealDBUpgrade();
    D::installLocalH5Pack();
    platform::SerialQueue::named(D::kInstallQueueLabel).waitUntilIdle();
    ASSERT_TRUE(pumpUntil([&] { return statuses_.finished() == 2; }));

    // The whole announcement is replaced, leaving module 7 as the one announced here.
    service().withModel([](standin::Model& model) {
        model.data["h5Announced"] = {{"7", "2.0.0"}};
    });
    fetchLists();
    standin::Reply missing = standin::Reply::text("<html>404</html>", "text/html");
    missing.status = 404;
    // The reply has a body as well as status 404, so an error page could be mistaken for an
    // archive if the status were ignored.
    service().scriptAlways("/h5pack/download.do", missing);
    update();
    EXPECT_EQ(updater_->results.back(), Value({{"modleId", 7}, {"rc", "2"}}));
    // Still the two shipped installs: the failed download has rc "2", so downloadResult() queued
    // nothing.
    EXPECT_EQ(statuses_.finished(), 2u);
    EXPECT_EQ(installed(7), "1.0.0");
    EXPECT_TRUE(fs::is_directory(versionFolder(7, "1.0.0")));
    EXPECT_FALSE(fs::exists(fs::path(D::cacheRoot()) / "7/2.0.0"));
    EXPECT_FALSE(fs::exists(platform::Sandbox::caches() / "7/2.0.0/7.zip"));
}

}  // namespace
