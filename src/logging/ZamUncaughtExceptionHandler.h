#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

// Reports of failures that end the process. setDefaultHandler installs the handler of exceptions
// that nothing catches (it writes "Exception.txt" in the documents folder, an access record and a
// run record at "ERROR", shows a notice for a while and lets the process end) and handlers for
// the fatal signals, which give the signal back its default action and raise it again (a broken
// pipe is ignored). Class operations only.
class ZamUncaughtExceptionHandler {
  public:
    ZamUncaughtExceptionHandler() = delete;

    static inline const std::string kOwnModuleName = "Qum";
    static inline const std::string kReportFileName = "Exception.txt";
    static inline const std::string kCrashNotice = "很抱歉,程序出现异常,即将退出";
    static constexpr int kCrashNoticeMilliseconds = 8000;
    // Beginning lines of the stack that a report adds after the module's own lines.
    static constexpr size_t kBeginningLines = 5;
    static constexpr int64_t kRecordContentLimit = 1000;

    static void setDefaultHandler();
    static void clearHandler();
    // The uncaught-exception handler now installed.
    static std::terminate_handler getHandler();

    // Writes the crash report of an exception (name, reason, its stack lines); with `isSignal`
    // the records carry the signal form's page id and request name. Waits about five seconds
    // (the notice is seen, the records reach their files), then removes the handlers.
    static void saveCrashLog(const std::string& name, const std::string& reason,
                             const std::vector<std::string>& stackarr, bool isSignal);

    // The calling thread's stack: at most 128 frames, without the first four and the last four;
    // empty with fewer than nine.
    static std::vector<std::string> backtrace();

    // Shows the crash notice (text, milliseconds). The application wires it to its toast; until
    // then the notice is not shown.
    using NoticePresenter = std::function<void(const std::string& text, int milliseconds)>;
    static void setNoticePresenter(NoticePresenter presenter);

    // --- the report, shared with ZamLog saveException ------------------------------------------

    // The report: the header with time, name and reason, then every stack line that holds the
    // module name, then those of the first five lines that do not, all run together.
    static std::string reportText(const std::string& headerFormat, const std::string& name,
                                  const std::string& reason, const std::vector<std::string>& stack);
    static inline const std::string kCrashHeader =
        "==异常崩溃报告==\ntime:%@\nname:%@\nreason:%@\ncontent:";
    static inline const std::string kExceptionHeader =
        "==异常报告==\ntime:%@\nname:%@\nreason:%@\ncontent:";
    // Replaces "Exception.txt" with the report (UTF-8, atomically); answers whether it did.
    static bool writeReportFile(const std::string& report);
    // {key: the report shortened to 999 characters and "..."} as compact JSON text.
    static std::string recordContent(const std::string& key, const std::string& report);

  private:
    static void waitBeforeExit();
};
