/*
 * Turns an exception that nothing catches into a report file, log records and a notice, then
 * aborts. onUncaughtException gathers name, reason and stack and hands them to saveCrashLog, which
 * writes the file first, then queues the records, shows the notice and waits for the write queue.
 * Fatal signals take a separate path that writes no report. The handler state and the presenter
 * share one mutex that is not recursive, so nothing may call back into this class while holding
 * it.
 */
#include "logging/ZamUncaughtExceptionHandler.h"

#include <cxxabi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "core/DateUtil.h"
#include "core/GlobalSets.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"

namespace {

// The fatal signals, by name: their numbers differ between systems.
constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE};

constexpr auto kWait = std::chrono::seconds(5);
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// Bounds the wait whatever the clock does.
constexpr int kMaxWaitRounds = 200;

// Guards g_previous, g_installed and the presenter.
std::mutex g_mutex;
std::terminate_handler g_previous = nullptr;
bool g_installed = false;
std::atomic<bool> g_crashing{false};

// Allocated once and never freed, so it stays usable while static objects are being destroyed.
// Callers hold g_mutex.
ZamUncaughtExceptionHandler::NoticePresenter& presenter() {
    static auto* current = new ZamUncaughtExceptionHandler::NoticePresenter();
    return *current;
}

// The demangled text comes from malloc, so it is copied and then freed; freeing null is harmless.
// On failure the mangled name is returned.
std::string demangle(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && plain ? plain : name;
    std::free(plain);
    return text;
}

void onSignal(int signal) {
    // A broken pipe is no reason to end.
    if (signal == SIGPIPE) return;
    // The default action must be back before the raise, or this handler would run again. The
    // signal is blocked while its handler runs, so the raised one takes effect on return.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

[[noreturn]] void onUncaughtException() {
    // Only the first failure is reported. A second thread failing, or a failure during the report
    // itself, finds the flag set and aborts at once instead of starting another report.
    if (g_crashing.exchange(true)) std::abort();
    std::string name = "UnknownException";
    std::string reason;
    std::vector<std::string> stack;
    try {
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                // Rethrowing is the way to learn the type behind an exception_ptr. A
                // platform::Exception brings its own stack; for the others the stack is taken
                // here, in the handler.
                std::rethrow_exception(current);
            } catch (const platform::Exception& e) {
                name = e.name();
                reason = e.reason();
                stack = e.callStackSymbols();
            } catch (const std::exception& e) {
                name = demangle(typeid(e).name());
                reason = e.what();
                stack = platform::currentCallStack();
            } catch (...) {
                stack = platform::currentCallStack();
            }
        } else {
            name = "std::terminate";
            reason = "terminate called without an active exception";
            stack = platform::currentCallStack();
        }
        ZamUncaughtExceptionHandler::saveCrashLog(name, reason, stack, false);
    } catch (...) {
        // Nothing more can be reported.
    }
    // saveCrashLog has normally done this already; the repeat covers the case where it threw. The
    // earlier terminate handler is put back but not called.
    ZamUncaughtExceptionHandler::clearHandler();
    std::abort();
}

// "yyyy-MM-dd HH:mm:ss" of the clock read back as a time: the wait counts whole seconds.
platform::TimePoint secondsNow() {
    // Formatting and parsing drop the fraction of a second; if parsing fails, the unrounded time
    // is used. With whole seconds and a strict comparison against kWait, a start at 10:00:00.9
    // counts as 10:00:00 and has passed at 10:00:06, so a wait lasts between five and six seconds.
    const std::string pattern = "yyyy-MM-dd HH:mm:ss";
    const auto now = platform::Clock::currentTime();
    return platform::dates::parse(platform::dates::format(now, pattern), pattern).value_or(now);
}

std::string replaceNext(std::string text, size_t& from, const std::string& value) {
    const size_t at = text.find("%@", from);
    if (at == std::string::npos) return text;
    text.replace(at, 2, value);
    // The search resumes after the inserted value, so a "%@" inside an exception's name is not
    // filled with the reason.
    from = at + value.size();
    return text;
}

}  // namespace

void ZamUncaughtExceptionHandler::setDefaultHandler() {
    std::lock_guard lock(g_mutex);
    const std::terminate_handler previous = std::set_terminate(onUncaughtException);
    // On a repeated call set_terminate returns our own handler; remembering that would make
    // clearHandler restore it instead of the application's.
    if (!g_installed) g_previous = previous;
    g_installed = true;
    for (const int signal : kSignals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

void ZamUncaughtExceptionHandler::clearHandler() {
    std::lock_guard lock(g_mutex);
    if (g_installed) std::set_terminate(g_previous);
    g_installed = false;
    g_previous = nullptr;
    // Signals go to the default action, not to handlers that were there before setDefaultHandler,
    // and this happens even when nothing was installed.
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
}

std::terminate_handler ZamUncaughtExceptionHandler::getHandler() {
    return std::get_terminate();
}

void ZamUncaughtExceptionHandler::setNoticePresenter(NoticePresenter presenter_) {
    std::lock_guard lock(g_mutex);
    presenter() = std::move(presenter_);
}

std::string ZamUncaughtExceptionHandler::reportText(const std::string& headerFormat,
                                                    const std::string& name,
                                                    const std::string& reason,
                                                    const std::vector<std::string>& stack) {
    // One position runs through the three replacements, so time, name and reason fill the
    // placeholders in order.
    size_t from = 0;
    std::string report = headerFormat;
    report = replaceNext(std::move(report), from,
                         DateUtil::getDayString(std::string("yyyy-MM-dd HH:mm:ss")));
    report = replaceNext(std::move(report), from, name);
    report = replaceNext(std::move(report), from, reason);
    for (const auto& line : stack) {
        if (line.find(kOwnModuleName) != std::string::npos) report += line;
    }
    // Then the beginning of the stack: its first lines that are not the module's own.
    for (size_t i = 0; i < stack.size() && i < kBeginningLines; ++i) {
        if (stack[i].find(kOwnModuleName) == std::string::npos) report += stack[i];
    }
    return report;
}

bool ZamUncaughtExceptionHandler::writeReportFile(const std::string& report) {
    const std::string path = (platform::Sandbox::documents() / kReportFileName).string();
    // Written beside the target and renamed over it, so a failure midway leaves the earlier report
    // whole.
    const std::string partial = path + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
    // Buffered bytes may reach the disk only at the close, so its result counts as much as the
    // write's.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

std::string ZamUncaughtExceptionHandler::recordContent(const std::string& key,
                                                       const std::string& report) {
    platform::OrderedValue content = platform::OrderedValue::object();
    content[key] = StringUtil::getStringSubSuffix(report, kRecordContentLimit, "...", 2);
    std::string text = StringUtil::dict2JSONString(content);
    if (text.empty()) {
        // Fallback when the helper yields no text: invalid UTF-8 is replaced here rather than
        // making the dump throw.
        text = content.dump(-1, ' ', false, platform::OrderedValue::error_handler_t::replace);
    }
    return text;
}

void ZamUncaughtExceptionHandler::saveCrashLog(const std::string& name, const std::string& reason,
                                               const std::vector<std::string>& stackarr,
                                               bool isSignal) {
    const std::string report = reportText(kCrashHeader, name, reason, stackarr);
    // The result is not checked: the log records are written even when the file could not be.
    writeReportFile(report);

    const std::string pageId = isSignal ? "crash_signal.view" : "crash.view";
    const std::string requestName = isSignal ? "IOSTivola崩溃-中断信号" : "IOSTivola崩溃";
    const std::string content = recordContent("crash", report);
    auto& log = ZamLog::LogGetLogEntity();
    log.ZamWriteAccessLog(std::string("IOSTivola崩溃界面"), pageId);
    const std::string now = GlobalSets::getCurrentTime();
    log.ZamWriteRunLog(pageId, content, requestName, std::string(), ZAM_LOCATION(), now, now,
                       std::string(), std::string("ERROR"));

    NoticePresenter show;
    {
        std::lock_guard lock(g_mutex);
        // Copied under the lock and called outside it, so a presenter may itself call
        // setNoticePresenter without deadlock.
        show = presenter();
    }
    if (show) {
        if (platform::isMainThread()) {
            show(kCrashNotice, kCrashNoticeMilliseconds);
        } else {
            platform::dispatchMainAsync([show] { show(kCrashNotice, kCrashNoticeMilliseconds); });
        }
    }
    waitBeforeExit();
    // A direct caller also loses the handlers here and needs setDefaultHandler to get them back.
    clearHandler();
}

void ZamUncaughtExceptionHandler::waitBeforeExit() {
    const platform::TimePoint start = secondsNow();
    const auto passed = [start] { return secondsNow() - start > kWait; };
    if (platform::isMainThread()) {
        // The main loop keeps turning: the notice is seen and replies still arrive.
        static const std::string kModes[] = {platform::kDefaultRunLoopMode,
                                             platform::kTrackingRunLoopMode};
        // Each round runs two modes for up to 100 ms each, so 200 rounds cap the loop's own
        // waiting at about 40 seconds if the clock stands still.
        for (int round = 0; round < kMaxWaitRounds && !passed(); ++round) {
            for (const auto& mode : kModes) {
                platform::RunLoop::main().runMode(mode,
                                                  platform::Clock::currentTime() + kWaitSlice);
            }
        }
        // Drained after the loop, because work run by the loop may have queued more records.
        platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
        return;
    }
    // Another thread sleeps; its records are on disk once the write queue is idle.
    platform::SerialQueue::named(ZamLog::kWriteQueueLabel).waitUntilIdle();
    // A virtual clock does not move while this thread sleeps: nothing to wait for.
    if (platform::Clock::current()->isVirtual()) return;
    // 200 / 3 gives 66 rounds of 100 ms, about 6.6 seconds: just above the longest wait the clock
    // test can ask for.
    for (int round = 0; round < kMaxWaitRounds / 3 && !passed(); ++round) {
        std::this_thread::sleep_for(kWaitSlice);
    }
}

std::vector<std::string> ZamUncaughtExceptionHandler::backtrace() {
    std::vector<std::string> frames = platform::currentCallStack();
    // Nine frames leave exactly one, index 4. With fewer than eight the two iterators would cross,
    // which the vector's range constructor does not allow.
    if (frames.size() < 9) return {};
    return std::vector<std::string>(frames.begin() + 4, frames.end() - 4);
}
