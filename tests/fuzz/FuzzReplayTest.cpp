// Every stored input of every fuzz target, replayed in the ordinary test suite: the seed corpus
// and the inputs that once found a fault (tests/fuzz/regressions), so a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"

namespace fs = std::filesystem;

// tests/fuzz of the source tree, defined in the build's generated BuildPaths.cpp beside the
// paths of support/BuildPaths.h (declared here so that header, which most tests include, stays
// as it is).
namespace testsupport::buildpaths {
extern const char* const kFuzzInputs;
}

namespace fuzz {

std::span<const Target> allTargets() {
    static const Target targets[] = {
        {"reply_json", replyJson},     {"package_unpack", packageUnpack},
        {"gb18030_form", gb18030Form}, {"bridge_message", bridgeMessage},
        {"html_page", htmlPage},       {"scan_text", scanText},
    };
    return targets;
}

namespace {

struct Finding : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<fs::path> inputsOf(const std::string& target, const char* folder) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(testsupport::buildpaths::kFuzzInputs) / folder / target;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplayTest : public testing::TestWithParam<Target> {
  protected:
    void SetUp() override {
        setFailureHandler([](const std::string& what) { throw Finding(what); });
    }
    void TearDown() override { setFailureHandler(nullptr); }

    void replay(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        try {
            GetParam().run(bytes);
        } catch (const Finding& finding) {
            ADD_FAILURE() << file << ": " << finding.what();
        }
    }
};

TEST_P(FuzzReplayTest, EverySeedPasses) {
    const auto seeds = inputsOf(GetParam().name, "corpus");
    EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << GetParam().name;
    for (const auto& file : seeds) replay(file);
}

TEST_P(FuzzReplayTest, EveryRegressionPasses) {
    for (const auto& file : inputsOf(GetParam().name, "regressions")) replay(file);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest,
                         testing::ValuesIn(allTargets().begin(), allTargets().end()),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace fuzz
