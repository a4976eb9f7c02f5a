#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebLog.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"
#include "standin/Server.h"
#include "support/BuildPaths.h"
#include "support/ClientTest.h"

namespace pagescripttest {
namespace {

using platform::RunLoop;
using platform::Value;
using platform::web::JavascriptBridge;
using platform::web::ScriptError;
using platform::web::ScriptLimits;
using platform::web::URLRequest;
using platform::web::WebError;
using platform::web::WebPage;
using platform::web::WebView;
using platform::web::WebViewDelegate;
using standin::Reply;

struct ScreenDelegate : WebViewDelegate {
    std::vector<std::string> events;
    std::vector<ScriptError> scriptErrors;
    void webViewDidFinishLoad(WebView*) override { events.push_back("finish"); }
    void didFailLoadWithError(WebView*, const WebError& e) override {
        events.push_back("fail " + std::to_string(e.code));
    }
    void didReportScriptError(WebView*, const ScriptError& e) override {
        scriptErrors.push_back(e);
    }
};

// A web view with the bridge as the web screens set it up, pages served by the stand-in, and
// the bridge's page script from the bundle.
class WebPageScriptTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        platform::web::setWebLogSink([this](const std::string& line) { log_.push_back(line); });
        webView_ = std::make_shared<WebView>();
        // Some pages here take seconds in a sanitizer build on a loaded machine (5,000 console
        // lines, values 300 deep): they get a budget that only the tests of the budget shorten.
        ScriptLimits limits;
        limits.timeBudget = std::chrono::seconds(60);
        webView_->setScriptLimits(limits);
        bridge_ = JavascriptBridge::bridgeForWebView(webView_, &screen_, nullptr);
    }
    void TearDown() override {
        bridge_.reset();
        webView_.reset();
        platform::web::setWebLogSink(nullptr);
        ClientTest::TearDown();
    }

    void serve(const std::string& path, const std::string& html) {
        service().scriptAlways(path, Reply::text(html, "text/html; charset=utf-8"));
    }
    std::string address(const std::string& path) { return service().baseUrl() + path; }
    std::shared_ptr<WebPage> load(const std::string& path) {
        webView_->loadRequest(URLRequest::requestWithURL(address(path)));
        EXPECT_TRUE(pumpUntil([&] { return !webView_->isLoading(); }));
        return webView_->page();
    }
    // Runs the loop until nothing is left to do (messages take a few turns each way).
    void settle() {
        pumpUntil([] { return RunLoop::main().outstandingExternalWork() == 0; });
        pump(std::chrono::milliseconds(50));
    }
    std::vector<std::string> consoleOf(const std::shared_ptr<WebPage>& page) {
        const auto lines = page->consoleLines();
        return {lines.begin(), lines.end()};
    }
    bool logged(const std::string& part) const {
        for (const auto& line : log_) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    ScreenDelegate screen_;
    std::shared_ptr<WebView> webView_;
    std::shared_ptr<JavascriptBridge> bridge_;
    std::vector<std::string> log_;
};

// Whole numbers as runs ("0-999,1200"), so that a long list reads well in a failure.
std::string runsOf(const std::vector<Value>& values) {
    std::string runs;
    for (size_t i = 0; i < values.size();) {
        size_t j = i;
        while (j + 1 < values.size() && values[j].is_number_integer() &&
               values[j + 1] == Value(values[j].get<int64_t>() + 1))
            ++j;
        runs +=
            (runs.empty() ? "" : ",") + values[i].dump() + (j > i ? "-" + values[j].dump() : "");
        i = j + 1;
    }
    return runs;
}

const char* const kModulePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title> 班级  作业 </title>
<script src="app.js"></script>
<script src="http://127.0.0.1:1/elsewhere.js"></script>
<style>p { color: red }</style>
</head><body>
<h1>今日作业</h1><p>请在 <b>周五</b> 前完成</p>
<script>
H5NativeBridge.registerHandler('onLifeCycle', function (data, respond) {
    console.log('lifecycle ' + data.state);
    respond({seen: data.state});
});
H5NativeBridge.callHandler('getClientInfo', {from: appName}, function (info) {
    document.title = '版本 ' + info.cv;
    console.log('client', info);
});
</script>
</body></html>)HTML";

TEST_F(WebPageScriptTest, AStandInPageCallsANativeHandlerAndNativeCallsReachThePage) {
    serve("/h5/hw/index.html", kModulePage);
    service().scriptAlways("/h5/hw/app.js", Reply::text("var appName = 'hw@' + location.pathname;\n"
                                                        "console.log('app ' + location.host);",
                                                        "application/javascript"));
    std::vector<Value> asked;
    bridge_->registerHandler("getClientInfo",
                             [&](const Value& data, JavascriptBridge::ResponseCallback reply) {
                                 asked.push_back(data);
                                 reply(Value{{"cv", "3.2.0"}, {"cbv", "320"}});
                             });

    auto page = load("/h5/hw/index.html");
    ASSERT_NE(page, nullptr);
    settle();

    // The page's script asked, and its callback got the answer.
    EXPECT_EQ(asked, (std::vector<Value>{Value{{"from", "hw@/h5/hw/index.html"}}}));
    EXPECT_EQ(webView_->title(), "版本 3.2.0");
    const std::string host = address("").substr(std::string("http://").size());
    EXPECT_EQ(consoleOf(page),
              (std::vector<std::string>{"app " + host, R"(client {"cbv":"320","cv":"3.2.0"})"}));

    // Native code calls the page's handler and gets its answer.
    std::optional<Value> answer;
    bridge_->callHandler("onLifeCycle", Value{{"state", "willAppear"}},
                         [&](const Value& r) { answer = r; });
    settle();
    EXPECT_EQ(answer, (Value{{"seen", "willAppear"}}));
    EXPECT_EQ(consoleOf(page).back(), "lifecycle willAppear");
    EXPECT_EQ(page->callsTo("onLifeCycle"), (std::vector<Value>{Value{{"state", "willAppear"}}}));

    // The script of another origin was neither fetched nor run; the same-origin one went
    // through the client's loads.
    EXPECT_TRUE(logged("not run: the script http://127.0.0.1:1/elsewhere.js"));
    EXPECT_EQ(service().requestsTo("/h5/hw/app.js").size(), 1u);
    EXPECT_EQ(page->visibleText(), "今日作业\n请在 周五 前完成");
    EXPECT_TRUE(screen_.scriptErrors.empty());
}

// Every property of a value with its attributes, a prototype other than the plain one, -0 and
// each text's length: what tells two script values apart where their JSON text does not.
const char* const kEchoPage = R"HTML(<script>
function show(v) {
    if (typeof v === 'number') return 1 / v === -Infinity ? '-0' : String(v);
    if (typeof v === 'string') return JSON.stringify(v) + '/' + v.length;
    if (v === null || typeof v !== 'object') return typeof v + ' ' + String(v);
    var array = Array.isArray(v);
    var plain = Object.getPrototypeOf(v) === (array ? Array.prototype : Object.prototype);
    var keys = Object.getOwnPropertyNames(v);
    var parts = [];
    for (var i = 0; i < keys.length; i++) {  // a loop, not map: deep values stay off the C stack
        var d = Object.getOwnPropertyDescriptor(v, keys[i]);
        parts.push(JSON.stringify(keys[i]) + (d.writable ? 'w' : '') + (d.enumerable ? 'e' : '') +
                   (d.configurable ? 'c' : '') + ':' + show(d.value));
    }
    return (array ? '[' : '{') + (plain ? '' : '!proto ') + parts.join(',') + (array ? ']' : '}');
}
var seen = [];
H5NativeBridge.registerHandler('echo', function (data) { seen.push(show(data)); });
// The data the played page side hands over as JSON text, through the page's own JSON.parse.
var parsed = [];
H5NativeBridge.callHandler = function (name, data) { parsed.push(show(data)); };
</script>)HTML";

// Native messages reach the page as the script values its JSON.parse makes of their JSON text
// (compared with the played page side, which hands its data over as that text), whether handed
// over as values or, where that would differ, as text.
TEST_F(WebPageScriptTest, NativeDataReachesThePageAsItsJsonTextWouldMakeIt) {
    Value deep = Value::array();
    for (int i = 0; i < 300; ++i) deep = Value::array({deep});
    const std::vector<std::pair<std::string, Value>> cases = {
        {"plain", Value{{"k", 1}, {"list", {1, "two", nullptr, true, Value::object()}}}},
        {"numbers", Value::array({-0.0, 3.0, 1.5, 0.1, 1.0 / 3, 1e300, 5e-324,
                                  2.2250738585072014e-308, 1.7976931348623157e308, 123456.789e-10,
                                  std::nan(""), INFINITY, -7, 9007199254740992LL})},
        {"integers past 2^53", Value::array({9007199254740993LL, -9007199254740995LL})},
        {"the widest integers", Value::array({INT64_MIN, UINT64_MAX})},
        {"texts", Value::array({"", std::string("a\0b", 3), "\n\"\\\t", "\xF0\x9F\x98\x80", "班级",
                                "\xE2\x80\xA8"})},
        {"a key that names the prototype", Value::parse(R"({"__proto__": {"x": 1}, "y": [[]]})")},
        {"text that is not UTF-8", Value::array({"a\xFF", "\xED\xA0\x80"})},
        {"a key that is not UTF-8", Value{{"\xC0\xAF", 1}}},
        {"deeper than the depth limit", deep},
    };
    serve("/h5/echo.html", kEchoPage);
    auto page = load("/h5/echo.html");
    ASSERT_NE(page, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        const Value& data = cases[i].second;
        bridge_->callHandler("echo", data);
        settle();
        page->callHandler("echo", data);  // handed over as JSON text, which the page parses
        EXPECT_EQ(page->evaluate("seen[" + std::to_string(i) + "]").text,
                  page->evaluate("parsed[" + std::to_string(i) + "]").text);
    }
    EXPECT_EQ(page->evaluate("seen.length + ' ' + parsed.length").text,
              std::to_string(cases.size()) + " " + std::to_string(cases.size()));
    EXPECT_TRUE(screen_.scriptErrors.empty());
}

TEST_F(WebPageScriptTest, TheLoadFinishesAfterTheFetchedScriptsHaveRun) {
    serve("/h5/a.html",
          "<script src='/h5/one.js'></script><script>console.log('inline ' + typeof one)</script>");
    service().scriptAlways("/h5/one.js", Reply::text("var one = 1; console.log('one');"));
    load("/h5/a.html");
    EXPECT_EQ(screen_.events, (std::vector<std::string>{"finish"}));
    EXPECT_EQ(consoleOf(webView_->page()), (std::vector<std::string>{"one", "inline number"}));
}

// Each page breaks in its own way; the web view reports it and goes on with the next page.
TEST_F(WebPageScriptTest, ABrokenPageIsReportedAndTheClientGoesOn) {
    struct Case {
        std::string name;
        std::string script;
        ScriptError::Kind kind;
        std::string message;  // part of the reported message
        std::vector<std::string> console;
    };
    const std::vector<std::string> both = {"before", "after"};
    const std::vector<std::string> stopped = {"before"};
    const std::vector<Case> cases = {
        {"thrown error", "missingFunction();", ScriptError::Kind::Exception, "missingFunction",
         both},
        // A block that does not compile runs not even its first line.
        {"syntax error", "var = ;", ScriptError::Kind::Exception, "SyntaxError", {"after"}},
        {"endless loop", "for (;;) {}", ScriptError::Kind::Timeout, "stopped", stopped},
        {"loop that catches the stop", "for (;;) { try { for (;;) {} } catch (e) {} }",
         ScriptError::Kind::Timeout, "stopped", stopped},
        {"endless recursion", "function f() { return f() + 1; } f();", ScriptError::Kind::Exception,
         "RangeError", both},
        // Each turn spends its time in a built-in, where the engine's time check does not run.
        {"a built-in each turn", "for (;;) { new Array(100000).join('c'); }",
         ScriptError::Kind::Timeout, "stopped", stopped},
        {"a built-in each turn, errors caught",
         "for (;;) { try { new Array(100000).join('c'); } catch (e) {} }",
         ScriptError::Kind::Timeout, "stopped", stopped},
        {"memory without end",
         // Doubling reaches the limit in a few dozen steps, also in an unoptimised sanitizer build.
         "(function () { var a = [], s = 'x'; for (;;) { s = s + s + a.length; a.push(s); } })();",
         ScriptError::Kind::OutOfMemory, "", both},
    };
    ScriptLimits limits;
    limits.memoryBytes = 4 * 1024 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the loops are meant to run out of time: the other cases get a budget a loaded
        // machine does not exhaust, and the loops one that loading the page's own scripts
        // (the bridge's first) does not.
        limits.timeBudget = c.kind == ScriptError::Kind::Timeout ? std::chrono::milliseconds(1000)
                                                                 : std::chrono::milliseconds(5000);
        webView_->setScriptLimits(limits);
        screen_ = ScreenDelegate();
        serve("/h5/broken.html", "<title>坏页</title><script>console.log('before');" + c.script +
                                     "</script><script>console.log('after')</script>");
        auto page = load("/h5/broken.html");
        ASSERT_EQ(screen_.scriptErrors.size(), 1u);
        EXPECT_EQ(screen_.scriptErrors[0].kind, c.kind);
        EXPECT_NE(screen_.scriptErrors[0].message.find(c.message), std::string::npos)
            << screen_.scriptErrors[0].message;
        EXPECT_TRUE(logged("script error in " + address("/h5/broken.html")));
        EXPECT_EQ(screen_.events, (std::vector<std::string>{"finish"}));
        EXPECT_EQ(page->title(), "坏页");
        EXPECT_EQ(consoleOf(page), c.console);
        EXPECT_EQ(page->scriptsStopped(), c.kind == ScriptError::Kind::Timeout);
    }

    // The next page runs as usual.
    serve("/h5/good.html", "<script>document.title = 'ok';</script>");
    load("/h5/good.html");
    EXPECT_EQ(webView_->title(), "ok");
    EXPECT_EQ(webView_->stringByEvaluatingJavaScriptFromString("6 * 7"), "42");
}

TEST_F(WebPageScriptTest, ATimerThatLoopsForeverIsStoppedWithAllItsTimers) {
    ScriptLimits limits;
    limits.timeBudget = std::chrono::seconds(1);
    webView_->setScriptLimits(limits);
    serve("/h5/timer.html",
          "<script>var n = 0; setInterval(function () { n++; console.log('tick ' + n); }, 1000);"
          "setTimeout(function () { for (;;) {} }, 2500);</script>");
    auto page = load("/h5/timer.html");
    pump(std::chrono::seconds(10));
    ASSERT_EQ(screen_.scriptErrors.size(), 1u);
    EXPECT_EQ(screen_.scriptErrors[0].kind, ScriptError::Kind::Timeout);
    EXPECT_EQ(consoleOf(page), (std::vector<std::string>{"tick 1", "tick 2"}));
    EXPECT_TRUE(page->scriptsStopped());
    EXPECT_EQ(webView_->stringByEvaluatingJavaScriptFromString("n"), "");
}

TEST_F(WebPageScriptTest, ManyShortTimersShareTheLoop) {
    // A chain of zero timers waits 4 ms a link once nested five deep, as browsers do; intervals
    // wait at least 4 ms.
    serve("/h5/chain.html", R"(<script>
var links = 0, ticks = 0;
(function next() { links++; setTimeout(next, 0); })();
setInterval(function () { ticks++; }, 1);
</script>)");
    load("/h5/chain.html");
    pump(std::chrono::milliseconds(100));
    const int links = std::stoi(webView_->stringByEvaluatingJavaScriptFromString("links"));
    EXPECT_GE(links, 20);
    EXPECT_LE(links, 35);
    const int ticks = std::stoi(webView_->stringByEvaluatingJavaScriptFromString("ticks"));
    EXPECT_GE(ticks, 20);
    EXPECT_LE(ticks, 26);

    // Timers due together fire a pass's share at a time; the others come in a later pass.
    serve("/h5/burst.html",
          "<script>var fired = 0; for (var i = 0; i < 200; i++) setTimeout(function () { "
          "fired++; }, 5);</script>");
    load("/h5/burst.html");
    pump(std::chrono::milliseconds(6));
    EXPECT_EQ(webView_->stringByEvaluatingJavaScriptFromString("fired"),
              std::to_string(ScriptLimits().maxTimerFiresPerPass));
    pump(std::chrono::milliseconds(100));
    EXPECT_EQ(webView_->stringByEvaluatingJavaScriptFromString("fired"), "200");
}

TEST_F(WebPageScriptTest, TimersRunOnTheClientsClock) {
    serve("/h5/clock.html", R"(<script>
var ticks = 0;
var interval = setInterval(function () { ticks++; if (ticks === 3) clearInterval(interval); }, 60000);
setTimeout(function (who) { console.log('an hour for ' + who); }, 3600 * 1000, 'page');
var cancelled = setTimeout(function () { console.log('never'); }, 10);
clearTimeout(cancelled);
</script>)");
    auto page = load("/h5/clock.html");
    pump(std::chrono::minutes(30));
    EXPECT_EQ(webView_->stringByEvaluatingJavaScriptFromString("ticks"), "3");
    EXPECT_TRUE(consoleOf(page).empty());
    pump(std::chrono::minutes(31));
    EXPECT_EQ(consoleOf(page), (std::vector<std::string>{"an hour for page"}));
}

TEST_F(WebPageScriptTest, TheWindowHasNoWayOutButItsOwnObjects) {
    serve("/h5/w.html", "<title>T</title>");
    load("/h5/w.html?x=1#top");
    const std::string host = address("").substr(std::string("http://").size());
    struct Case {
        std::string script;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"typeof require", "undefined"},
        {"typeof Duktape", "undefined"},
        {"typeof XMLHttpRequest", "undefined"},
        {"typeof fetch", "undefined"},
        {"typeof print", "undefined"},
        {"typeof H5NativeBridge.callHandler", "function"},
        {"location.protocol", "http:"},
        {"location.host", host},
        {"location.pathname", "/h5/w.html"},
        {"location.search", "?x=1"},
        {"location.hash", "#top"},
        {"location.href = 'http://elsewhere/'; location.pathname", "/h5/w.html"},
        {"document.title = 'New'; document.title", "New"},
        {"window === this && self === window", "true"},
        {"undefined", ""},
        {"null", ""},
        {"throw new Error('x')", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(webView_->stringByEvaluatingJavaScriptFromString(c.script), c.result);
    }
    EXPECT_EQ(webView_->title(), "New");
    EXPECT_EQ(webView_->url(), address("/h5/w.html?x=1#top"));
}

TEST_F(WebPageScriptTest, ConsoleLinesAreKeptAndLoggedWithinBounds) {
    serve("/h5/chatty.html",
          "<script>for (var i = 0; i < 5000; i++) console.log('line ' + i);"
          "console.log(new Array(10000).join('y'));</script>");
    auto page = load("/h5/chatty.html");
    const auto lines = consoleOf(page);
    ASSERT_EQ(lines.size(), ScriptLimits().maxConsoleLines);
    EXPECT_EQ(lines.back().size(), ScriptLimits().maxConsoleLineBytes + 3);
    EXPECT_EQ(lines.front(), "line " + std::to_string(5001 - ScriptLimits().maxConsoleLines));
    EXPECT_LE(log_.size(), 202u);
    EXPECT_TRUE(logged("console " + address("/h5/chatty.html") + ": line 0"));
    EXPECT_TRUE(logged("(more lines are not logged)"));
}

// A message whose data cannot be written as JSON is dropped with a console line; the messages
// around it and the page's later calls still reach native code.
TEST_F(WebPageScriptTest, AMessageThatCannotBeWrittenIsDroppedAndTheQueueGoesOn) {
    struct Case {
        const char* name;
        const char* data;  // script that makes the unwritable data
    };
    const Case cases[] = {
        {"cyclic", "(function () { var a = {n: 1}; a.self = a; return a; })()"},
        {"throwing toJSON", "({toJSON: function () { throw new Error('no'); }})"},
        {"too deep",
         "(function () { var a = {}; for (var i = 0; i < 10000; i++) a = {a: a};"
         " return a; })()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notes;
        bridge_->registerHandler(
            "note", [&](const Value& data, JavascriptBridge::ResponseCallback) {
                notes.push_back(data.is_string() ? data.get<std::string>() : data.dump());
            });
        serve("/h5/stuck.html", std::string("<script>H5NativeBridge.callHandler('note', 'before');"
                                            "H5NativeBridge.callHandler('note', ") +
                                    c.data +
                                    ", function () {});"
                                    "H5NativeBridge.callHandler('note', 'after');</script>");
        auto page = load("/h5/stuck.html");
        ASSERT_NE(page, nullptr);
        settle();
        EXPECT_EQ(notes, (std::vector<std::string>{"before", "after"}));
        webView_->stringByEvaluatingJavaScriptFromString(
            "H5NativeBridge.callHandler('note', 'later')");
        settle();
        EXPECT_EQ(notes, (std::vector<std::string>{"before", "after", "later"}));
        const auto lines = consoleOf(page);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("H5NativeBridge: message note dropped"), std::string::npos)
            << lines[0];
        EXPECT_TRUE(screen_.scriptErrors.empty());
    }
}

// A page that calls native code in a runaway loop, on a memory limit its calls would exceed:
// the calls within the queue's bound reach native code in order, the rest are dropped at once
// with their callbacks, and the page's console gets two lines instead of one per dropped call.
TEST_F(WebPageScriptTest, CallsPastTheQueueBoundAreDroppedAtOnce) {
    constexpr int kBound = 1000;  // the page script's bound
    constexpr int kCalls = 20000;
    ScriptLimits limits;
    limits.memoryBytes = 4 * 1024 * 1024;
    limits.timeBudget = std::chrono::seconds(60);
    webView_->setScriptLimits(limits);
    std::vector<Value> notes;
    bridge_->registerHandler("note",
                             [&](const Value& data, JavascriptBridge::ResponseCallback reply) {
                                 notes.push_back(data);
                                 reply(data);
                             });
    serve("/h5/loop.html",
          "<script>var answers = [];"
          "function answer(r) { answers.push(r); }"
          "for (var i = 0; i < " +
              std::to_string(kCalls) +
              "; i++) H5NativeBridge.callHandler('note', i, answer);</script>");
    auto page = load("/h5/loop.html");
    ASSERT_NE(page, nullptr);
    settle();

    const std::string first = "0-" + std::to_string(kBound - 1);
    EXPECT_EQ(runsOf(notes), first);
    const auto answers = [&] {
        return runsOf(
            Value::parse(page->evaluate("JSON.stringify(answers)").text).get<std::vector<Value>>());
    };
    EXPECT_EQ(answers(), first);
    std::vector<std::string> console = {
        "H5NativeBridge: message note dropped, the queue holds 1000 messages already",
        "H5NativeBridge: 18999 more messages dropped while the queue was full"};
    EXPECT_EQ(consoleOf(page), console);
    EXPECT_TRUE(screen_.scriptErrors.empty());

    // A dropped call kept no callback: an answer under the id it would have had finds nothing.
    page->evaluate(
        "H5NativeBridge._dispatchMessageFromNative("
        "{responseId: 'page_cb_1001', responseData: 'forged'})");
    EXPECT_EQ(answers(), first);

    // Once fetched, the queue takes calls again; an answer to native code is never dropped, and
    // one call past the bound gives one line.
    bridge_->registerHandler("burst", [](const Value&, JavascriptBridge::ResponseCallback) {});
    page->evaluate(
        "H5NativeBridge.registerHandler('ask', function (data, respond) {"
        "  for (var i = 0; i <= 1000; i++) H5NativeBridge.callHandler('burst', i);"
        "  respond('answered'); })");
    std::optional<Value> answered;
    bridge_->callHandler("ask", nullptr, [&](const Value& r) { answered = r; });
    settle();
    EXPECT_EQ(answered, Value("answered"));
    console.push_back(
        "H5NativeBridge: message burst dropped, the queue holds 1000 messages already");
    EXPECT_EQ(consoleOf(page), console);
    notes.clear();
    page->evaluate("H5NativeBridge.callHandler('note', 'later')");
    settle();
    EXPECT_EQ(notes, (std::vector<Value>{"later"}));
}

// Out of memory while writing the queue, every later message would fail the same way, each
// after the engine has collected the whole heap: the writing stops at the first failure, what
// was written goes, and the rest are dropped with their callbacks and one console line.
TEST_F(WebPageScriptTest, RunningOutOfMemoryWhileWritingTheQueueStopsAtTheFirstFailure) {
    // Each message's data counts the writer's attempts to write it.
    const std::string helpers =
        "var answers = [], tried = [], ballast = null;"
        "function answer(r) { answers.push(r); }"
        "function counted(name, body) {"
        "  return {toJSON: function () { tried.push(name); return body ? body() : name; }}; }"
        "function note(data, callback) { H5NativeBridge.callHandler('note', data, callback); }"
        "function text(size) { var s = 'x'; while (s.length < size) s += s; return s; }";
    struct Case {
        const char* name;
        std::string calls;  // the page's calls
        std::string tried;
        std::vector<Value> sent;
        std::string error;  // as the console line names it
    };
    const std::vector<Case> cases = {
        // The limit refuses one allocation; there is room left for the error.
        {"a text past the limit",
         "note(counted('before'), answer);"
         "note(counted('hog', function () { text(Infinity); }), answer);"
         "note(counted('after'), answer); note(counted('last'));",
         "before,hog",
         {"before"},
         "Error: alloc failed"},
        // Filled until even the error cannot be made (each failure first frees what the engine
        // can compact).
        {"memory filled up",
         "note(counted('before'), answer);"
         "note(counted('hog', function () { var texts = [], slots = [], k = 0;"
         "  for (var i = 0; i < 20000; i++) slots.push(0);"
         "  try { for (;;) texts.push(text(1024) + texts.length); } catch (e) {}"
         "  for (;;) { try { for (;; k++) slots[k] = {}; }"
         "  catch (e) { if (e.name === 'DoubleError') throw e; } } }), answer);"
         "note(counted('after'), answer); note(counted('last'));",
         "before,hog",
         {"before"},
         "DoubleError: error in error handling"},
        // Every message is written, and the page's own data then leaves too little memory to
        // join them: none goes.
        {"no memory left to join the written messages",
         "note(counted('big', function () { return text(500000); }), answer);"
         "note(counted('filler', function () { ballast = [];"
         "  try { for (;;) ballast.push(text(16384) + ballast.length); }"
         "  catch (e) {} ballast.pop(); return 'filler'; }), answer);"
         "note(counted('after'), answer);",
         "big,filler,after",
         {},
         "Error: alloc failed"},
    };
    ScriptLimits limits;
    limits.memoryBytes = 2 * 1024 * 1024;
    limits.timeBudget = std::chrono::seconds(60);
    webView_->setScriptLimits(limits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen_ = ScreenDelegate();
        std::vector<Value> notes;
        bridge_->registerHandler("note",
                                 [&](const Value& data, JavascriptBridge::ResponseCallback reply) {
                                     notes.push_back(data);
                                     reply(data);
                                 });
        serve("/h5/hog.html", "<script>" + helpers + c.calls + "</script>");
        auto page = load("/h5/hog.html");
        ASSERT_NE(page, nullptr);
        settle();

        EXPECT_EQ(page->evaluate("tried.join()").text, c.tried);
        EXPECT_EQ(notes, c.sent);
        EXPECT_EQ(
            consoleOf(page),
            (std::vector<std::string>{"H5NativeBridge: 3 messages dropped, out of memory writing "
                                      "the queue: " +
                                      c.error}));
        // A dropped message's callback is gone: an answer under its id finds nothing.
        const std::string sentAnswers = page->evaluate("answers.join()").text;
        for (const char* id : {"page_cb_1", "page_cb_2", "page_cb_3"}) {
            page->evaluate(std::string("H5NativeBridge._dispatchMessageFromNative({responseId: '") +
                           id + "', responseData: 'forged'})");
        }
        EXPECT_EQ(page->evaluate("answers.join()").text, sentAnswers);
        EXPECT_TRUE(screen_.scriptErrors.empty());

        // With the memory back, the queue goes on.
        notes.clear();
        page->evaluate("ballast = null; note('later', answer)");
        settle();
        EXPECT_EQ(notes, (std::vector<Value>{"later"}));
        EXPECT_EQ(page->evaluate("answers[answers.length - 1]").text, "later");
    }
}

TEST_F(WebPageScriptTest, APageThatGoesStopsItsTimers) {
    serve("/h5/one.html",
          "<script>setInterval(function () { console.log('tick'); }, 1000);</script>");
    serve("/h5/two.html", "<title>two</title>");
    auto first = load("/h5/one.html");
    pump(std::chrono::milliseconds(1500));
    EXPECT_EQ(consoleOf(first).size(), 1u);
    load("/h5/two.html");
    pump(std::chrono::seconds(5));
    EXPECT_EQ(consoleOf(first).size(), 1u);
    EXPECT_FALSE(first->isAttached());
    webView_.reset();
    pump(std::chrono::seconds(5));
}

}  // namespace
}  // namespace pagescripttest
