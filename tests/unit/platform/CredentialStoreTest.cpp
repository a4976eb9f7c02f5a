/*
 * Exercises the credential store in its file and in-memory forms: items kept by service and
 * account, the file's permissions, reopening, damaged files, failed writes and writes from several
 * threads. SetUp makes a new temporary folder per test, and file tests put credentials.json in it.
 * Persistence is checked by opening a second store on the same file, so that the answer comes from
 * disk and not from the first store's memory. TearDown also resets the process-wide standard
 * store.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Sandbox.h"
#include "platform/security/CredentialStore.h"

using platform::CredentialStore;

namespace {

namespace fs = std::filesystem;

class CredentialStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "credentials-test-XXXXXX").string();
        // mkdtemp writes the generated name over the X characters, so it needs a writable buffer
        // that ends in a null character, which is added below.
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        dir_ = ::mkdtemp(name.data());
        file_ = dir_ / "credentials.json";
    }
    void TearDown() override {
        // Otherwise a store installed by one test would still be the standard one in the next.
        CredentialStore::setStandard(nullptr);
        std::error_code ec;
        // The error_code overload does not throw, so a failed clean-up cannot bring down the run.
        fs::remove_all(dir_, ec);
    }

    static mode_t modeOf(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Drops the file-type bits: a regular file with st_mode 0100600 compares as 0600.
        return st.st_mode & 07777;
    }

    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path dir_;
    fs::path file_;
};

// The behaviour both kinds of store share.
TEST_F(CredentialStoreTest, ItemsAreKeptByServiceAndAccount) {
    // Factories rather than ready stores, so that a store is created when its round begins and
    // both kinds go through the same steps.
    const std::vector<std::function<std::shared_ptr<CredentialStore>()>> makers = {
        [&] { return CredentialStore::openFile(file_); },
        [] { return CredentialStore::inMemory(); },
    };
    for (size_t i = 0; i < makers.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "file" : "in memory");
        auto store = makers[i]();
        EXPECT_EQ(store->password("app", "zhang"), std::nullopt);
        EXPECT_TRUE(store->setPassword("app", "zhang", "密码123"));
        EXPECT_TRUE(store->setPassword("app", "li", ""));
        EXPECT_TRUE(store->setPassword("other", "zhang", "x"));
        EXPECT_EQ(store->password("app", "zhang"), "密码123");
        EXPECT_EQ(store->password("app", "li"), "");  // stored empty, not absent
        EXPECT_EQ(store->password("other", "li"), std::nullopt);
        // Covers one service only: the item under "other" must not appear although it has the same
        // account name.
        EXPECT_EQ(store->items("app"),
                  (std::map<std::string, std::string>{{"li", ""}, {"zhang", "密码123"}}));

        EXPECT_TRUE(store->setPassword("app", "zhang", "new"));
        EXPECT_EQ(store->password("app", "zhang"), "new");
        EXPECT_TRUE(store->remove("app", "zhang"));
        // False means that there was nothing to remove; an unknown service on the next line
        // answers the same.
        EXPECT_FALSE(store->remove("app", "zhang"));
        EXPECT_FALSE(store->remove("nobody", "zhang"));
        EXPECT_EQ(store->password("app", "zhang"), std::nullopt);
        EXPECT_EQ(store->password("other", "zhang"), "x");
    }
}

TEST_F(CredentialStoreTest, TheFileIsMode0600AfterCreateAndAfterEveryUpdate) {
    // With no umask a careless create would leave the file open to everybody.
    struct UmaskGuard {
        // The initialiser does two things: it sets the mask to 0 and keeps the previous one. The
        // destructor restores it even when an ASSERT leaves the test early, which matters because
        // the mask belongs to the whole process.
        mode_t saved = ::umask(0);
        ~UmaskGuard() { ::umask(saved); }
    } noUmask;
    auto store = CredentialStore::openFile(file_);
    // Opening a store does not create its file; the first successful write does.
    EXPECT_FALSE(fs::exists(file_));
    ASSERT_TRUE(store->setPassword("app", "zhang", "one"));
    EXPECT_EQ(modeOf(file_), 0600u);
    ASSERT_TRUE(store->setPassword("app", "zhang", "two"));
    EXPECT_EQ(modeOf(file_), 0600u);
    ASSERT_TRUE(store->remove("app", "zhang"));
    EXPECT_EQ(modeOf(file_), 0600u);
    // Written through a temporary file that is renamed: nothing else is left beside it.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"credentials.json"});
}

TEST_F(CredentialStoreTest, AnExistingFileOpenToOthersIsNarrowedOnOpenAndRead) {
    {
        // The inner scope closes the stream, so the content is on disk before the store reads it.
        // The number under "bad" and the list under "junk" are not usable items and must be
        // skipped without losing "zhang".
        std::ofstream out(file_);
        out << R"({"app": {"zhang": "secret", "bad": 5}, "junk": [1]})";
    }
    // Sets the mode explicitly, so the starting point does not depend on the umask of the run.
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    auto store = CredentialStore::openFile(file_);
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(store->password("app", "zhang"), "secret");
    EXPECT_EQ(store->items("app").size(), 1u);
}

TEST_F(CredentialStoreTest, ItemsSurviveReopening) {
    {
        // The inner scope lets go of this store before the file is opened again. The removal of
        // "li" has to reach the file just as the additions do.
        auto store = CredentialStore::openFile(file_);
        ASSERT_TRUE(store->setPassword("app", "zhang", "秘密"));
        ASSERT_TRUE(store->setPassword("app", "li", "pw"));
        ASSERT_TRUE(store->remove("app", "li"));
    }
    auto reopened = CredentialStore::openFile(file_);
    EXPECT_EQ(reopened->password("app", "zhang"), "秘密");
    EXPECT_EQ(reopened->password("app", "li"), std::nullopt);
    EXPECT_EQ(reopened->file(), file_);
}

TEST_F(CredentialStoreTest, AnUnreadableFileStartsEmptyAndIsReplacedByTheNextWrite) {
    {
        std::ofstream out(file_);
        out << "{not json";
    }
    // Damaged content is not an error on opening: the store is usable and empty, and its next
    // write replaces the old text.
    auto store = CredentialStore::openFile(file_);
    EXPECT_EQ(store->items("app").size(), 0u);
    ASSERT_TRUE(store->setPassword("app", "zhang", "pw"));
    EXPECT_EQ(CredentialStore::openFile(file_)->password("app", "zhang"), "pw");
}

TEST_F(CredentialStoreTest, AFailedWriteAnswersFalseAndChangesNothing) {
    // The "folder" of the file is a regular file, so no write can succeed (also as root).
    const fs::path blocker = dir_ / "blocker";
    std::ofstream(blocker) << "x";
    auto store = CredentialStore::openFile(blocker / "credentials.json");
    EXPECT_FALSE(store->setPassword("app", "zhang", "pw"));
    // The failed write must not stay in memory either, or the store would answer a password that
    // is lost when the process ends.
    EXPECT_EQ(store->password("app", "zhang"), std::nullopt);

    // A password that is not UTF-8 cannot be written to the JSON file either.
    auto good = CredentialStore::openFile(file_);
    ASSERT_TRUE(good->setPassword("app", "zhang", "pw"));
    // The bytes 0xff and 0xfe never occur in UTF-8. The old password has to survive both in this
    // store and in the file, which the next two checks read separately.
    EXPECT_FALSE(good->setPassword("app", "zhang", "\xff\xfe"));
    EXPECT_EQ(good->password("app", "zhang"), "pw");
    EXPECT_EQ(CredentialStore::openFile(file_)->password("app", "zhang"), "pw");
}

TEST_F(CredentialStoreTest, InMemoryStoreWritesNoFile) {
    auto store = CredentialStore::inMemory();
    EXPECT_EQ(store->file(), std::nullopt);
    ASSERT_TRUE(store->setPassword("app", "zhang", "pw"));
    ASSERT_TRUE(store->remove("app", "zhang"));
    EXPECT_TRUE(filesInDir().empty());
}

TEST_F(CredentialStoreTest, StandardIsTheInstalledStoreElseAFileUnderLibrary) {
    auto memory = CredentialStore::inMemory();
    CredentialStore::setStandard(memory);
    EXPECT_EQ(&CredentialStore::standard(), memory.get());

    CredentialStore::setStandard(nullptr);
    // Set before standard() is called without an installed store, so that the file it opens lies
    // under the test's folder.
    platform::Sandbox::setRoot(dir_);
    CredentialStore& standard = CredentialStore::standard();
    EXPECT_EQ(standard.file(), platform::Sandbox::library() / "credentials.json");
    ASSERT_TRUE(standard.setPassword("app", "zhang", "pw"));
    EXPECT_EQ(modeOf(dir_ / "Library" / "credentials.json"), 0600u);
    // Repeated calls must give the same object, so a reference kept by a caller stays the store
    // that others use.
    EXPECT_EQ(&CredentialStore::standard(), &standard);
}

TEST_F(CredentialStoreTest, ConcurrentWritersLoseNothing) {
    auto store = CredentialStore::openFile(file_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. It makes the
        // account names distinct, "0-0" to "3-9", so no write replaces another.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string account = std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(store->setPassword("app", account, account));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto reopened = CredentialStore::openFile(file_);
    // 4 threads with 10 accounts give 40 items. They are counted in a reopened store, since
    // overlapping rewrites of the file could drop items there while the shared store still held
    // them.
    EXPECT_EQ(reopened->items("app").size(), 40u);
    EXPECT_EQ(reopened->password("app", "3-9"), "3-9");
}

}  // namespace
