/*
 * Checks the resources as the application finds them, split between the source folder and the one
 * filled by the build. The shipped package list is compared with the real archives, the module
 * list is checked for its keys, and temporary folders show which of the two locations wins. Both
 * locations are process-wide Bundle state, so the tests depend on the fixture setting them afresh.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "h5/packages/FileUtil.h"
#include "platform/foundation/Bundle.h"
#include "support/BuildPaths.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::Bundle;
using platform::Value;

// The bundle as the application has it: the source resources and what the build made.
class ShippedResourcesTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        Bundle::setGeneratedResourcesPath(fs::path(TIVOLA_GENERATED_RESOURCES_DIR));
    }
    // Only the generated folder is reset here; a test that moves the resources path has to put it
    // back itself.
    void TearDown() override {
        Bundle::setGeneratedResourcesPath(std::nullopt);
        ClientTest::TearDown();
    }
};

// Every shipped package has its archive, and the archive has the listed digest under the salt
// the client uses.
TEST_F(ShippedResourcesTest, TheShippedListMatchesTheShippedArchives) {
    const auto list = Bundle::main().jsonResource("h5PackDefaults");
    // Stops the test on a missing or non-array resource, because the loop below dereferences the
    // list.
    ASSERT_TRUE(list && list->is_array());
    ASSERT_GE(list->size(), 2u);
    for (const Value& entry : *list) {
        for (const char* key :
             {"moduleId", "packVersion", "packType", "packUrl", "downloadTip", "md5ForPack"}) {
            EXPECT_TRUE(entry.contains(key)) << entry.dump() << " lacks " << key;
        }
        // The id as text is the archive's base name, looked up with the extension zip.
        const std::string id = platform::describe(entry["moduleId"]);
        const auto archive = Bundle::main().pathForResource(id, "zip");
        ASSERT_TRUE(archive) << id;
        // The resources folder is searched first, so a stray archive there would hide the built
        // one; this shows that the built one was found.
        EXPECT_EQ(archive->parent_path(), fs::path(TIVOLA_GENERATED_RESOURCES_DIR));
        // Changing an archive's bytes or the salt changes this digest, so md5ForPack in the list
        // must change with it.
        EXPECT_EQ(FileUtil::md5ForFile(archive->string()), entry["md5ForPack"]) << id;
        EXPECT_EQ(entry["packType"], 0) << id;
    }
}

TEST_F(ShippedResourcesTest, ShippedModulesCarryTheKeysOfAHomeModuleRecord) {
    const auto list = Bundle::main().jsonResource("homeModuleDefaults");
    // Unlike the package list, this one has no minimum length, so an empty array passes.
    ASSERT_TRUE(list && list->is_array());
    for (const Value& entry : *list) {
        for (const char* key : {"moduleId", "moduleSeq", "moduleName", "moduleDesc",
                                "moduleLogoUrl", "moduleType", "moduleEntrance"}) {
            EXPECT_TRUE(entry.contains(key)) << entry.dump() << " lacks " << key;
        }
    }
}

// The resources folder answers first; the generated one only for what it lacks.
TEST_F(ShippedResourcesTest, TheGeneratedFolderIsLookedInSecond) {
    testsupport::TempDir first;
    testsupport::TempDir second;
    // The name both.txt exists in each folder with different content, while only.txt exists just
    // in the second, so the returned path tells which folder answered.
    packagetest::writeFile(first.path() / "both.txt", "first");
    packagetest::writeFile(second.path() / "both.txt", "second");
    packagetest::writeFile(second.path() / "only.txt", "second");
    Bundle::setResourcesPath(first.path());
    Bundle::setGeneratedResourcesPath(second.path());
    EXPECT_EQ(Bundle::main().pathForResource("both", "txt"), first.path() / "both.txt");
    EXPECT_EQ(Bundle::main().pathForResource("only", "txt"), second.path() / "only.txt");
    EXPECT_FALSE(Bundle::main().pathForResource("../only", "txt"));
    Bundle::setGeneratedResourcesPath(std::nullopt);
    EXPECT_FALSE(Bundle::main().pathForResource("only", "txt"));
    // Must happen before the test ends, since the temporary folder is about to go and TearDown
    // leaves this path alone.
    Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
}

}  // namespace
