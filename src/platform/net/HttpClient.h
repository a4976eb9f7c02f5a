#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/CookieStore.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace platform::net {

// A started asynchronous request.
class HttpTask {
  public:
    // Stops the transfer. The completion, unless it has already run, then runs once on the main
    // loop with the cancelled error: every started request completes exactly once.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

  private:
    std::atomic<bool> cancelled_{false};
};

// The HTTP client on libcurl. Transfers run on one worker thread of the client; completions of
// asynchronous requests run on the main run loop. Only http and https URLs are fetched; TLS peer
// and host verification are always on; redirects (at most 10) are followed here, so that the
// cookies of every hop go through the cookie store. Safe to use from any thread.
class HttpClient {
  public:
    using Completion = std::function<void(const Response&)>;
    // Runs during header assembly, after the cookies and before the defaults.
    using HeaderHook = std::function<void(Request&)>;
    // Hears of every reply refused at its cap (ResponseTooLarge), on the client's worker thread,
    // before the request's completion runs.
    using RefusalHook = std::function<void(const Request&, const Error&)>;

    explicit HttpClient(CookieStore& cookies = CookieStore::shared());
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    static HttpClient& shared();

    // Starts the request; `completion` runs on the main loop with the reply or the error.
    std::shared_ptr<HttpTask> send(Request request, Completion completion);
    // Sends on the client's worker and waits for the reply (background queues).
    Response sendSync(Request request);
    // As send(), for a request with a download destination: a 2xx body goes into the file as it
    // arrives; on resume a 206 appends, a 200 rewrites the file, a 416 discards it and fetches
    // once more from the start; another status leaves the file as it was (the body is in the
    // response).
    std::shared_ptr<HttpTask> download(Request request, Completion completion);

    // Header assembly, once per request (a second call changes nothing): the store's cookies
    // (when the request uses the store), the header hooks, "User-Agent" unless set (the request's
    // own, else the client's default), "Accept-Encoding: gzip" when compressed replies are
    // accepted, and "Range" for a resumed download with bytes already on disk.
    const HeaderList& assembleHeaders(Request& request) const;

    // Installs (or replaces) the hook of this name.
    void setHeaderHook(const std::string& name, HeaderHook hook);
    void removeHeaderHook(const std::string& name);

    // Installs (or, with an empty hook, removes) the hook for refused replies.
    void setRefusalHook(RefusalHook hook);

    void setDefaultUserAgent(std::optional<std::string> userAgent);
    std::optional<std::string> defaultUserAgent() const;

    CookieStore& cookieStore() const { return cookies_; }

  private:
    struct Engine;  // the worker thread and its transfers

    CookieStore& cookies_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, HeaderHook>> hooks_;
    std::optional<std::string> defaultUserAgent_;
    RefusalHook refusalHook_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace platform::net
