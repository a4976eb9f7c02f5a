#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/ClientTest.h"

namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the built client on a fresh root with a script; answers its exit status and output.
ProcessRun runTivola(const fs::path& dir, const std::string& script,
                     const std::vector<std::string>& extraArguments = {}) {
    const fs::path scriptFile = dir / "script.txt";
    std::ofstream(scriptFile) << script;
    std::string command = std::string("'") + TIVOLA_APP_PATH + "' --root '" +
                          (dir / "root").string() + "' --script '" + scriptFile.string() + "'";
    for (const auto& argument : extraArguments) command += " '" + argument + "'";
    command +=
        " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    ProcessRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(dir / "out.txt");
    run.err = readFile(dir / "err.txt");
    return run;
}

TEST(TivolaProcessTest, AScriptedRunShowsTheLoginSceneAndLeavesTheSandboxReady) {
    testsupport::TempDir dir;
    // The login screen: its button.
    const ProcessRun run = runTivola(dir.path(), "show\nexpect 登录\nquit\n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("> show\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("> expect 登录\n> quit\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("embedded stand-in service at http://127.0.0.1:"), std::string::npos);

    const fs::path documents = dir.path() / "root" / "Documents";
    EXPECT_TRUE(fs::is_regular_file(documents / "sqlite.data"));
    const std::string defaults =
        readFile(dir.path() / "root" / "Library" / "Preferences" / "tivola.defaults.json");
    EXPECT_NE(defaults.find("\"DBVersionCode\":\"5\""), std::string::npos) << defaults;

    // Log records of the start-up requests, one JSON object per line.
    std::vector<fs::path> logs;
    const fs::path logRoot = documents / "lozam" / "log";
    ASSERT_TRUE(fs::is_directory(logRoot));
    for (const auto& entry : fs::recursive_directory_iterator(logRoot)) {
        if (entry.is_regular_file()) logs.push_back(entry.path());
    }
    ASSERT_FALSE(logs.empty());
    for (const auto& log : logs) {
        std::istringstream lines(readFile(log));
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
            EXPECT_EQ(line.front(), '{') << log;
            EXPECT_EQ(line.back(), '}') << log;
            EXPECT_NE(line.find("\"aurl\":"), std::string::npos) << line;
        }
        EXPECT_GT(count, 0) << log;
    }
}

TEST(TivolaProcessTest, AFailingCommandEndsTheRunWithItsLine) {
    testsupport::TempDir dir;
    const ProcessRun run = runTivola(dir.path(), "show\n\nexpect 首页\nquit\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("script.txt:3: expect 首页: \"首页\" is not on the screen"),
              std::string::npos)
        << run.err;
}

TEST(TivolaProcessTest, AVirtualClockRunWaitsAnHourAndReachesTheServiceAndScenes) {
    testsupport::TempDir dir;
    // Without the virtual clock the hour would outlast the test's time-out.
    const ProcessRun run = runTivola(dir.path(),
                                     "wait 3600\n"
                                     "network none\n"
                                     "service fail /bekt/login.do 503\n"
                                     "open webViewVC\n"
                                     "expect 返回\n"
                                     "quit\n",
                                     {"--clock", "virtual"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("> open webViewVC\n"), std::string::npos) << run.out;

    const ProcessRun refused = runTivola(dir.path(), "quit\n", {"--clock", "later"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--clock is virtual or real"), std::string::npos) << refused.err;
}

TEST(TivolaProcessTest, ABadSettingsFileStopsTheStartWithStatusTwo) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "settings.json") << "{\"hosts\": {\"login\": \"ftp://x\"}}";
    const ProcessRun run =
        runTivola(dir.path(), "quit\n", {"--settings", (dir.path() / "settings.json").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("settings.json"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "root"));  // nothing was started
}

}  // namespace
