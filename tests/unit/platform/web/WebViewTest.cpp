#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"
#include "standin/Server.h"
#include "support/ClientTest.h"

namespace webviewtest {

namespace {

using platform::RunLoop;
using platform::ui::Application;
using platform::web::NavigationType;
using platform::web::URLRequest;
using platform::web::WebError;
using platform::web::WebPage;
using platform::web::WebView;
using platform::web::WebViewDelegate;
using standin::Reply;

// Writes every delegate call as one line: "should <url> <type>", "start", "finish", "fail <code>".
struct RecordingDelegate : WebViewDelegate {
    std::vector<std::string> events;
    std::vector<WebError> errors;
    // The answer to the "should" question; a test sets it to false to refuse a navigation.
    bool allow = true;

    // The question is recorded before it is answered, so a refused navigation still leaves its
    // "should" line. The type is written as its enum number, and expected lines must be built with
    // the same cast.
    bool shouldStartLoadWithRequest(WebView*, const URLRequest& request,
                                    NavigationType type) override {
        events.push_back("should " + request.url + " " + std::to_string(static_cast<int>(type)));
        return allow;
    }
    void webViewDidStartLoad(WebView*) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView*) override { events.push_back("finish"); }
    void didFailLoadWithError(WebView*, const WebError& error) override {
        events.push_back("fail " + std::to_string(error.code));
        // The event line carries the code alone; the whole error is kept so that tests can also
        // check its domain, status and failing address.
        errors.push_back(error);
    }
};

// The navigation type as it stands at the end of a "should" line for a load the client itself
// asked for.
std::string other() {
    return std::to_string(static_cast<int>(NavigationType::Other));
}

class WebViewTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // One Application serves the whole process, so addresses opened by an earlier test would
        // otherwise show up in this one's lists.
        Application::shared().reset();
        webView_ = std::make_shared<WebView>();
        webView_->setDelegate(&delegate_);
    }
    void TearDown() override {
        // The view goes first, while what the base class set up still stands.
        webView_.reset();
        ClientTest::TearDown();
        Application::shared().reset();
    }

    std::string page(const std::string& path) { return service().baseUrl() + path; }
    // The title is padded with a space on both sides, so a test expecting the bare title also
    // checks that it is trimmed. The body repeats the path, which shows whose content was loaded.
    void scriptPage(const std::string& path, const std::string& title) {
        service().scriptAlways(
            path, Reply::text("<html><head><title> " + title + " </title></head><body>" + path +
                                  "</body></html>",
                              "text/html;charset=UTF-8"));
    }
    // Gives back whether loading ended, so callers assert on it and a load that never ends fails
    // right there. The condition reads webView_ on every pass, so this cannot be used where a
    // callback clears that pointer.
    bool settle() {
        return pumpUntil([&] { return !webView_->isLoading(); });
    }
    // Lets every transfer still under way come back.
    void drain() {
        // Waiting for zero outstanding work brings the transfers back; the short pump afterwards
        // gives callbacks already queued on the loop a chance to run. Tests call this before
        // checking that nothing more happened.
        pumpUntil([] { return RunLoop::main().outstandingExternalWork() == 0; });
        pump(std::chrono::milliseconds(10));
    }

    // Declared before webView_, so it is destroyed after the view that was given its address.
    RecordingDelegate delegate_;
    std::shared_ptr<WebView> webView_;
};

TEST_F(WebViewTest, LoadFetchesThePageWithTheClientsHeadersAndFinishes) {
    scriptPage("/web/html/contactus.html", "联系我们");
    URLRequest request = URLRequest::requestWithURL(page("/web/html/contactus.html"));
    request.headers.set("X-Page", "1");

    webView_->loadRequest(request);
    // Loading counts as under way as soon as loadRequest returns, before the loop has run at all.
    EXPECT_TRUE(webView_->isLoading());
    ASSERT_TRUE(settle());

    EXPECT_EQ(delegate_.events, (std::vector<std::string>{"should " + request.url + " " + other(),
                                                          "start", "finish"}));
    ASSERT_NE(webView_->page(), nullptr);
    EXPECT_EQ(webView_->url(), request.url);
    EXPECT_EQ(webView_->title(), "联系我们");
    EXPECT_NE(webView_->page()->content().find("<body>/web/html/contactus.html</body>"),
              std::string::npos);
    EXPECT_TRUE(webView_->hasFinishedLoad());
    auto seen = service().lastRequestTo("/web/html/contactus.html");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->header("X-Page"), "1");
}

TEST_F(WebViewTest, LoadCarriesTheSharedCookies) {
    Reply login = Reply::text("<html></html>", "text/html");
    // Path=/ makes the cookie apply to /after.html as well. The first load must settle before the
    // second starts, or the second request could leave before the cookie has arrived.
    login.setCookies = {"JSESSIONID=abc; Path=/"};
    service().scriptAlways("/login.html", login);
    scriptPage("/after.html", "after");

    webView_->loadRequest(URLRequest::requestWithURL(page("/login.html")));
    ASSERT_TRUE(settle());
    webView_->loadRequest(URLRequest::requestWithURL(page("/after.html")));
    ASSERT_TRUE(settle());

    auto seen = service().lastRequestTo("/after.html");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->cookies["JSESSIONID"], "abc");
}

TEST_F(WebViewTest, FailedLoadsReportTheirErrorAndKeepNoPage) {
    struct Case {
        std::string name;
        std::string url;  // "" then the path under the service
        std::string path;
        // Doubles as the status of the scripted reply and the one expected in the error; 0 stands
        // for a load that got no HTTP reply.
        int status;
        int code;
    };
    // Rows with a path get a scripted reply, the others use their address as it stands. Even the
    // empty address is asked about and started before it fails, so its first line reads "should",
    // two spaces, then the type number.
    const std::vector<Case> cases = {
        {"not found", "", "/missing.html", 404, platform::web::URLErrorBadServerResponse},
        {"server error", "", "/broken.html", 500, platform::web::URLErrorBadServerResponse},
        {"no address", "", "", 0, platform::web::URLErrorBadURL},
        {"unsupported scheme", "ftp://127.0.0.1/x", "", 0, platform::web::URLErrorUnsupportedURL},
        {"refused", "http://127.0.0.1:1/x", "", 0, platform::web::URLErrorCannotConnectToHost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.events.clear();
        delegate_.errors.clear();
        // A fresh view for every row, so that a null page afterwards means this load left none,
        // whatever the row before did.
        webView_ = std::make_shared<WebView>();
        webView_->setDelegate(&delegate_);
        std::string url = c.url;
        if (!c.path.empty()) {
            Reply reply = Reply::text("<html>oops</html>", "text/html");
            reply.status = c.status;
            service().scriptAlways(c.path, reply);
            url = page(c.path);
        }

        webView_->loadRequest(URLRequest::requestWithURL(url));
        ASSERT_TRUE(settle());

        EXPECT_EQ(delegate_.events,
                  (std::vector<std::string>{"should " + url + " " + other(), "start",
                                            "fail " + std::to_string(c.code)}));
        ASSERT_EQ(delegate_.errors.size(), 1u);
        EXPECT_EQ(delegate_.errors[0].domain, platform::web::kURLErrorDomain);
        EXPECT_EQ(delegate_.errors[0].statusCode, c.status);
        EXPECT_EQ(delegate_.errors[0].failingURL, url);
        EXPECT_EQ(webView_->page(), nullptr);
        EXPECT_FALSE(webView_->hasFinishedLoad());
    }
}

TEST_F(WebViewTest, FailedLoadKeepsTheShownPage) {
    scriptPage("/a.html", "A");
    // The lambda is called on the spot; it only serves to set a status on the reply within the
    // argument.
    service().scriptAlways("/gone.html", [] {
        Reply r = Reply::text("", "text/html");
        r.status = 404;
        return r;
    }());
    webView_->loadRequest(URLRequest::requestWithURL(page("/a.html")));
    ASSERT_TRUE(settle());
    webView_->loadRequest(URLRequest::requestWithURL(page("/gone.html")));
    ASSERT_TRUE(settle());

    EXPECT_EQ(delegate_.events.back(), "fail -1011");
    // After the 404 the two accessors part: url() stays with the page still shown, while request()
    // holds the last load asked for.
    EXPECT_EQ(webView_->url(), page("/a.html"));
    EXPECT_EQ(webView_->request()->url, page("/gone.html"));
    // The failed load made no history entry, and /a.html was the first page.
    EXPECT_FALSE(webView_->canGoBack());
}

TEST_F(WebViewTest, ASecondLoadInterruptsTheFirst) {
    scriptPage("/first.html", "first");
    scriptPage("/second.html", "second");

    webView_->loadRequest(URLRequest::requestWithURL(page("/first.html")));
    // No pumping in between, so the first load is still under way when this one comes.
    webView_->loadRequest(URLRequest::requestWithURL(page("/second.html")));
    ASSERT_TRUE(settle());
    drain();  // the first transfer's late completion changes nothing

    // The delegate is asked about the second page while the first load is still alive. Only after
    // it agrees does the first one fail with -999, and then the second reports its start.
    EXPECT_EQ(delegate_.events,
              (std::vector<std::string>{"should " + page("/first.html") + " " + other(), "start",
                                        "should " + page("/second.html") + " " + other(),
                                        "fail -999", "start", "finish"}));
    EXPECT_EQ(delegate_.errors[0].failingURL, page("/first.html"));
    EXPECT_EQ(webView_->url(), page("/second.html"));
    EXPECT_EQ(webView_->title(), "second");
}

TEST_F(WebViewTest, StopLoadingCancelsTheLoad) {
    scriptPage("/first.html", "first");
    webView_->loadRequest(URLRequest::requestWithURL(page("/first.html")));
    webView_->stopLoading();
    // Cancelling takes effect within the call, with no turn of the loop needed.
    EXPECT_FALSE(webView_->isLoading());
    drain();

    EXPECT_EQ(delegate_.events,
              (std::vector<std::string>{"should " + page("/first.html") + " " + other(), "start",
                                        "fail -999"}));
    EXPECT_EQ(webView_->page(), nullptr);

    webView_->stopLoading();  // nothing under way: nothing to report
    EXPECT_EQ(delegate_.events.size(), 3u);
}

TEST_F(WebViewTest, ARefusedNavigationDoesNothing) {
    scriptPage("/a.html", "A");
    delegate_.allow = false;
    webView_->loadRequest(URLRequest::requestWithURL(page("/a.html")));
    EXPECT_FALSE(webView_->isLoading());
    drain();
    // The single line is the "should" question; a refusal reports neither a start nor a failure.
    EXPECT_EQ(delegate_.events.size(), 1u);
    EXPECT_TRUE(service().requestsTo("/a.html").empty());
}

TEST_F(WebViewTest, PhoneAndMessageAddressesGoToTheApplication) {
    struct Case {
        std::string url;
    };
    for (const Case& c : std::vector<Case>{{"tel://13800138000"}, {"sms://13800138000"}}) {
        SCOPED_TRACE(c.url);
        // Opened addresses add up, so the list is emptied to hold just this round's address.
        Application::shared().reset();
        auto dialler = std::make_shared<WebView>(platform::ui::Rect());  // zero size, no delegate
        dialler->loadRequest(URLRequest::requestWithURL(c.url));
        EXPECT_FALSE(dialler->isLoading());
        drain();
        EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{c.url});
        EXPECT_EQ(dialler->page(), nullptr);
    }
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(WebViewTest, APhoneAddressLeavesTheLoadUnderWayAlone) {
    scriptPage("/a.html", "A");
    webView_->loadRequest(URLRequest::requestWithURL(page("/a.html")));
    // The first load has not been pumped yet. A page address here would cut it off with -999, but
    // a tel address is handed to the Application and the transfer goes on.
    webView_->loadRequest(URLRequest::requestWithURL("tel://10086"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate_.events.back(), "finish");
    EXPECT_EQ(Application::shared().dialledNumbers(), std::vector<std::string>{"10086"});
}

TEST_F(WebViewTest, HtmlStringFinishesOnTheLoop) {
    webView_->loadHTMLString("<title>本地</title><p>x</p>", std::string("http://local.test/"));
    // Markup given as a string needs no transfer, yet its finish still waits for the loop; only
    // the start is reported inside the call.
    EXPECT_TRUE(webView_->isLoading());
    EXPECT_EQ(delegate_.events.back(), "start");
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate_.events.back(), "finish");
    EXPECT_EQ(webView_->url(), "http://local.test/");
    EXPECT_EQ(webView_->title(), "本地");

    // Without a base address the page counts as about:blank, and a missing title reads as empty
    // and not as the title of the page before.
    webView_->loadHTMLString("<p>no title</p>", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(webView_->url(), "about:blank");
    EXPECT_EQ(webView_->title(), "");
}

TEST_F(WebViewTest, HistoryGoesBackAndReloadFetchesAgain) {
    scriptPage("/a.html", "A");
    scriptPage("/b.html", "B");
    EXPECT_FALSE(webView_->canGoBack());
    webView_->loadRequest(URLRequest::requestWithURL(page("/a.html")));
    ASSERT_TRUE(settle());
    webView_->loadRequest(URLRequest::requestWithURL(page("/b.html")));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(webView_->canGoBack());

    // Emptied so that front() is the question asked for the step back.
    delegate_.events.clear();
    webView_->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate_.events.front(),
              "should " + page("/a.html") + " " +
                  std::to_string(static_cast<int>(NavigationType::BackForward)));
    EXPECT_EQ(webView_->title(), "A");
    EXPECT_FALSE(webView_->canGoBack());

    delegate_.events.clear();
    webView_->reload();
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate_.events.front(),
              "should " + page("/a.html") + " " +
                  std::to_string(static_cast<int>(NavigationType::Reload)));
    // The first load, the step back and the reload each fetched the page, so going back does not
    // reuse the earlier content.
    EXPECT_EQ(service().requestsTo("/a.html").size(), 3u);
    EXPECT_FALSE(webView_->canGoBack());
}

TEST_F(WebViewTest, PageScriptRunsForEachDocumentAndAFollowedLinkIsAskedAsALink) {
    scriptPage("/a.html", "A");
    scriptPage("/b.html", "B");
    std::vector<std::string> scripted;
    // The script sees the title already in place, so it runs after the document has been read.
    webView_->setPageScript([&](WebPage& p) { scripted.push_back(p.title()); });
    webView_->loadRequest(URLRequest::requestWithURL(page("/a.html")));
    ASSERT_TRUE(settle());
    // Held across the navigation, so the old page can still be asked whether it is attached once
    // the view shows another.
    auto first = webView_->page();

    delegate_.events.clear();
    first->followLink(page("/b.html"));
    ASSERT_TRUE(settle());

    EXPECT_EQ(delegate_.events.front(),
              "should " + page("/b.html") + " " +
                  std::to_string(static_cast<int>(NavigationType::LinkClicked)));
    EXPECT_EQ(scripted, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(first->isAttached());
    EXPECT_TRUE(webView_->page()->isAttached());
    EXPECT_TRUE(webView_->canGoBack());
}

TEST_F(WebViewTest, AWebViewThatGoesMidLoadHearsNothingMore) {
    scriptPage("/a.html", "A");
    webView_->loadRequest(URLRequest::requestWithURL(page("/a.html")));
    webView_->loadHTMLString("<p>x</p>", std::nullopt);  // a posted finish, too
    webView_.reset();
    // Counted after the view is gone, so whatever was reported up to and during its destruction is
    // left out of the comparison.
    const size_t before = delegate_.events.size();
    drain();
    EXPECT_EQ(delegate_.events.size(), before);
}

TEST_F(WebViewTest, ADelegateMayReleaseTheWebViewFromItsCallback) {
    scriptPage("/a.html", "A");
    // Records the finish, then drops the fixture's pointer while the view's own call is still on
    // the stack. The view has to get through the rest of that call without relying on its owner.
    struct Releasing : RecordingDelegate {
        std::shared_ptr<WebView>* owner = nullptr;
        void webViewDidFinishLoad(WebView* v) override {
            RecordingDelegate::webViewDidFinishLoad(v);
            owner->reset();
        }
    } releasing;
    releasing.owner = &webView_;
    webView_->setDelegate(&releasing);
    webView_->loadRequest(URLRequest::requestWithURL(page("/a.html")));
    // Waits on the pointer itself, since settle() would go through it after it has become null.
    ASSERT_TRUE(pumpUntil([&] { return webView_ == nullptr; }));
    EXPECT_EQ(releasing.events.back(), "finish");
}

}  // namespace

}  // namespace webviewtest
