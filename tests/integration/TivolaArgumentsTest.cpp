/*
 * Runs the built programs as separate processes and judges them by exit status, standard output
 * and standard error. Each run takes place in a temporary folder holding the settings and scripts
 * it needs, so relative paths can be checked against a known place. The helpers build one shell
 * command, redirect both outputs into files of that folder and read them back. Accepted arguments
 * must lead to status 0 and refused ones to status 2 with a message that names the cause.
 */
#include <gtest/gtest.h>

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

// How the built tivola and tivola-standin take their arguments, settings and scripts.
namespace argumentstest {
namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    // Stays -1 for a process that did not exit normally, which no test expects.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as empty text, so missing output fails the search for an
// expected message.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a program is started on it.
    std::ofstream(path, std::ios::binary) << text;
}

// Single quotes keep the shell from interpreting spaces or special characters. The text must not
// contain a single quote itself, as that would end the quoting.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs a program in `workDir` with the arguments (each quoted); answers its status and output.
ProcessRun runIn(const fs::path& workDir, const std::string& program,
                 const std::vector<std::string>& arguments) {
    // The program starts just when the change of folder succeeded.
    std::string command = "cd " + quoted(workDir.string()) + " && " + quoted(program);
    for (const auto& argument : arguments) command += " " + quoted(argument);
    const fs::path out = workDir / "out.txt";
    const fs::path err = workDir / "err.txt";
    // Input comes from /dev/null, so a program that goes on to read the console meets its end at
    // once instead of hanging the test.
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    ProcessRun run;
    // system() answers a wait status, not the exit code: an exit with 2 has to be unpacked to give
    // 2, and an end by a signal becomes -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

// The three bytes of the UTF-8 byte order mark, which some editors put at the start of a file.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

TEST(TivolaArgumentsTest, RelativePathsAndTheWorkingFoldersSettingsAreUsed) {
    testsupport::TempDir dir;
    // A settings file that names a host equal to the built-in default is still the deployment's
    // choice: no embedded stand-in. Both files start with a byte order mark.
    writeFile(dir.path() / "settings.json",
              kByteOrderMark + R"({"hosts": {"login": "http://127.0.0.1:18080"}})");
    writeFile(dir.path() / "script.txt", kByteOrderMark + "show\nquit\n");
    const ProcessRun run =
        runIn(dir.path(), TIVOLA_APP_PATH, {"--root=data", "--script=script.txt"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The echoed command shows that the mark was dropped; left in place it would stand between the
    // prompt and "show".
    EXPECT_NE(run.out.find("> show\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("embedded stand-in"), std::string::npos) << run.out;
    // The relative "data" is reported as a full path below the working folder.
    EXPECT_NE(run.out.find("sandbox " + (dir.path() / "data").string()), std::string::npos)
        << run.out;
    EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "Documents"));
}

TEST(TivolaArgumentsTest, AStartWithoutSettingsStartsTheEmbeddedStandIn) {
    testsupport::TempDir dir;
    writeFile(dir.path() / "script.txt", "quit\n");
    // Here option and value are separate arguments, while the test above joins them with "=".
    const ProcessRun run =
        runIn(dir.path(), TIVOLA_APP_PATH, {"--root", "data", "--script", "script.txt"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The text stops before the port number, which the test does not fix.
    EXPECT_NE(run.out.find("embedded stand-in service at http://127.0.0.1:"), std::string::npos)
        << run.out;
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;  // "DIR" is replaced by the test's folder
    std::string mentions;                // in standard error; "DIR" likewise
};

// Fills in the folder, whose name is not known until the case runs. After each replacement the
// search starts again from the front, so the folder's path must not itself contain "DIR".
std::string withDir(std::string text, const fs::path& dir) {
    for (auto at = text.find("DIR"); at != std::string::npos; at = text.find("DIR")) {
        text.replace(at, 3, dir.string());
    }
    return text;
}

TEST(TivolaArgumentsTest, UnusableArgumentsStopTheStartWithStatusTwo) {
    // The read-only folder: root may write anywhere but in /proc.
    const bool privileged = ::geteuid() == 0;
    // For root the permission bits do not stop writing, so /proc stands in as the unwritable
    // folder; other users get the folder made read-only below.
    const std::string readOnly = privileged ? "/proc" : "DIR/read-only";
    const std::vector<RefusedCase> cases = {
        {"root is a file",
         {"--root", "DIR/file.txt"},
         "cannot keep the sandbox in DIR/file.txt: it is not a folder"},
        {"root under a file",
         {"--root=DIR/file.txt/data"},
         "cannot keep the sandbox in DIR/file.txt/data: it cannot be created"},
        {"root read-only",
         {"--root", readOnly},
         "cannot keep the sandbox in " + readOnly + ": it is not writable"},
        {"script missing", {"--script", "absent.txt"}, "cannot read the script DIR/absent.txt"},
        {"script a directory", {"--script", "folder"}, "DIR/folder is a directory"},
        {"settings missing", {"--settings", "absent.json"}, "cannot read DIR/absent.json"},
        {"settings a directory", {"--settings=folder"}, "DIR/folder is a directory"},
        {"settings unknown key", {"--settings", "unknown.json"}, "unknown key \"host\""},
        {"settings short secret",
         {"--settings", "short.json"},
         "secrets.contactKeyWrapKey: expected 16 characters"},
        {"settings small log total",
         {"--settings", "small-log.json"},
         "limits.logFolderBytes: expected at least 1048576"},
        {"value missing", {"--root="}, "--root needs a value"},
        {"unknown argument", {"--roots=x"}, "unknown argument --roots=x"},
    };
    for (const auto& c : cases) {
        // Each case has its own folder, so files left by one run cannot affect the check that
        // nothing was started.
        testsupport::TempDir dir;
        writeFile(dir.path() / "file.txt", "x");
        fs::create_directory(dir.path() / "folder");
        fs::create_directory(dir.path() / "read-only");
        fs::permissions(dir.path() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        writeFile(dir.path() / "unknown.json", R"({"host": {"login": "http://a"}})");
        writeFile(dir.path() / "short.json", R"({"secrets": {"contactKeyWrapKey": "short"}})");
        writeFile(dir.path() / "small-log.json", R"({"limits": {"logFolderBytes": 65536}})");
        writeFile(dir.path() / "script.txt", "quit\n");
        std::vector<std::string> arguments;
        for (const auto& argument : c.arguments) arguments.push_back(withDir(argument, dir.path()));
        // A valid script and root are added unless the case starts with that option, so its own
        // argument is the one cause of refusal. "--settings" cases get both, "--script" cases get
        // the root.
        if (c.arguments.front().find("--script") != 0) {
            arguments.insert(arguments.end(), {"--script", "script.txt"});
        }
        // This is a test of the beginning, so "--roots=x" also matches and gets no root added.
        if (c.arguments.front().find("--root") != 0) {
            arguments.insert(arguments.end(), {"--root", "data"});
        }
        const ProcessRun run = runIn(dir.path(), TIVOLA_APP_PATH, arguments);
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out << run.err;
        // The message is filled in the same way as the arguments; "absent.txt" is given as a
        // relative path but must be reported with the folder in front.
        EXPECT_NE(run.err.find(withDir(c.mentions, dir.path())), std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir.path() / "data")) << c.name;  // nothing was started
        // Write permission is given back so that the temporary folder can be removed.
        fs::permissions(dir.path() / "read-only", fs::perms::owner_all);
    }
}

TEST(TivolaArgumentsTest, HelpExitsWithStatusZero) {
    testsupport::TempDir dir;
    // Both programs share this rule; the second run overwrites the output files of the first in
    // the same folder.
    for (const char* program : {TIVOLA_APP_PATH, TIVOLA_STANDIN_PATH}) {
        const ProcessRun run = runIn(dir.path(), program, {"--help"});
        EXPECT_EQ(run.status, 0) << program << run.err;
        EXPECT_NE(run.out.find("usage: "), std::string::npos) << program << run.out;
    }
}

TEST(TivolaArgumentsTest, TheStandInRefusesABadPort) {
    // Covers a word, trailing letters, a negative number, 65536 as one more than the highest port
    // 65535, a missing and an empty value, and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "abc"}, {"--port=80x"}, {"--port", "-1"}, {"--port", "65536"},
        {"--port"},        {"--port="},    {"--colour"}};
    for (const auto& arguments : cases) {
        testsupport::TempDir dir;
        const ProcessRun run = runIn(dir.path(), TIVOLA_STANDIN_PATH, arguments);
        EXPECT_EQ(run.status, 2) << arguments.front() << run.out;
        EXPECT_NE(run.err.find("usage: tivola-standin"), std::string::npos) << run.err;
        // The refusal has to come before the port is opened, so no line about listening may
        // appear.
        EXPECT_EQ(run.out.find("listening"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace argumentstest
