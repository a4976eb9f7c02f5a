#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

// One part of a multipart body.
struct Part {
    std::string name;
    std::string filename;  // empty for a plain field
    std::string contentType;
    std::string content;  // raw bytes
};

// What the service received, as it decoded it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string rawQuery;
    std::multimap<std::string, std::string> query;    // decoded (UTF-8)
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;                                 // raw bytes
    std::string formCharset;                       // "GB18030" or "UTF-8" (from the content type)
    std::multimap<std::string, std::string> form;  // decoded to UTF-8
    std::vector<Part> parts;
    std::map<std::string, std::string> cookies;

    std::optional<std::string> header(const std::string& name) const;  // any case
    size_t headerCount(const std::string& name) const;
    std::optional<std::string> field(const std::string& name) const;  // form, then query
};

// A reply the service sends: scripted by a test, or made by an endpoint handler.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json;charset=UTF-8";
    std::chrono::milliseconds delay{0};   // sleep before answering (time-out tests)
    bool gzip = false;                    // compress the body and say so
    std::vector<std::string> setCookies;  // Set-Cookie values
    std::multimap<std::string, std::string> headers;

    static Reply json(const nlohmann::json& value);
    static Reply text(std::string body, std::string contentType = "text/plain");
};

// The service's data, seeded from JSON fixture files (one top-level object per file, merged).
// Endpoint handlers read and change it under the server's lock.
struct Model {
    nlohmann::json data = nlohmann::json::object();
};

// Called on one of the server's threads with its lock held: a handler must not call the Server.
using Handler = std::function<Reply(const RecordedRequest&, Model&)>;

// A local stand-in of the service on cpp-httplib. Starts in-process on 127.0.0.1 (port 0 picks a
// free one), records every request and answers from its endpoints, or from replies scripted by
// a test, which take precedence.
class Server {
  public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Merges the JSON files of `dir` into the model; the files under its "static" folder are
    // served to GETs that no endpoint answers (serveStatic).
    bool loadFixtures(const std::filesystem::path& dir);
    void serveStatic(const std::filesystem::path& dir);
    Model& model() { return model_; }
    // The model under the server's lock, for a test that looks while the server runs.
    void withModel(const std::function<void(Model&)>& use);

    // Starts listening; fixture addresses that name a host family ("http://content.localhost/")
    // get the port it listens on.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    void stop();
    // Blocks until stop() (the standalone executable).
    void wait();
    int port() const { return port_; }
    std::string baseUrl() const;
    // The address of a host family in the embedded run: "http://<family>.localhost:<port>" with
    // the family in lower case (every family reaches this one server).
    std::string familyUrl(const std::string& family) const;

    // Endpoints, by method and path. Later parts of the client add theirs here.
    void handle(const std::string& method, const std::string& path, Handler handler);

    // The next request to `path` (any method) gets `reply`; queued replies go in order.
    void script(const std::string& path, Reply reply);
    // Every request to `path` gets `reply` until cleared.
    void scriptAlways(const std::string& path, Reply reply);
    // The next request to `path` is answered as usual, `delay` later.
    void delayNext(const std::string& path, std::chrono::milliseconds delay);
    void clearScripts();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    std::optional<RecordedRequest> lastRequestTo(const std::string& path) const;
    void clearRequests();

  private:
    void dispatch(const httplib::Request& req, const std::string& body, httplib::Response& res);
    Reply answer(const RecordedRequest& request);

    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;
    std::string host_;
    mutable std::mutex mutex_;
    Model model_;
    std::map<std::string, std::map<std::string, Handler>> handlers_;  // path -> method -> handler
    std::map<std::string, std::deque<Reply>> scripted_;
    std::map<std::string, Reply> always_;
    std::map<std::string, std::deque<std::chrono::milliseconds>> delays_;
    std::filesystem::path staticRoot_;
    std::vector<RecordedRequest> recorded_;
    std::condition_variable changed_;  // stop() wakes delayed replies and wait()
    bool running_ = false;
    bool stopping_ = false;
};

// Helpers for handlers and tests.
std::multimap<std::string, std::string> decodeForm(const std::string& body,
                                                   const std::string& charset);
std::string gzipCompress(const std::string& data);

}  // namespace standin
