/*
 * Drives the loads of a web view, its history and the calls to its delegate. navigate asks the
 * delegate, interrupts the load under way and then takes the given content, posts a failure or
 * starts a fetch, which leads to finish or fail. finish puts the new page in place and runs its
 * scripts, after which completeLoad reports the end. Later steps carry the generation_ number of
 * their load and do nothing once it is out of date. Delegates and scripts may start another load
 * or release the view, hence the `keep` references and the repeated checks of that number.
 */
#include "platform/web/WebView.h"

#include <cctype>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/Url.h"
#include "platform/ui/Application.h"
#include "platform/web/WebPage.h"

namespace platform::web {

namespace {

// The scheme of an address, lower-cased; "" when it has none.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        // isalnum and tolower are undefined for negative values, which a plain char can hold.
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return "";
        c = static_cast<char>(std::tolower(u));
    }
    return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : "";
}

WebError makeError(int code, std::string description, std::string failingURL) {
    WebError error;
    error.code = code;
    error.localizedDescription = std::move(description);
    error.failingURL = std::move(failingURL);
    return error;
}

WebError fromTransport(const net::Error& e, const std::string& url) {
    switch (e.code) {
        case net::ErrorCode::Cancelled:
            return makeError(URLErrorCancelled, "cancelled", url);
        case net::ErrorCode::TimedOut:
            return makeError(URLErrorTimedOut, "The request timed out.", url);
        case net::ErrorCode::ConnectionFailure:
            return makeError(URLErrorCannotConnectToHost, "Could not connect to the server.", url);
        case net::ErrorCode::UnableToCreateRequest:
            return makeError(URLErrorBadURL, "bad URL", url);
        case net::ErrorCode::TooManyRedirects:
            return makeError(URLErrorHTTPTooManyRedirects, "too many HTTP redirects", url);
        default:
            // Codes without a case of their own keep the transport's description, so the cause is
            // not lost.
            return makeError(URLErrorUnknown,
                             e.description.empty() ? "unknown error" : e.description, url);
    }
}

}  // namespace

URLRequest URLRequest::requestWithURL(std::string url, std::chrono::milliseconds timeoutInterval) {
    URLRequest request;
    request.url = std::move(url);
    request.timeoutInterval = timeoutInterval;
    return request;
}

WebView::WebView() = default;

WebView::WebView(const ui::Rect& frame) : View(frame) {}

// A load cut off here is not reported to the delegate, as interrupt would do. The page may have
// other owners, so it is detached and does not just lose its view.
WebView::~WebView() {
    if (task_) task_->cancel();
    if (page_) page_->detach();
}

// A strong reference for the length of a call; null when no shared_ptr owns the view or its
// destruction has begun.
std::shared_ptr<WebView> WebView::self() {
    return std::static_pointer_cast<WebView>(weak_from_this().lock());
}

std::optional<std::string> WebView::url() const {
    if (!page_) return std::nullopt;
    return page_->url();
}

std::string WebView::title() const {
    return page_ ? page_->title() : "";
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    if (!page_) return "";
    // The script may reach native code that releases the view or replaces page_, so both are held
    // until the result is read.
    const auto keep = self();
    const auto page = page_;
    return page->evaluate(script).text;
}

void WebView::reportScriptError(const ScriptError& error) {
    const auto keep = self();
    if (auto* d = delegate_.get()) d->didReportScriptError(this, error);
}

void WebView::loadRequest(const URLRequest& request) {
    navigate({request, std::nullopt}, NavigationType::Other, std::nullopt);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    // The base address becomes the page's own, against which the sources of its scripts are
    // resolved and checked.
    navigate({URLRequest::requestWithURL(baseURL.value_or("about:blank")), html},
             NavigationType::Other, std::nullopt);
}

void WebView::reload() {
    if (!history_.empty()) {
        // With the current index as target, finish replaces that entry and the ones ahead of it
        // stay.
        navigate(history_[historyIndex_], NavigationType::Reload, historyIndex_);
    } else if (request_) {
        // history_ is filled in finish, so until a first load gets there only the last request can
        // be repeated.
        navigate({*request_, std::nullopt}, NavigationType::Reload, std::nullopt);
    }
}

void WebView::stopLoading() {
    const auto keep = self();
    interrupt();
}

void WebView::goBack() {
    if (!canGoBack()) return;
    // historyIndex_ moves in finish, so a step back that fails leaves the position as it was.
    navigate(history_[historyIndex_ - 1], NavigationType::BackForward, historyIndex_ - 1);
}

void WebView::navigate(HistoryEntry entry, NavigationType type,
                       std::optional<size_t> historyTarget) {
    const auto keep = self();  // a delegate may let the last owner go
    // Asked before anything changes: a refusal leaves the current page and a load under way as
    // they are.
    if (auto* d = delegate_.get(); d && !d->shouldStartLoadWithRequest(this, entry.request, type)) {
        return;
    }
    const std::string& url = entry.request.url;
    const std::string scheme = schemeOf(url);
    const bool local = entry.html || scheme == "about";
    // An address handed to another application does not interrupt the current load or enter the
    // history. One that nothing can open goes on and fails below.
    if (!local && !net::isHttpScheme(scheme) && ui::Application::shared().canOpenURL(url)) {
        // Another application's address: the platform offers it (a call, a text message).
        ui::Application::shared().openURL(url);
        return;
    }

    interrupt();
    // interrupt raises the number too when it ends a load. With load 5 under way it makes 6 and
    // this load becomes 7, so late steps of 5 no longer match.
    const uint64_t generation = ++generation_;
    loading_ = true;
    request_ = entry.request;
    pendingEntry_ = entry;
    pendingType_ = type;
    pendingTarget_ = historyTarget;
    if (auto* d = delegate_.get()) d->webViewDidStartLoad(this);
    if (generation != generation_) return;  // the delegate started or stopped another load

    std::weak_ptr<ui::View> weak = weak_from_this();
    // Even content at hand is delivered on a later turn, so the caller gets control back before
    // the outcome is reported and can still stop the load. The view is held weakly and may go in
    // between.
    auto later = [weak](std::function<void(WebView&)> step) {
        RunLoop::main().post([weak, step = std::move(step)] {
            if (auto view = std::static_pointer_cast<WebView>(weak.lock())) step(*view);
        });
    };
    if (local) {
        later([generation, html = entry.html.value_or(""), url](WebView& v) {
            v.finish(generation, html, url);
        });
        return;
    }
    if (!net::parseUrl(url)) {
        later([generation, url](WebView& v) {
            v.fail(generation, makeError(URLErrorBadURL, "bad URL", url));
        });
        return;
    }
    // Reached by an address that parses but is neither local nor HTTP and that canOpenURL turned
    // down.
    if (!net::isHttpScheme(scheme)) {
        later([generation, url](WebView& v) {
            v.fail(generation, makeError(URLErrorUnsupportedURL, "unsupported URL", url));
        });
        return;
    }

    net::Request fetch = net::Request::get(url);
    fetch.headers = entry.request.headers;
    fetch.timeout = entry.request.timeoutInterval;
    task_ = net::HttpClient::shared().send(
        std::move(fetch), [weak, generation](const net::Response& response) {
            if (auto view = std::static_pointer_cast<WebView>(weak.lock())) {
                view->fetchCompleted(generation, response);
            }
        });
}

// Only asks the delegate: the answer is not used and nothing is loaded, so the page stays. The
// bridge's queue signal arrives this way.
void WebView::frameNavigation(const URLRequest& request) {
    const auto keep = self();
    if (auto* d = delegate_.get())
        d->shouldStartLoadWithRequest(this, request, NavigationType::Other);
}

void WebView::interrupt() {
    if (!loading_) return;
    // Raised before anything is cancelled, so that whatever still arrives for this load is out of
    // date.
    ++generation_;
    // The load may be past its own fetch, with page_ in place and waiting for one of its scripts.
    if (page_) page_->stopScriptLoading();
    loading_ = false;
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    // Comes last, when the view is already idle, so the delegate may start a new load from here.
    if (auto* d = delegate_.get()) {
        d->didFailLoadWithError(
            this, makeError(URLErrorCancelled, "cancelled", pendingEntry_.request.url));
    }
}

void WebView::fetchCompleted(uint64_t generation, const net::Response& response) {
    if (generation != generation_) return;  // interrupted; already reported
    const std::string& url = pendingEntry_.request.url;
    if (response.error) return fail(generation, fromTransport(*response.error, url));
    if (response.statusCode < 200 || response.statusCode > 299) {
        WebError error = makeError(
            URLErrorBadServerResponse,
            "The server answered with status " + std::to_string(response.statusCode), url);
        error.statusCode = response.statusCode;
        return fail(generation, std::move(error));
    }
    // The response's address, when it has one, becomes the page's, so script origins and history
    // go by where the content came from rather than by what was asked for.
    finish(generation, response.text(), response.url.empty() ? url : response.url);
}

void WebView::finish(uint64_t generation, std::string content, std::string finalUrl) {
    if (generation != generation_) return;
    const auto keep = self();
    task_.reset();

    HistoryEntry entry = pendingEntry_;
    entry.request.url = finalUrl;
    // A reload or a step back overwrites its target. Another load drops the entries ahead: with A,
    // B, C and index 1, loading D leaves A, B, D and index 2.
    if (pendingTarget_ && *pendingTarget_ < history_.size()) {
        historyIndex_ = *pendingTarget_;
        history_[historyIndex_] = std::move(entry);
    } else {
        if (!history_.empty()) history_.resize(historyIndex_ + 1);
        history_.push_back(std::move(entry));
        historyIndex_ = history_.size() - 1;
    }

    // The old page is detached only now that the new content is here; a load that fails earlier
    // leaves it in place.
    if (page_) page_->detach();
    // The constructor is private, which make_shared could not call.
    auto page = std::shared_ptr<WebPage>(
        new WebPage(std::move(finalUrl), std::move(content), scriptLimits_));
    // Must be set before runScripts, since an unattached page runs no scripts of its document.
    page->webView_ = weak_from_this();
    page_ = page;
    // The load finishes once the page's scripts have run (some may have to be fetched first).
    std::weak_ptr<ui::View> weak = weak_from_this();
    page->runScripts([weak, generation] {
        if (auto view = std::static_pointer_cast<WebView>(weak.lock()))
            view->completeLoad(generation);
    });
}

void WebView::completeLoad(uint64_t generation) {
    if (generation != generation_ || !loading_) return;
    const auto keep = self();
    // Cleared before the load events, so that a load started from them does not report this one as
    // cancelled.
    loading_ = false;
    ++finishedLoads_;
    const auto page = page_;
    page->dispatchLoadEvents();
    // The load events may have led to another load or page; the end of this one is then not
    // reported.
    if (generation != generation_ || page != page_) return;
    if (pageScript_) {
        // Copied, as the script may cause pageScript_ to be replaced while it runs.
        const PageScript script = pageScript_;
        script(*page);
    }
    if (auto* d = delegate_.get()) d->webViewDidFinishLoad(this);
}

// Leaves page_ and history_ alone, so url() and title() still describe the page loaded before.
void WebView::fail(uint64_t generation, WebError error) {
    if (generation != generation_) return;
    const auto keep = self();
    loading_ = false;
    task_.reset();
    if (auto* d = delegate_.get()) d->didFailLoadWithError(this, error);
}

}  // namespace platform::web
