#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

struct duk_hthread;

namespace platform::web {

// A failure of a page's script, as reported to the web view's delegate.
struct ScriptError {
    enum class Kind {
        Exception,    // the script threw (a syntax error included)
        Timeout,      // it ran past its time budget and was stopped; the page runs no more script
        OutOfMemory,  // it asked for more than the page's memory limit
    };
    Kind kind = Kind::Exception;
    std::string message;  // "ReferenceError: identifier 'x' undefined"
    std::string source;   // the script's address, or the page's address and "#inline"
    int line = 0;         // 0 when unknown
};

// What evaluating a script gave: its result as text (undefined and null give "") or its error.
struct ScriptResult {
    std::string text;
    std::optional<ScriptError> error;
    bool ok() const { return !error; }
};

// The bounds of one page's scripts.
struct ScriptLimits {
    size_t memoryBytes = 32 * 1024 * 1024;
    // The longest one entry into the page's script (a block, a timer, an evaluation, a bridge
    // message) may run; measured in real time.
    std::chrono::milliseconds timeBudget{2000};
    size_t maxTimers = 512;
    // Timers fired in one pass of the main loop; the rest wait for the next pass.
    size_t maxTimerFiresPerPass = 64;
    size_t maxConsoleLines = 500;
    size_t maxConsoleLineBytes = 4096;
};

// One page's JavaScript: a Duktape heap with a DOM-less `window` (location, document.title,
// timers on the main run loop and clock, console.log, event listeners, and a hidden iframe whose
// src a page sets to signal native code). The engine has no file, network or process access;
// the only ways out are the hooks below. Every entry into the script runs under the time budget
// and the memory limit; a script that runs past its budget is stopped with all its timers, and
// the context runs nothing more. Main thread only.
class ScriptContext : public std::enable_shared_from_this<ScriptContext> {
  public:
    struct Hooks {
        std::function<std::string()> title;
        std::function<void(const std::string&)> setTitle;
        std::function<void(const std::string& url)> frameNavigation;
        std::function<void(const std::string& line)> consoleLine;
        std::function<void(const ScriptError&)> error;
        // Each time the outermost entry into the page's script has returned (not after one that
        // stopped the page): what the page asked for while it ran can be done now.
        std::function<void()> entryEnded;
        // A call of a native function the page's played side registered: kind "handler" or
        // "reply", the native id, the data as JSON text and the id of the page's reply callback.
        std::function<void(const std::string& kind, double id, const std::string& json,
                           double respondId)>
            played;
    };

    // Nothing when the engine cannot start (memory refused).
    static std::shared_ptr<ScriptContext> create(const std::string& pageUrl, ScriptLimits limits,
                                                 Hooks hooks);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // Runs `code` as a program of `source`; an error is also reported through the error hook.
    ScriptResult evaluate(const std::string& code, const std::string& source);
    // Calls `object.method()` of the global scope and answers the result as text.
    ScriptResult callGlobal(const std::string& object, const std::string& method);
    // Calls `object.method(arg)` with `arg` as the script value JSON.parse makes of its JSON
    // text. A value that would not come out alike that way (text that is not UTF-8, nesting
    // deeper than kMaxJsonDepth) is handed over as that JSON text instead.
    ScriptResult callGlobal(const std::string& object, const std::string& method, const Value& arg);
    // Calls one of the context's own helpers (see the prelude) with text and number arguments.
    ScriptResult callHelper(const std::string& helper, const std::vector<std::string>& args);

    // Fires the "DOMContentLoaded" event of the document and "load" of the window (onload).
    void dispatchLoadEvents();
    // Stops every timer and runs no more script (the page has gone).
    void stop();
    bool isStopped() const { return stopped_; }
    // Whether an entry into the page's script is running (native code called from it).
    bool isRunning() const { return depth_ > 0; }

    const std::deque<std::string>& consoleLines() const { return consoleLines_; }
    size_t timerCount() const { return timers_.size(); }

    // The engine's bookkeeping (memory in use, the running entry's deadline); internal.
    struct Heap;

  private:
    friend struct ScriptNatives;

    ScriptContext(ScriptLimits limits, Hooks hooks);
    bool start(const std::string& pageUrl);
    // Runs what is on the stack (a function and its `args` arguments) under the guards.
    ScriptResult protectedCall(int args, const std::string& source, bool method);
    // callGlobal with its one argument, if any.
    ScriptResult callGlobalWith(const std::string& object, const std::string& method,
                                const Value* arg);
    // Runs `call` (which calls into the engine protected and leaves one result or the error on
    // the stack) under the guards.
    template <typename Call>
    ScriptResult guarded(const std::string& source, Call&& call);
    ScriptError errorFromStack(const std::string& source);
    void report(const ScriptError& error);
    void addConsoleLine(std::string line);
    double setTimer(double delayMs, bool repeats);
    void clearTimer(double id);
    void fireTimer(double id, int nesting);
    std::shared_ptr<Timer> schedule(double id, double delayMs, bool repeats, int nesting);

    ScriptLimits limits_;
    Hooks hooks_;
    std::unique_ptr<Heap> heap_;
    duk_hthread* ctx_ = nullptr;
    int depth_ = 0;
    bool stopped_ = false;
    std::deque<std::string> consoleLines_;
    std::map<double, std::shared_ptr<Timer>> timers_;
    double nextTimerId_ = 1;
    int firingNesting_ = 0;     // the nesting level of the timer firing now (0: none)
    size_t firedThisPass_ = 0;  // timers fired since the main loop's pass began
};

}  // namespace platform::web
