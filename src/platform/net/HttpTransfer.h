#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"

// One transfer of HttpClient's worker, with what its hops send and receive, and the helpers that
// build it. Only HttpClient's own files include this header, and the form fuzz target, which
// prepares forms without a network.
namespace platform::net::detail {

using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// How long the worker sleeps at most while transfers are under way: bounds how late a
// cancellation is noticed. Time-outs wake it on their own deadline.
constexpr long kActivePollMs = 50;
constexpr long kIdlePollMs = 1000;

struct Transfer;

void initCurlOnce();
bool isRedirectStatus(int status);
std::string formContentType(FormEncoding encoding, bool multipart);
std::optional<std::string> encodeText(const std::string& utf8, FormEncoding encoding);
// "bytes START-END/TOTAL" -> START.
std::optional<uint64_t> contentRangeStart(const std::string& value);
// The digits of a Content-Length, saturating rather than overflowing.
std::optional<uint64_t> parseLength(const std::string& value);
// The form in its encoding, the body or the query, and the checks that need no network.
std::optional<Error> prepare(Transfer& t);

struct Transfer {
    Request request;
    std::vector<std::pair<std::string, std::string>> encodedFields;     // in the form's encoding
    std::vector<std::pair<std::string, std::string>> encodedFileNames;  // name, filename
    std::shared_ptr<HttpTask> task;                                     // asynchronous requests
    HttpClient::Completion completion;                                  // asynchronous requests
    std::shared_ptr<std::promise<Response>> promise;                    // synchronous requests
    std::shared_ptr<RunLoop::WorkToken> token;
    HttpClient::RefusalHook refused;  // the client's, when the transfer started

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* resolveList = nullptr;
    curl_mime* mime = nullptr;
    std::string body;

    // The current hop.
    std::string url;
    std::string method;
    bool sendsForm = true;
    int redirects = 0;
    bool restarted = false;

    // What the current hop received.
    int status = 0;
    std::multimap<std::string, std::string> headers;
    std::vector<std::string> setCookies;
    bool headersComplete = false;
    bool inHeaderBlock = false;  // between a status line and the blank line that ends its headers
    enum class Sink { Memory, File, Discard } sink = Sink::Memory;
    std::string received;
    uint64_t bodyBytes = 0;  // kept so far, for the cap
    std::FILE* file = nullptr;
    // How a capped download puts the file back when the cap stops it: cut it to the size it had
    // before appending, move the earlier file back from where it was set aside, or remove the new
    // file when there was none.
    enum class Undo { None, Truncate, Restore, Remove } undo = Undo::None;
    uint64_t sizeBefore = 0;
    std::filesystem::path setAside;
    bool restartWanted = false;
    std::optional<Error> failure;

    SteadyClock::time_point startedAt;  // for the overall deadline, across redirects
    SteadyClock::time_point lastActivity;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    bool timedOut = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    bool isCancelled() const { return task && task->isCancelled(); }
    bool isDownload() const { return request.downloadDestinationPath.has_value(); }
    bool isTooLarge() const { return failure && failure->code == ErrorCode::ResponseTooLarge; }
    void touch() { lastActivity = SteadyClock::now(); }
    bool expired(SteadyClock::time_point now) const {
        return now - lastActivity >= request.timeout || now - startedAt >= request.deadline;
    }
    // When expired() turns true unless bytes move.
    SteadyClock::time_point expiry() const {
        return std::min(lastActivity + request.timeout, startedAt + request.deadline);
    }

    // False when buffered bytes could not be written out.
    bool closeFile() {
        if (!file) return true;
        const bool flushed = std::fclose(file) == 0;
        file = nullptr;
        return flushed;
    }
    // Once the file is closed: puts back what the destination held, when the cap stopped the
    // body, else drops the set-aside copy.
    void settleFile(bool putBack) {
        std::error_code ignored;
        switch (putBack ? undo : Undo::None) {
            case Undo::Truncate:
                std::filesystem::resize_file(*request.downloadDestinationPath, sizeBefore, ignored);
                break;
            case Undo::Restore:
                std::filesystem::rename(setAside, *request.downloadDestinationPath, ignored);
                break;
            case Undo::Remove:
                std::filesystem::remove(*request.downloadDestinationPath, ignored);
                break;
            case Undo::None:
                break;
        }
        if (!setAside.empty()) std::filesystem::remove(setAside, ignored);
        setAside.clear();
        undo = Undo::None;
    }
    void resetHop() {
        closeFile();
        settleFile(false);
        status = 0;
        headers.clear();
        setCookies.clear();
        headersComplete = false;
        inHeaderBlock = false;
        sink = Sink::Memory;
        received.clear();
        bodyBytes = 0;
        restartWanted = false;
        lastDown = lastUp = -1;
        errorBuffer[0] = '\0';
    }
    void releaseCurl() {
        closeFile();
        settleFile(false);
        if (mime) curl_mime_free(mime);
        mime = nullptr;
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
        if (resolveList) curl_slist_free_all(resolveList);
        resolveList = nullptr;
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
    }
    ~Transfer() { releaseCurl(); }
};

}  // namespace platform::net::detail
