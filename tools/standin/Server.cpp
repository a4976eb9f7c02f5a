/*
 * Runs an HTTP server on its own thread that records each request it dispatches and answers it
 * from what a test has set up. A request is turned into a RecordedRequest, stored, answered from
 * scripts, endpoint handlers or static files, perhaps delayed, and then sent. One mutex guards the
 * model, the recordings, the scripts and the running and stopping flags, and handlers run while it
 * is held. The condition variable that goes with it wakes both delayed replies and callers of
 * wait(). Fixtures can be loaded before or after start(), and a stopped server can be started
 * again.
 */
#include "standin/Server.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include <httplib.h>
#include <sys/socket.h>

#include "platform/foundation/Text.h"
#include "standin/Decoding.h"
#include "standin/Endpoints.h"
#include "standin/StaticFiles.h"

namespace standin {

namespace {

using platform::text::toLowerAscii;

// httplib adds the connection's addresses to the request headers; they are not the client's.
bool isConnectionPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& req, const std::string& body) {
    RecordedRequest request;
    request.method = req.method;
    request.path = req.path;
    if (size_t q = req.target.find('?'); q != std::string::npos) {
        request.rawQuery = req.target.substr(q + 1);
    }
    for (const auto& [name, value] : req.headers) {
        // Names are stored in lower case; header() and headerCount() lower their argument to
        // match.
        if (!isConnectionPseudoHeader(name)) request.headers.emplace(toLowerAscii(name), value);
    }
    request.body = body;

    decoding::MediaType media =
        decoding::parseMediaType(request.header("content-type").value_or(""));
    auto charset = media.params.find("charset");
    // The charset has to be settled before the query and form are decoded, since both use it.
    request.formCharset =
        decoding::canonicalCharset(charset == media.params.end() ? "" : charset->second);
    request.query = decodeForm(request.rawQuery, request.formCharset);
    if (media.type == "application/x-www-form-urlencoded") {
        request.form = decodeForm(body, request.formCharset);
    } else if (media.type == "multipart/form-data") {
        for (auto& parsed : decoding::parseMultipart(body, media.params["boundary"])) {
            // Only parts without a file name become form fields, each decoded in its own charset
            // if it names one, else in the form's. Every part, file or not, is kept in parts with
            // its bytes as they came.
            if (!parsed.hasFilename) {
                const std::string& fieldCharset =
                    parsed.charset.empty() ? request.formCharset : parsed.charset;
                request.form.emplace(decoding::toUtf8(parsed.part.name, fieldCharset),
                                     decoding::toUtf8(parsed.part.content, fieldCharset));
            }
            // The part is moved away here, so the form field above has to be read from it first.
            request.parts.push_back(std::move(parsed.part));
        }
    }
    auto [cookie, cookieEnd] = request.headers.equal_range("cookie");
    for (; cookie != cookieEnd; ++cookie)
        decoding::parseCookieHeader(cookie->second, request.cookies);
    return request;
}

// The body as it came. httplib parses a multipart body into its parts and keeps no bytes, so
// the content type is hidden from it while the body is read.
std::string readRawBody(const httplib::Request& req, const httplib::ContentReader& reader) {
    // httplib's request is its own non-const object for this connection.
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    // The iterator stays valid across the read because only the value of the header is changed.
    // The real type is put back before returning, as record() needs it to choose how to decode the
    // body.
    auto contentType = headers.find("Content-Type");
    std::string saved;
    if (contentType != headers.end()) {
        saved = contentType->second;
        contentType->second = "application/octet-stream";
    }
    std::string body;
    reader([&body](const char* data, size_t length) {
        body.append(data, length);
        return true;
    });
    if (contentType != headers.end()) contentType->second = saved;
    return body;
}

void send(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    if (reply.gzip) res.set_header("Content-Encoding", "gzip");
    // set_header adds a line and does not replace one, so several cookies go out as separate
    // Set-Cookie lines.
    for (const std::string& cookie : reply.setCookies) res.set_header("Set-Cookie", cookie);
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.contentType.empty()) res.set_header("Content-Type", reply.contentType);
    res.body = reply.gzip ? gzipCompress(reply.body) : reply.body;
}

Reply errorReply(int status, const std::string& rc, const std::string& message = {}) {
    nlohmann::json body = {{"_rc", rc}};
    if (!message.empty()) body["message"] = message;
    Reply reply = Reply::json(body);
    reply.status = status;
    return reply;
}

// Objects merge key by key at every level; any other value replaces what was there.
void mergeInto(nlohmann::json& target, const nlohmann::json& source) {
    if (!target.is_object()) target = nlohmann::json::object();
    for (const auto& [key, value] : source.items()) {
        auto existing = target.find(key);
        if (existing != target.end() && existing->is_object() && value.is_object()) {
            mergeInto(*existing, value);
        } else {
            target[key] = value;
        }
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(toLowerAscii(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

size_t RecordedRequest::headerCount(const std::string& name) const {
    return headers.count(toLowerAscii(name));
}

// A form field hides a query parameter of the same name.
std::optional<std::string> RecordedRequest::field(const std::string& name) const {
    if (auto it = form.find(name); it != form.end()) return it->second;
    if (auto it = query.find(name); it != query.end()) return it->second;
    return std::nullopt;
}

Reply Reply::json(const nlohmann::json& value) {
    Reply reply;
    // Bytes that are not valid UTF-8 become the replacement character; with the default handler
    // dump() would throw.
    reply.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

Reply Reply::text(std::string body, std::string contentType) {
    Reply reply;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

Server::Server() {
    installAllEndpoints(*this);
}

Server::~Server() {
    // Destroying a std::thread that is still joinable ends the process, so the listening thread
    // has to be joined first.
    stop();
}

// Works all or nothing: every file is read and parsed before the first one is merged, so a folder
// that cannot be read or a broken file returns false and leaves the model as it was.
bool Server::loadFixtures(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(dir, error)) return false;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        // A separate error code, so that one entry whose type cannot be read is skipped and does
        // not end the listing.
        std::error_code typeError;
        if (it->path().extension() == ".json" && it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    if (error) return false;
    std::sort(files.begin(), files.end());  // a fixed order, so a later file wins the same way

    std::vector<nlohmann::json> fixtures;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        std::ostringstream text;
        text << in.rdbuf();
        // With exceptions switched off, a syntax error gives a discarded value, which is checked
        // next.
        nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
        if (value.is_discarded() || !value.is_object()) return false;
        fixtures.push_back(std::move(value));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const nlohmann::json& fixture : fixtures) mergeInto(model_.data, fixture);
    // Without a "static" folder the root set earlier stays in use.
    if (fs::is_directory(dir / "static", error)) staticRoot_ = dir / "static";
    return true;
}

void Server::serveStatic(const std::filesystem::path& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    staticRoot_ = dir;
}

// The callback runs with the mutex held. It must not call back into methods of the server that
// lock it, such as handle() or requests(), because the mutex is not recursive.
void Server::withModel(const std::function<void(Model&)>& use) {
    std::lock_guard<std::mutex> lock(mutex_);
    use(model_);
}

bool Server::start(const std::string& host, int port) {
    // A thread that has not been joined means the server was started and not stopped since.
    if (thread_.joinable()) return false;
    try {
        auto http = std::make_unique<httplib::Server>();
        // One request per connection: an idle kept-alive connection would hold stop() for the
        // whole keep-alive time-out.
        http->set_keep_alive_max_count(1);
        // httplib's default also sets SO_REUSEPORT, which would let a second server share a
        // port in use instead of failing to bind it.
        http->set_socket_options([](socket_t sock) {
            int on = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });

        httplib::Server::Handler plain = [this](const httplib::Request& req,
                                                httplib::Response& res) {
            dispatch(req, req.body, res);
        };
        httplib::Server::HandlerWithContentReader withContent =
            [this](const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) {
                dispatch(req, readRawBody(req, reader), res);
            };
        const std::string any = ".*";
        http->Get(any, plain);  // HEAD comes here too
        http->Options(any, plain);
        http->Post(any, withContent);
        http->Put(any, withContent);
        http->Patch(any, withContent);
        http->Delete(any, withContent);

        // Port 0 lets the system choose a free port. Either way bound is the real port, or not
        // positive on failure, and then no member has been changed yet.
        int bound =
            port == 0 ? http->bind_to_any_port(host) : (http->bind_to_port(host, port) ? port : -1);
        if (bound <= 0) return false;
        {
            // The flags are set before the thread exists, so wait() called right after start()
            // blocks. Clearing stopping_ lets delays work again after an earlier stop().
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = false;
            running_ = true;
        }
        port_ = bound;
        host_ = host;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // This needs the real port, which with port 0 is known only after binding, and it
            // comes before listening so that no request is answered from a model without it.
            pinFamilyAddresses(model_.data, bound);
        }
        http_ = std::move(http);

        // Tells the loop below that listening has ended. Without it, a listen that fails at once
        // would leave start() waiting forever. The thread holds its own share of the flag.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // The thread uses a plain pointer, which is valid because stop() joins the thread before
        // it resets http_.
        httplib::Server* server = http_.get();
        thread_ = std::thread([server, finished] {
            server->listen_after_bind();
            *finished = true;
        });
        // stop() does nothing to a server that is not yet listening, so wait until it is.
        while (!server->is_running() && !*finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (*finished) {
            stop();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        stop();
        return false;
    }
}

// Can be called again, or after a failed start(): without a joinable thread it only clears what is
// left. It must not run on one of the server's own request threads, as it waits for them.
void Server::stop() {
    if (thread_.joinable()) {
        {
            // The lock is released before the join. Workers need it to finish their requests, so
            // holding it here would be a deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        http_->stop();
        thread_.join();  // httplib joins its worker threads before listen returns
    }
    http_.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared last, so wait() returns only once the listening thread is gone.
        running_ = false;
    }
    changed_.notify_all();
}

void Server::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !running_; });
}

std::string Server::baseUrl() const {
    return "http://" + host_ + ":" + std::to_string(port_);
}

std::string Server::familyUrl(const std::string& family) const {
    std::string host = family;
    // Lowers ASCII letters only: 'A' (65) plus 32 is 'a' (97). Other bytes stay as they are.
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return "http://" + host + ".localhost:" + std::to_string(port_);
}

// Delays queue up per path and each request to that path uses up one, whatever kind of reply it
// gets.
void Server::delayNext(const std::string& path, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delays_[path].push_back(delay);
}

// A second handler for the same path and method replaces the first.
void Server::handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path][method] = std::move(handler);
}

// Replies queued for a path are used once each, in the order given, for any method.
void Server::script(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[path].push_back(std::move(reply));
}

// Stays in force until clearScripts() or another call for the path, but queued replies go first.
void Server::scriptAlways(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    always_[path] = std::move(reply);
}

// Handlers, the model and the recorded requests are kept.
void Server::clearScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.clear();
    always_.clear();
    delays_.clear();
}

std::vector<RecordedRequest> Server::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

std::vector<RecordedRequest> Server::requestsTo(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : recorded_) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

std::optional<RecordedRequest> Server::lastRequestTo(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches from the newest request back.
    for (auto it = recorded_.rbegin(); it != recorded_.rend(); ++it) {
        if (it->path == path) return *it;
    }
    return std::nullopt;
}

void Server::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.clear();
}

void Server::dispatch(const httplib::Request& req, const std::string& body,
                      httplib::Response& res) {
    // The copy is made before the headers are changed below, so the recording still shows the
    // client's Accept-Encoding.
    RecordedRequest request = record(req, body);
    // httplib would cut the body to the request's Range and compress it for its
    // Accept-Encoding, on top of what the reply says; the stand-in sends its reply as it is.
    auto& own = const_cast<httplib::Request&>(req);
    own.ranges.clear();
    own.headers.erase("Accept-Encoding");

    Reply reply;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Recorded before any delay, so a test can already see a request whose reply is being held
        // back.
        recorded_.push_back(request);
        reply = answer(request);
        if (auto delayed = delays_.find(request.path); delayed != delays_.end()) {
            // Adds to the reply's own delay: 50 ms in the reply and 200 ms from delayNext() make
            // 250 ms.
            reply.delay += delayed->second.front();
            delayed->second.pop_front();
            // An empty queue is never left in the map, which is why front() can be called above
            // without a check. The scripted replies follow the same rule.
            if (delayed->second.empty()) delays_.erase(delayed);
        }
        // A delay ends early when the server stops, so stop() is never held by it.
        if (reply.delay.count() > 0 &&
            changed_.wait_for(lock, reply.delay, [this] { return stopping_; })) {
            // Reached only when the server is stopping; a delay that simply runs out leaves the
            // reply unchanged. The wait gives up the mutex, so other requests are served
            // meanwhile.
            reply = errorReply(503, "stopping");
        }
    }
    // Sent after the lock is released, so compressing a large body does not hold up other
    // requests.
    send(reply, res);
}

// The caller has to hold the mutex. The first source that has something for the path wins: a
// queued reply, the standing one, a handler, a static file, then 404.
Reply Server::answer(const RecordedRequest& request) {
    if (auto queued = scripted_.find(request.path); queued != scripted_.end()) {
        Reply reply = std::move(queued->second.front());
        queued->second.pop_front();
        if (queued->second.empty()) scripted_.erase(queued);
        return reply;
    }
    if (auto always = always_.find(request.path); always != always_.end()) return always->second;
    if (auto endpoint = handlers_.find(request.path); endpoint != handlers_.end()) {
        auto handler = endpoint->second.find(request.method);
        // A handler under "*" takes the methods that have none of their own.
        if (handler == endpoint->second.end()) handler = endpoint->second.find("*");
        if (handler != endpoint->second.end()) {
            try {
                // Runs under the mutex, so a handler may change the model freely but must not call
                // the server's locking methods. What it throws becomes a 500 reply with the
                // exception's text as the message.
                return handler->second(request, model_);
            } catch (const std::exception& e) {
                return errorReply(500, "error", e.what());
            } catch (...) {
                return errorReply(500, "error");
            }
        }
    }
    // Also reached when the path has handlers but none for this method, so a static file can still
    // answer a GET or HEAD.
    if ((request.method == "GET" || request.method == "HEAD") && !staticRoot_.empty()) {
        if (auto file = staticFileReply(staticRoot_, request.path)) return std::move(*file);
    }
    return errorReply(404, "notfound");
}

}  // namespace standin
