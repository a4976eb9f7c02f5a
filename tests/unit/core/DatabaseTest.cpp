/*
 * Checks that Database only works out paths: the shared file and the named ones sit side by side
 * in the sandbox's documents folder, worked out anew on each call.
 */
#include "core/Database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Sandbox.h"
#include "unit/core/CoreTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(DatabaseTest, FilesLiveTogetherInTheDocumentsFolder) {
    coretest::ScopedSandbox sandbox;
    const fs::path shared = Database::dataFilePath();
    const fs::path own = Database::dataDirFilePath("msg_group.db");
    EXPECT_EQ(shared, platform::Sandbox::documents() / "sqlite.data");
    EXPECT_EQ(own, platform::Sandbox::documents() / "msg_group.db");
    EXPECT_EQ(shared.parent_path(), own.parent_path());
    EXPECT_EQ(Database::dataFilePath(), Database::dataFilePath());
    // Naming a file creates nothing.
    EXPECT_FALSE(fs::exists(shared));
    EXPECT_FALSE(fs::exists(own));
}

TEST(DatabaseTest, NameIsOnePathComponentUnderDocuments) {
    coretest::ScopedSandbox sandbox;
    // Joining with the path operator would let the leading slash replace the documents folder, so
    // the name has to be added as a plain component.
    EXPECT_EQ(fs::path(Database::dataDirFilePath("/rec_msg.db")),
              platform::Sandbox::documents() / "rec_msg.db");
}

TEST(DatabaseTest, PathFollowsTheSandboxEachTime) {
    coretest::ScopedSandbox first;
    const std::string before = Database::dataFilePath();
    // Moves the root while the first sandbox still exists; each guard later removes its own
    // folder.
    coretest::ScopedSandbox second;
    EXPECT_NE(Database::dataFilePath(), before);
    EXPECT_EQ(fs::path(Database::dataFilePath()).parent_path(), second.root() / "Documents");
}

}  // namespace
