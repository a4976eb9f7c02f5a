/*
 * Drives the web container through a real page load against the test service and checks what the
 * page, the screen and the logs show. Most tests open a page, let it call native handlers over the
 * bridge, and pump the run loop until an answer, a request or a new top screen appears. Checks
 * that something does not happen pump a fixed time instead. The photo tests at the end reuse the
 * same fixture and add photo permission and a clean alert history.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "h5/container/InterfaceForH5.h"
#include "h5/container/WebViewController.h"
#include "h5/packages/HomePageViewController.h"
#include "platform/media/Image.h"
#include "platform/media/MediaAccess.h"
#include "platform/web/WebPage.h"
#include "support/LogCapture.h"
#include "support/LoggedInIdentity.h"
#include "unit/h5/container/H5ContainerTestSupport.h"

namespace {

using platform::Value;
using namespace std::chrono_literals;

// A path only: url() and foreignUrl() put a host before it, and the service's request list is
// searched by it, query left aside.
constexpr const char* kHomework = "/h5/homework/index.html";

class WebViewControllerTest : public h5test::H5ScreenTest {
  protected:
    // Builds the screen from its scene without showing it. The address is set before anything
    // touches the view, since the markers are added when the view loads.
    std::shared_ptr<WebViewController> container(const std::string& address) {
        auto screen = std::dynamic_pointer_cast<WebViewController>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                WebViewController::kSceneIdentifier));
        screen->setPathStr(address);
        return screen;
    }
    // The container showing `address`, its first load ended.
    std::shared_ptr<WebViewController> open(const std::string& address) {
        auto screen = container(address);
        nav_ = show(screen);
        // Waits for the end of loading, not for success, so a page that is missing can be opened
        // with this too.
        EXPECT_TRUE(pumpUntil([&] { return !screen->testWebView()->isLoading(); }));
        return screen;
    }
    // Plays the page: calls the native handler and answers its reply (nothing when none came).
    std::optional<Value> call(const std::shared_ptr<WebViewController>& screen,
                              const std::string& handler, const Value& data) {
        std::optional<Value> reply;
        screen->testWebView()->page()->callHandler(handler, data,
                                                   [&reply](const Value& r) { reply = r; });
        // The result of the wait is ignored on purpose: no reply is a valid outcome, returned as
        // nullopt once the 3 s are used up.
        pumpUntil([&] { return reply.has_value(); }, 3s);
        return reply;
    }
    // Replaced by each open() or show(), so after a second open() it belongs to the later screen.
    std::shared_ptr<platform::ui::NavigationController> nav_;
};

// The first marker is joined with "?" or "&" depending on whether the address already has a query.
// openerAddress adds "?_rf_=homePage.view" itself, so the markers of that case follow with "&".
TEST_F(WebViewControllerTest, TheAddressGetsItsMarkersOnceWhenTheViewLoads) {
    struct Case {
        const char* name;
        std::string address;
        std::string expected;
    };
    const Case cases[] = {
        {"no query", "http://pages.example.edu/a",
         "http://pages.example.edu/a?_c_=app-ios&_ll_=debug"},
        {"a query", "http://pages.example.edu/a?x=1",
         "http://pages.example.edu/a?x=1&_c_=app-ios&_ll_=debug"},
        {"opened from the home page", HomePageViewController::openerAddress("http://p.edu/a"),
         "http://p.edu/a?_rf_=homePage.view&_c_=app-ios&_ll_=debug"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = container(c.address);
        // Asking for the view is what loads it; the screen is never shown here.
        screen->view();
        EXPECT_EQ(screen->pathStr(), c.expected);
        // Ends the request to the example host, so that it does not run on into the next case.
        screen->testWebView()->stopLoading();
    }
}

// Checks the request as built, so no server has to answer. 页 is the UTF-8 bytes E9 A1 B5 and
// becomes %E9%A1%B5, and a space becomes %20, in the path and in the fragment alike, while the "#"
// stays as it is.
TEST_F(WebViewControllerTest, IllegalCharactersAreEscapedAsUtf8WhenLoaded) {
    auto screen = container("http://127.0.0.1:1/页 面.html#a b");
    screen->view();
    ASSERT_TRUE(screen->testWebView()->request().has_value());
    EXPECT_EQ(screen->testWebView()->request()->url,
              "http://127.0.0.1:1/%E9%A1%B5%20%E9%9D%A2.html#a%20b?_c_=app-ios&_ll_=debug");
}

TEST_F(WebViewControllerTest, AnAllowedPageGetsAnswersAndAForeignPageNone) {
    // Has to come before the page opens, because the page asks for the identity by itself while
    // loading.
    testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
    defaults().setString("unitDataManagePower", "1");
    auto allowed = open(url(kHomework));
    // The page writes each answer into its title. The three answers come separately, so the wait
    // is for all of them before the text is compared.
    ASSERT_TRUE(pumpUntil([&] {
        const std::string title = allowed->testWebView()->title();
        return title.find("GET:") != std::string::npos &&
               title.find("POST:") != std::string::npos && title.find("身份:") != std::string::npos;
    }));
    const std::string title = allowed->testWebView()->title();
    EXPECT_NE(title.find("身份:王老师 班级2"), std::string::npos) << title;
    EXPECT_NE(title.find("GET:success 数学 张三 & 李四"), std::string::npos) << title;
    EXPECT_NE(title.find("POST:success GB18030 a=b 王五"), std::string::npos) << title;

    // Forgets the echo requests of the allowed page; the emptiness check below then speaks for the
    // foreign page alone.
    service().clearRequests();
    auto foreign = open(foreignUrl(kHomework));
    // Nothing marks an answer that never comes, so the foreign page gets a fixed time in which its
    // calls could have gone through.
    pump(3s);
    EXPECT_EQ(foreign->testWebView()->title(), "作业");
    EXPECT_TRUE(service().requestsTo("/h5api/echo.do").empty());
    // Takes the full 3 s of call(). The same call on the allowed screen right after it does get a
    // reply, which shows that the silence is due to the page's address and not to the handler.
    EXPECT_FALSE(call(foreign, "getClientInfo", Value::object()).has_value());
    EXPECT_TRUE(call(allowed, "getClientInfo", Value::object()).has_value());
}

TEST_F(WebViewControllerTest, TheDefaultHandlerAcknowledges) {
    auto screen = open(url(kHomework));
    std::optional<Value> reply;
    // A message sent without a handler name goes to the default handler.
    screen->testWebView()->page()->send(Value{{"any", 1}}, [&](const Value& r) { reply = r; });
    ASSERT_TRUE(pumpUntil([&] { return reply.has_value(); }, 3s));
    EXPECT_EQ(*reply, InterfaceForH5::kDefaultAcknowledgement);
}

TEST_F(WebViewControllerTest, ThePageHearsEachAppearanceAndDisappearance) {
    testsupport::LogCapture log;
    auto screen = open(url(kHomework));
    auto page = screen->testWebView()->page();
    // The first appearance must have reached the page before the push, or the exact list below
    // could miss it.
    ASSERT_TRUE(pumpUntil([&] { return !page->callsTo("onLifeCycle").empty(); }));
    nav_->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    pump(1s);
    // The whole list is compared, so a state reported twice, or one more state, fails as well.
    EXPECT_EQ(page->callsTo("onLifeCycle"),
              (std::vector<Value>{{{"state", "willAppear"}}, {{"state", "willDisappear"}}}));
    // One access record for the visit, filed under the page id with the marked address; going out
    // of sight adds no second one.
    const auto access = log.accessRecords(WebViewController::kPageId + "?url=" + screen->pathStr());
    EXPECT_EQ(access.size(), 1u);
}

// A failed load shows its overlay only after a delay of a second, and a newer load started in that
// time must keep the old failure from showing. Both cases open a missing page; they differ in what
// happens right after the failure.
TEST_F(WebViewControllerTest, TheFailureOverlayFollowsOnlyTheLatestLoad) {
    struct Case {
        const char* name;
        // May be empty, in which case the failure is left to run its course.
        std::function<void(WebViewController&)> afterFailure;  // within the second
        bool overlay;
    };
    const std::string missing = url("/h5/missing.html");
    const std::string good = url(kHomework);
    const Case cases[] = {
        {"a failed load shows the overlay a second later", nullptr, true},
        {"a newer load within the second drops it",
         [good](WebViewController& s) { s.getHtmlInfo(good); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(missing);
        // open() returns as soon as the load has ended, so the delay has only just begun here.
        EXPECT_TRUE(screen->bgControl()->isHidden());
        if (c.afterFailure) c.afterFailure(*screen);
        // 300 ms is well inside the second, and with the 2 s that follow 2.3 s have passed, enough
        // for the overlay to show if it is going to.
        pump(300ms);
        EXPECT_TRUE(screen->bgControl()->isHidden());
        pump(2s);
        EXPECT_EQ(!screen->bgControl()->isHidden(), c.overlay);
        EXPECT_EQ(!screen->bgView()->isHidden(), c.overlay);
        if (c.overlay) {
            ASSERT_NE(screen->bgLoadingImg()->image(), nullptr);
            EXPECT_EQ(screen->bgLoadingImg()->image()->name(), WebViewController::kLoadFailImage);
            // A tap on it loads the page again.
            screen->bgControl()->sendActionsForControlEvents(
                platform::ui::ControlEvent::TouchUpInside);
            // Hidden at once by the tap, with no pumping in between, so it does not wait for the
            // new load to end.
            EXPECT_TRUE(screen->bgControl()->isHidden());
        }
    }
}

TEST_F(WebViewControllerTest, RefreshPageLoadsTheAddressWithItsMarkersAgain) {
    auto screen = open(url(kHomework));
    // Counted after the first load, so that exactly one more request proves a single reload.
    const size_t loads = service().requestsTo(kHomework).size();
    call(screen, "refreshPage", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return service().requestsTo(kHomework).size() == loads + 1; }));
    // The reload uses the address with its markers, not the bare one the test passed in.
    EXPECT_EQ(screen->testWebView()->request()->url, screen->pathStr());
}

// Stopping a load ends it too, but must not count as a failure. The address is a good one, delayed
// by 5 s, so the load is surely under way when it is stopped, and the 3 s wait outlasts the
// overlay's one-second delay.
TEST_F(WebViewControllerTest, ACancelledLoadNeverShowsTheOverlay) {
    service().delayNext(kHomework, 5s);
    // open() would wait for the load to end, so the screen is built and shown by hand.
    auto screen = container(url(kHomework));
    nav_ = show(screen);
    screen->testWebView()->stopLoading();
    pump(3s);
    EXPECT_TRUE(screen->bgControl()->isHidden());
}

// The page gets the same acknowledgement whether or not the target exists; only the run log tells
// the difference. An unknown native screen leaves exactly one FAILED record that names it.
TEST_F(WebViewControllerTest, NavigationHandlersAcknowledgeAfterTheirWork) {
    testsupport::LogCapture log;
    auto screen = open(url(kHomework));
    const auto reply = call(screen, "toHtmlViewController", {{"url", url("/h5/score/index.html")}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, InterfaceForH5::kNavigationAcknowledgement);
    pump(1s);
    auto pushed = std::dynamic_pointer_cast<WebViewController>(nav_->topViewController());
    ASSERT_NE(pushed, nullptr);
    // The new screen is a container of its own and adds the markers to the address it was given.
    EXPECT_EQ(pushed->pathStr(), url("/h5/score/index.html") + "?_c_=app-ios&_ll_=debug");

    // Goes back to the first page, so that the second call comes from the screen on top.
    nav_->popViewControllerAnimated(false);
    pump(1s);
    const auto unknown = call(screen, "toAPPViewController", {{"viewController", "ToNowhere"}});
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(*unknown, InterfaceForH5::kNavigationAcknowledgement);
    const auto failed = log.runRecords(InterfaceForH5::kPageId, "FAILED");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].text("co").value_or("").find("跳转到原生界面-无对应的界面-ToNowhere"),
              std::string::npos);
}

TEST_F(WebViewControllerTest, GoHomePopsToAHomePageRoot) {
    auto home = std::make_shared<HomePageViewController>();
    nav_ = show(home);
    // Not open(), which would make the page the root and leave nothing to go back to.
    auto screen = container(url(kHomework));
    nav_->pushViewController(screen, false);
    ASSERT_TRUE(pumpUntil([&] { return !screen->testWebView()->isLoading(); }));
    screen->testWebView()->page()->callHandler("goHome", Value::object());
    pump(1s);
    // Compared by identity: the very home screen that was the root, not a new one.
    EXPECT_EQ(nav_->topViewController(), home);
}

// The root is a plain screen here, so going back does not depend on a home page below.
TEST_F(WebViewControllerTest, GoBackPops) {
    auto root = std::make_shared<platform::ui::ViewController>();
    nav_ = show(root);
    auto screen = container(url(kHomework));
    nav_->pushViewController(screen, false);
    ASSERT_TRUE(pumpUntil([&] { return !screen->testWebView()->isLoading(); }));
    screen->testWebView()->page()->callHandler("goBack", Value::object());
    pump(1s);
    EXPECT_EQ(nav_->topViewController(), root);
}

// Replies are queued by call, not by the time they are ready: a quick answer waits for the slow
// one before it. A handler that never answers must not take a place in that queue, or it would
// block the later answers for good.
TEST_F(WebViewControllerTest, AnswersReachThePageInTheOrderOfItsCalls) {
    testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
    auto screen = open(url(kHomework));
    auto page = screen->testWebView()->page();
    ASSERT_NE(page, nullptr);
    // Lets the page's own calls to the echo address finish first; otherwise the delay set next
    // could fall on one of them instead of on the GET below.
    pump(1s);
    // The GET is slow; the two calls after it are answered at once, but wait for it.
    service().delayNext("/h5api/echo.do", 500ms);
    std::vector<std::string> order;
    page->callHandler("webRequest", {{"url", url("/h5api/echo.do")}, {"type", "GET"}},
                      [&order](const Value&) { order.push_back("webRequest"); });
    page->callHandler("getClientInfo", Value::object(),
                      [&order](const Value&) { order.push_back("getClientInfo"); });
    page->callHandler("getUserIdentityInfo", Value::object(),
                      [&order](const Value&) { order.push_back("getUserIdentityInfo"); });
    // The handlers have run and returned (the GET runs in the HTTP client): the two quick
    // answers are ready and held behind the GET's.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }, 5s));
    EXPECT_EQ(order,
              (std::vector<std::string>{"webRequest", "getClientInfo", "getUserIdentityInfo"}));

    // A call whose handler answers nothing (a log) holds no later answer.
    order.clear();
    // This callback is there to catch an answer that should not come. Answers keep the order of
    // the calls, so one for the log would stand first in the list.
    page->callHandler("ZamClickLog", Value{{"cn", "x"}},
                      [&order](const Value&) { order.push_back("ZamClickLog"); });
    page->callHandler("getClientInfo", Value::object(),
                      [&order](const Value&) { order.push_back("getClientInfo"); });
    ASSERT_TRUE(pumpUntil([&] { return !order.empty(); }, 3s));
    EXPECT_EQ(order, (std::vector<std::string>{"getClientInfo"}));
}

TEST_F(WebViewControllerTest, LogHandlersWriteThePagesTextsUnchanged) {
    testsupport::LogCapture log;
    auto screen = open(url(kHomework));
    // Drops what opening the page wrote, leaving only the record the page asks for.
    log.clear();
    screen->testWebView()->page()->callHandler("ZamRunLog", {{"aurl", "page.view"},
                                                             {"co", "内容"},
                                                             {"rn", "请求"},
                                                             {"ru", "http://x"},
                                                             {"li", "L"},
                                                             {"bt", "1"},
                                                             {"et", "2"},
                                                             {"re", "SUCCESS"},
                                                             {"le", "INFO"}});
    pump(1s);
    // The record is found under the page's own "aurl", not under the container's page id.
    const auto records = log.runRecords("page.view");
    ASSERT_EQ(records.size(), 1u);
    // Searched rather than compared, as the text may be wrapped in a larger "co"; the other fields
    // must match exactly.
    EXPECT_NE(records[0].text("co").value_or("").find("内容"), std::string::npos);
    EXPECT_EQ(records[0].text("rn"), "请求");
    EXPECT_EQ(records[0].text("re"), "SUCCESS");
}

// ---- photo flow ----

class WebViewPhotoTest : public WebViewControllerTest {
  protected:
    // Media access and alert history are shared by the whole process, so each test sets them
    // afresh. The reset comes before the permission, so that the status set here is the one that
    // stands.
    void SetUp() override {
        WebViewControllerTest::SetUp();
        platform::media::MediaAccess::shared().reset();
        platform::media::MediaAccess::shared().setAuthorizationStatus(
            platform::media::AccessKind::photos, platform::media::AuthorizationStatus::authorized);
        platform::ui::AlertController::resetHistory();
    }
    // The outcome of a photo does not come as the handler's reply: the native side calls the page
    // back by this name, once for each outcome.
    std::vector<Value> photoResults(const std::shared_ptr<WebViewController>& screen) {
        return screen->testWebView()->page()->callsTo("createPhotographFinished");
    }
};

// Follows one photo from the page's call through the choice sheet and the album picker to the
// upload. Each step waits for the previous one to be on screen. The fields of the call travel
// along as form parts, except "url", which only says where to send them.
TEST_F(WebViewPhotoTest, AnAlbumPhotoIsUploadedAsTheDocPartWithThePagesFields) {
    auto screen = open(url(kHomework));
    screen->testWebView()->page()->callHandler(
        "createPhotograph", {{"url", url("/h5api/upload.do")}, {"albumId", "7"}});
    pump(1s);
    auto sheet = platform::ui::AlertController::visibleAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), std::optional<std::string>("请选择方式"));
    ASSERT_TRUE(sheet->respond("从相册中选取"));
    pump(1s);
    auto picker = platform::media::ImagePickerController::current();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->pick(platform::media::Image::withSize(40, 30, {200, 10, 10, 255})));
    ASSERT_TRUE(pumpUntil([&] { return !photoResults(screen).empty(); }));
    const Value result = photoResults(screen).front();
    EXPECT_EQ(result["operationResult"], "1");
    const auto upload = service().lastRequestTo("/h5api/upload.do");
    ASSERT_TRUE(upload.has_value());
    // The picture and "albumId"; a field passed on by mistake would make it three.
    ASSERT_EQ(upload->parts.size(), 2u);
    bool doc = false;
    for (const auto& part : upload->parts) {
        // Set only by a "doc" part, so that an upload without one fails at the check after the
        // loop.
        if (part.name == "doc") doc = part.contentType == "image/jpeg" && !part.content.empty();
        if (part.name == "albumId") {
            EXPECT_EQ(part.content, "7");
        }
        EXPECT_NE(part.name, "url");
    }
    EXPECT_TRUE(doc);
    // An album photo is not saved again.
    EXPECT_TRUE(platform::media::PhotoAlbum::shared().savedImages().empty());
}

TEST_F(WebViewPhotoTest, CancellingTheSheetAnswersZeroAndAForeignAddressTwo) {
    auto screen = open(url(kHomework));
    screen->testWebView()->page()->callHandler("createPhotograph",
                                               {{"url", url("/h5api/upload.do")}});
    pump(1s);
    auto sheet = platform::ui::AlertController::visibleAlert();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->respond("取消"));
    pump(1s);
    screen->testWebView()->page()->callHandler("createPhotograph",
                                               {{"url", foreignUrl("/h5api/upload.do")}});
    pump(1s);
    // The results in call order: "0" for the cancelled sheet and "2" for the address that is not
    // allowed, where a finished upload gives "1". Both carry an empty "uploadResult", and neither
    // sends a request.
    EXPECT_EQ(photoResults(screen),
              (std::vector<Value>{{{"operationResult", "0"}, {"uploadResult", ""}},
                                  {{"operationResult", "2"}, {"uploadResult", ""}}}));
    EXPECT_TRUE(service().requestsTo("/h5api/upload.do").empty());
}

}  // namespace
