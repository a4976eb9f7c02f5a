/*
 * These tests check the file helpers behind package installation: digests, path checks, folder
 * creation, deletion, copying and unpacking. Each test works on real files below the sandbox root,
 * with a target folder to write into and an outside folder beside it that must stay untouched.
 * Archives are built in memory, written to disk and handed to unZipFile, after which the tests
 * compare its answer and the resulting tree. Some tests install changed Settings, since the digest
 * salt and the entry limit are read from there.
 */
#include "h5/packages/FileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/security/Crypto.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

namespace fs = std::filesystem;
using packagetest::entriesUnder;
using packagetest::filesUnder;
using packagetest::readFile;
using packagetest::writeFile;
using standin::ZipEntry;

// A work folder with a sentinel folder beside the target: nothing may ever appear there.
class FileUtilTest : public testsupport::ClientTest {
  protected:
    // The base set-up runs before sandboxRoot() is used. Both folders exist when a test starts, so
    // a test that needs the target absent has to remove it or name a deeper path.
    void SetUp() override {
        ClientTest::SetUp();
        root_ = sandboxRoot() / "work";
        fs::create_directories(outside());
        fs::create_directories(target());
    }
    fs::path target() const { return root_ / "target"; }
    fs::path outside() const { return root_ / "outside"; }
    // Each call writes to the same archive.zip, so a later call replaces the earlier archive. The
    // file lies beside the target, so it shows up in no listing of the target and survives its
    // removal.
    fs::path archive(const std::vector<ZipEntry>& entries) const {
        const fs::path file = root_ / "archive.zip";
        writeFile(file, standin::buildZip(entries));
        return file;
    }

  private:
    fs::path root_;
};

TEST_F(FileUtilTest, Md5OfATextIsLowerCaseHex) {
    EXPECT_EQ(FileUtil::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    // The non-ASCII text checks that the digest is taken over the string's bytes.
    EXPECT_EQ(FileUtil::md5("作业"), platform::crypto::hexLower(platform::crypto::md5("作业")));
}

TEST_F(FileUtilTest, TheFileDigestIsSaltedWithTheConfiguredSalt) {
    const fs::path file = sandboxRoot() / "file.bin";
    // The factor 7 shares no divisor with 256, so the 5000 bytes run through all 256 byte values,
    // NUL included. A reader that stopped at a NUL or treated the file as text would give another
    // digest.
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    writeFile(file, bytes);

    const std::string salt = Settings::current().packageDigestSalt;
    ASSERT_EQ(salt.size(), 64u);
    EXPECT_EQ(FileUtil::md5ForFile(file.string()), standin::saltedDigest(bytes, salt));
    // A plain MD5 of the same bytes must differ, otherwise the salt would have no effect.
    EXPECT_NE(FileUtil::md5ForFile(file.string()), FileUtil::md5(bytes));

    // The salt is looked up when a digest is made: once new settings are installed, the same
    // unchanged file gives a different digest.
    auto settings = Settings::current();
    settings.packageDigestSalt = std::string(64, 'z');
    Settings::install(settings);
    EXPECT_EQ(FileUtil::md5ForFile(file.string()),
              standin::saltedDigest(bytes, std::string(64, 'z')));
}

TEST_F(FileUtilTest, AFileThatCannotBeReadHasNoDigest) {
    EXPECT_EQ(FileUtil::md5ForFile((sandboxRoot() / "missing").string()), FileUtil::kNoDigest);
    // A folder exists but has no bytes to read, so it gets the same marker as a missing file.
    EXPECT_EQ(FileUtil::md5ForFile(sandboxRoot().string()), FileUtil::kNoDigest);
}

TEST_F(FileUtilTest, PathBuildersTakeOnePlainComponent) {
    // Backslashes are refused as well as slashes, on every platform. The explicit length 3 keeps
    // the NUL inside the string; built from the bare literal it would end after "a" and pass as
    // plain.
    const std::vector<std::pair<std::string, bool>> components = {
        {"1.0.2", true},
        {"5", true},
        {"v1", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"a\\b", false},
        {"..\\x", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [text, plain] : components) {
        EXPECT_EQ(FileUtil::isPlainPathComponent(text), plain) << text;
    }
    // An id may be a whole number or a text of digits. Text is kept as it stands, so "007" keeps
    // its zeros, while a sign, a fraction, a letter, an empty text or null gives no component.
    const std::vector<std::pair<platform::Value, std::optional<std::string>>> ids = {
        {5, "5"},
        {"24", "24"},
        {"007", "007"},
        {-1, std::nullopt},
        {"5a", std::nullopt},
        {"../5", std::nullopt},
        {"", std::nullopt},
        {1.5, std::nullopt},
        {nullptr, std::nullopt},
        {"temp", std::nullopt},
    };
    for (const auto& [id, text] : ids) {
        EXPECT_EQ(FileUtil::moduleIdComponent(id), text) << id.dump();
    }
    // A relative path must name something below its base. "a/" does, but "a/.." and "./" come back
    // to the base itself and are refused, and "a/../../x" climbs one level above it.
    const std::vector<std::pair<std::string, bool>> relatives = {
        {"a.js", true},  {"js/a.js", true}, {"./a", true},   {"a/", true},
        {"", false},     {"/etc/x", false}, {"../x", false}, {"a/../../x", false},
        {"a/..", false}, {".", false},      {"./", false},   {"a\\..\\x", false},
    };
    for (const auto& [text, safe] : relatives) {
        EXPECT_EQ(FileUtil::isSafeRelativePath(text), safe) << text;
    }
}

TEST_F(FileUtilTest, CreatingAFolderMakesItsParentsAndKeepsWhatIsThere) {
    // Both functions must behave alike, so one loop runs them. Each gets its own branch, "p" or
    // "f", so the second cannot pass merely because the first already made the folders.
    for (auto create : {&FileUtil::createPath, &FileUtil::createFolder}) {
        const fs::path folder = target() / (create == &FileUtil::createPath ? "p" : "f") / "a/b";
        create(folder.string());
        EXPECT_TRUE(fs::is_directory(folder));
        writeFile(folder / "keep.txt", "x");
        // The second call meets an existing folder with a file in it and must neither fail nor
        // empty it.
        create(folder.string());
        EXPECT_EQ(readFile(folder / "keep.txt"), "x");
    }
}

TEST_F(FileUtilTest, DeletingAMissingPathSucceeds) {
    // Deletion is judged by the end state: no path at all and a path with nothing there both count
    // as success, so callers need not check first.
    EXPECT_TRUE(FileUtil::deleteFile(std::nullopt));
    EXPECT_TRUE(FileUtil::deleteFile((sandboxRoot() / "nothing").string()));
    writeFile(target() / "a/b/c.txt", "x");
    EXPECT_TRUE(FileUtil::deleteFile((target() / "a").string()));
    EXPECT_FALSE(fs::exists(target() / "a"));
}

TEST_F(FileUtilTest, GuardedDeletionStaysStrictlyInsideItsRoot) {
    writeFile(outside() / "keep.txt", "keep");
    writeFile(target() / "inner/file.txt", "x");
    // The link sits inside the target but leads out of it, so a check on the path text alone would
    // accept "link/keep.txt".
    fs::create_symlink(outside(), target() / "link");
    const std::vector<std::string> refused = {
        target().string(),                            // the root itself
        (target() / ".").string(),                    // the root again
        (target() / "../outside").string(),           // beside it
        (target() / "inner/../../outside").string(),  // out after normalising
        outside().string(),                           // elsewhere
        (target() / "link/keep.txt").string(),        // through a link
    };
    for (const std::string& path : refused) {
        EXPECT_FALSE(FileUtil::deleteFileInside(path, target().string())) << path;
    }
    // Besides the refusals, the files must still be there, since a call could delete something and
    // then answer false.
    EXPECT_EQ(readFile(outside() / "keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(target() / "inner/file.txt"));

    // The link itself goes, never what it points at.
    EXPECT_TRUE(FileUtil::deleteFileInside((target() / "link").string(), target().string()));
    // The link's own status is read because exists() on the path would follow the link and report
    // on the folder it points at.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target() / "link")));
    EXPECT_EQ(readFile(outside() / "keep.txt"), "keep");
    EXPECT_TRUE(FileUtil::deleteFileInside((target() / "inner").string(), target().string()));
    EXPECT_FALSE(fs::exists(target() / "inner"));
}

TEST_F(FileUtilTest, CopyingAnEmptyOrMissingFolderAnswersNoAndCreatesNothing) {
    // The source holds a subfolder but no file, which still counts as empty. The answer must come
    // before the destination is created.
    fs::create_directories(sandboxRoot() / "empty/sub");
    EXPECT_FALSE(
        FileUtil::copyFolder((sandboxRoot() / "empty").string(), (sandboxRoot() / "to").string()));
    EXPECT_FALSE(FileUtil::copyFolder((sandboxRoot() / "missing").string(),
                                      (sandboxRoot() / "to").string()));
    EXPECT_FALSE(fs::exists(sandboxRoot() / "to"));
}

// The copy merges: index.html exists on both sides and takes the new text, js/app.js is added, and
// img/logo.png, present only in the destination, stays.
TEST_F(FileUtilTest, CopyingAFolderOverAnotherReplacesItsFilesAndKeepsTheOthers) {
    const fs::path from = sandboxRoot() / "from";
    const fs::path to = sandboxRoot() / "to";
    writeFile(from / "index.html", "new index");
    writeFile(from / "js/app.js", "new app");
    writeFile(to / "index.html", "old index");
    writeFile(to / "img/logo.png", "logo");
    EXPECT_TRUE(FileUtil::copyFolder(from.string(), to.string()));
    EXPECT_EQ(filesUnder(to), (std::map<std::string, std::string>{{"img/logo.png", "logo"},
                                                                  {"index.html", "new index"},
                                                                  {"js/app.js", "new app"}}));
}

TEST_F(FileUtilTest, ListingsAndCopiesLeaveLinksOut) {
    const fs::path from = sandboxRoot() / "from";
    writeFile(from / "a.txt", "a");
    writeFile(outside() / "secret.txt", "secret");
    fs::create_symlink(outside() / "secret.txt", from / "b.txt");
    // One link leads to a file and one to a folder, so the listing must neither report the first
    // nor walk into the second.
    fs::create_directory_symlink(outside(), from / "dir");
    const auto listed = FileUtil::getFilepathlistOfType(from.string());
    EXPECT_EQ(listed, std::vector<std::string>{(from / "a.txt").string()});
    // copyFile refuses a link inside the source folder and also a real file that lies outside that
    // folder.
    EXPECT_FALSE(FileUtil::copyFile(from.string(), target().string(), (from / "b.txt").string()));
    EXPECT_FALSE(
        FileUtil::copyFile(from.string(), target().string(), (outside() / "secret.txt").string()));
}

TEST_F(FileUtilTest, UnpackingWritesEveryEntry) {
    // The entries mix both storage methods, with and without a Unix mode. The modes are octal with
    // the file type in front: 0100644 is a regular file and 040755 a folder. A folder entry
    // without content must still leave a folder, as "empty" shows.
    const fs::path file = archive({{"index.html", "<html>", true, std::nullopt},
                                   {"js/", "", false, std::nullopt},
                                   {"js/app.js", std::string(100000, 'a'), true, std::nullopt},
                                   {"img/logo.png", "png", false, 0100644},
                                   {"empty/", "", false, 040755}});
    // An older file at the same path has to be replaced, not kept or appended to.
    writeFile(target() / "index.html", "stale");
    EXPECT_TRUE(FileUtil::unZipFile(file.string(), target().string()));
    EXPECT_EQ(filesUnder(target()),
              (std::map<std::string, std::string>{{"img/logo.png", "png"},
                                                  {"index.html", "<html>"},
                                                  {"js/app.js", std::string(100000, 'a')}}));
    EXPECT_TRUE(fs::is_directory(target() / "empty"));
}

TEST_F(FileUtilTest, UnpackingCreatesTheTargetFolder) {
    const fs::path file = archive({{"a.txt", "a", false, std::nullopt}});
    // Neither "new" nor "deeper" exists yet, so unpacking has to create the whole chain.
    EXPECT_TRUE(FileUtil::unZipFile(file.string(), (target() / "new/deeper").string()));
    EXPECT_EQ(readFile(target() / "new/deeper/a.txt"), "a");
}

// Hostile archives are refused with nothing written outside the target.
TEST_F(FileUtilTest, HostileArchivesAreRefused) {
    struct Case {
        std::string what;
        std::vector<ZipEntry> entries;
    };
    // This valid entry comes before the bad one in the first case, so the whole call must answer
    // false even when part of the archive is usable.
    const ZipEntry good{"ok.txt", "ok", false, std::nullopt};
    // For a symbolic link entry, mode 0120777, the content is the path the link would point at;
    // 020644 marks a character device. The explicit length 24 carries the name past its NUL: 2
    // characters up to and including it and 22 after it. Without it the name would be just "a".
    const std::vector<Case> cases = {
        {"parent component", {good, {"../outside/evil.txt", "evil", false, std::nullopt}}},
        {"deep parent", {{"a/b/../../../outside/evil.txt", "evil", false, std::nullopt}}},
        {"absolute", {{(outside() / "evil.txt").string(), "evil", false, std::nullopt}}},
        {"root folder", {{"/", "", false, std::nullopt}}},
        {"backslashes", {{"..\\outside\\evil.txt", "evil", false, std::nullopt}}},
        {"symbolic link", {{"link", outside().string(), false, 0120777}}},
        {"device", {{"dev", "", false, 020644}}},
        {"parent folder entry", {{"../outside/sub/", "", false, std::nullopt}}},
        {"name with NUL",
         {{std::string("a\0../../outside/evil.txt", 24), "x", false, std::nullopt}}},
    };
    for (const Case& c : cases) {
        // Removing the target clears what an earlier case may have left, such as ok.txt. unZipFile
        // has to create the folder again by itself.
        fs::remove_all(target());
        EXPECT_FALSE(FileUtil::unZipFile(archive(c.entries).string(), target().string())) << c.what;
        EXPECT_EQ(entriesUnder(outside()), std::vector<std::string>()) << c.what;
        // Reading the link's own status would reveal a created link even if it pointed at nothing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target() / "link"))) << c.what;
    }
}

// A link already in the target cannot carry a later entry outside.
TEST_F(FileUtilTest, EntriesAreNeverWrittenThroughALinkInTheTarget) {
    fs::create_directory_symlink(outside(), target() / "js");
    // This link points at a file that does not exist, so writing through it would create that file
    // in the outside folder. The folder link above covers the other route, a parent component that
    // leads away.
    fs::create_symlink(outside() / "file.txt", target() / "file.txt");
    EXPECT_FALSE(FileUtil::unZipFile(archive({{"js/app.js", "evil", false, std::nullopt}}).string(),
                                     target().string()));
    EXPECT_FALSE(FileUtil::unZipFile(archive({{"file.txt", "evil", false, std::nullopt}}).string(),
                                     target().string()));
    EXPECT_EQ(entriesUnder(outside()), std::vector<std::string>());
}

TEST_F(FileUtilTest, TheUnpackedSizeIsCapped) {
    // Two compressible megabytes against a one-megabyte cap: the first entry fits.
    const fs::path file = archive({{"a.bin", std::string(600 * 1024, 'a'), true, std::nullopt},
                                   {"b.bin", std::string(600 * 1024, 'b'), true, std::nullopt}});
    // The last two arguments cap the total unpacked bytes and the number of entries. Each file is
    // 614400 bytes, so a.bin fits below 1048576 but both together, 1228800, do not, and b.bin must
    // not remain. With 2097152 allowed, the same archive unpacks.
    EXPECT_FALSE(FileUtil::unZipFile(file.string(), target().string(), 1024 * 1024, 100));
    EXPECT_FALSE(fs::exists(target() / "b.bin"));
    EXPECT_TRUE(
        FileUtil::unZipFile(file.string(), (sandboxRoot() / "big").string(), 2 * 1024 * 1024, 100));
}

TEST_F(FileUtilTest, TheEntryCountIsCappedBeforeAnythingIsWritten) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back({"f" + std::to_string(i) + ".txt", "x", true, {}});
    const fs::path file = archive(entries);
    // Five entries against a limit of four must fail before f0.txt is written, although four
    // entries would have fitted. A limit of exactly five passes, so the bound is inclusive.
    EXPECT_FALSE(FileUtil::unZipFile(file.string(), target().string(), 1024 * 1024, 4));
    EXPECT_FALSE(fs::exists(target() / "f0.txt"));
    EXPECT_TRUE(FileUtil::unZipFile(file.string(), target().string(), 1024 * 1024, 5));

    // The settings' bound applies to the plain call, and a deployment may raise it.
    Settings settings = Settings::current();
    const Settings saved = settings;
    settings.limits.packageEntries = 4;
    Settings::install(settings);
    // Called without limits, unZipFile takes the entry bound from the installed settings, so the
    // same archive fails at 4 and passes at 100000.
    EXPECT_FALSE(FileUtil::unZipFile(file.string(), (sandboxRoot() / "low").string()));
    settings.limits.packageEntries = 100000;
    Settings::install(settings);
    EXPECT_TRUE(FileUtil::unZipFile(file.string(), (sandboxRoot() / "raised").string()));
    Settings::install(saved);
}

TEST_F(FileUtilTest, DamagedArchivesAnswerNo) {
    const std::string good =
        standin::buildZip({{"a.txt", std::string(5000, 'a'), true, std::nullopt}});
    std::string badCrc = good;
    // ZIP keeps the CRC at offset 14 of the local header and at offset 16 of the central one. Both
    // are changed alike, so the two headers still agree and only the unpacked data can show the
    // mismatch.
    badCrc[14] ^= 0x55;                                  // the local header's CRC
    badCrc[good.find("PK\x01\x02", 0, 4) + 16] ^= 0x55;  // and the central one's
    std::string badData =
        standin::buildZip({{"a.txt", std::string(5000, 'a'), false, std::nullopt}});
    // A local header has 30 bytes and the name "a.txt" 5, so without an extra field the data
    // starts at 35 and this flips one bit of a stored byte. The size stays right and only the
    // checksum tells.
    badData[40] ^= 0x01;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not a zip", "this is not an archive"},
        {"empty file", ""},
        {"cut short", good.substr(0, good.size() / 2)},
        {"wrong checksum", badCrc},
        {"changed data", badData},
    };
    for (const auto& [what, bytes] : cases) {
        writeFile(sandboxRoot() / "damaged.zip", bytes);
        EXPECT_FALSE(
            FileUtil::unZipFile((sandboxRoot() / "damaged.zip").string(), target().string()))
            << what;
    }
    EXPECT_FALSE(FileUtil::unZipFile((sandboxRoot() / "missing.zip").string(), target().string()));
}

}  // namespace
