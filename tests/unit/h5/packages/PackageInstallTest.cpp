/*
 * Runs package installs from archive to finished folder and checks what they leave behind. A test
 * ships an archive in the bundle or places it as a download, passes its digest to the install,
 * waits for the statuses, and then compares the version folder, the installed-version record and
 * the log. An install posts flag 2 when it starts and then 1 for success or 0 for failure, so
 * results read as pairs. The second fixture covers the start rule, which decides from the stores
 * and the shipped list which installs are queued at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "core/Database.h"
#include "h5/packages/DealModuleAndH5Package.h"
#include "support/LogCapture.h"
#include "support/SqliteFaults.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

namespace fs = std::filesystem;
using D = DealModuleAndH5Package;
using packagetest::filesUnder;
using packagetest::package;
using packagetest::salt;
using platform::Value;
using standin::ZipEntry;

using Files = std::map<std::string, std::string>;

// The incremental test deletes js/legacy.js and the folder img/old, while js/app.js and
// img/logo.png stay beside them to show that neighbours survive.
const Files kBase = {{"index.html", "<html>1.0.0</html>"},
                     {"js/app.js", "app 1.0.0"},
                     {"js/legacy.js", "legacy"},
                     {"img/old/banner.png", "banner"},
                     {"img/logo.png", "logo"}};

// What a version folder holds: the files and the manifest pair.
Files withManifest(const standin::PackageContents& contents) {
    // For an incremental package the listed files are the whole merged result, not just the
    // archive's content; without them the package's own files are the expectation.
    Files files = contents.listedFiles.value_or(contents.files);
    const std::string manifest = standin::packageManifest(contents, salt());
    files["config.json"] = manifest;
    // The second manifest file holds the salted digest of the first one's exact text.
    files["config.md5"] = standin::saltedDigest(manifest, salt());
    return files;
}

// An archive whose manifest entries are written as given (for broken packages).
std::string rawPackage(const std::string& manifest, const std::string& md5File,
                       const Files& files) {
    // Nothing here makes the manifest, its digest and the files agree, so a test can break one of
    // them and leave the others right. The two manifest entries come first in the archive.
    std::vector<ZipEntry> entries = {{"config.json", manifest, false, std::nullopt},
                                     {"config.md5", md5File, false, std::nullopt}};
    for (const auto& [path, bytes] : files) entries.push_back({path, bytes, false, std::nullopt});
    return standin::buildZip(entries);
}

class PackageInstallTest : public packagetest::PackageTest {
  protected:
    // Module 5 at 1.0.0 from the bundle.
    void installBase() {
        // Leaves the statuses 2, 1 in the log, which is why later expectations begin with that
        // pair. The assertion below leaves only this helper when it fails.
        const std::string md5 =
            shipArchive(5, standin::buildPackageArchive(package(kBase), salt()));
        install(statuses_, 5, "1.0.0", 0, D::kSourceShipped, md5);
        ASSERT_EQ(installedVersion(5), "1.0.0");
    }
    // A module without a record answers "0.0.0", not an empty text.
    static std::string installedVersion(const Value& id) {
        return CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(id);
    }
    // Whether a file of this name exists anywhere in the sandbox.
    bool anywhere(const std::string& name) const {
        // Matches the file name alone, so an entry that was written outside its folder is found
        // wherever in the sandbox it landed.
        for (const auto& entry : fs::recursive_directory_iterator(sandboxRoot())) {
            if (entry.path().filename() == name) return true;
        }
        return false;
    }

    // Collects over the whole test, so a test with several installs either expects all the pairs
    // or compares from a remembered size.
    packagetest::StatusLog statuses_;
};

TEST_F(PackageInstallTest, AShippedFullPackageIsInstalledAndRecorded) {
    // Two directories, so that the record shows how they are joined: one text with a semicolon
    // between them.
    const auto contents = package(kBase, {"/h5/homework/", "/api/homework/"});
    const std::string md5 = shipArchive(5, standin::buildPackageArchive(contents, salt()));
    testsupport::LogCapture log;
    install(statuses_, 5, "1.0.0", 0, D::kSourceShipped, md5);

    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1}));
    // The maps must be equal, so an extra file fails the check just like a missing or changed one.
    EXPECT_EQ(filesUnder(versionFolder(5, "1.0.0")), withManifest(contents));
    // The working folders for unpacking and staging must be gone after success as well as after
    // failure.
    EXPECT_FALSE(fs::exists(cacheRoot() / "temp/5/1.0.0"));
    EXPECT_FALSE(fs::exists(cacheRoot() / "staging/5/1.0.0"));
    EXPECT_EQ(CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(5),
              Value({{"moduleId", 5},
                     {"packVersion", "1.0.0"},
                     {"packType", 0},
                     {"packUrl", ""},
                     {"urlPrefix", "/h5/homework/;/api/homework/"},
                     {"downloadTip", 0}}));

    // The install writes under two page ids: start and success with all parameters under the
    // first, and a short success text without parameters under the second.
    const auto records = log.runRecords(D::kPageId);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(packagetest::contentOf(records[0]),
              "安装离线包开始-moduleId=5&packVersion=1.0.0&sourceFlag=1");
    EXPECT_EQ(records[0].text("rn"), "安装离线包");
    EXPECT_EQ(records[0].text("et"), "");
    EXPECT_EQ(packagetest::contentOf(records[1]),
              "成功：离线包安装成功-全量包-moduleId=5&packVersion=1.0.0&sourceFlag=1");
    EXPECT_EQ(records[1].text("le"), "INFO");
    EXPECT_EQ(records[1].text("bt"), records[0].text("bt"));
    const auto second = log.runRecords("DealModuleAndH5Package");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(packagetest::contentOf(second[0]), "离线包安装成功-全量包");
    EXPECT_EQ(second[0].text("rn"), "");
}

TEST_F(PackageInstallTest, StatusesArrivePostedOnTheMainThreadInOrder) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<bool> onMain;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        D::kInstallStatusNotification, nullptr, [&](const platform::Notification&) {
            onMain.push_back(std::this_thread::get_id() == mainThread);
        });
    installBase();
    // One entry for the start status and one for the success, both delivered on the thread that
    // runs the test.
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
    EXPECT_EQ(statuses_.seen().front(), Value({{"installFlag", 2}, {"moduleId", 5}}));
}

TEST_F(PackageInstallTest, ADownloadedFullPackageReplacesThePreviousVersion) {
    installBase();
    // The announced version equals the one installed below. Only then do its address and hint
    // reach the installed record, as networkType 1 becoming downloadTip 1.
    NewH5PackDB::newH5PackDBInstance().insertNewH5PackInfoArray(
        Value::array({{{"moduleId", 5},
                       {"version", "1.1.0"},
                       {"packageType", 0},
                       {"url", "http://pkg/5"},
                       {"networkType", 1},
                       {"md5", "x"}}}));
    // Holds a single file, so anything carried over from the five files of 1.0.0 would break the
    // folder comparison.
    const auto contents = package({{"index.html", "<html>1.1.0</html>"}});
    const std::string md5 =
        placeDownload(5, "1.1.0", standin::buildPackageArchive(contents, salt()));
    // The package type is passed as the text "0" here, and must count as a full package just like
    // the number.
    install(statuses_, 5, "1.1.0", "0", D::kSourceDownloaded, md5);

    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(filesUnder(versionFolder(5, "1.1.0")), withManifest(contents));
    EXPECT_FALSE(fs::exists(versionFolder(5, "1.0.0")));
    // A downloaded archive is used up by its install, and the previous version's folder goes as
    // well.
    EXPECT_FALSE(fs::exists(downloadFolder(5, "1.1.0")));
    // Address and hint come from the latest record, which names this very version.
    const Value record = CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(5);
    EXPECT_EQ(record["packVersion"], "1.1.0");
    EXPECT_EQ(record["packUrl"], "http://pkg/5");
    EXPECT_EQ(record["downloadTip"], 1);
}

// The deletions come from the package's own manifest; the installed version's are not rerun.
TEST_F(PackageInstallTest, AnIncrementalPackageIsAppliedOverTheInstalledVersion) {
    Files base = kBase;
    base["keep.txt"] = "kept";
    auto baseContents = package(base);
    // The base package ships keep.txt and also names it for deletion. If the installed manifest's
    // deletions were run during the update, the file would vanish.
    baseContents.deleteFiles = {"keep.txt"};  // its own history, not this update's
    install(statuses_, 5, "1.0.0", 0, D::kSourceShipped,
            shipArchive(5, standin::buildPackageArchive(baseContents, salt())));

    auto update = package({{"index.html", "<html>1.1.0</html>"}, {"js/app.js", "app 1.1.0"}});
    // js/never-there.js and gone/long/ago do not exist in the base, so a deletion whose target is
    // already absent must not fail the install.
    update.deleteFiles = {"js/legacy.js", "js/never-there.js"};
    update.deleteDirs = {"img/old", "gone/long/ago"};
    // The manifest has to list the folder as it stands after the merge, including files the
    // archive does not carry, since the resource check runs on the merged result.
    update.listedFiles = standin::mergedFiles(base, update);
    const std::string md5 = placeDownload(5, "1.1.0", standin::buildPackageArchive(update, salt()));
    install(statuses_, 5, "1.1.0", 1, D::kSourceDownloaded, md5);

    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(filesUnder(versionFolder(5, "1.1.0")), withManifest(update));
    EXPECT_EQ(filesUnder(versionFolder(5, "1.1.0")).count("keep.txt"), 1u);
    // Checked separately because a map of file contents cannot show an empty folder that was left
    // behind.
    EXPECT_FALSE(fs::exists(versionFolder(5, "1.1.0") / "img/old"));
    EXPECT_FALSE(fs::exists(versionFolder(5, "1.0.0")));
    EXPECT_EQ(installedVersion(5), "1.1.0");
    EXPECT_EQ(
        CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(5)["packType"], 1);
}

TEST_F(PackageInstallTest, AManifestWithoutDigestsPassesAndWithoutDirsGivesNoPrefix) {
    // Without an "md5" object there is nothing to compare a.txt with, so it passes unlisted. The
    // manifest's own digest in config.md5 is still supplied and correct.
    const std::string manifest = R"({"deleteFiles":[]})";
    const std::string md5 = shipArchive(
        5, rawPackage(manifest, standin::saltedDigest(manifest, salt()), {{"a.txt", "a"}}));
    install(statuses_, 5, "1.0.0", 0, D::kSourceShipped, md5);
    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1}));
    EXPECT_EQ(
        CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(5)["urlPrefix"],
        "");
}

TEST_F(PackageInstallTest, TwoQueuedInstallsOfOnePackageBothSucceed) {
    const std::string md5 = shipArchive(5, standin::buildPackageArchive(package(kBase), salt()));
    // Both installs are queued before any waiting. The statuses 2, 1, 2, 1 show that the second
    // starts only after the first has finished; overlapping runs could give 2, 2, 1, 1.
    D::installH5PackThread(5, "1.0.0", 0, D::kSourceShipped, md5);
    D::installH5PackThread(5, "1.0.0", 0, D::kSourceShipped, md5);
    ASSERT_TRUE(waitForInstalls(statuses_, 2));
    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1, 2, 1}));
    // The second install meets a folder that already exists for this version and must end with the
    // same content, not a mixture or an error.
    EXPECT_EQ(filesUnder(versionFolder(5, "1.0.0")), withManifest(package(kBase)));
}

TEST_F(PackageInstallTest, AFailedDownloadedInstallDeletesTheArchive) {
    placeDownload(5, "1.1.0", standin::buildPackageArchive(package(kBase), salt()));
    // The archive is sound but the digest passed in is not its own, so the install fails at the
    // digest step and takes the archive with it.
    install(statuses_, 5, "1.1.0", 0, D::kSourceDownloaded, "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(fs::exists(downloadFolder(5, "1.1.0")));
    testsupport::LogCapture log;
    // The digest is right this time, and the install still fails at the same step, because the
    // first attempt left no archive to check.
    install(statuses_, 5, "1.1.0", 0, D::kSourceDownloaded,
            standin::saltedDigest(standin::buildPackageArchive(package(kBase), salt()), salt()));
    EXPECT_EQ(packagetest::contentOf(*log.lastRunRecord(D::kPageId))
                  .rfind("失败：离线包安装失败-网络离线包校验失败-", 0),
              0u);
}

// Every failure posts 0 once, writes one warning with its text, and leaves the installed
// version, its folder and everything outside documents/Cache as they were.
TEST_F(PackageInstallTest, EveryFailureHasItsTextAndKeepsTheInstalledVersion) {
    installBase();
    // Taken once before the loop; every case is compared with it, so damage done by one case is
    // not mistaken for the normal state in the next.
    const Files installedFiles = filesUnder(versionFolder(5, "1.0.0"));
    const std::string goodManifest = standin::packageManifest(package({{"a.txt", "a"}}), salt());
    const std::string goodMd5 = standin::saltedDigest(goodManifest, salt());

    // The archive is a function, not a value, because the cases share the download folder of 2.0.0
    // and each install empties it. Each archive must therefore be placed just before its own run.
    struct Case {
        std::string what;
        std::string text;
        Value type;
        int64_t source;
        std::string version;
        std::function<std::string()> archive;  // placed for the source; answers its digest
        bool recordRefused = false;            // the store refuses the installed version
    };
    auto download = [](const std::string& bytes) { return placeDownload(5, "2.0.0", bytes); };
    // The caller states what the manifest lists instead of having it computed, so a case can list
    // a file that its own deletions remove.
    auto incremental = [](std::vector<std::string> files, std::vector<std::string> dirs,
                          Files listed) {
        auto update = package({{"index.html", "<html>2.0.0</html>"}});
        update.deleteFiles = std::move(files);
        update.deleteDirs = std::move(dirs);
        update.listedFiles = std::move(listed);
        return placeDownload(5, "2.0.0", standin::buildPackageArchive(update, salt()));
    };
    // This is the exact result of laying the update over the base with no deletions. In the
    // deletion cases the listing is therefore right, and only the deletion can be the cause of
    // failure.
    Files mergedOk = kBase;
    mergedOk["index.html"] = "<html>2.0.0</html>";

    const std::vector<Case> cases = {
        {"shipped digest differs", D::kShippedDigestFailed, 0, 1, "2.0.0",
         [&] {
             // A valid archive is shipped, but the digest answered is not the one belonging to it.
             shipArchive(5, standin::buildPackageArchive(package({{"a.txt", "a"}}), salt()));
             return std::string("0123456789abcdef0123456789abcdef");
         }},
        {"downloaded archive missing", D::kDownloadedDigestFailed, 0, 2, "2.0.0",
         [] { return std::string("0123456789abcdef0123456789abcdef"); }},
        {"unknown source", D::kUnpackFailed, 0, 3, "2.0.0", [] { return std::string(); }},
        {"version names no folder", D::kUnpackFailed, 0, 2, "../1.0.0",
         [] { return std::string(); }},
        {"corrupt archive", D::kUnpackFailed, 0, 2, "2.0.0",
         [&] { return download("PK\x03\x04 definitely not a zip"); }},
        {"entry leaves the folder", D::kUnpackFailed, 0, 2, "2.0.0",
         [&] {
             // Counted from a folder like documents/Cache/temp/5/2.0.0, five steps up is the
             // folder that holds documents. The search for evil.txt below covers it.
             return download(
                 standin::buildZip({{"config.json", goodManifest, false, std::nullopt},
                                    {"../../../../../evil.txt", "evil", false, std::nullopt}}));
         }},
        {"link entry", D::kUnpackFailed, 0, 2, "2.0.0",
         [&] {
             // The octal mode 0120777 marks the entry as a symbolic link, whose content is the
             // path it points to.
             return download(standin::buildZip({{"evil.txt", "/etc/passwd", false, 0120777}}));
         }},
        {"nothing to copy", D::kFullCopyFailed, 0, 2, "2.0.0",
         [&] {
             // A lone folder entry unpacks without error, so the failure comes one step later,
             // when there is no file to copy.
             return download(standin::buildZip({{"empty/", "", false, std::nullopt}}));
         }},
        {"config.md5 with a line end", D::kFullConfigFailed, 0, 2, "2.0.0",
         [&] {
             // The digest itself is right; the added line end alone must fail the check, so the
             // text is compared without trimming.
             return download(rawPackage(goodManifest, goodMd5 + "\n", {{"a.txt", "a"}}));
         }},
        {"file differs", D::kFullResourceFailed, 0, 2, "2.0.0",
         [&] {
             // The manifest and its digest agree, so the config check passes and the changed
             // content is caught by the resource check that follows it.
             return download(rawPackage(goodManifest, goodMd5, {{"a.txt", "changed"}}));
         }},
        {"listed file missing", D::kFullResourceFailed, 0, 2, "2.0.0",
         [&] {
             // The manifest lists a.txt, which the archive lacks; the file it does hold, b.txt, is
             // not a substitute.
             return download(rawPackage(goodManifest, goodMd5, {{"b.txt", "b"}}));
         }},
        {"manifest names a parent", D::kFullResourceFailed, 0, 2, "2.0.0",
         [&] {
             // The manifest's digest is computed correctly, so the path with parent steps gets as
             // far as the resource check and is refused there.
             const std::string manifest =
                 R"({"md5":{"../../../Library/x":"0123456789abcdef0123456789abcdef"}})";
             return download(
                 rawPackage(manifest, standin::saltedDigest(manifest, salt()), {{"a.txt", "a"}}));
         }},
        {"deletion with a parent", D::kIncrementalDeleteFailed, 1, 2, "2.0.0",
         [&] { return incremental({"../../1.0.0/index.html"}, {}, mergedOk); }},
        {"absolute folder deletion", D::kIncrementalDeleteFailed, 1, 2, "2.0.0",
         [&] { return incremental({}, {(cacheRoot() / "5/1.0.0").string()}, mergedOk); }},
        {"deleting the whole folder", D::kIncrementalDeleteFailed, 1, 2, "2.0.0",
         [&] { return incremental({}, {"."}, mergedOk); }},
        {"merged config.md5 wrong", D::kIncrementalConfigFailed, 1, 2, "2.0.0",
         [&] {
             // The manifest pair is broken, but the package type is incremental, so the failure
             // carries the incremental text rather than the full-package one.
             const std::string manifest = standin::packageManifest(package({}), salt());
             return download(
                 rawPackage(manifest, "0123456789abcdef0123456789abcdef", {{"index.html", "x"}}));
         }},
        {"merged file missing", D::kIncrementalResourceFailed, 1, 2, "2.0.0",
         [&] { return incremental({"js/legacy.js"}, {}, kBase); }},
        // A version the store does not name is not installed: the folder it names stays.
        {"installed version not recorded", D::kRecordFailed, 0, 2, "2.0.0",
         [&] {
             // Nothing is wrong with this package: the flag that follows makes the store refuse
             // the record, which is the last thing that can still fail the install.
             return download(standin::buildPackageArchive(package({{"a.txt", "a"}}), salt()));
         },
         true},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string md5 = c.archive();
        // Cleared after the archive is placed and before the install, so the two records counted
        // below belong to this case alone.
        log.clear();
        const size_t before = statuses_.seen().size();
        {
            // The inner block limits the refusal to the install; the checks after it read the
            // store normally again.
            std::optional<testsupport::RefusedCommits> refused;
            if (c.recordRefused) refused.emplace(Database::dataFilePath());
            install(statuses_, 5, c.version, c.type, c.source, md5);
            if (refused) {
                // Exactly one refused commit: the install tries to record the version once and
                // does not repeat it.
                EXPECT_EQ(refused->refused(), 1);
            }
        }
        const auto seen = statuses_.seen();
        // Guards the two index accesses below and shows that a failure is posted once, not once
        // per clean-up step.
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(seen[before]["installFlag"], 2);
        EXPECT_EQ(seen[before + 1]["installFlag"], 0);

        const auto warnings = log.runRecords(D::kPageId);
        // The first record is the start of the install, the second the warning that names the
        // failed step.
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_EQ(packagetest::contentOf(warnings[1]),
                  "失败：" + c.text + "-moduleId=5&packVersion=" + c.version +
                      "&sourceFlag=" + std::to_string(c.source));
        EXPECT_EQ(warnings[1].text("le"), "WARNING");
        EXPECT_EQ(installedVersion(5), "1.0.0");
        EXPECT_EQ(filesUnder(versionFolder(5, "1.0.0")), installedFiles);
        EXPECT_FALSE(fs::exists(versionFolder(5, "2.0.0")));
        EXPECT_FALSE(fs::exists(cacheRoot() / "temp/5/2.0.0"));
        EXPECT_FALSE(fs::exists(cacheRoot() / "staging/5/2.0.0"));
        EXPECT_FALSE(anywhere("evil.txt"));
        // Downloaded archives are removed on failure too, including in the case where none was
        // placed.
        if (c.source == 2) {
            EXPECT_FALSE(fs::exists(downloadFolder(5, "2.0.0")));
        }
    }
}

TEST_F(PackageInstallTest, AnIncrementalPackageNeedsAnInstalledVersion) {
    auto update = package({{"index.html", "x"}});
    const std::string md5 = placeDownload(8, "1.1.0", standin::buildPackageArchive(update, salt()));
    testsupport::LogCapture log;
    install(statuses_, 8, "1.1.0", 1, D::kSourceDownloaded, md5);
    EXPECT_EQ(statuses_.flags(8), (std::vector<int>{2, 0}));
    EXPECT_EQ(packagetest::contentOf(*log.lastRunRecord(D::kPageId)),
              "失败：离线包安装失败-增量包复制失败-moduleId=8&packVersion=1.1.0&sourceFlag=2");
    // Nothing at all is left for module 8, not even the empty folder that would have held its
    // versions.
    EXPECT_FALSE(fs::exists(cacheRoot() / "8"));
    EXPECT_EQ(installedVersion(8), "0.0.0");
}

// A link planted under documents/Cache cannot lead a clean-up outside it.
TEST_F(PackageInstallTest, LinksUnderTheCacheFolderNeverLeadDeletionsOutside) {
    const fs::path outside = sandboxRoot() / "precious";
    // The path under the link's target mirrors the working path: through the link, temp/5/2.0.0
    // resolves to precious/2.0.0, the very folder a clean-up before unpacking would empty.
    packagetest::writeFile(outside / "2.0.0/file.txt", "precious");
    fs::create_directories(cacheRoot() / "temp");
    fs::create_directory_symlink(outside, cacheRoot() / "temp/5");
    const std::string md5 =
        placeDownload(5, "2.0.0", standin::buildPackageArchive(package(kBase), salt()));
    install(statuses_, 5, "2.0.0", 0, D::kSourceDownloaded, md5);
    // The package and digest are good, so the failure comes from the link: the install gives up
    // instead of working through it.
    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 0}));
    EXPECT_EQ(packagetest::readFile(outside / "2.0.0/file.txt"), "precious");
}

// The record names what was installed, never a version the service announced instead.
TEST_F(PackageInstallTest, TheRecordNamesTheInstalledVersionNotTheAnnouncedOne) {
    NewH5PackDB::newH5PackDBInstance().insertNewH5PackInfoArray(
        Value::array({{{"moduleId", 5},
                       {"version", "3.0.0"},
                       {"packageType", 1},
                       {"url", "http://pkg/5/3"},
                       {"networkType", 1},
                       {"md5", "y"}}}));
    installBase();
    const Value record = CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackInfoByModuleId(5);
    EXPECT_EQ(record["packVersion"], "1.0.0");
    EXPECT_EQ(record["packType"], 0);
    // The announced record is for 3.0.0, so neither its address nor its hint nor its type may leak
    // into the record for 1.0.0.
    EXPECT_EQ(record["packUrl"], "");
    EXPECT_EQ(record["downloadTip"], 0);
    EXPECT_TRUE(fs::is_directory(versionFolder(5, "1.0.0")));
}

TEST_F(PackageInstallTest, PathBuildersTakeADecimalIdAndOneFolderName) {
    const std::string root = cacheRoot().string();
    EXPECT_EQ(D::getPackPath(5, "1.0.2"), root + "/5/1.0.2");
    EXPECT_EQ(D::getPackPath("5", "1.0.2"), root + "/5/1.0.2");
    EXPECT_EQ(D::getPackTempPath(5, "1.0.2"), root + "/temp/5/1.0.2");
    EXPECT_EQ(D::getPackDownloadPath(5, "1.0.2"),
              (platform::Sandbox::caches() / "5/1.0.2").string());
    // Versions must be one plain folder name: empty, dot names and anything with a slash are
    // refused. Ids must be decimal and not negative; "temp" as an id would otherwise give the path
    // of the working folder, root/temp/1.
    const std::vector<std::pair<Value, std::string>> refused = {
        {5, ""},       {5, ".."},     {5, "."},  {5, "1/2"},     {5, "/etc"},
        {"../5", "1"}, {"temp", "1"}, {-1, "1"}, {Value(), "1"}, {"5/6", "1"},
    };
    for (const auto& [id, version] : refused) {
        EXPECT_FALSE(D::getPackPath(id, version)) << id.dump() << " " << version;
        EXPECT_FALSE(D::getPackTempPath(id, version));
        EXPECT_FALSE(D::getPackDownloadPath(id, version));
        // All four builders apply the same rule, so no caller can get a staging path for a pair
        // the others refuse.
        EXPECT_FALSE(D::getPackStagingPath(id, version));
    }
}

class StartRuleTest : public PackageInstallTest {
  protected:
    void SetUp() override {
        PackageInstallTest::SetUp();
        // The archives are placed without a version, so one archive per module serves whatever
        // version a test later writes in the list.
        md5_[5] = shipArchive(5, standin::buildPackageArchive(package(kBase), salt()));
        md5_[7] = shipArchive(7, standin::buildPackageArchive(package({{"i.html", "7"}}), salt()));
    }
    void ship(const std::string& version5, const std::string& version7) {
        // Each entry names the digest of the archive placed in SetUp; with any other digest the
        // queued install would fail at its first check.
        writeShippedList(Value::array(
            {{{"moduleId", 5}, {"packVersion", version5}, {"packType", 0}, {"md5ForPack", md5_[5]}},
             {{"moduleId", 7},
              {"packVersion", version7},
              {"packType", 0},
              {"md5ForPack", md5_[7]}}}));
    }
    // Writes only the record and creates no version folder, which is enough for a rule that
    // decides by the recorded version.
    static void recordInstalled(int id, const std::string& version) {
        EXPECT_TRUE(CurrentH5PackDB::currentH5PackDBInstance().insertOrUpdateCurrentH5PackInfo(
            {{"moduleId", id}, {"packVersion", version}, {"packType", 0}}));
    }
    std::map<int, std::string> md5_;
};

// With nothing installed and no list from the service, the shipped list is installed.
TEST_F(StartRuleTest, AFreshStartInstallsEveryShippedPackage) {
    ship("1.0.0", "1.0.0");
    D::installLocalH5Pack();
    // The call above only queues the installs, so the results may be read only after both have
    // finished.
    ASSERT_TRUE(waitForInstalls(statuses_, 2));
    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1}));
    EXPECT_EQ(statuses_.flags(7), (std::vector<int>{2, 1}));
    EXPECT_EQ(installedVersion(5), "1.0.0");
    EXPECT_EQ(installedVersion(7), "1.0.0");
}

// With nothing installed the latest-package store decides: its entries install from the shipped
// archives, so one naming another archive fails at the digest and only its modules are tried.
TEST_F(StartRuleTest, AFreshStartFollowsTheLatestPackageStore) {
    ship("1.0.0", "1.0.0");
    // Module 7 is announced as 9.0.0 with a digest that does not match the shipped archive, while
    // the shipped list itself would allow 1.0.0.
    NewH5PackDB::newH5PackDBInstance().insertNewH5PackInfoArray(Value::array(
        {{{"moduleId", 5}, {"version", "1.0.0"}, {"packageType", 0}, {"md5", md5_[5]}},
         {{"moduleId", 7}, {"version", "9.0.0"}, {"packageType", 0}, {"md5", "other"}}}));
    testsupport::LogCapture log;
    D::installLocalH5Pack();
    ASSERT_TRUE(waitForInstalls(statuses_, 2));
    EXPECT_EQ(statuses_.flags(5), (std::vector<int>{2, 1}));
    EXPECT_EQ(statuses_.flags(7), (std::vector<int>{2, 0}));
    EXPECT_EQ(installedVersion(5), "1.0.0");
    // Module 7 ends with nothing installed: after the failure there is no second attempt with the
    // shipped list's own entry.
    EXPECT_EQ(installedVersion(7), "0.0.0");
    std::vector<std::string> failures;
    for (const auto& r : log.runRecords(D::kPageId)) {
        if (r.text("le") == "WARNING") failures.push_back(packagetest::contentOf(r));
    }
    EXPECT_EQ(failures, std::vector<std::string>{"失败：" + D::kShippedDigestFailed +
                                                 "-moduleId=7&packVersion=9.0.0&sourceFlag=1"});
}

TEST_F(StartRuleTest, InstalledModulesGetOnlyNewerShippedVersions) {
    struct Case {
        std::string installed5;
        std::string shipped5;
        bool queued;
    };
    // Equal or lower shipped versions are skipped. "1.0" counts as older than "1.0.0", so a
    // missing part is not taken as zero.
    const std::vector<Case> cases = {
        {"0.9.0", "1.0.0", true},
        {"1.0.0", "1.0.0", false},
        {"1.1.0", "1.0.0", false},
        {"1.0", "1.0.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed5 + " -> " + c.shipped5);
        // Each round must start with module 5 as the only recorded module, whatever the round
        // before installed.
        ASSERT_TRUE(CurrentH5PackDB::currentH5PackDBInstance().clearCurrentH5PackInfo());
        recordInstalled(5, c.installed5);
        ship(c.shipped5, "1.0.0");
        const size_t before = statuses_.seen().size();
        D::installLocalH5Pack();
        // Two of the cases post no status at all, so waiting for a count would not work. The queue
        // is drained first, and the main loop then runs briefly so that posted statuses, or
        // unexpected ones, can arrive.
        installQueue().waitUntilIdle();
        pump(std::chrono::milliseconds(50));
        const auto seen = statuses_.seen();
        // Module 7 is shipped but not installed: the rule leaves it alone.
        ASSERT_EQ(seen.size(), before + (c.queued ? 2 : 0));
        for (size_t i = before; i < seen.size(); ++i) EXPECT_EQ(seen[i]["moduleId"], 5);
        // A queued install moves the record to the shipped version; otherwise the recorded one
        // stays, so 1.1.0 is not lowered to 1.0.0.
        EXPECT_EQ(installedVersion(5), c.queued ? c.shipped5 : c.installed5);
        EXPECT_EQ(installedVersion(7), "0.0.0");
    }
}

}  // namespace
