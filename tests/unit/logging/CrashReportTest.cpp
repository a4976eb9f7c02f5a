/*
 * Checks the reports written for exceptions and crashes: their text, the Exception.txt file, the
 * log records beside it and the signal handlers. A caught exception goes through
 * ZamLog::saveException and the program carries on; a fatal one goes through saveCrashLog, which
 * also shows a notice, waits and removes the handlers. Handlers belong to the whole process, so
 * the fixture clears them after a test, and cases that must end the process run in a death-test
 * child. The time in the expected texts is that of the test clock.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/foundation/Exception.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

using namespace std::chrono_literals;

// Start of the report for a caught exception, up to the name. A crash report differs in its first
// line.
const std::string kExceptionPrefix = "==异常报告==\ntime:2024-05-10 10:00:00\nname:";

// A missing file reads as "", so a report that was never written fails in the comparison and not
// here.
std::string reportFile() {
    std::ifstream in(platform::Sandbox::documents() / "Exception.txt", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A null new action makes sigaction report the current one without changing it. Any handler other
// than the two standard settings counts, whoever installed it.
bool handlerInstalled(int signal) {
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

class CrashReportTest : public LogTest {};

TEST_F(CrashReportTest, TheModulesOwnLinesComeFirstThenTheBeginningOfTheStack) {
    const std::vector<std::string> stack = {
        "0 libsystem abort", "1 Qum -[A b]",   "2 CoreFoundation x", "3 Qum -[C d]",
        "4 UIKit y",         "5 Foundation z", "6 Qum main"};
    EXPECT_EQ(ZamUncaughtExceptionHandler::reportText(ZamUncaughtExceptionHandler::kExceptionHeader,
                                                      "N", "R", stack),
              kExceptionPrefix + "N\nreason:R\ncontent:" + "1 Qum -[A b]3 Qum -[C d]6 Qum main" +
                  "0 libsystem abort2 CoreFoundation x4 UIKit y");

    // A stack of nothing but own lines ends; each line comes once.
    const std::vector<std::string> own(300, "Qum frame\n");
    const std::string report = ZamUncaughtExceptionHandler::reportText(
        ZamUncaughtExceptionHandler::kCrashHeader, "N", "R", own);
    // The head has four line breaks, after title, time, name and reason. With one per frame that
    // makes 304; a frame taken twice would raise the number.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4 + 300);
    // The name "%@" must come out as it is, not be read as a format, and an empty stack leaves the
    // content empty.
    EXPECT_EQ(ZamUncaughtExceptionHandler::reportText(ZamUncaughtExceptionHandler::kCrashHeader,
                                                      "%@", "x", {}),
              "==异常崩溃报告==\ntime:2024-05-10 10:00:00\nname:%@\nreason:x\ncontent:");
}

TEST_F(CrashReportTest, ACaughtExceptionReplacesTheReportAndWritesAWarning) {
    testsupport::LogCapture capture;
    ZamLog::saveException(platform::Exception("NSRangeException", "first"));
    ZamLog::saveException(platform::Exception("NSInvalidArgumentException", "second"));
    // rfind with position 0 can match only at the very start, so comparing it with 0 means "begins
    // with". Had the second report been appended, the first one would stand there.
    EXPECT_EQ(reportFile().rfind(kExceptionPrefix + "NSInvalidArgumentException\nreason:second\n"
                                                    "content:",
                                 0),
              0u);

    const auto records = capture.runRecords("exception.view");
    // The file keeps the latest report, whereas the run log keeps a record for both exceptions.
    ASSERT_EQ(records.size(), 2u);
    const auto& r = records[1];
    EXPECT_EQ(r.text("rn"), "IOSTivola异常");
    EXPECT_EQ(r.text("le"), "WARNING");
    EXPECT_EQ(r.text("ru"), "");
    EXPECT_EQ(r.text("re"), "");
    EXPECT_EQ(r.text("bt"), r.text("et"));
    // The "co" field is itself JSON in text form, so it is parsed a second time to reach the
    // report.
    const auto content = platform::Value::parse(*r.text("co"));
    EXPECT_EQ(content["exception"].get<std::string>().rfind(kExceptionPrefix, 0), 0u);
    // A caught exception leaves no access record; a crash does.
    EXPECT_TRUE(capture.records(ZamLog::kAccessLog).empty());
}

TEST_F(CrashReportTest, LongReportsAreShortenedWithoutSplittingACharacter) {
    // The limit counts UTF-16 units of the whole report, head included, so 999 - prefix characters
    // of the name survive. With the three dots the record's text is 1002 units long.
    const size_t prefix = platform::text::utf16Length(kExceptionPrefix);
    testsupport::LogCapture capture;

    // 2000 characters: the record keeps the first 999 and "...".
    ZamLog::saveException(platform::Exception(std::string(2000, 'n'), "r"));
    auto value = platform::Value::parse(*capture.runRecords("exception.view").back().text("co"));
    std::string kept = value["exception"];
    EXPECT_EQ(platform::text::utf16Length(kept), 1002u);
    EXPECT_EQ(kept.substr(kept.size() - 3), "...");
    EXPECT_EQ(kept.substr(0, kept.size() - 3), kExceptionPrefix + std::string(999 - prefix, 'n'));

    // A pair of surrogates across the cut is dropped whole.
    const std::string name = std::string(998 - prefix, 'a') + "😀" + std::string(50, 'b');
    ZamLog::saveException(platform::Exception(name, "r"));
    value = platform::Value::parse(*capture.runRecords("exception.view").back().text("co"));
    kept = value["exception"];
    EXPECT_TRUE(platform::text::isValidUtf8(kept));
    EXPECT_EQ(kept, kExceptionPrefix + std::string(998 - prefix, 'a') + "...");
    // The file keeps the whole report.
    EXPECT_NE(reportFile().find("😀"), std::string::npos);
}

TEST_F(CrashReportTest, ACrashReportWritesRecordsShowsTheNoticeAndWaits) {
    std::vector<std::pair<std::string, int>> notices;
    // The presenter holds a reference to the local list, so it must not be used after the test;
    // TearDown replaces it with nullptr.
    ZamUncaughtExceptionHandler::setNoticePresenter(
        [&](const std::string& text, int ms) { notices.emplace_back(text, ms); });
    testsupport::LogCapture capture;
    log().LogInitRes();
    // Without handlers installed here, the last check, that SIGSEGV has none, would prove nothing.
    ZamUncaughtExceptionHandler::setDefaultHandler();
    const auto start = platform::Clock::currentTime();

    ZamUncaughtExceptionHandler::saveCrashLog("NSRangeException", "index 5", {"1 Qum main"}, false);

    // The wait on the test clock is between 5 and 7 seconds, shorter than the 8000 ms asked for
    // the notice, so the notice's time has not run out when saveCrashLog returns.
    EXPECT_GT(platform::Clock::currentTime() - start, 5s);
    EXPECT_LT(platform::Clock::currentTime() - start, 7s);
    EXPECT_EQ(notices,
              (std::vector<std::pair<std::string, int>>{{"很抱歉,程序出现异常,即将退出", 8000}}));
    EXPECT_EQ(reportFile(),
              "==异常崩溃报告==\ntime:2024-05-10 10:00:00\nname:NSRangeException\nreason:index "
              "5\ncontent:1 Qum main");
    const auto access = capture.accessRecords("crash.view");
    ASSERT_EQ(access.size(), 1u);
    EXPECT_EQ(access[0].text("ref"), "IOSTivola崩溃界面");
    const auto runs = capture.runRecords("crash.view");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text("rn"), "IOSTivola崩溃");
    EXPECT_EQ(runs[0].text("le"), "ERROR");
    EXPECT_EQ(platform::Value::parse(*runs[0].text("co"))["crash"], reportFile());
    // The records are in their files by the time the wait ends.
    EXPECT_EQ(names(tempFolder("run")).size(), 1u);
    EXPECT_EQ(names(tempFolder("access")).size(), 1u);
    // The handlers are gone.
    EXPECT_FALSE(handlerInstalled(SIGSEGV));
}

TEST_F(CrashReportTest, TheSignalFormHasItsOwnPageAndRequestName) {
    testsupport::LogCapture capture;
    // The last argument selects the signal form, which changes the page from crash.view to
    // crash_signal.view. An empty stack is accepted.
    ZamUncaughtExceptionHandler::saveCrashLog("SIGSEGV", "signal 11", {}, true);
    const auto runs = capture.runRecords("crash_signal.view");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text("rn"), "IOSTivola崩溃-中断信号");
    EXPECT_EQ(capture.accessRecords("crash_signal.view").size(), 1u);
}

TEST_F(CrashReportTest, SignalsAreInstalledByNameAndRemovedAgain) {
    ZamUncaughtExceptionHandler::setDefaultHandler();
    // SIGPIPE is in the list as well: it gets a real handler and not SIG_IGN, which
    // handlerInstalled would report as false.
    for (const int signal : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE}) {
        EXPECT_TRUE(handlerInstalled(signal)) << signal;
    }
    // 10 is the bus error's number on the original platform, not here.
    EXPECT_FALSE(handlerInstalled(SIGUSR1));
    EXPECT_NE(ZamUncaughtExceptionHandler::getHandler(), nullptr);
    ZamUncaughtExceptionHandler::clearHandler();
    for (const int signal : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE}) {
        EXPECT_FALSE(handlerInstalled(signal)) << signal;
    }
}

TEST_F(CrashReportTest, TheCallStackLeavesOutItsEnds) {
    const auto all = platform::currentCallStack();
    const auto trimmed = ZamUncaughtExceptionHandler::backtrace();
    // Eight frames are taken off, so nine are needed for one to remain and for the unsigned
    // subtraction below not to wrap. With 20 frames the trimmed stack must have 12 or 13.
    ASSERT_GE(all.size(), 9u);
    // Four frames are left out at each end (backtrace's own frame may be one more).
    EXPECT_GE(trimmed.size(), all.size() - 8);
    EXPECT_LE(trimmed.size(), all.size() + 1 - 8);
}

// GoogleTest runs suites whose names end in DeathTest before the others, when fewer threads are
// likely to exist in the process.
class CrashReportDeathTest : public LogTest {};

TEST_F(CrashReportDeathTest, FatalSignalsStillEndTheProcessWithThatSignal) {
    // In this style the child starts the test program afresh and runs this test up to the death
    // statement, instead of continuing from a bare fork; that suits a process with queue threads.
    // GoogleTest restores its flags after a test, so the tests here set it themselves.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS}) {
        // KilledBySignal wants death by the signal itself. A handler that wrote its report and
        // then left with an exit status would fail.
        EXPECT_EXIT(
            {
                ZamUncaughtExceptionHandler::setDefaultHandler();
                std::raise(signal);
            },
            ::testing::KilledBySignal(signal), "")
            << signal;
    }
}

TEST_F(CrashReportDeathTest, ABrokenPipeIsIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Status 3 can be reached only if raise returns, which shows that the handler came back and
    // the process lived on. _Exit leaves at once, without running exit handlers or static
    // destructors.
    EXPECT_EXIT(
        {
            ZamUncaughtExceptionHandler::setDefaultHandler();
            std::raise(SIGPIPE);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

[[noreturn]] void raiseRangeException() {
    throw platform::Exception("NSRangeException", "index 5 beyond bounds [0 .. 2]");
}

// noexcept turns the escaping exception into std::terminate. Without it GoogleTest would catch the
// exception around the death statement, and it would not be uncaught.
void uncaught() noexcept {
    raiseRangeException();
}

TEST_F(CrashReportDeathTest, AnUncaughtExceptionLeavesAReportAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this test again from its start: both use one sandbox.
    const char* kRootVariable = "TIVOLA_CRASH_TEST_ROOT";
    std::optional<testsupport::TempDir> own;
    fs::path root;
    // The parent sets the variable before EXPECT_EXIT and the child inherits it, so finding it set
    // means this process is the child.
    if (const char* shared = std::getenv(kRootVariable)) {
        root = shared;
        // This is the child: its own fixture sandbox is not needed.
        std::error_code ec;
        // The child dies by a signal and never reaches TearDown, so it clears its own sandbox now;
        // errors are ignored.
        fs::remove_all(sandboxRoot(), ec);
    } else {
        // The temporary folder belongs to the parent alone. The child just uses its path, and the
        // report has to outlive the child.
        own.emplace();
        root = own->path();
        setenv(kRootVariable, root.c_str(), 1);
    }
    platform::Sandbox::setRoot(root);
    // SetUp made the table under the fixture's root; the new root needs its own.
    ASSERT_TRUE(ConfigLogDB::createTable());
    log().LogInitRes();

    EXPECT_EXIT(
        {
            ZamUncaughtExceptionHandler::setDefaultHandler();
            uncaught();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // Otherwise a repeat of this test in the same process would take itself for the child.
    unsetenv(kRootVariable);

    // From here on the parent reads the files the child left behind. The stack differs from build
    // to build, so the comparison stops at "content:".
    EXPECT_EQ(reportFile().rfind("==异常崩溃报告==\ntime:2024-05-10 10:00:00\n"
                                 "name:NSRangeException\nreason:index 5 beyond bounds [0 .. 2]\n"
                                 "content:",
                                 0),
              0u);
    const auto runFiles = names(tempFolder("run"));
    ASSERT_EQ(runFiles.size(), 1u);
    const auto record =
        platform::Value::parse(lines(readLogText(tempFolder("run") / runFiles[0]))[0]);
    EXPECT_EQ(record["rn"], "IOSTivola崩溃");
    EXPECT_EQ(record["le"], "ERROR");
    EXPECT_EQ(names(tempFolder("access")).size(), 1u);

    // The fixture's root has to be back before the temporary folder goes away and TearDown runs.
    platform::Sandbox::setRoot(sandboxRoot());
}

}  // namespace
}  // namespace logtest
