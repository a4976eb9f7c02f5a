/*
 * Checks a key-value store that keeps its values in a JSON file, and the sandbox folders in which
 * the standard store lives. Most tests change a store and then read the file directly or open it a
 * second time, so they see what reached the disk and not just what is in memory. The fixture gives
 * each test its own temporary folder. The standard store and the sandbox root are shared by the
 * whole process, so the tests that use them set them first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace fs = std::filesystem;
using platform::UserDefaults;
using platform::Value;

namespace {

// Returns a new, empty folder. The process id keeps parallel test runs apart and the counter keeps
// calls within one run apart; removing the folder first clears what an earlier process with the
// same id may have left.
fs::path makeTempDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    auto dir = fs::temp_directory_path() /
               (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeText(const fs::path& file, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and a
    // read right after it sees the whole text.
    std::ofstream(file, std::ios::binary) << text;
}

class UserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = makeTempDir("tivola-defaults");
        // Only dir_ exists at this point. The folders below it are left for the store to create,
        // and the path matches the one that the standard store uses when dir_ is the sandbox root.
        file_ = dir_ / "Library" / "Preferences" / "tivola.defaults.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Lists the folder that holds the file, so that leftover temporary files show up. The folder
    // must exist, or the iterator throws. The order of the names is unspecified, so comparing the
    // whole list is sound only when one name is expected.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(UserDefaultsTest, ValuesSurviveAReopenFromTheFile) {
    {
        auto defaults = UserDefaults::openFile(file_);
        defaults->setString("userName", "张老师");
        defaults->setString("empty", "");
        defaults->setInteger("identityIndex", 3);
        defaults->setBool("isAutoLogin", true);
        defaults->setObject("list", Value::array({1, "two"}));
        defaults->setString("gone", "x");
        defaults->remove("gone");
    }
    // The first store is out of scope by now, so these values can only come from the file.
    auto reopened = UserDefaults::openFile(file_);
    EXPECT_EQ(reopened->string("userName"), "张老师");
    EXPECT_EQ(reopened->string("empty"), "");
    EXPECT_EQ(reopened->integer("identityIndex"), 3);
    EXPECT_TRUE(reopened->boolean("isAutoLogin"));
    EXPECT_EQ(reopened->object("list"), Value::array({1, "two"}));
    EXPECT_FALSE(reopened->contains("gone"));
}

TEST_F(UserDefaultsTest, TheFileIsCompactAndPrivate) {
    {
        auto defaults = UserDefaults::openFile(file_);
        defaults->setObject("list", Value::array({{{"webId", "1"}, {"nickname", "李老师"}}}));
        defaults->setString("webId", "1");
    }
    const std::string text = readText(file_);
    EXPECT_EQ(text, R"({"list":[{"nickname":"李老师","webId":"1"}],"webId":"1"})");
    // The mask keeps just the bits for group and others; none of them may be set.
    EXPECT_EQ(fs::status(file_).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST_F(UserDefaultsTest, AbsentDiffersFromEmpty) {
    auto defaults = UserDefaults::inMemory();
    defaults->setString("empty", "");
    EXPECT_EQ(defaults->string("empty"), std::optional<std::string>(""));
    EXPECT_EQ(defaults->string("missing"), std::nullopt);
    EXPECT_TRUE(defaults->contains("empty"));
    EXPECT_FALSE(defaults->contains("missing"));
    EXPECT_EQ(defaults->object("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, SettingNullRemovesTheKey) {
    auto defaults = UserDefaults::inMemory();
    defaults->setString("k", "v");
    defaults->setObject("k", nullptr);
    EXPECT_FALSE(defaults->contains("k"));
}

// One stored value and what each typed getter must make of it. The text is optional because arrays
// and objects have no string form, while the number and the flag fall back to 0 and false.
struct CoercionCase {
    Value stored;
    std::optional<std::string> text;
    int64_t integer;
    bool boolean;
};

TEST_F(UserDefaultsTest, TypedGettersCoerceAsThePlatformDid) {
    // A string gives the number it starts with, so "12abc" is 12 and "abc" is 0. The flag does not
    // simply follow the number: "YES" is 0 as an integer but true as a boolean. A fraction is cut
    // off, so 2.5 reads as 2.
    const std::vector<CoercionCase> cases = {
        {"abc", "abc", 0, false},
        {"12abc", "12abc", 12, true},
        {"YES", "YES", 0, true},
        {"", "", 0, false},
        {42, "42", 42, true},
        {0, "0", 0, false},
        {2.5, "2.5", 2, true},
        {true, "1", 1, true},
        {false, "0", 0, false},
        {Value::array({1}), std::nullopt, 0, false},
        {Value::object(), std::nullopt, 0, false},
    };
    auto defaults = UserDefaults::inMemory();
    for (const auto& c : cases) {
        defaults->setObject("k", c.stored);
        EXPECT_EQ(defaults->string("k"), c.text) << c.stored.dump();
        EXPECT_EQ(defaults->integer("k"), c.integer) << c.stored.dump();
        EXPECT_EQ(defaults->boolean("k"), c.boolean) << c.stored.dump();
    }
    EXPECT_EQ(defaults->integer("missing"), 0);
    EXPECT_FALSE(defaults->boolean("missing"));
}

TEST_F(UserDefaultsTest, EveryChangeIsWrittenAtOnceWithoutLeavingTemporaryFiles) {
    auto defaults = UserDefaults::openFile(file_);
    for (int i = 0; i < 5; ++i) {
        defaults->setInteger("count", i);
        // With the last argument false, a parse error gives a discarded value instead of an
        // exception. The ASSERT below then ends the test before a half-written file is indexed.
        const Value onDisk = Value::parse(readText(file_), nullptr, false);
        ASSERT_TRUE(onDisk.is_object());
        EXPECT_EQ(onDisk["count"], i);
    }
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"tivola.defaults.json"});
    EXPECT_TRUE(defaults->synchronize());
}

TEST_F(UserDefaultsTest, ABatchOfChangesIsWrittenOnceWhenTheLastBatchCloses) {
    auto defaults = UserDefaults::openFile(file_);
    defaults->setString("before", "1");
    // The snapshot is taken after "before" was written, so a later write inside the batch would
    // show up as a difference from it.
    const std::string start = readText(file_);
    {
        // Batches nest, and closing the inner one must not write while the outer one is open. At
        // the end of the outer block the file goes in one step from holding "before" to holding
        // "a" and "b".
        UserDefaults::Batch outer(*defaults);
        defaults->setString("a", "x");
        {
            UserDefaults::Batch inner(*defaults);
            defaults->setInteger("b", 2);
            defaults->remove("before");
        }
        // Still inside the outer batch: the values are there, the file is as it was.
        EXPECT_EQ(defaults->string("a"), "x");
        EXPECT_FALSE(defaults->contains("before"));
        EXPECT_EQ(readText(file_), start);
    }
    const Value onDisk = Value::parse(readText(file_), nullptr, false);
    EXPECT_EQ(onDisk, (Value{{"a", "x"}, {"b", 2}}));
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"tivola.defaults.json"});

    // synchronize writes at once, also inside a batch.
    UserDefaults::Batch batch(*defaults);
    defaults->setString("c", "3");
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(Value::parse(readText(file_), nullptr, false).value("c", ""), "3");
}

TEST_F(UserDefaultsTest, ACorruptFileStartsEmptyAndIsKeptUntilTheFirstChange) {
    fs::create_directories(file_.parent_path());
    // The second and third texts are valid JSON but not objects, and they must be treated like the
    // broken one.
    for (const std::string corrupt : {"{not json", "[1, 2]", "\"text\""}) {
        writeText(file_, corrupt);
        auto defaults = UserDefaults::openFile(file_);
        EXPECT_TRUE(defaults->dictionary().empty());
        // With nothing changed, synchronize succeeds without writing, so the unreadable text is
        // still there to be recovered. The first change then replaces it.
        EXPECT_TRUE(defaults->synchronize());
        EXPECT_EQ(readText(file_), corrupt);

        defaults->setString("k", "v");
        EXPECT_EQ(UserDefaults::openFile(file_)->string("k"), "v");
    }
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheValuesAndLeavesNoTemporaryFile) {
    auto defaults = UserDefaults::openFile(file_);
    // A folder where the file should be: the rename fails, even for root.
    fs::create_directories(file_ / "blocker");
    defaults->setString("k", "v");
    EXPECT_EQ(defaults->string("k"), "v");
    // The folder is still in the way, so the retry fails too and must say so. The single name
    // listed next is that folder itself.
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"tivola.defaults.json"});
    // Once the path is free, synchronize writes the value that the failed attempt left in memory;
    // the key is not set again.
    fs::remove_all(file_);
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(UserDefaults::openFile(file_)->string("k"), "v");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    auto defaults = UserDefaults::openFile(file_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Each thread writes its own keys, from "t0-0" to "t3-19", so 4 * 20 = 80 entries
                // must be in the file. A lost update would lower that count.
                defaults->setInteger("t" + std::to_string(t) + "-" + std::to_string(i), i);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(UserDefaults::openFile(file_)->dictionary().size(), 80u);
    EXPECT_EQ(filesInFolder().size(), 1u);
}

TEST_F(UserDefaultsTest, StandardIsAFileUnderTheSandboxUntilOneIsInstalled) {
    // The root has to be set before the standard store is used, because the store's path is
    // expected under it. Passing null then drops a store that was installed earlier.
    platform::Sandbox::setRoot(dir_);
    UserDefaults::setStandard(nullptr);
    UserDefaults::standard().setString("k", "v");
    EXPECT_EQ(UserDefaults::standard().file(), file_);
    EXPECT_TRUE(fs::exists(file_));

    auto memory = UserDefaults::inMemory();
    UserDefaults::setStandard(memory);
    // Comparing addresses shows that the installed object itself is used and not a copy.
    EXPECT_EQ(&UserDefaults::standard(), memory.get());
    EXPECT_FALSE(UserDefaults::standard().contains("k"));
    // The installed store is shared by the process, so it is taken out again before other tests
    // run.
    UserDefaults::setStandard(nullptr);
}

TEST(SandboxTest, SetRootCreatesTheStandardFolders) {
    const auto root = makeTempDir("tivola-sandbox");
    platform::Sandbox::setRoot(root);
    EXPECT_EQ(platform::Sandbox::root(), root);
    for (const auto& folder : {platform::Sandbox::documents(), platform::Sandbox::library(),
                               platform::Sandbox::preferences(), platform::Sandbox::caches(),
                               platform::Sandbox::tmp()}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        // rfind with position 0 can match only at the very start, so this checks that the folder's
        // path begins with the root.
        EXPECT_EQ(folder.string().rfind(root.string(), 0), 0u) << folder;
    }
    // Private to the application, even when an earlier run left the folders open.
    fs::permissions(platform::Sandbox::documents(), fs::perms::all);
    // Calling setRoot again on existing folders must also tighten their permissions, not just
    // create what is absent.
    platform::Sandbox::setRoot(root);
    const auto shared = fs::perms::group_all | fs::perms::others_all;
    for (const auto& folder : {root, platform::Sandbox::documents(), platform::Sandbox::library(),
                               platform::Sandbox::preferences(), platform::Sandbox::caches()}) {
        EXPECT_EQ(fs::status(folder).permissions() & shared, fs::perms::none) << folder;
    }
    // Neither call asks for particular permissions, so the owner-only modes checked below must
    // come from how the process creates files; on POSIX that is the work of the umask.
    writeText(root / "Documents" / "new.txt", "x");
    fs::create_directories(root / "Caches" / "new");
    EXPECT_EQ(fs::status(root / "Documents" / "new.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(root / "Caches" / "new").permissions(), fs::perms::owner_all);
    EXPECT_EQ(platform::Sandbox::preferences(), root / "Library" / "Preferences");
    EXPECT_EQ(platform::Sandbox::caches(), root / "Caches");
    fs::remove_all(root);
}

}  // namespace
