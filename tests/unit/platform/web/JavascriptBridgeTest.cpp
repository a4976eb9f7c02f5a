/*
 * Exercises the two-way messages between a native bridge and a page in a web view: calls, replies,
 * default handlers, held messages and the order in which the objects may go away. The fixture
 * serves a small page and puts the bridge between the web view and a recording screen delegate.
 * Messages travel over turns of the run loop, so a test sends, calls settle() and only then looks
 * at what arrived. Page handlers are C++ lambdas registered on the WebPage; the bundled script
 * file is only compared as text, in the last test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"
#include "standin/Server.h"
#include "support/BuildPaths.h"
#include "support/ClientTest.h"

namespace {

using platform::RunLoop;
using platform::Value;
using platform::web::JavascriptBridge;
using platform::web::NavigationType;
using platform::web::URLRequest;
using platform::web::WebError;
using platform::web::WebPage;
using platform::web::WebView;
using platform::web::WebViewDelegate;
using standin::Reply;

const char* const kAck = "message received by the client";

// Writes each callback down as a short text, so one comparison covers both which callbacks came
// and in what order. It allows each load, so no request is stopped here.
struct ScreenDelegate : WebViewDelegate {
    std::vector<std::string> events;
    bool shouldStartLoadWithRequest(WebView*, const URLRequest& request, NavigationType) override {
        events.push_back("should " + request.url);
        return true;
    }
    void webViewDidStartLoad(WebView*) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView*) override { events.push_back("finish"); }
    void didFailLoadWithError(WebView*, const WebError& e) override {
        events.push_back("fail " + std::to_string(e.code));
    }
};

// A web view with a bridge whose default handler answers with the acknowledgement, as the web
// screens set it up, and a page at "/h5/index.html".
class JavascriptBridgeTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);  // the bridge's page script
        // The standing answer for this path. A test can put a single different reply in front of
        // it with script(), after which this one applies again.
        service().scriptAlways("/h5/index.html",
                               Reply::text("<html><title>H5</title></html>", "text/html"));
        webView_ = std::make_shared<WebView>();
        // The bridge becomes the web view's delegate and passes load events on to `screen_`. The
        // default handler answers at once, so a page message that no registered handler takes
        // still gets kAck back.
        bridge_ = JavascriptBridge::bridgeForWebView(
            webView_, &screen_, [this](const Value& data, JavascriptBridge::ResponseCallback r) {
                defaultData_.push_back(data);
                r(kAck);
            });
    }
    void TearDown() override {
        // The bridge and the web view go before the base class takes down what they were set up
        // on, the reverse of SetUp(). As plain members they would otherwise live on until the
        // fixture itself is destroyed.
        bridge_.reset();
        webView_.reset();
        ClientTest::TearDown();
    }

    std::string address() { return service().baseUrl() + "/h5/index.html"; }
    // Loads the page and runs the loop until the web view stops loading. A timeout is only
    // recorded as a failure, so the caller still gets whatever page the view has then. Messages
    // that the load sets off may still be on their way when this returns.
    std::shared_ptr<WebPage> loadPage() {
        webView_->loadRequest(URLRequest::requestWithURL(address()));
        EXPECT_TRUE(pumpUntil([&] { return !webView_->isLoading(); }));
        return webView_->page();
    }
    // Runs the loop until nothing is left to do (messages take a few turns each way).
    void settle() {
        // The result is not checked, so a wait that times out shows only in the expectations that
        // follow. The fixed 50 milliseconds afterwards give queued messages and their replies the
        // turns they need.
        pumpUntil([] { return RunLoop::main().outstandingExternalWork() == 0; });
        pump(std::chrono::milliseconds(50));
    }

    // Declared before `bridge_`, which holds a bare pointer to it; members are destroyed in
    // reverse order, so the screen outlasts the bridge.
    ScreenDelegate screen_;
    std::shared_ptr<WebView> webView_;
    std::shared_ptr<JavascriptBridge> bridge_;
    // What reached the default handler. If it stays empty, registered handlers took all the page's
    // messages.
    std::vector<Value> defaultData_;
};

TEST_F(JavascriptBridgeTest, PageCallsANativeHandlerAndGetsItsReply) {
    std::vector<Value> seen;
    bridge_->registerHandler("getClientInfo",
                             [&](const Value& data, JavascriptBridge::ResponseCallback reply) {
                                 seen.push_back(data);
                                 reply(Value{{"cv", "3.2.0"}, {"cbv", "320"}});
                                 reply(Value{{"cv", "again"}});  // only the first call answers
                             });
    auto page = loadPage();
    ASSERT_NE(page, nullptr);

    std::vector<Value> replies;
    page->callHandler("getClientInfo", Value{{"k", 1}},
                      [&](const Value& reply) { replies.push_back(reply); });
    settle();

    EXPECT_EQ(seen, (std::vector<Value>{Value{{"k", 1}}}));
    EXPECT_EQ(replies, (std::vector<Value>{Value{{"cv", "3.2.0"}, {"cbv", "320"}}}));
    // One message reached the page, so the second reply was dropped on the native side and not
    // merely ignored by the page.
    ASSERT_EQ(page->received().size(), 1u);
    EXPECT_EQ(page->received()[0].kind, WebPage::Message::Kind::Reply);
    EXPECT_TRUE(defaultData_.empty());
}

TEST_F(JavascriptBridgeTest, NativeCallsAPageHandlerAndGetsItsReply) {
    // Set before the load, because the script is what gives the new page its handlers.
    webView_->setPageScript([](WebPage& page) {
        page.registerHandler("onLifeCycle", [](const Value& data, WebPage::ResponseCallback r) {
            r(Value{{"seen", data.value("state", "")}});
        });
    });
    auto page = loadPage();

    std::optional<Value> reply;
    bridge_->callHandler("onLifeCycle", Value{{"state", "willAppear"}},
                         [&](const Value& r) { reply = r; });
    // Passes no callback, so the message carries no request for a reply; that is the difference
    // `expectsReply` shows below.
    bridge_->callHandler("createPhotographFinished",
                         Value{{"operationResult", "0"}, {"uploadResult", ""}});
    settle();

    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Value{{"seen", "willAppear"}}));
    EXPECT_EQ(page->callsTo("onLifeCycle"), (std::vector<Value>{Value{{"state", "willAppear"}}}));
    ASSERT_EQ(page->received().size(), 2u);
    EXPECT_TRUE(page->received()[0].expectsReply);
    // No page handler of that name and no page default handler: recorded, and the page's
    // script drops it without an error.
    EXPECT_EQ(page->received()[1].handlerName, "createPhotographFinished");
    EXPECT_FALSE(page->received()[1].expectsReply);
    EXPECT_TRUE(page->scriptErrors().empty());
}

TEST_F(JavascriptBridgeTest, MessagesAreHeldUntilTheFirstLoadHasFinished) {
    std::vector<std::string> order;
    webView_->setPageScript([&](WebPage& page) {
        page.registerHandler("onLifeCycle", [&](const Value& data, WebPage::ResponseCallback) {
            order.push_back(data.value("state", ""));
        });
        page.setDefaultHandler([&](const Value& data, WebPage::ResponseCallback r) {
            order.push_back(data.get<std::string>());
            r("ok");
        });
    });
    std::optional<Value> sendReply;
    bridge_->callHandler("onLifeCycle", Value{{"state", "willAppear"}});
    bridge_->send("hello", [&](const Value& r) { sendReply = r; });
    EXPECT_EQ(bridge_->heldMessageCount(), 2u);

    // A first load that fails keeps them held.
    service().script("/h5/index.html", [] {
        Reply r = Reply::text("", "text/html");
        r.status = 404;
        return r;
    }());
    webView_->loadRequest(URLRequest::requestWithURL(address()));
    settle();
    // An error status counts as a failed load even though the server answered, so it does not
    // release the held messages.
    EXPECT_EQ(screen_.events.back(), "fail -1011");
    EXPECT_EQ(bridge_->heldMessageCount(), 2u);
    EXPECT_TRUE(order.empty());

    auto page = loadPage();
    // The queue is already empty when the load ends; the page's handlers run in the turns that
    // settle() gives next.
    EXPECT_EQ(bridge_->heldMessageCount(), 0u);
    settle();
    // Named calls and plain sends wait in one queue, so they arrive in the order in which they
    // were made.
    EXPECT_EQ(order, (std::vector<std::string>{"willAppear", "hello"}));
    EXPECT_EQ(sendReply, Value("ok"));

    // After the first load nothing is held any more.
    bridge_->callHandler("onLifeCycle", Value{{"state", "willDisappear"}});
    EXPECT_EQ(bridge_->heldMessageCount(), 0u);
    settle();
    EXPECT_EQ(order.back(), "willDisappear");
}

TEST_F(JavascriptBridgeTest, ABridgeOnAnAlreadyLoadedWebViewHoldsNothing) {
    auto page = loadPage();
    // The load finished before this bridge existed, so there is no later finish to wait for. It
    // has to see that the view is already loaded, or its messages would stay held.
    auto second = JavascriptBridge::bridgeForWebView(webView_, nullptr);
    second->callHandler("onLifeCycle", Value{{"state", "willAppear"}});
    EXPECT_EQ(second->heldMessageCount(), 0u);
    settle();
    EXPECT_EQ(page->callsTo("onLifeCycle").size(), 1u);
}

TEST_F(JavascriptBridgeTest, PageMessagesWithoutARegisteredHandlerGoToTheDefaultHandler) {
    bool registeredCalled = false;
    // A handler under a different name is present on purpose: the default handler must step in for
    // each unmatched message, not just when nothing is registered.
    bridge_->registerHandler("goBack", [&](const Value&, JavascriptBridge::ResponseCallback) {
        registeredCalled = true;
    });
    auto page = loadPage();

    struct Case {
        std::string name;
        std::function<void(WebPage&, WebPage::ResponseCallback)> message;
    };
    const std::vector<Case> cases = {
        {"send names no handler",
         [](WebPage& p, WebPage::ResponseCallback r) {
             p.send(Value{{"a", 1}}, r);
         }},
        {"unregistered name",
         [](WebPage& p, WebPage::ResponseCallback r) {
             p.callHandler("goHome", Value{{"a", 1}}, r);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture keeps adding to this list, so it is emptied to let each case see only its
        // own message.
        defaultData_.clear();
        std::optional<Value> reply;
        c.message(*page, [&](const Value& r) { reply = r; });
        settle();
        EXPECT_EQ(defaultData_, (std::vector<Value>{Value{{"a", 1}}}));
        EXPECT_EQ(reply, Value(kAck));
    }
    EXPECT_FALSE(registeredCalled);
}

TEST_F(JavascriptBridgeTest, WithoutADefaultHandlerUnknownMessagesAreDropped) {
    // The new bridge is built first and the old one goes when the pointer is assigned. The old one
    // must not clear the web view's delegate on its way out, as that is the new bridge by then and
    // the dealPhone call below would never arrive.
    bridge_ = JavascriptBridge::bridgeForWebView(webView_, &screen_, nullptr);
    int phoneCalls = 0;
    bridge_->registerHandler("dealPhone",
                             [&](const Value& data, JavascriptBridge::ResponseCallback) {
                                 EXPECT_EQ(data, Value("10086"));
                                 ++phoneCalls;
                             });
    auto page = loadPage();

    bool answered = false;
    page->send("x", [&](const Value&) { answered = true; });
    page->callHandler("dealMsg", "10086", [&](const Value&) { answered = true; });
    page->callHandler("dealPhone", "10086", [&](const Value&) { answered = true; });
    settle();

    EXPECT_EQ(phoneCalls, 1);
    // Two of the messages find no handler and the third finds one that never replies, so none is
    // answered. The page receives nothing at all, not even an empty reply.
    EXPECT_FALSE(answered);
    EXPECT_TRUE(page->received().empty());
}

TEST_F(JavascriptBridgeTest, TheScreenBehindTheBridgeGetsLoadsButNotTheBridgeSignals) {
    bridge_->registerHandler("ZamAccessLog",
                             [](const Value&, JavascriptBridge::ResponseCallback) {});
    auto page = loadPage();
    page->callHandler("ZamAccessLog", Value{{"aurl", "a.view"}});
    settle();

    // The page's message also raises a request to the web view, but the bridge keeps that to
    // itself, so the screen sees only the real load.
    EXPECT_EQ(screen_.events, (std::vector<std::string>{"should " + address(), "start", "finish"}));
    // Events run from the web view to the bridge and from there to the screen.
    EXPECT_EQ(webView_->delegate(), bridge_.get());
    EXPECT_EQ(bridge_->webViewDelegate(), &screen_);
}

TEST_F(JavascriptBridgeTest, PageMessagesWaitWhileTheScreenIsTheWebViewsDelegate) {
    std::vector<Value> logged;
    bridge_->registerHandler(
        "ZamClickLog",
        [&](const Value& data, JavascriptBridge::ResponseCallback) { logged.push_back(data); });
    auto page = loadPage();

    webView_->setDelegate(&screen_);  // the screen is off screen
    // With the bridge out of the way nobody fetches this message, so it stays in the page's own
    // queue. The screen sees the bare signal as a request to load kQueueMessageURL.
    page->callHandler("ZamClickLog", Value{{"cn", "1"}});
    settle();
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(screen_.events.back(), "should " + platform::web::kQueueMessageURL);
    EXPECT_EQ(webView_->page(), page);  // a frame's signal never replaces the page

    webView_->setDelegate(bridge_.get());  // back on screen; the next signal fetches both
    page->callHandler("ZamClickLog", Value{{"cn", "2"}});
    settle();
    // The signal carries no message itself; it only asks for a fetch, which empties the queue
    // oldest first. One signal is therefore enough to bring both.
    EXPECT_EQ(logged, (std::vector<Value>{Value{{"cn", "1"}}, Value{{"cn", "2"}}}));
}

TEST_F(JavascriptBridgeTest, HandlerNamesKeepTheirRegistrationOrder) {
    int version = 0;
    for (const char* name : {"webRequest", "getUserIdentityInfo", "getClientInfo"}) {
        bridge_->registerHandler(name, [](const Value&, JavascriptBridge::ResponseCallback) {});
    }
    // Registering a name again replaces the handler but keeps its first place in the order, so the
    // name is listed once and the newer handler answers.
    bridge_->registerHandler(
        "webRequest", [&](const Value&, JavascriptBridge::ResponseCallback) { version = 2; });
    EXPECT_EQ(bridge_->handlerNames(),
              (std::vector<std::string>{"webRequest", "getUserIdentityInfo", "getClientInfo"}));
    EXPECT_TRUE(bridge_->hasHandler("getClientInfo"));
    EXPECT_FALSE(bridge_->hasHandler("goHome"));

    auto page = loadPage();
    page->callHandler("webRequest");
    settle();
    EXPECT_EQ(version, 2);
}

TEST_F(JavascriptBridgeTest, ABridgeThatOutlivesItsWebViewTouchesNothing) {
    bridge_->callHandler("onLifeCycle", Value{{"state", "willAppear"}});  // held
    auto page = loadPage();
    // Counted instead of fixed, because the loop has not been settled and the held message may or
    // may not have arrived yet. The check at the end only needs the number not to grow.
    const size_t handedOver = page->received().size();
    // The bridge does not keep the web view alive, so this ends it. The page object stays because
    // the test holds it, but it is now detached.
    webView_.reset();
    EXPECT_EQ(bridge_->webView(), nullptr);
    EXPECT_FALSE(page->isAttached());

    bool replied = false;
    bridge_->callHandler("onLifeCycle", Value{{"state", "willDisappear"}},
                         [&](const Value&) { replied = true; });
    bridge_->send("x");
    page->callHandler("getClientInfo", nullptr, [&](const Value&) { replied = true; });
    settle();
    EXPECT_FALSE(replied);
    EXPECT_EQ(page->received().size(), handedOver);
    EXPECT_TRUE(page->consoleLines().empty());
}

TEST_F(JavascriptBridgeTest, AWebViewThatOutlivesItsBridgeForgetsIt) {
    auto page = loadPage();
    bridge_.reset();
    // The bridge takes itself out as delegate when it goes, so the web view is not left with a
    // pointer to a destroyed object.
    EXPECT_EQ(webView_->delegate(), nullptr);

    page->callHandler("getClientInfo");  // its signal finds no delegate
    webView_->reload();
    EXPECT_TRUE(pumpUntil([&] { return !webView_->isLoading(); }));
    settle();
    // `page` is still held here, so a different pointer really means a new page; the reload worked
    // without a delegate.
    EXPECT_NE(webView_->page(), page);
}

TEST_F(JavascriptBridgeTest, AReplyAfterTheScreenHasGoneTouchesNothing) {
    // Keeps the reply callback beyond the handler's return, as a handler waiting for a slow answer
    // would.
    JavascriptBridge::ResponseCallback kept;
    bridge_->registerHandler("webRequest",
                             [&](const Value&, JavascriptBridge::ResponseCallback r) { kept = r; });
    auto page = loadPage();
    bool pageGotReply = false;
    page->callHandler("webRequest", Value{{"url", "x"}},
                      [&](const Value&) { pageGotReply = true; });
    settle();
    // Stops here if the handler never ran, since the callback called below would be empty.
    ASSERT_TRUE(kept);

    bridge_.reset();  // the screen goes with its bridge and its web view
    webView_.reset();
    kept(Value{{"_rc", "success"}});
    settle();
    EXPECT_FALSE(pageGotReply);
    EXPECT_EQ(webView_, nullptr);
}

TEST_F(JavascriptBridgeTest, AHandlerMayLetTheBridgeGoWhileMessagesAreBeingHandled) {
    int calls = 0;
    bridge_->registerHandler("goBack", [&](const Value&, JavascriptBridge::ResponseCallback r) {
        ++calls;
        // Destroys the bridge from inside a handler it is running. It has to finish this call
        // without touching its own members afterwards, ignore the reply that follows, and leave
        // the second fetched message unhandled, which is why `calls` ends at 1.
        bridge_.reset();  // the screen pops itself
        webView_.reset();
        r("late");
    });
    auto page = loadPage();
    page->callHandler("goBack");
    page->callHandler("goBack");  // in the same fetch
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bridge_, nullptr);
}

TEST_F(JavascriptBridgeTest, AReplyToAReplacedPageIsDropped) {
    webView_->setPageScript([](WebPage& page) {
        page.registerHandler("ask", [](const Value&, WebPage::ResponseCallback) {});
    });
    WebPage::ResponseCallback pageReply;
    auto first = loadPage();
    // Registering the name again on this page replaces the script's silent handler with one that
    // keeps its reply callback for later.
    first->registerHandler("ask",
                           [&](const Value&, WebPage::ResponseCallback r) { pageReply = r; });
    bool nativeGotReply = false;
    bridge_->callHandler("ask", nullptr, [&](const Value&) { nativeGotReply = true; });
    settle();
    ASSERT_TRUE(pageReply);

    loadPage();  // the page navigates away
    // The callback belongs to the first page, which the web view no longer shows, so its answer
    // must not reach the native caller even though the bridge is still alive.
    pageReply("late");
    settle();
    EXPECT_FALSE(nativeGotReply);
}

TEST_F(JavascriptBridgeTest, TheBundledPageScriptDescribesTheSameWire) {
    std::ifstream in(std::string(TIVOLA_RESOURCES_DIR) + "/H5NativeBridge.js");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    // A plain text search that does not run the script. It catches a signal address, global object
    // or message key renamed on one side only, which would otherwise leave the two ends silently
    // unable to understand each other.
    for (const std::string& word :
         {platform::web::kBridgeGlobalObject, platform::web::kQueueMessageURL,
          std::string("handlerName"), std::string("callbackId"), std::string("responseId"),
          std::string("responseData")}) {
        EXPECT_NE(text.str().find(word), std::string::npos) << word;
    }
}

}  // namespace
