/*
 * Runs the built client as a separate process and judges it by its exit status, its output and the
 * files it leaves under its root. Most tests go through a shell helper that writes the script to a
 * file, sends both output streams to files and reads them back once the process has ended. The
 * pipe test forks and executes the client itself, because it has to see output while the client is
 * still running. Each test has its own temporary folder, so state carries over only between runs
 * inside one test.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/ClientTest.h"

namespace processtest {
namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    // Stays -1 for a run that did not exit normally, so it cannot be mistaken for a real exit
    // status.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing output file shows up as a
// failed text search and not as an exception.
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
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before the client opens it.
    std::ofstream(scriptFile) << script;
    // The single quotes keep spaces and shell characters literal, so no path or argument passed
    // here may contain a single quote itself.
    std::string command = std::string("'") + TIVOLA_APP_PATH + "' --root '" +
                          (dir / "root").string() + "' --script '" + scriptFile.string() + "'";
    for (const auto& argument : extraArguments) command += " '" + argument + "'";
    // With /dev/null as input, a client that reads its standard input gets end of file at once
    // instead of waiting on the terminal.
    command +=
        " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    ProcessRun run;
    // system() answers a wait status, not the exit code: on Linux exit code 2 arrives as 512, and
    // WEXITSTATUS turns it back into 2.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(dir / "out.txt");
    run.err = readFile(dir / "err.txt");
    return run;
}

TEST(TivolaProcessTest, AScriptedRunShowsTheLoginSceneAndLeavesTheSandboxReady) {
    testsupport::TempDir dir;
    // The login screen: its button.
    const ProcessRun run = runTivola(dir.path(), "show\nexpect 登录\nquit\n");
    // An ASSERT, because the checks of the files below say little once the run itself has failed.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("> show\n"), std::string::npos) << run.out;
    // The two echoes must be adjacent, which also shows that a fulfilled expect prints nothing on
    // standard output.
    EXPECT_NE(run.out.find("> expect 登录\n> quit\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("embedded stand-in service at http://127.0.0.1:"), std::string::npos);

    const fs::path documents = dir.path() / "root" / "Documents";
    EXPECT_TRUE(fs::is_regular_file(documents / "sqlite.data"));
    const std::string defaults =
        readFile(dir.path() / "root" / "Library" / "Preferences" / "tivola.defaults.json");
    // Compares raw text, so it holds only while the file is written without a space after the
    // colon and the version is stored as a string.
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
        // Catches an empty log file, for which the loop above would pass without having checked a
        // line.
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

    // Reuses the folder of the first run: the root is already there, while the script and both
    // output files are overwritten.
    const ProcessRun refused = runTivola(dir.path(), "quit\n", {"--clock", "later"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--clock is virtual or real"), std::string::npos) << refused.err;
}

// Output to a pipe is normally block-buffered, so without a flush the banner would sit in the
// client while the test waits for it.
TEST(TivolaProcessTest, PipedOutputShowsTheBannerBeforeTheFirstCommandArrives) {
    testsupport::TempDir dir;
    int toClient[2];
    int fromClient[2];
    ASSERT_EQ(pipe(toClient), 0);
    ASSERT_EQ(pipe(fromClient), 0);
    const std::string root = (dir.path() / "root").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(toClient[0], STDIN_FILENO);
        dup2(fromClient[1], STDOUT_FILENO);
        // Both streams go into one pipe, so the test sees output and errors in the order they were
        // written, which the position checks at the end rely on.
        dup2(fromClient[1], STDERR_FILENO);
        // The duplicates stay open. If the child kept its copy of toClient[1], its own standard
        // input would never reach end of file.
        for (int fd : {toClient[0], toClient[1], fromClient[0], fromClient[1]}) close(fd);
        execl(TIVOLA_APP_PATH, TIVOLA_APP_PATH, "--root", root.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and 127 then fails the status check below.
        _exit(127);
    }
    close(toClient[0]);
    // While the parent held this write end, its read loop would never see end of file after the
    // client exits.
    close(fromClient[1]);
    // No command is sent until the banner has come through the pipe.
    std::string seen;
    char buffer[4096];
    pollfd ready{fromClient[0], POLLIN, 0};
    // The banner may arrive split over several reads, so the search runs over everything collected
    // so far. The limit of 120 seconds applies to each wait, not to the whole loop.
    while (seen.find("type help for the commands\n") == std::string::npos &&
           poll(&ready, 1, 120000) == 1) {
        const ssize_t n = read(fromClient[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(seen.find("embedded stand-in service at"), std::string::npos) << seen;
    EXPECT_NE(seen.find("type help for the commands\n"), std::string::npos) << seen;
    // A failed command's report comes after its echo, and before the next command's.
    const std::string commands = "bogus\nexpect 登录\n";
    EXPECT_EQ(write(toClient[1], commands.data(), commands.size()),
              static_cast<ssize_t>(commands.size()));
    // Ends the client's input after the two commands.
    close(toClient[1]);
    ssize_t n = 0;
    // Drains the pipe before waitpid, so the client cannot block on a full pipe while the test
    // waits for its exit.
    while ((n = read(fromClient[0], buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<size_t>(n));
    close(fromClient[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    const size_t echo = seen.find("> bogus\n");
    const size_t error = seen.find("1: unknown command \"bogus\"");
    const size_t next = seen.find("> expect 登录\n");
    ASSERT_NE(error, std::string::npos) << seen;
    // npos is the largest size_t, so a missing echo fails this comparison too.
    EXPECT_LT(echo, error) << seen;
    EXPECT_LT(error, next) << seen;
}

TEST(TivolaProcessTest, ABadSettingsFileStopsTheStartWithStatusTwo) {
    testsupport::TempDir dir;
    // The file is well-formed JSON, so the refusal has to come from its content and not from its
    // syntax.
    std::ofstream(dir.path() / "settings.json") << "{\"hosts\": {\"login\": \"ftp://x\"}}";
    const ProcessRun run =
        runTivola(dir.path(), "quit\n", {"--settings", (dir.path() / "settings.json").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("settings.json"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "root"));  // nothing was started
}

}  // namespace
}  // namespace processtest
