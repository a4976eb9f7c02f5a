/*
 * Checks resource lookup, JSON loading and info keys against a small resource folder built for the
 * test, and then the version and identifier in the shipped Info. The resources path is
 * process-wide state: SetUp points it at the temporary folder and TearDown puts the build's folder
 * back, so tests that run later in the same process find the real resources.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "support/BuildPaths.h"

namespace fs = std::filesystem;
using platform::Bundle;

namespace {

class BundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("tivola-bundle-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "packages");
        // The version is a JSON number on purpose: infoValue must hand it out as the text "987".
        std::ofstream(dir_ / "Info.json")
            << R"({"CFBundleShortVersionString": "9.8.7", "CFBundleVersion": 987})";
        std::ofstream(dir_ / "list.json") << R"([{"id": 1}])";
        std::ofstream(dir_ / "broken.json") << "{";
        std::ofstream(dir_ / "packages" / "home.zip") << "zip";
        std::ofstream(dir_ / "bridge.js") << "js";
        // Lies beside the resource folder, so the "../outside" lookup names a file that does exist
        // and its nullopt comes from leaving the folder, not from a missing file.
        std::ofstream(dir_.parent_path() / "outside.txt") << "x";
        Bundle::setResourcesPath(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        fs::remove(dir_.parent_path() / "outside.txt");
        Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    }
    fs::path dir_;
};

TEST_F(BundleTest, FindsResourcesByNameAndType) {
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.pathForResource("bridge", "js"), dir_ / "bridge.js");
    EXPECT_EQ(bundle.pathForResource("bridge", ".js"), dir_ / "bridge.js");
    EXPECT_EQ(bundle.pathForResource("bridge.js", ""), dir_ / "bridge.js");
    EXPECT_EQ(bundle.pathForResource("packages/home", "zip"), dir_ / "packages" / "home.zip");
    EXPECT_EQ(bundle.pathForResource("missing", "js"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("packages", ""), std::nullopt);  // a folder
    EXPECT_EQ(bundle.pathForResource("../outside", "txt"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("/etc/hostname", ""), std::nullopt);
}

TEST_F(BundleTest, JsonResourcesAndInfoKeys) {
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.jsonResource("list"), (platform::Value::array({{{"id", 1}}})));
    // Unparsable and missing files give the same nullopt, so a caller cannot tell them apart.
    EXPECT_EQ(bundle.jsonResource("broken"), std::nullopt);
    EXPECT_EQ(bundle.jsonResource("missing"), std::nullopt);
    EXPECT_EQ(bundle.shortVersion(), "9.8.7");
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), "987");
    EXPECT_EQ(bundle.infoValue("CFBundleIdentifier"), std::nullopt);
}

TEST_F(BundleTest, TheShippedInfoNamesTheClientsVersion) {
    // Replaces the folder that SetUp chose, because the values below come from the Info that ships
    // with the client and have to change together with it.
    Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    EXPECT_EQ(Bundle::main().shortVersion(), "3.2.0");
    EXPECT_EQ(Bundle::main().infoValue("CFBundleIdentifier"), "com.tivola.client");
}

}  // namespace
