/*
 * Checks how the console works on a web page shown in a screen: printing its title, address and
 * text, following its links and running scripts in it. The fixture loads a small page whose own
 * script changes the title, then runs the loop briefly so that the page is ready before a command
 * is sent. The tests then compare the answers with the state of the WebView itself, and cover
 * scripts that fail, scripts that run out of time and a page that is hidden.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "platform/console/Console.h"
#include "platform/ui/UI.h"
#include "platform/web/WebLog.h"
#include "platform/web/WebView.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;
using platform::console::Command;
using platform::console::Console;
using platform::web::WebView;

namespace {

// A screen that shows one web page, as the web container does.
class PageScreen : public ViewController {
  public:
    std::shared_ptr<WebView> webView = std::make_shared<WebView>(Rect{0, 64, 375, 603});
    void viewDidLoad() override {
        setTitle("网页");
        view()->addSubview(webView);
    }
};

class ConsoleWebTest : public uitest::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // An empty sink swallows the log lines of the pages for the length of a test; TearDown()
        // takes it out again.
        platform::web::setWebLogSink([](const std::string&) {});
        screen = std::make_shared<PageScreen>();
        window = show(std::make_shared<NavigationController>(screen));
        // The page's script sets done to 3 and the title to "作业 3", so that title in "show" proves
        // the script ran. The address passed last is the base for the relative link.
        screen->webView->loadHTMLString(
            "<html><head><title>作业</title><script>var done = 3; document.title = '作业 ' + "
            "done;</script></head><body><h1>今天</h1><p>读 <b>课文</b></p>"
            "<p><a href='next.html'>下一页</a></p></body></html>",
            "http://pages.localhost/h5/hw.html");
        run(0.1);
    }
    void TearDown() override {
        window.reset();
        screen.reset();
        platform::web::setWebLogSink(nullptr);
        UiTest::TearDown();
    }

    std::shared_ptr<PageScreen> screen;
    std::shared_ptr<Window> window;
    Console console;
};

TEST_F(ConsoleWebTest, ShowPrintsThePagesTitleAddressAndText) {
    const auto r = console.execute("show");
    ASSERT_TRUE(r.ok);
    // The bold part does not split its paragraph, so "读 课文" is one line. The link is listed with
    // its href as written, not resolved.
    EXPECT_EQ(r.output,
              "title: 网页\n"
              "web page: 作业 3 <http://pages.localhost/h5/hw.html>\n"
              "web text: 今天\n"
              "web text: 读 课文\n"
              "web text: 下一页\n"
              "link: 下一页 -> next.html\n");
    EXPECT_TRUE(console.execute("expect 读 课文").ok);
}

TEST_F(ConsoleWebTest, TapFollowsALinkOfThePage) {
    ASSERT_TRUE(console.execute("tap 下一页").ok);
    ASSERT_TRUE(screen->webView->request().has_value());
    // next.html replaces the last part of the page's address, hw.html, and the folder h5 stays.
    EXPECT_EQ(screen->webView->request()->url, "http://pages.localhost/h5/next.html");
}

TEST_F(ConsoleWebTest, AScriptStoppedForItsTimeFailsItsLineAndTheScriptGoesOn) {
    // Long enough that loading the page's own scripts on a loaded machine never exhausts it.
    platform::web::ScriptLimits limits;
    limits.timeBudget = std::chrono::seconds(1);
    screen->webView->setScriptLimits(limits);
    screen->webView->loadHTMLString("<title>慢</title>", "http://pages.localhost/h5/slow.html");
    run(0.1);
    // The first line never finishes by itself and is stopped by the time budget of 1 s; the second
    // calls a function that does not exist.
    std::istringstream script(
        "js for (;;) { new Array(10000).join('c'); }\n"
        "js nothing()\n"
        "expect 慢\n");
    std::ostringstream out;
    std::ostringstream err;
    // The stopped page fails its line; the next line's error ends the run as usual.
    EXPECT_EQ(console.runScript(script, "s", out, err), 1);
    EXPECT_NE(err.str().find("s:1: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("s:2: "), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("s:3: "), std::string::npos) << err.str();

    // Here nothing fails after the stopped line, so the result of 1 comes from that line, and the
    // echo of "expect" shows that the script went past it.
    std::istringstream goesOn("js for (;;) {}\nexpect 慢\n");
    screen->webView->loadHTMLString("<title>慢</title>", "http://pages.localhost/h5/slow.html");
    run(0.1);
    std::ostringstream out2;
    std::ostringstream err2;
    EXPECT_EQ(console.runScript(goesOn, "t", out2, err2), 1);
    EXPECT_NE(out2.str().find("> expect 慢"), std::string::npos) << out2.str() << err2.str();
}

TEST_F(ConsoleWebTest, JsRunsInThePageOnTopAndPrintsTheResult) {
    struct Case {
        std::string line;
        bool ok;
        std::string output;
    };
    // "done * 2" gives 6 because the command shares the page's variables, where done is 3. An
    // undefined result prints as an empty line.
    const std::vector<Case> cases = {
        {"js done * 2", true, "6\n"},
        {"js document.title = \"新\"; document.title", true, "新\n"},
        {"js undefined", true, "\n"},
        {"js nothing()", false, "script error: ReferenceError: identifier 'nothing' undefined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = console.execute(c.line);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.output, c.output);
    }
    // The change made by the second command stays in the page after the command has answered.
    EXPECT_EQ(screen->webView->title(), "新");
    // The script is the rest of the line with its outer spaces trimmed; the quotes belong to it
    // and are kept, unlike those of "tap" or "fill".
    EXPECT_EQ(Command::parse("js  \"a\" + 1 ")->text, "\"a\" + 1");
    std::string error;
    EXPECT_FALSE(Command::parse("js", &error));
    EXPECT_EQ(error, "usage: js SCRIPT");
}

TEST_F(ConsoleWebTest, JsWithoutAPageOnScreenFails) {
    // The view still holds its loaded page, but a hidden one does not count as on the screen.
    screen->webView->setHidden(true);
    const auto r = console.execute("js 1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, "no web page is on the screen");
}

}  // namespace
