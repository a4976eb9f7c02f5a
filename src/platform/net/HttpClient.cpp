/*
 * Runs HTTP requests on one worker thread per client, driving a curl multi handle, and hands each
 * outcome back as a Response. send and sendSync build the headers on the calling thread, queue a
 * Transfer under a lock and wake the worker. Curl's callbacks then fill the Transfer with status,
 * headers and body, or write the download file. When a hop ends, completed turns it into an error,
 * a restarted download, the next redirect hop or the final reply. The outcome resolves a promise
 * for sendSync and is posted to the main run loop for send.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpTransfer.h"
#include "platform/net/Url.h"

namespace platform::net {

using namespace detail;

// Owns the worker, the multi handle and the transfers in flight. A Transfer has one owner at a
// time, moving from `incoming` to `active` to deliver, while curl holds raw pointers to it; its
// address must therefore stay fixed while it is attached.
struct HttpClient::Engine {
    explicit Engine(CookieStore& store) : cookies(store) {
        initCurlOnce();
        multi = curl_multi_init();
        // The thread starts last, because run uses `multi` at once.
        worker = std::thread([this] { run(); });
    }

    ~Engine() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        // The worker may be asleep in curl_multi_poll; waking it lets it see `stopping` without
        // waiting out the poll. The multi handle is cleaned up after the join, when run has
        // detached every transfer from it.
        curl_multi_wakeup(multi);
        worker.join();
        curl_multi_cleanup(multi);
    }

    void submit(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                incoming.push_back(std::move(t));
                t = nullptr;
            }
        }
        // Still holding the transfer here means the engine is stopping. It is finished outside the
        // lock, on the caller's thread, so the hooks it may call do not run with the mutex held.
        if (t) {
            finish(std::move(t), Error::cancelled());
            return;
        }
        curl_multi_wakeup(multi);
    }

    // Delivers the outcome of a transfer: to the waiting caller, or to the main loop.
    static void deliver(std::unique_ptr<Transfer> t, Response response) {
        t->releaseCurl();
        // The hook runs on the thread that delivers, before the waiting caller or the completion
        // learns of the refusal, and while the request and error are still in place.
        if (t->refused && response.error && response.error->code == ErrorCode::ResponseTooLarge) {
            t->refused(t->request, *response.error);
        }
        if (t->promise) {
            t->promise->set_value(std::move(response));
            return;
        }
        auto token = std::move(t->token);
        RunLoop::main().post([completion = std::move(t->completion), task = t->task,
                              response = std::move(response)]() mutable {
            // The task may be cancelled after the transfer ended but before the main loop gets
            // here. A finished reply is then replaced by a cancelled one that keeps just the URL,
            // so a cancelled task does not report success.
            if (task && task->isCancelled() &&
                !(response.error && response.error->code == ErrorCode::Cancelled)) {
                Response cancelled;
                cancelled.url = response.url;
                cancelled.error = Error::cancelled();
                response = std::move(cancelled);
            }
            if (completion) completion(response);
        });
        // Released only after the completion is queued, so a test's run loop waits for it.
        token.reset();
    }

    static void finish(std::unique_ptr<Transfer> t, Error error) {
        Response response;
        // A transfer that fails before a hop URL is set reports the URL of its request.
        response.url = t->url.empty() ? t->request.url : t->url;
        response.error = std::move(error);
        deliver(std::move(t), std::move(response));
    }

    // An HTTP error status such as 404 is a reply too and arrives without `error`. The URL is that
    // of the last hop, after redirects.
    static void finishWithReply(std::unique_ptr<Transfer> t) {
        Response response;
        response.statusCode = t->status;
        response.headers = std::move(t->headers);
        response.body = std::move(t->received);
        response.url = t->url;
        deliver(std::move(t), std::move(response));
    }

    // ---- curl callbacks (worker thread) ----

    static size_t onHeader(char* data, size_t size, size_t count, void* userp) {
        // Curl passes one header line at a time, not zero-terminated. Returning anything but its
        // length makes curl abort the transfer.
        auto* t = static_cast<Transfer*>(userp);
        const size_t length = size * count;
        t->touch();
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (!t->inHeaderBlock && !t->headersComplete && line.substr(0, 5) == "HTTP/") {
            // A new response begins (an interim 1xx came before, or this is the first). A
            // status line inside a header block is not one: it is dropped like any line
            // without a colon, and the headers before it stay.
            t->inHeaderBlock = true;
            // Starting afresh drops the headers of an interim response, so those of a 103 do not
            // mix with those of the 200 after it.
            t->status = 0;
            t->headers.clear();
            t->setCookies.clear();
            const size_t space = line.find(' ');
            // "HTTP/1.1 200 OK" leaves "200 OK" after the first space, which gives 200.
            if (space != std::string_view::npos) t->status = statusCode(line.substr(space + 1));
            return length;
        }
        if (line.empty()) {
            t->inHeaderBlock = false;
            // The blank line after a 1xx reply, or after a status that could not be read, leaves
            // headersComplete false, so the next status line may open a new block. For a final
            // reply the sink is chosen here, before the first body byte reaches onWrite.
            if (t->status >= 200 && !t->headersComplete) {
                t->headersComplete = true;
                if (!chooseSink(*t)) return 0;
            }
            return length;
        }
        if (t->headersComplete) return length;  // trailers
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return length;
        std::string name = text::toLowerAscii(std::string(line.substr(0, colon)));
        std::string value = text::trimWhitespace(line.substr(colon + 1));
        // Kept one by one as well, because completed passes each to the cookie store as a separate
        // value.
        if (name == "set-cookie") t->setCookies.push_back(value);
        t->headers.emplace(std::move(name), std::move(value));
        return length;
    }

    // The three digits of a status line's code; 0 when they are not there.
    static int statusCode(std::string_view s) {
        if (s.size() < 3) return 0;
        int code = 0;
        for (size_t i = 0; i < 3; ++i) {
            if (s[i] < '0' || s[i] > '9') return 0;
            code = code * 10 + (s[i] - '0');
        }
        // "200" and "200 OK" are accepted; "2000" gives 0.
        if (s.size() > 3 && s[3] != ' ') return 0;
        return code;
    }

    // False, with the failure set, when the reply announces a body beyond the cap. The announced
    // length does not count when curl ignores it (chunked) or decodes the body (gzip): the
    // bytes as they arrive are counted then.
    static bool admitsAnnouncedLength(Transfer& t) {
        if (!t.request.maxBodyBytes) return true;
        // Such replies may carry a Content-Length although no body follows, so it must not refuse
        // them.
        if (t.method == "HEAD" || t.status == 204 || t.status == 304) return true;  // no body
        if (t.headers.count("transfer-encoding")) return true;
        if (t.request.acceptGzip) {
            auto encoding = t.headers.find("content-encoding");
            if (encoding != t.headers.end() && text::toLowerAscii(encoding->second) != "identity") {
                return true;
            }
        }
        auto header = t.headers.find("content-length");
        if (header == t.headers.end()) return true;
        const auto length = parseLength(header->second);
        // A length equal to the limit passes: with a limit of 1000, 1000 is admitted and 1001
        // refused. A length that cannot be read passes too, and admitsMore counts the bytes
        // instead.
        if (!length || *length <= *t.request.maxBodyBytes) return true;
        t.failure = Error::responseTooLarge("Content-Length " + std::to_string(*length) +
                                            " is above the limit of " +
                                            std::to_string(*t.request.maxBodyBytes) + " bytes");
        return false;
    }

    // False, with the failure set, when `length` more bytes would take the body beyond the cap.
    static bool admitsMore(Transfer& t, size_t length) {
        const auto& cap = t.request.maxBodyBytes;
        // Written as a subtraction so that adding a huge length cannot wrap around; the first test
        // keeps the subtraction itself from wrapping. With a limit of 1000 and 900 bytes received,
        // 100 more pass and 101 do not.
        if (cap && (t.bodyBytes > *cap || length > *cap - t.bodyBytes)) {
            t.failure = Error::responseTooLarge("the body is above the limit of " +
                                                std::to_string(*cap) + " bytes");
            return false;
        }
        t.bodyBytes += length;
        return true;
    }

    // Opens the download file in `mode`. A capped download first notes how to put the
    // destination back should the cap stop the body.
    static bool openFile(Transfer& t, const char* mode) {
        // The destination path must be set; chooseSink comes here for downloads alone.
        const auto& path = *t.request.downloadDestinationPath;
        if (t.request.maxBodyBytes) {
            std::error_code error;
            const auto type = std::filesystem::status(path, error).type();
            // A file that did not exist is simply to be deleted again.
            if (type == std::filesystem::file_type::not_found) {
                t.undo = Transfer::Undo::Remove;
            } else if (type != std::filesystem::file_type::regular) {
                // Not a file we can write: opening it fails below, as without a cap.
            } else if (std::string_view(mode) == "ab") {
                const auto size = std::filesystem::file_size(path, error);
                // Appending leaves the earlier bytes in place, so the old length is enough to go
                // back: a file of 500 bytes that grew to 700 is cut to 500.
                t.undo = Transfer::Undo::Truncate;
                t.sizeBefore = error ? 0 : size;
            } else {
                // Mode "wb" would empty the file on opening, so the old one is first renamed
                // beside it: "a.zip" becomes "a.zip.before-download".
                t.setAside = path;
                t.setAside += ".before-download";
                std::filesystem::rename(path, t.setAside, error);
                if (error) {
                    // Nothing was moved, so no name may be left behind to restore from; `undo` is
                    // set only after the rename has worked.
                    t.setAside.clear();
                    t.failure = Error::make(ErrorCode::FileManagement,
                                            "Unable to write to the download file", path.string());
                    return false;
                }
                t.undo = Transfer::Undo::Restore;
            }
        }
        t.file = std::fopen(path.c_str(), mode);
        if (!t.file) {
            t.settleFile(true);  // nothing was written: the earlier file goes back as it was
            t.failure = Error::make(ErrorCode::FileManagement,
                                    "Unable to write to the download file", path.string());
            return false;
        }
        // Set once the file is open, so onWrite does not reach fwrite with a null file.
        t.sink = Transfer::Sink::File;
        return true;
    }

    // Where the body of the final response goes; false when the download file cannot be opened
    // or the body is announced beyond the cap.
    static bool chooseSink(Transfer& t) {
        // Memory is the default, and an error reply to a download stays there too, so its text
        // reaches the caller without touching the file.
        t.sink = Transfer::Sink::Memory;
        if (!t.isDownload()) return admitsAnnouncedLength(t);
        // The body of a redirect is not the file; completed follows the Location afterwards.
        if (isRedirectStatus(t.status) && t.headers.count("location")) {
            t.sink = Transfer::Sink::Discard;
            return true;
        }
        const bool resumed = t.request.resumeOffset > 0;
        // The server has nothing from that offset on, for instance because the file there is now
        // shorter. The whole file is asked for once; `restarted` stops a second round.
        if (resumed && t.status == 416 && !t.restarted) {
            t.restartWanted = true;
            t.sink = Transfer::Sink::Discard;
            return true;
        }
        if (t.status < 200 || t.status >= 300) {
            return admitsAnnouncedLength(t);  // the file keeps what it had
        }
        // A 200 answer to a range request carries the whole file, so it overwrites the partial
        // one.
        const char* mode = "wb";
        if (resumed && t.status == 206) {
            auto range = t.headers.find("content-range");
            auto start = range == t.headers.end() ? std::nullopt : contentRangeStart(range->second);
            // A missing or unreadable Content-Range gives no start and differs from the offset as
            // well. With 500 bytes on disk, "bytes 500-999/1000" starts at 500 and is appended;
            // another start would leave a gap or an overlap.
            if (start != t.request.resumeOffset) {
                // Not the continuation we asked for: start over once.
                if (t.restarted) {
                    t.failure =
                        Error::make(ErrorCode::ConnectionFailure, "A connection failure occurred",
                                    "unexpected Content-Range in a resumed download");
                    return false;
                }
                t.restartWanted = true;
                t.sink = Transfer::Sink::Discard;
                return true;
            }
            mode = "ab";
        }
        // The announced length is tested first, so a reply refused for its size does not open or
        // move the file.
        return admitsAnnouncedLength(t) && openFile(t, mode);
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* userp) {
        auto* t = static_cast<Transfer*>(userp);
        const size_t length = size * count;
        t->touch();
        switch (t->sink) {
            case Transfer::Sink::Memory:
                // Returning 0 for a non-empty chunk stops curl with a general write error;
                // completed looks at `failure` first and so reports the real cause.
                if (!admitsMore(*t, length)) return 0;
                t->received.append(data, length);
                return length;
            case Transfer::Sink::Discard:
                return length;
            case Transfer::Sink::File:
                if (!admitsMore(*t, length)) return 0;
                // A short count is a failed write, such as a full disk. Bytes still in the stdio
                // buffer may fail later, which detach notices when it closes the file.
                if (std::fwrite(data, 1, length, t->file) != length) {
                    t->failure = Error::make(ErrorCode::FileManagement,
                                             "Unable to write to the download file",
                                             t->request.downloadDestinationPath->string());
                    return 0;
                }
                return length;
        }
        return length;
    }

    // Curl calls this during quiet spells too, so cancelling and time-outs work while no data
    // flows. A non-zero result aborts the transfer.
    static int onProgress(void* userp, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* t = static_cast<Transfer*>(userp);
        const auto now = SteadyClock::now();
        // Bytes moved either way since the last call count as activity.
        if (t->lastDown >= 0 && (down != t->lastDown || up != t->lastUp)) t->lastActivity = now;
        t->lastDown = down;
        t->lastUp = up;
        if (t->isCancelled()) return 1;
        if (t->expired(now)) {
            // Curl reports just an abort by callback; this flag lets completed name it a time-out.
            t->timedOut = true;
            return 1;
        }
        return 0;
    }

    // ---- hops ----

    // Sets up the easy handle for the current hop; an error when it cannot be.
    std::optional<Error> configure(Transfer& t) {
        // Later hops reuse the handle. Resetting clears its options but keeps its open
        // connections, and it comes before the lists and form below are freed, so that no option
        // still points at them.
        if (!t.easy) {
            t.easy = curl_easy_init();
            if (!t.easy) return Error::connectionFailure("curl_easy_init failed");
        } else {
            curl_easy_reset(t.easy);
        }
        if (t.mime) curl_mime_free(t.mime);
        t.mime = nullptr;
        if (t.headerList) curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
        if (t.resolveList) curl_slist_free_all(t.resolveList);
        t.resolveList = nullptr;
        t.resetHop();

        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
        // "localhost" and its subdomains are the loopback address without asking the resolver
        // (RFC 6761), and IPv4 only: the local services listen on 127.0.0.1.
        if (auto parts = parseUrl(t.url); parts && isLoopbackName(parts->host)) {
            const std::string entry =
                parts->host + ":" + std::to_string(parts->port) + ":127.0.0.1";
            t.resolveList = curl_slist_append(nullptr, entry.c_str());
            curl_easy_setopt(e, CURLOPT_RESOLVE, t.resolveList);
        }
        // run reads this pointer back to find the transfer a finished handle belongs to.
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Keeps curl from using signals for resolver time-outs, which does not work in a program
        // with several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, hop by hop, for the cookie store's sake.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // Zero would select curl's own default time-out, so at least one millisecond is given.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<int64_t>(1, t.request.timeout.count())));
        // Curl writes into this buffer for as long as the handle is in use; it lives in the
        // Transfer, like the data pointers below.
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        // Progress reports are off by default, and without this line onProgress would not be
        // called.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        // The header that assembleHeaders sets merely asks for gzip; this option makes curl decode
        // the reply.
        if (t.request.acceptGzip) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");

        const bool multipart = !t.request.files.empty();
        if (t.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (t.method == "HEAD") {
            // Tells curl not to wait for a body, which merely naming the method would not do.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (t.sendsForm) {
            if (multipart) {
                if (auto error = buildMime(t)) return error;
                curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
            } else {
                curl_easy_setopt(e, CURLOPT_POST, 1L);
                // An explicit size lets the body hold zero bytes. Curl does not copy the text
                // given as POSTFIELDS, so t.body must stay unchanged until the hop ends.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(t.body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.c_str());
            }
            // Changes just the verb: a form sent with PUT is built like a POST and goes out as
            // PUT.
            if (t.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
        } else {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
        }

        for (const auto& [name, value] : t.request.headers.entries()) {
            // "Name;" is curl's way to send a header with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        if (t.sendsForm && t.method != "GET" && t.method != "HEAD" &&
            !t.request.headers.contains("Content-Type")) {
            // For multipart, curl appends the boundary to this.
            const std::string line =
                "Content-Type: " + formContentType(t.request.formEncoding, multipart);
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        // Curl may add "Expect: 100-continue" to larger bodies and wait for an answer before
        // sending them. A name with nothing after the colon removes that header, unless the
        // request asked for it.
        if (!t.request.headers.contains("Expect")) {
            t.headerList = curl_slist_append(t.headerList, "Expect:");
        }
        // Curl keeps the pointer and not a copy, so the list is freed when the next hop is set up
        // or the transfer is released.
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        t.touch();
        return std::nullopt;
    }

    static std::optional<Error> buildMime(Transfer& t) {
        t.mime = curl_mime_init(t.easy);
        // The order of parts is the order in which they are sent, and some servers want the fields
        // before the files, others after.
        if (!t.request.filesBeforeFields) addMimeFields(t);
        if (auto error = addMimeFiles(t)) return error;
        if (t.request.filesBeforeFields) addMimeFields(t);
        return std::nullopt;
    }

    static void addMimeFields(Transfer& t) {
        for (const auto& [name, value] : t.encodedFields) {
            curl_mimepart* part = curl_mime_addpart(t.mime);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
    }

    // encodedFileNames runs parallel to request.files: the same index holds the field name first
    // and the file name second.
    static std::optional<Error> addMimeFiles(Transfer& t) {
        for (size_t i = 0; i < t.request.files.size(); ++i) {
            const FilePart& file = t.request.files[i];
            curl_mimepart* part = curl_mime_addpart(t.mime);
            CURLcode rc;
            if (file.path) {
                // Curl opens the file here but reads its contents while sending, so a large upload
                // is not held in memory. A read that fails later comes back as CURLE_READ_ERROR,
                // handled in errorFor.
                rc = curl_mime_filedata(part, file.path->c_str());
            } else {
                rc = curl_mime_data(part, file.data.data(), file.data.size());
            }
            if (rc != CURLE_OK) {
                return Error::make(ErrorCode::FileManagement, "Unable to read a file to upload",
                                   file.path ? file.path->string() : file.name);
            }
            curl_mime_name(part, t.encodedFileNames[i].first.c_str());
            // Set after the file data, since curl_mime_filedata puts in a file name taken from the
            // path.
            curl_mime_filename(part, t.encodedFileNames[i].second.c_str());
            curl_mime_type(part, file.contentType.c_str());
        }
        return std::nullopt;
    }

    // Used for new transfers, restarted downloads and redirect hops alike, on the worker thread.
    // Each way out either finishes the transfer or puts it in `active`.
    void start(std::unique_ptr<Transfer> t) {
        if (t->isCancelled()) {
            finish(std::move(t), Error::cancelled());
            return;
        }
        if (auto error = configure(*t)) {
            finish(std::move(t), std::move(*error));
            return;
        }
        if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
            finish(std::move(t), Error::connectionFailure("curl_multi_add_handle failed"));
            return;
        }
        active.push_back(std::move(t));
    }

    // `raw` must be in `active`: the search result is used without a test. The handle leaves the
    // multi handle before it is set up again or freed.
    std::unique_ptr<Transfer> detach(Transfer* raw) {
        auto it = std::find_if(active.begin(), active.end(),
                               [raw](const auto& p) { return p.get() == raw; });
        std::unique_ptr<Transfer> t = std::move(*it);
        active.erase(it);
        curl_multi_remove_handle(multi, t->easy);
        // Closing flushes what is still buffered, so a full disk may show up only now. An earlier
        // failure is kept, being nearer to the cause.
        if (!t->closeFile() && !t->failure) {
            t->failure =
                Error::make(ErrorCode::FileManagement, "Unable to write to the download file",
                            t->request.downloadDestinationPath->string());
        }
        // Comes after the close. True puts the destination back as openFile noted; that is done
        // for a body over the limit and not for a broken connection, whose partial file can be
        // resumed.
        t->settleFile(t->isTooLarge());
        return t;
    }

    static Error errorFor(CURLcode code, const Transfer& t) {
        // Curl's message for this very transfer says more than the general text for the code, but
        // the buffer may be empty.
        std::string detail = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT:
                return Error::timedOut();
            case CURLE_UNSUPPORTED_PROTOCOL:
                return Error::unsupportedScheme();
            case CURLE_URL_MALFORMAT:
                return Error::invalidUrl();
            case CURLE_READ_ERROR:
                return Error::make(ErrorCode::FileManagement, "Unable to read a file to upload",
                                   detail);
            default:
                return Error::connectionFailure(detail);
        }
    }

    // The order of the tests matters. A cancel, a time-out or a failure in a callback also makes
    // curl return an error code, so these come before `code` is looked at.
    void completed(Transfer* raw, CURLcode code) {
        std::unique_ptr<Transfer> t = detach(raw);
        if (t->isCancelled()) return finish(std::move(t), Error::cancelled());
        if (t->timedOut) return finish(std::move(t), Error::timedOut());
        // Each error is read before `t` moves into finish: arguments have no evaluation order.
        if (t->failure) {
            Error failure = std::move(*t->failure);
            return finish(std::move(t), std::move(failure));
        }
        if (code != CURLE_OK) {
            Error error = errorFor(code, *t);
            return finish(std::move(t), std::move(error));
        }

        // Done before a redirect is followed, so cookies set along the way, by a login page for
        // instance, go with the next hop. The URL is that of the hop that sent them.
        if (t->request.useCookieStore && !t->setCookies.empty()) {
            cookies.setCookiesFromHeaders(t->setCookies, t->url);
        }

        if (t->restartWanted) {
            // The partial file cannot be continued: drop it and fetch the whole file once.
            std::error_code ignored;
            std::filesystem::remove(*t->request.downloadDestinationPath, ignored);
            t->restarted = true;
            // With the Range header and the offset gone, chooseSink treats the next reply as a
            // fresh download.
            t->request.headers.remove("Range");
            t->request.resumeOffset = 0;
            return start(std::move(t));
        }

        char* location = nullptr;
        // With following switched off, curl still works out the absolute address of a relative
        // Location. The text belongs to the handle, so it is copied into `next` before configure
        // resets it.
        curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
        if (isRedirectStatus(t->status) && location && *location) {
            if (++t->redirects > kMaxRedirects) {
                return finish(std::move(t),
                              Error::make(ErrorCode::TooManyRedirects, "Too many redirects"));
            }
            std::string next = location;
            auto parts = parseUrl(next);
            if (!parts) return finish(std::move(t), Error::invalidUrl());
            if (!isHttpScheme(parts->scheme)) {
                return finish(std::move(t), Error::unsupportedScheme());
            }
            if (t->request.mayRedirectTo && !t->request.mayRedirectTo(next)) {
                return finish(std::move(t), Error::redirectRefused(next));
            }
            // A POST answered by 301 or 302 becomes a GET, as browsers do, and 303 does so for
            // every method but HEAD. A PUT answered by 302, or a POST answered by 307, keeps its
            // method and body.
            const bool toGet = (t->status == 303 && t->method != "HEAD") ||
                               ((t->status == 301 || t->status == 302) && t->method == "POST");
            if (toGet) {
                t->method = "GET";
                t->sendsForm = false;
            }
            // Tested after the change to GET, which has no body left to protect. t->url is still
            // the address of the hop just ended.
            if (t->sendsForm && !mayCarryBodyTo(t->url, *parts)) {
                // The body (a login form, say) goes again only where it was first sent.
                return finish(std::move(t), Error::redirectRefused(next));
            }
            t->url = std::move(next);
            if (t->request.useCookieStore) {
                if (auto header = cookies.cookieHeaderForUrl(t->url)) {
                    // The Cookie header was made for the earlier URL. It is replaced, or removed
                    // when nothing matches, so one host's cookies do not travel to another.
                    t->request.headers.set("Cookie", *header);
                } else {
                    t->request.headers.remove("Cookie");
                }
            }
            return start(std::move(t));
        }
        finishWithReply(std::move(t));
    }

    // Each turn takes in new transfers, lets curl work, handles finished hops, ends cancelled and
    // late ones, and then sleeps until something is due.
    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> batch;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                // Swapping empties the queue in one step, so start and whatever it finishes run
                // without the lock.
                batch.swap(incoming);
            }
            for (auto& t : batch) start(std::move(t));

            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* raw = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
                // Read before completed runs, because removing the handle there makes the message
                // invalid.
                const CURLcode code = msg->data.result;
                if (raw) completed(raw, code);
            }

            // Cancellations and time-outs that the progress callback has not caught yet.
            const auto now = SteadyClock::now();
            // Collected first, since detach erases from `active` and would upset the loop over it.
            std::vector<Transfer*> stopped;
            for (auto& t : active) {
                if (t->isCancelled()) {
                    stopped.push_back(t.get());
                } else if (t->expired(now)) {
                    t->timedOut = true;
                    stopped.push_back(t.get());
                }
            }
            for (Transfer* raw : stopped) {
                auto t = detach(raw);
                Error error = t->isCancelled() ? Error::cancelled() : Error::timedOut();
                finish(std::move(t), std::move(error));
            }

            long wait = active.empty() ? kIdlePollMs : kActivePollMs;
            long curlWait = -1;
            curl_multi_timeout(multi, &curlWait);
            // A negative value means curl has no timer running; zero asks to be called at once, as
            // after adding a handle.
            if (curlWait >= 0) wait = std::min(wait, curlWait);
            for (const auto& t : active) {
                // The cast rounds down, so one millisecond is added to wake after the expiry and
                // not just before it: 0.4 ms left gives 0, then a wait of 1. The minimum of 1 also
                // covers an expiry already past.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(t->expiry() - now);
                wait = std::min<long>(wait, std::max<long>(1, left.count() + 1));
            }
            // A wakeup sent before this call still ends it at once, so a transfer submitted since
            // the swap above does not wait out the poll.
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
        }

        // Shutting down: whatever is left ends as cancelled.
        while (!active.empty()) {
            auto t = detach(active.front().get());
            finish(std::move(t), Error::cancelled());
        }
        std::deque<std::unique_ptr<Transfer>> rest;
        {
            // `stopping` is already set, so submit adds nothing more and this takes the last of
            // the queue. Finishing these too releases threads waiting in sendSync.
            std::lock_guard lock(mutex);
            rest.swap(incoming);
        }
        for (auto& t : rest) finish(std::move(t), Error::cancelled());
    }

    // A reference, so the store must outlive the engine.
    CookieStore& cookies;
    CURLM* multi = nullptr;
    // Guards `stopping` and `incoming`, the two members shared between the worker and callers.
    std::mutex mutex;
    bool stopping = false;
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<std::unique_ptr<Transfer>> active;  // worker thread only
    std::thread worker;
};

// ---- HttpClient ----

HttpClient::HttpClient(CookieStore& cookies)
    : cookies_(cookies),
      defaultUserAgent_("Tivola (Linux)"),
      engine_(std::make_unique<Engine>(cookies)) {}

// Defined here because destroying the engine needs its full type. Transfers still under way end as
// cancelled before this returns.
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
    // Never destroyed: other threads may still send while the process exits.
    static HttpClient* client = new HttpClient();
    return *client;
}

void HttpClient::setHeaderHook(const std::string& name, HeaderHook hook) {
    std::lock_guard lock(mutex_);
    for (auto& [n, h] : hooks_) {
        if (n == name) {
            // A hook set again under the same name keeps its place in the order in which hooks
            // run.
            h = std::move(hook);
            return;
        }
    }
    hooks_.emplace_back(name, std::move(hook));
}

void HttpClient::removeHeaderHook(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(hooks_, [&](const auto& entry) { return entry.first == name; });
}

void HttpClient::setDefaultUserAgent(std::optional<std::string> userAgent) {
    std::lock_guard lock(mutex_);
    defaultUserAgent_ = std::move(userAgent);
}

std::optional<std::string> HttpClient::defaultUserAgent() const {
    std::lock_guard lock(mutex_);
    return defaultUserAgent_;
}

const HeaderList& HttpClient::assembleHeaders(Request& request) const {
    // Headers are put together once per request, so hooks do not run twice when a caller has
    // assembled them before sending.
    if (request.headersAssembled) return request.headers;
    request.headersAssembled = true;

    // Cookies go in before the hooks run, so a hook can see and change them.
    if (request.useCookieStore) {
        if (auto header = cookies_.cookieHeaderForUrl(request.url)) {
            request.headers.set("Cookie", *header);
        }
    }
    std::vector<HeaderHook> hooks;
    std::optional<std::string> fallbackAgent;
    {
        std::lock_guard lock(mutex_);
        // The hooks are copied and run after the lock is released, so one that calls setHeaderHook
        // does not wait for a lock its own thread holds.
        for (const auto& entry : hooks_) hooks.push_back(entry.second);
        fallbackAgent = defaultUserAgent_;
    }
    for (const auto& hook : hooks) {
        if (hook) hook(request);
    }
    // An agent set in the headers, by the caller or a hook, comes first, then the request's own,
    // then the client's default. With none of them no header is added.
    if (!request.headers.contains("User-Agent")) {
        if (auto agent = request.userAgent ? request.userAgent : fallbackAgent) {
            request.headers.set("User-Agent", *agent);
        }
    }
    if (request.acceptGzip) request.headers.set("Accept-Encoding", "gzip");
    request.resumeOffset = 0;
    if (request.downloadDestinationPath && request.allowResume) {
        std::error_code error;
        // A missing file gives an error and an empty one gives size 0; both mean a full download.
        // With 500 bytes on disk the header is "bytes=500-", and chooseSink later compares that
        // offset with the reply.
        const auto size = std::filesystem::file_size(*request.downloadDestinationPath, error);
        if (!error && size > 0) {
            request.resumeOffset = size;
            request.headers.set("Range", "bytes=" + std::to_string(size) + "-");
        }
    }
    return request.headers;
}

std::shared_ptr<HttpTask> HttpClient::send(Request request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    {
        std::lock_guard lock(mutex_);
        // The hook is copied per request, so a later setRefusalHook does not affect transfers
        // already created.
        transfer->refused = refusalHook_;
    }
    auto task = std::make_shared<HttpTask>();
    transfer->task = task;
    transfer->completion = std::move(completion);
    // Taken before anything can fail, so the main loop counts this request as pending until
    // deliver has queued its completion.
    transfer->token = RunLoop::main().beginExternalWork();
    // An exception from a header hook or from prepare becomes an error in the response and does
    // not reach the caller. Such failures are posted as well, so the completion runs from the main
    // loop.
    try {
        assembleHeaders(request);
        transfer->request = std::move(request);
        if (auto error = prepare(*transfer)) {
            Engine::finish(std::move(transfer), std::move(*error));
            return task;
        }
    } catch (const std::exception& e) {
        Engine::finish(std::move(transfer), Error::make(ErrorCode::UnableToCreateRequest,
                                                        "Unable to start request", e.what()));
        return task;
    }
    engine_->submit(std::move(transfer));
    return task;
}

// Blocks until the worker resolves the promise, without going through the main loop, so that loop
// need not be turning. It must not be called on this client's worker thread, from mayRedirectTo
// for instance, as the worker would then wait for itself.
Response HttpClient::sendSync(Request request) {
    auto transfer = std::make_unique<Transfer>();
    {
        std::lock_guard lock(mutex_);
        transfer->refused = refusalHook_;
    }
    auto promise = std::make_shared<std::promise<Response>>();
    auto future = promise->get_future();
    transfer->promise = promise;
    try {
        assembleHeaders(request);
        transfer->request = std::move(request);
        if (auto error = prepare(*transfer)) {
            Engine::finish(std::move(transfer), std::move(*error));
            return future.get();
        }
    } catch (const std::exception& e) {
        Engine::finish(std::move(transfer), Error::make(ErrorCode::UnableToCreateRequest,
                                                        "Unable to start request", e.what()));
        return future.get();
    }
    engine_->submit(std::move(transfer));
    return future.get();
}

void HttpClient::setRefusalHook(RefusalHook hook) {
    std::lock_guard lock(mutex_);
    refusalHook_ = std::move(hook);
}

std::shared_ptr<HttpTask> HttpClient::download(Request request, Completion completion) {
    // The missing destination is reported through the completion like other failures, so callers
    // have one path for errors and still get a task.
    if (!request.downloadDestinationPath) {
        auto transfer = std::make_unique<Transfer>();
        auto task = std::make_shared<HttpTask>();
        transfer->task = task;
        transfer->completion = std::move(completion);
        transfer->token = RunLoop::main().beginExternalWork();
        transfer->request = std::move(request);
        Engine::finish(std::move(transfer),
                       Error::make(ErrorCode::FileManagement,
                                   "Unable to start request: no download destination"));
        return task;
    }
    return send(std::move(request), std::move(completion));
}

}  // namespace platform::net
