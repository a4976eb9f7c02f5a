#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LifeToken.h"
#include "platform/net/HttpRequest.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"
#include "platform/web/ScriptContext.h"

namespace platform::net {
class HttpTask;
struct Response;
}  // namespace platform::net

namespace platform::web {

class WebView;
class WebPage;

// What the page does when it loads: registers its bridge handlers, calls native code. Runs each
// time a document has been loaded into the web view, before the load is reported finished.
using PageScript = std::function<void(WebPage& page)>;

// Why a navigation starts, with the platform's numbers.
enum class NavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

// A page request: its address, extra headers and time-out. Pages are always fetched with GET.
struct URLRequest {
    std::string url;
    net::HeaderList headers;
    std::chrono::milliseconds timeoutInterval{60000};

    static URLRequest requestWithURL(
        std::string url, std::chrono::milliseconds timeoutInterval = std::chrono::seconds(60));
};

// The platform's URL-loading error domain and the codes the web view reports.
inline const std::string kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : int {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotConnectToHost = -1004,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorBadServerResponse = -1011,  // a reply whose status is not 2xx
};

struct WebError {
    std::string domain = kURLErrorDomain;
    int code = URLErrorUnknown;
    std::string localizedDescription;
    std::string failingURL;
    int statusCode = 0;  // the HTTP status of a URLErrorBadServerResponse
};

// The web view's delegate; every operation is optional. Named after the platform's operations
// without their leading `webView:` keyword.
class WebViewDelegate : public virtual LifeToken {
  public:
    virtual ~WebViewDelegate() = default;
    // Asked before every navigation of the main frame and every navigation a frame of the page
    // starts; answering false stops it.
    virtual bool shouldStartLoadWithRequest(WebView*, const URLRequest&, NavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView*) {}
    virtual void webViewDidFinishLoad(WebView*) {}
    // A failed load; URLErrorCancelled when a new load or stopLoading interrupted it.
    virtual void didFailLoadWithError(WebView*, const WebError&) {}
    // A script of the page failed (it is also logged); the page and the client go on, except
    // that a page stopped for running too long runs no more script.
    virtual void didReportScriptError(WebView*, const ScriptError&) {}
};

// A headless web view. A load fetches the page with the shared HTTP client (its headers and
// cookies) and on a 2xx reply shows it: the document is parsed, its scripts run (see WebPage),
// and then the load finishes; a transport error or another status fails it. Nothing is drawn.
// Delegate calls run on the main loop.
// Addresses of other applications ("tel:", "sms:", ... whatever the application can open) are
// not loaded but handed to the application's URL opener.
// A web view lives in a std::shared_ptr, like every view.
class WebView : public ui::View {
  public:
    WebView();
    explicit WebView(const ui::Rect& frame);
    ~WebView() override;

    // Held without ownership.
    WebViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(WebViewDelegate* delegate) { delegate_.reset(delegate); }

    void loadRequest(const URLRequest& request);
    // Shows `html` as a page at `baseURL` ("about:blank" when absent); finishes on the main loop.
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
    // Loads the shown page again (else the last request).
    void reload();
    // Interrupts the load under way: it fails with URLErrorCancelled.
    void stopLoading();
    bool canGoBack() const { return historyIndex_ > 0; }
    void goBack();
    bool isLoading() const { return loading_; }

    // The request of the load under way, else of the last load started.
    const std::optional<URLRequest>& request() const { return request_; }
    // The address of the page shown (after redirects); absent before the first page.
    std::optional<std::string> url() const;
    // The shown page's document.title ("" when it has none or no page is shown).
    std::string title() const;
    // Runs `script` in the shown page and answers its result as text ("" for undefined, null,
    // an error, or when no page is shown).
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // The bounds of the scripts of pages loaded from now on.
    void setScriptLimits(const ScriptLimits& limits) { scriptLimits_ = limits; }
    const ScriptLimits& scriptLimits() const { return scriptLimits_; }
    // The page shown; null before the first finished load. A failed load keeps the last page.
    std::shared_ptr<WebPage> page() const { return page_; }
    // Whether any load of this web view has finished.
    bool hasFinishedLoad() const { return finishedLoads_ > 0; }

    // Native code that plays the page (tests), run on every document loaded from now on, after
    // the page's own scripts and before the load is reported finished.
    void setPageScript(PageScript script) { pageScript_ = std::move(script); }

  private:
    friend class WebPage;

    struct HistoryEntry {
        URLRequest request;
        std::optional<std::string> html;  // a page given as text
    };

    void navigate(HistoryEntry entry, NavigationType type, std::optional<size_t> historyTarget);
    // A navigation a frame of the page starts (the bridge's signal): the delegate is asked and
    // the main frame is left alone.
    void frameNavigation(const URLRequest& request);
    void interrupt();
    void fetchCompleted(uint64_t generation, const net::Response& response);
    void finish(uint64_t generation, std::string content, std::string finalUrl);
    void completeLoad(uint64_t generation);
    void reportScriptError(const ScriptError& error);
    void fail(uint64_t generation, WebError error);
    std::shared_ptr<WebView> self();

    ui::WeakRef<WebViewDelegate> delegate_;
    PageScript pageScript_;
    std::optional<URLRequest> request_;
    bool loading_ = false;
    uint64_t generation_ = 0;  // a completion of an older load finds it changed
    std::shared_ptr<net::HttpTask> task_;
    HistoryEntry pendingEntry_;
    NavigationType pendingType_ = NavigationType::Other;
    std::optional<size_t> pendingTarget_;
    std::vector<HistoryEntry> history_;
    size_t historyIndex_ = 0;  // meaningful when history_ is not empty
    std::shared_ptr<WebPage> page_;
    int finishedLoads_ = 0;
    ScriptLimits scriptLimits_;
};

}  // namespace platform::web
