/*
 * Drives the HTTP client against a server on the loopback interface and compares both ends: what
 * the server received and what the caller got back. A test scripts replies for a path, sends a
 * request, and then reads the server's record of it. Asynchronous results arrive through the main
 * RunLoop, so run() and runDownload() pump that loop until the completion has been called. Each
 * test gets its own server, cookie store, client, virtual clock and folder, and parameterised
 * suites cover form encodings, body caps and downloads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "standin/Server.h"
#include "support/ClientTest.h"
#include "support/RawHttpServer.h"

namespace {

using platform::RunLoop;
using platform::net::CookieStore;
using platform::net::ErrorCode;
using platform::net::FilePart;
using platform::net::FormEncoding;
using platform::net::HttpClient;
using platform::net::Request;
using platform::net::Response;
using standin::Reply;

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string, so
// tests that care whether it exists ask the file system as well.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is a temporary that ends with the statement, so the bytes are flushed and the file
// closed before the function returns. Earlier content is dropped.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The content type names no charset and is not JSON, so the helper suits raw bodies. Headers are a
// multimap, which allows a name to be repeated.
Reply replyWith(int status, std::string body,
                std::multimap<std::string, std::string> headers = {}) {
    Reply reply = Reply::text(std::move(body), "application/octet-stream");
    reply.status = status;
    reply.headers = std::move(headers);
    return reply;
}

// A loopback stand-in service, a client of our own with its own cookie store, and the main loop
// under a virtual clock (transfers in flight hold the loop in real time until they complete).
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Completions are checked to run on the main thread, so the thread running the test has to
        // own the main loop before anything is sent.
        RunLoop::main().adoptCurrentThread();
        RunLoop::main().reset();
        clock_ =
            std::make_shared<platform::VirtualClock>(platform::timePointFromSeconds(1715306400));
        platform::Clock::install(clock_);
        // Port 0 lets the system pick a free port, so test processes can run side by side. The
        // address is known only after this, which is why url() asks the server for it.
        ASSERT_TRUE(server_.start("127.0.0.1", 0));
        client_ = std::make_unique<HttpClient>(cookies_);
    }

    void TearDown() override {
        // The order matters. Destroying the client ends transfers in flight and can still queue
        // their completions, so the loop is reset after it; the server stops once no client is
        // left to talk to it.
        client_.reset();
        RunLoop::main().reset();
        server_.stop();
        platform::Clock::install(nullptr);
    }

    std::string url(const std::string& path) const { return server_.baseUrl() + path; }

    // Sends asynchronously and pumps the main loop until the completion has run.
    Response run(Request request) {
        std::optional<Response> result;
        // The task that send() returns is dropped, which does not cancel the transfer. The
        // completion writes to a local variable, so this function has to wait for it.
        client_->send(std::move(request), [&](const Response& r) {
            EXPECT_TRUE(platform::isMainThread());
            result = r;
        });
        EXPECT_TRUE(
            RunLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        // After a timeout the expectation above has already failed; an empty Response lets the
        // caller carry on without reading an empty optional.
        return result.value_or(Response{});
    }

    // Does the same as run() through download(), which needs a destination path in the request and
    // writes a successful body there.
    Response runDownload(Request request) {
        std::optional<Response> result;
        client_->download(std::move(request), [&](const Response& r) { result = r; });
        EXPECT_TRUE(
            RunLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result.value_or(Response{});
    }

    std::shared_ptr<platform::VirtualClock> clock_;
    standin::Server server_;
    // Shared with the client and not copied: tests put cookies in here and find those of replies
    // here. Declared before client_ so that it is destroyed after it.
    CookieStore cookies_;
    std::unique_ptr<HttpClient> client_;
    testsupport::TempDir dir_;
};

// ---- Forms ----

struct FormCase {
    // The encoding picks the bytes that get percent-encoded, and the other fields say what the
    // server must see for it: the full header, the charset it recognised and the exact body.
    FormEncoding encoding;
    const char* contentType;
    const char* charset;
    const char* body;
};

class HttpClientFormTest : public HttpClientTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(HttpClientFormTest, FieldsArriveAsTheServiceDecodesThem) {
    // The values contain the characters that separate fields, a plus, a blank and nothing at all,
    // and one name is itself Chinese, so names must be encoded like values.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"name", "张三"}, {"amp", "a&b"}, {"eq", "x=y"},    {"plus", "1+1"},
        {"blank", "a b"}, {"empty", ""},  {"课程", "语文"},
    };
    // Replies are scripted before sending, since the transfer starts without waiting for the test.
    server_.script("/form", Reply::json({{"_rc", "success"}}));
    Response response = run(Request::post(url("/form"), fields, GetParam().encoding));

    ASSERT_TRUE(response.succeeded()) << response.error->describe();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.json().value_or(nullptr), nlohmann::json({{"_rc", "success"}}));
    auto received = server_.lastRequestTo("/form");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "POST");
    EXPECT_EQ(received->header("content-type"), GetParam().contentType);
    EXPECT_EQ(received->formCharset, GetParam().charset);
    // A multimap is sorted by name, so this compares names and values but not their order; the raw
    // body below pins the order.
    EXPECT_EQ(received->form,
              (std::multimap<std::string, std::string>(fields.begin(), fields.end())));
    // Percent-encoded from the encoded bytes, in the caller's order.
    EXPECT_EQ(received->body, GetParam().body);
}

// The same text gives different bytes: each Chinese character takes two bytes in GB18030 and three
// in UTF-8. In both, a blank is sent as %20 and a plus as %2B, so a server that reads "+" as a
// blank still gets "1+1" right.
INSTANTIATE_TEST_SUITE_P(
    Encodings, HttpClientFormTest,
    ::testing::Values(
        FormCase{FormEncoding::GB18030, "application/x-www-form-urlencoded; charset=GB18030",
                 "GB18030",
                 "name=%D5%C5%C8%FD&amp=a%26b&eq=x%3Dy&plus=1%2B1&blank=a%20b&empty=&"
                 "%BF%CE%B3%CC=%D3%EF%CE%C4"},
        FormCase{FormEncoding::UTF8, "application/x-www-form-urlencoded; charset=utf-8", "UTF-8",
                 "name=%E5%BC%A0%E4%B8%89&amp=a%26b&eq=x%3Dy&plus=1%2B1&blank=a%20b&empty=&"
                 "%E8%AF%BE%E7%A8%8B=%E8%AF%AD%E6%96%87"}),
    [](const auto& info) {
        // Test names may hold letters and digits but no hyphen, hence "UTF8".
        return info.param.encoding == FormEncoding::GB18030 ? std::string("GB18030")
                                                            : std::string("UTF8");
    });

TEST_F(HttpClientTest, PostWithoutFieldsIsStillAPostWithAnEmptyBody) {
    server_.script("/log/getlogcfginfo.do", Reply::json({{"_rc", "success"}}));
    Response response = run(Request::post(url("/log/getlogcfginfo.do?userId=7&type=%E6%97%A5"), {},
                                          FormEncoding::GB18030));
    ASSERT_TRUE(response.succeeded());
    auto received = server_.lastRequestTo("/log/getlogcfginfo.do");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "POST");
    EXPECT_EQ(received->body, "");
    // An empty body is announced with a length of 0, so the server does not have to guess whether
    // one follows.
    EXPECT_EQ(received->header("content-length"), "0");
    // The query was already percent-encoded by the caller and must arrive unchanged; encoding it
    // again would turn "%E6" into "%25E6".
    EXPECT_EQ(received->rawQuery, "userId=7&type=%E6%97%A5");
}

TEST_F(HttpClientTest, LoopbackFamilyNamesReachTheLocalService) {
    // Each host family of the embedded run has a name of its own under "localhost".
    for (const std::string host : {"groupmessage.localhost", "event.localhost"}) {
        SCOPED_TRACE(host);
        // The port is the one the server picked, so only the name differs from the usual address.
        const std::string base = "http://" + host + ":" + std::to_string(server_.port());
        server_.script("/ping.do", Reply::json({{"_rc", "success"}}));
        Response response = run(Request::get(base + "/ping.do"));
        ASSERT_TRUE(response.succeeded()) << (response.error ? response.error->describe() : "");
        auto received = server_.lastRequestTo("/ping.do");
        ASSERT_TRUE(received);
        // Connecting to the loopback address must not rewrite the name: the Host header keeps the
        // family name with the port, which lets a server tell the families apart.
        EXPECT_EQ(received->header("host"), host + ":" + std::to_string(server_.port()));
    }
}

TEST_F(HttpClientTest, GetSendsNoBodyAndCarriesItsFieldsInTheQuery) {
    Request request = Request::get(url("/util/json/ip?a=1"));
    // The URL already has a query, so the field has to be joined with "&" and not a second "?". It
    // is encoded as UTF-8, six bytes for the two characters.
    request.fields = {{"name", "张三"}};
    server_.script("/util/json/ip", Reply::json({{"_rc", "success"}, {"ip", "1.2.3.4"}}));
    Response response = run(request);
    ASSERT_TRUE(response.succeeded());
    EXPECT_EQ(response.json().value()["ip"], "1.2.3.4");
    auto received = server_.lastRequestTo("/util/json/ip");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "GET");
    EXPECT_EQ(received->body, "");
    // Without a body there is nothing for a content type to describe.
    EXPECT_FALSE(received->header("content-type"));
    EXPECT_EQ(received->rawQuery, "a=1&name=%E5%BC%A0%E4%B8%89");
}

TEST_F(HttpClientTest, MultipartCarriesTextFieldsInTheFormEncodingAndFileParts) {
    // The explicit length keeps the NUL in the middle. The text has 15 bytes, so 16 also takes in
    // the NUL that ends the literal.
    const std::string photo("\xFF\xD8\xFF\xE0 jpeg\0bytes", 16);
    const auto onDisk = dir_.path() / "report.log";
    writeFile(onDisk, "log line 1\nlog line 2\n");

    Request request = Request::post(url("/upload"), {{"title", "通知 & 公告"}, {"uid", "42"}},
                                    FormEncoding::GB18030);
    // A part brings its content in one of two ways: bytes held in memory, as here with no path, or
    // a file on disk, as in the next part with empty bytes.
    request.files.push_back(FilePart{"doc", "image", "image/jpeg", std::nullopt, photo});
    request.files.push_back(FilePart{"file", "report.log", "text/plain", onDisk, ""});
    server_.script("/upload", Reply::json({{"_rc", "success"}}));
    Response response = run(request);

    ASSERT_TRUE(response.succeeded());
    auto received = server_.lastRequestTo("/upload");
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->header("content-type")
                    ->starts_with("multipart/form-data; charset=GB18030; boundary="))
        << *received->header("content-type");
    EXPECT_EQ(received->form,
              (std::multimap<std::string, std::string>{{"title", "通知 & 公告"}, {"uid", "42"}}));
    // Two fields and then two files, in the order they were added; the indexes below rely on it.
    ASSERT_EQ(received->parts.size(), 4u);
    // Field text is sent as raw GB18030 bytes, and "&" stays as it is, because the boundary
    // separates the parts and nothing needs percent-encoding.
    EXPECT_EQ(received->parts[0].content, "\xCD\xA8\xD6\xAA & \xB9\xAB\xB8\xE6");
    EXPECT_EQ(received->parts[2].name, "doc");
    EXPECT_EQ(received->parts[2].filename, "image");
    EXPECT_EQ(received->parts[2].contentType, "image/jpeg");
    EXPECT_EQ(received->parts[2].content, photo);
    EXPECT_EQ(received->parts[3].name, "file");
    EXPECT_EQ(received->parts[3].filename, "report.log");
    EXPECT_EQ(received->parts[3].content, "log line 1\nlog line 2\n");
}

TEST_F(HttpClientTest, MultipartCanSendItsFilePartsFirst) {
    for (const bool filesFirst : {false, true}) {
        SCOPED_TRACE(filesFirst);
        Request request = Request::post(url("/upload"), {{"a", "1"}, {"b", "2"}});
        request.files.push_back(FilePart{"mediaFile", "image", "image/jpeg", std::nullopt, "x"});
        // Off unless set, so fields come first by default. The files move as a group, and the
        // fields keep their own order behind them.
        request.filesBeforeFields = filesFirst;
        server_.script("/upload", Reply::json({{"_rc", "success"}}));
        ASSERT_TRUE(run(request).succeeded());
        const auto received = server_.lastRequestTo("/upload");
        ASSERT_TRUE(received);
        std::vector<std::string> names;
        for (const auto& part : received->parts) names.push_back(part.name);
        EXPECT_EQ(names, filesFirst ? (std::vector<std::string>{"mediaFile", "a", "b"})
                                    : (std::vector<std::string>{"a", "b", "mediaFile"}));
    }
}

TEST_F(HttpClientTest, MissingUploadFileFailsBeforeSending) {
    Request request = Request::post(url("/upload"), {});
    request.files.push_back(
        FilePart{"file", "x.log", "text/plain", dir_.path() / "missing.log", ""});
    Response response = run(request);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::FileManagement);
    // The file is missed while the request is being prepared, so the server sees no request at
    // all, not even a partial upload.
    EXPECT_TRUE(server_.requestsTo("/upload").empty());
}

// ---- Header assembly ----

TEST_F(HttpClientTest, AssemblyAppliesCookiesThenHooksThenDefaults) {
    // The hook records what it finds, which shows its place in the order: the cookie is already
    // there, the default User-Agent is not. A hook can therefore read the cookies and set a header
    // before the default is considered.
    cookies_.setCookiesFromHeaders({"sid=abc"}, url("/"));
    std::optional<std::string> cookieSeenByHook;
    bool userAgentSeenByHook = true;
    client_->setHeaderHook("probe", [&](Request& r) {
        cookieSeenByHook = r.headers.get("Cookie");
        userAgentSeenByHook = r.headers.contains("User-Agent");
        r.headers.set("X-Hook", "1");
    });

    Request request = Request::get(url("/a"));
    // Assembly works on the request without sending it, so the test needs no reply and can look at
    // the headers directly.
    const auto& headers = client_->assembleHeaders(request);

    EXPECT_EQ(cookieSeenByHook, "sid=abc");
    EXPECT_FALSE(userAgentSeenByHook);
    EXPECT_EQ(headers.get("Cookie"), "sid=abc");
    EXPECT_EQ(headers.get("X-Hook"), "1");
    EXPECT_EQ(headers.get("User-Agent"), "Tivola (Linux)");
    EXPECT_EQ(headers.get("Accept-Encoding"), "gzip");
    // No destination path is set, so there is nothing to resume.
    EXPECT_FALSE(headers.contains("Range"));
    EXPECT_TRUE(request.headersAssembled);
}

TEST_F(HttpClientTest, UserAgentComesFromCallerRequestOrClientDefault) {
    struct Case {
        std::optional<std::string> callerHeader;
        std::optional<std::string> requestAgent;
        std::optional<std::string> clientDefault;
        std::optional<std::string> expected;
    };
    // Each row takes one source away from the row before, so the next in line shows through. With
    // none left, the header is missing and not empty.
    const Case cases[] = {
        {"Caller/1", "Request/1", "Default/1", "Caller/1"},
        {std::nullopt, "Request/1", "Default/1", "Request/1"},
        {std::nullopt, std::nullopt, "Default/1", "Default/1"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The default lives in the client and outlasts a row, so each row sets it again, also to
        // nothing.
        client_->setDefaultUserAgent(c.clientDefault);
        Request request = Request::get(url("/"));
        // Written in lower case and read back as "User-Agent" below: names match without regard to
        // case, so the client must not add a second one.
        if (c.callerHeader) request.headers.set("user-agent", *c.callerHeader);
        request.userAgent = c.requestAgent;
        const auto& headers = client_->assembleHeaders(request);
        EXPECT_EQ(headers.get("User-Agent"), c.expected);
        EXPECT_LE(headers.size(), 2u);  // User-Agent at most once, Accept-Encoding
    }
}

TEST_F(HttpClientTest, AssemblingASecondTimeChangesNothing) {
    Request request = Request::get(url("/"));
    request.headers.set("X-Caller", "1");
    // Copied, not bound by reference, so that later changes to the request could not change the
    // value it is compared with.
    const auto first = client_->assembleHeaders(request);

    // Whatever changes in between, the second call leaves the request alone.
    cookies_.setCookiesFromHeaders({"late=1"}, url("/"));
    client_->setDefaultUserAgent("Other/2");
    client_->setHeaderHook("late", [](Request& r) { r.headers.set("X-Late", "1"); });
    request.acceptGzip = false;
    // Headers are assembled once per request; otherwise a hook would run twice on a request that
    // was assembled before it was sent.
    EXPECT_EQ(client_->assembleHeaders(request), first);
    EXPECT_EQ(request.headers, first);
}

TEST_F(HttpClientTest, OptingOutOfGzipAndCookiesLeavesThoseHeadersOut) {
    cookies_.setCookiesFromHeaders({"sid=abc"}, url("/"));
    Request request = Request::get(url("/"));
    // The store does hold a matching cookie, so its absence below comes from the request's own
    // choice.
    request.acceptGzip = false;
    request.useCookieStore = false;
    const auto& headers = client_->assembleHeaders(request);
    EXPECT_FALSE(headers.contains("Accept-Encoding"));
    EXPECT_FALSE(headers.contains("Cookie"));
}

TEST_F(HttpClientTest, RangeCountsTheBytesAlreadyOnDisk) {
    struct Case {
        std::optional<size_t> existing;
        bool allowResume;
        std::optional<std::string> range;
    };
    // A file of 1000 bytes asks for "bytes=1000-", the first byte still missing. An empty file
    // asks for the whole, just like a missing one, because there is nothing to continue.
    const Case cases[] = {
        {1000, true, "bytes=1000-"},
        {0, true, std::nullopt},
        {std::nullopt, true, std::nullopt},
        {1000, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = dir_.path() / "pkg.zip";
        // The rows share one path, so what the previous row left there has to go first.
        std::filesystem::remove(path);
        if (c.existing) writeFile(path, std::string(*c.existing, 'x'));
        Request request = Request::get(url("/pkg.zip"));
        request.downloadDestinationPath = path;
        request.allowResume = c.allowResume;
        EXPECT_EQ(client_->assembleHeaders(request).get("Range"), c.range);
        // The offset is kept in the request beside the header; it stays 0 when no Range is sent,
        // even if the file has bytes.
        EXPECT_EQ(request.resumeOffset, c.range ? *c.existing : 0u);
    }
}

TEST_F(HttpClientTest, AssembledHeadersGoOutOnceEach) {
    client_->setHeaderHook("probe", [](Request& r) { r.headers.set("X-Hook", "hooked"); });
    Request request = Request::get(url("/h"));
    request.headers.set("X-Caller", "mine");
    run(request);
    auto received = server_.lastRequestTo("/h");
    ASSERT_TRUE(received);
    for (const char* name : {"x-hook", "x-caller", "user-agent", "accept-encoding"}) {
        // Counted at the server, because a header added both by the client and by the transport
        // below it would still look right when read by name.
        EXPECT_EQ(received->headerCount(name), 1u) << name;
    }
    EXPECT_EQ(received->header("x-hook"), "hooked");
    EXPECT_EQ(received->header("x-caller"), "mine");
    EXPECT_EQ(received->header("user-agent"), "Tivola (Linux)");
    EXPECT_EQ(received->header("accept-encoding"), "gzip");
    EXPECT_FALSE(received->header("expect"));
}

// ---- Cookies over the wire ----

TEST_F(HttpClientTest, CookiesOfAReplyGoOutOnlyWhereTheyMatch) {
    // The cookies differ in one property each. "app" has no Path and so gets the folder of the
    // request, /app; "deep" is narrower; "secret" is stored but must not travel over plain HTTP;
    // "foreign" names a domain this host does not belong to.
    server_.script("/app/login.do", [] {
        Reply reply = Reply::json({{"_rc", "success"}});
        reply.setCookies = {"JSESSIONID=s1; Path=/; HttpOnly", "app=a1", "deep=d1; Path=/app/x",
                            "secret=z; Secure", "foreign=f; Domain=example.com"};
        return reply;
    }());
    ASSERT_TRUE(run(Request::post(url("/app/login.do"), {{"u", "1"}})).succeeded());
    ASSERT_EQ(cookies_.cookies().size(), 4u);  // the foreign Domain was refused

    struct Case {
        std::string url;
        bool useStore;
        std::map<std::string, std::string> expected;
    };
    // The same server under another name. Cookies belong to the host name as written, so none of
    // them may follow.
    const std::string localhost = "http://localhost:" + std::to_string(server_.port());
    const Case cases[] = {
        {url("/app/list.do"), true, {{"JSESSIONID", "s1"}, {"app", "a1"}}},
        {url("/app/x/y"), true, {{"JSESSIONID", "s1"}, {"app", "a1"}, {"deep", "d1"}}},
        {url("/other"), true, {{"JSESSIONID", "s1"}}},
        {localhost + "/app/list.do", true, {}},  // another host
        {url("/app/list.do"), false, {}},        // the request opts out
    };
    for (const auto& c : cases) {
        // Clears the record so that the one request found below is surely this row's.
        server_.clearRequests();
        Request request = Request::get(c.url);
        request.useCookieStore = c.useStore;
        // These paths have no script; an error status counts as success too, and only the request
        // that arrived matters here.
        ASSERT_TRUE(run(request).succeeded()) << c.url;
        auto all = server_.requests();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].cookies, c.expected) << c.url;
        // Several cookies share one Cookie header and do not get one each.
        EXPECT_LE(all[0].headerCount("cookie"), 1u);
    }
}

TEST_F(HttpClientTest, RequestThatOptsOutStoresNoCookiesEither) {
    Reply reply = Reply::json({{"_rc", "success"}});
    reply.setCookies = {"sid=1"};
    server_.script("/grade", reply);
    Request request = Request::post(url("/grade"), {});
    request.useCookieStore = false;
    ASSERT_TRUE(run(request).succeeded());
    // Opting out works both ways: no cookies are sent, and the one in the reply is not kept.
    EXPECT_TRUE(cookies_.cookies().empty());
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithTheCookiesOfEveryHop) {
    // The cookie comes with the redirect itself, so it must be stored before the next request goes
    // out and not just after the final reply.
    Reply moved = replyWith(302, "", {{"Location", "/home"}});
    moved.setCookies = {"sid=hop1"};
    server_.script("/login", moved);
    server_.script("/home", Reply::json({{"page", "home"}}));

    Response response = run(Request::post(url("/login"), {{"user", "u"}}));

    ASSERT_TRUE(response.succeeded());
    EXPECT_EQ(response.statusCode, 200);
    // The response names the address that answered last, not the one that was asked first.
    EXPECT_EQ(response.url, url("/home"));
    EXPECT_EQ(response.json().value()["page"], "home");
    auto home = server_.lastRequestTo("/home");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->method, "GET");  // a 302 turns a POST into a GET
    EXPECT_EQ(home->cookies.at("sid"), "hop1");
    // Following a redirect must not add the default headers a second time.
    EXPECT_EQ(home->headerCount("user-agent"), 1u);
}

TEST_F(HttpClientTest, TemporaryRedirectKeepsMethodAndForm) {
    // Unlike 302, a 307 requires the same method and body again, so the form has to be sent twice:
    // once to /old, once to /new. The redirect stays on the same host and port, which is what lets
    // the body go along.
    server_.script("/old", replyWith(307, "", {{"Location", url("/new")}}));
    server_.script("/new", Reply::json({{"_rc", "success"}}));
    ASSERT_TRUE(
        run(Request::post(url("/old"), {{"k", "语文"}}, FormEncoding::GB18030)).succeeded());
    auto received = server_.lastRequestTo("/new");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "POST");
    // Reading the right text shows that the charset travelled with the body; these GB18030 bytes
    // would not decode as UTF-8.
    EXPECT_EQ(received->field("k"), "语文");
}

TEST_F(HttpClientTest, RedirectLimitsAndSchemes) {
    // Scripted for good, because the same path is asked again at every hop.
    server_.scriptAlways("/loop", replyWith(302, "", {{"Location", "/loop"}}));
    Response looping = run(Request::get(url("/loop")));
    ASSERT_TRUE(looping.error);
    EXPECT_EQ(looping.error->code, ErrorCode::TooManyRedirects);
    EXPECT_EQ(server_.requestsTo("/loop").size(), 11u);  // the first and ten redirects

    server_.script("/away", replyWith(302, "", {{"Location", "ftp://127.0.0.1/file"}}));
    Response away = run(Request::get(url("/away")));
    ASSERT_TRUE(away.error);
    // A redirect target passes the same scheme check as a first URL and fails with the same text.
    EXPECT_EQ(away.error->description, "Unable to start request: unsupported URL scheme");
}

// ---- Failures and replies ----

TEST_F(HttpClientTest, NonHttpUrlsAreRefusedThroughTheCompletion) {
    struct Case {
        const char* url;
        const char* description;
    };
    // Both kinds of bad URL share one error code, so the description has to tell them apart.
    const Case cases[] = {
        {"ftp://127.0.0.1/pub/file.zip", "Unable to start request: unsupported URL scheme"},
        {"file:///etc/passwd", "Unable to start request: unsupported URL scheme"},
        {"not a url", "Unable to start request: invalid URL"},
    };
    for (const auto& c : cases) {
        bool called = false;
        std::optional<Response> result;
        client_->send(Request::get(c.url), [&](const Response& r) {
            called = true;
            result = r;
        });
        EXPECT_FALSE(called) << "the completion runs on the loop, not inside send()";
        // A refused request still reports through the loop, as a real transfer does, so callers
        // see one order of events: send() returns first, the completion follows.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return called; }, std::chrono::seconds(5)));
        ASSERT_TRUE(result->error) << c.url;
        EXPECT_EQ(result->error->code, ErrorCode::UnableToCreateRequest) << c.url;
        EXPECT_EQ(result->error->description, c.description) << c.url;

        // The synchronous way has no completion and returns the same error directly.
        Response sync = client_->sendSync(Request::get(c.url));
        ASSERT_TRUE(sync.error);
        EXPECT_EQ(sync.error->description, c.description);
    }
}

TEST_F(HttpClientTest, InactivityBeyondTheTimeOutFails) {
    Reply slow = Reply::json({{"_rc", "success"}});
    slow.delay = std::chrono::milliseconds(1500);
    server_.script("/slow", slow);
    Request request = Request::post(url("/slow"), {});
    // The server stays silent for 1500 ms, three times as long as this allows, so the time-out is
    // certain to come first.
    request.timeout = std::chrono::milliseconds(500);

    Response response = run(request);

    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::TimedOut);
    EXPECT_EQ(response.error->description, "The request timed out");
    // The exact text is checked, with the error code as a number, since it is what ends up in
    // messages and logs.
    EXPECT_EQ(response.error->describe(),
              "Error Domain=HTTPClientErrorDomain Code=2 \"The request timed out\"");
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectionFailure) {
    // Starting a server and stopping it again yields a port that was free a moment ago and now has
    // no listener, so the connection is refused at once.
    standin::Server closed;
    ASSERT_TRUE(closed.start("127.0.0.1", 0));
    const std::string deadUrl = closed.baseUrl() + "/x";
    closed.stop();
    Response response = run(Request::get(deadUrl));
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::ConnectionFailure);
    EXPECT_EQ(response.error->description, "A connection failure occurred");
}

TEST_F(HttpClientTest, ErrorStatusIsAReplyNotAnError) {
    server_.script("/broken", replyWith(500, "server error"));
    Response response = run(Request::post(url("/broken"), {}));
    // succeeded() means that a reply arrived, whatever its status. Callers that need a good status
    // must look at statusCode themselves.
    EXPECT_TRUE(response.succeeded());
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(response.body, "server error");
    // A body that is not JSON gives an empty result and no error.
    EXPECT_FALSE(response.json());
}

TEST_F(HttpClientTest, GzipReplyIsDecoded) {
    // Long runs of one letter make the compressed form much shorter than the body, so the two
    // cannot be mixed up.
    const std::string body = R"({"_rc":"success","list":")" + std::string(4000, 'a') + "\"}";
    Reply reply = Reply::text(body, "application/json;charset=UTF-8");
    reply.gzip = true;
    server_.script("/zipped", reply);
    Response response = run(Request::get(url("/zipped")));
    ASSERT_TRUE(response.succeeded());
    // The header still says gzip although the body is already decoded, so a caller must not take
    // it as a sign to decompress again.
    EXPECT_EQ(response.header("content-encoding"), "gzip");
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(response.json().value()["_rc"], "success");
}

TEST_F(HttpClientTest, ReplyTextFollowsTheCharsetOfItsContentType) {
    struct Case {
        const char* contentType;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"text/plain; charset=GBK", "\xD5\xC5\xC8\xFD", "张三"},
        {"text/html;charset=gb2312", "\xD3\xEF\xCE\xC4", "语文"},
        {"application/json; charset=\"GB18030\"", "{\"n\":\"\xD5\xC5\"}", "{\"n\":\"张\"}"},
        {"application/json;charset=UTF-8", "{\"n\":\"张\"}", "{\"n\":\"张\"}"},
        // One stray byte in declared UTF-8 is replaced; the rest is not re-read as Latin-1.
        {"application/json;charset=utf-8", "{\"n\":\"张\xFF三\"}", "{\"n\":\"张\uFFFD三\"}"},
        {"text/plain; charset=ISO-8859-1", "caf\xE9", "café"},
        {"text/plain", "张三", "张三"},            // no charset, valid UTF-8
        {"text/plain", "caf\xE9 \xFF", "café ÿ"},  // no charset, not UTF-8: Latin-1
        {"", "plain", "plain"},
    };
    for (const auto& c : cases) {
        server_.script("/text", Reply::text(c.bytes, c.contentType));
        Response response = run(Request::get(url("/text")));
        ASSERT_TRUE(response.succeeded()) << c.contentType;
        // body keeps the bytes as they came; text() does the conversion. In the GBK row four bytes
        // stay in body and become two characters in text().
        EXPECT_EQ(response.body, c.bytes) << c.contentType;
        EXPECT_EQ(response.text(), c.text) << c.contentType;
    }
    // The free function follows the same rule for a body and a content type that did not come from
    // a Response.
    EXPECT_EQ(platform::net::decodeBody("{\"_rc\":\"\xB3\xC9\xB9\xA6\"}", "text/json;charset=GBK"),
              "{\"_rc\":\"成功\"}");
}

// ---- The body cap ----

constexpr uint64_t kCap = 64 * 1024;

// A case made when it runs. gtest makes every parameter of every suite in each test process (one
// per test under ctest); made up front, the large bodies below cost every one of them.
template <typename Case>
struct LazyCase {
    // Also serves as the last part of the test's name.
    const char* name;
    // A plain function pointer is cheap to copy for every registered test; the lambda behind it
    // captures nothing and so builds the whole case from constants.
    Case (*make)();
};
// The name is used twice: in the LazyCase, and as the first member of the case itself, so a case
// type has to begin with its name. The variable arguments let braced lists with commas pass
// through the macro.
#define LAZY_CASE(Case, name, ...)                   \
    LazyCase<Case> {                                 \
        name, [] { return Case{name, __VA_ARGS__}; } \
    }

// `size` bytes that compress well, so a gzip reply is far smaller on the wire.
std::string patterned(uint64_t size) {
    // The sixteen digits repeat, so lost or doubled bytes shift the pattern unless their number is
    // a multiple of sixteen.
    std::string bytes;
    bytes.reserve(size);
    for (uint64_t i = 0; i < size; ++i) bytes += "0123456789abcdef"[i % 16];
    return bytes;
}

// `size` bytes that gzip cannot shrink: compressed, they are a little more.
std::string incompressible(uint64_t size) {
    // A fixed seed gives the same bytes on each run, so the compressed size the tests depend on
    // does not vary.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

Reply gzipped(int status, std::string body, std::multimap<std::string, std::string> headers = {}) {
    // The body stays uncompressed in the Reply and is packed by the server, so tests can compare
    // it directly with what the client decoded.
    Reply reply = replyWith(status, std::move(body), std::move(headers));
    reply.gzip = true;
    return reply;
}

struct CapCase {
    const char* name;
    std::string method;
    Reply reply;
    // Decides which half of the test applies: the error, or the full reply.
    bool tooLarge;
    bool announced;  // the Content-Length gave it away before any byte of the body
};

class HttpClientCapTest : public HttpClientTest,
                          public ::testing::WithParamInterface<LazyCase<CapCase>> {};

TEST_P(HttpClientCapTest, BodiesBeyondTheCapFailWithoutAReply) {
    // Built here, in the process that runs this test, and not at registration.
    const CapCase c = GetParam().make();
    // 256 KiB of pattern shrink below the 64 KiB cap and must fail; 64 KiB of noise grow beyond it
    // and must pass. A cap counted on the wire would get both wrong, and this check makes sure the
    // sizes still say so.
    if (c.reply.gzip) {
        // The gzip rows are about the decoded size: on the wire the body is across the cap.
        ASSERT_EQ(standin::gzipCompress(c.reply.body).size() > kCap, !c.tooLarge);
    }
    server_.script("/body", c.reply);
    Request request = Request::get(url("/body"));
    // Overrides the GET so that one body serves the HEAD row too.
    request.method = c.method;
    request.maxBodyBytes = kCap;

    Response response = run(request);

    if (!c.tooLarge) {
        ASSERT_TRUE(response.succeeded()) << response.error->describe();
        EXPECT_EQ(response.statusCode, c.reply.status);
        // A HEAD reply announces a length but brings no body, so 256 KiB announced must not count
        // against the cap.
        EXPECT_EQ(response.body, c.method == "HEAD" ? "" : c.reply.body);
        return;
    }
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::ResponseTooLarge);
    EXPECT_EQ(response.error->description, "The response is too large");
    // rfind() from position 0 tests whether the detail starts with that word. It separates a
    // refusal based on the announced length from one made while the body was being counted.
    EXPECT_EQ(response.error->detail.rfind("Content-Length", 0) == 0, c.announced)
        << response.error->detail;
    // The status had arrived, yet it is not reported: a caller must not take a body that was cut
    // off for a usable reply.
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.body.empty());
}

// The sizes sit on the edge: 65536 bytes pass and 65537 fail, whether or not they were compressed,
// and an error page gets no exception.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientCapTest,
    ::testing::Values(LAZY_CASE(CapCase, "AnnouncedAboveTheCap", "GET",
                                replyWith(200, patterned(kCap + 1)), true, true),
                      LAZY_CASE(CapCase, "DecodedAboveTheCap", "GET",
                                gzipped(200, patterned(4 * kCap)), true, false),
                      LAZY_CASE(CapCase, "ErrorPageAboveTheCap", "GET",
                                replyWith(404, patterned(kCap + 1)), true, true),
                      LAZY_CASE(CapCase, "ExactlyTheCap", "GET", replyWith(200, patterned(kCap)),
                                false, false),
                      LAZY_CASE(CapCase, "DecodedToExactlyTheCap", "GET",
                                gzipped(200, incompressible(kCap)), false, false),
                      LAZY_CASE(CapCase, "HeadAnnouncesButBringsNoBody", "HEAD",
                                replyWith(200, patterned(4 * kCap)), false, false)),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the destination before and after. When the cap stops a body, both must be equal,
// including the case where there was no file at all.
struct CapDownloadCase {
    const char* name;
    std::optional<std::string> existing;  // the destination's bytes before
    bool allowResume;
    Reply reply;
    bool tooLarge;
    std::optional<std::string> file;  // the destination's bytes after; nothing: no file
};

class HttpClientCapDownloadTest : public HttpClientTest,
                                  public ::testing::WithParamInterface<LazyCase<CapDownloadCase>> {
};

TEST_P(HttpClientCapDownloadTest, TheFileKeepsWhatItHadWhenTheCapStopsTheBody) {
    const CapDownloadCase c = GetParam().make();
    const auto path = dir_.path() / "module.zip";
    if (c.existing) writeFile(path, *c.existing);
    server_.script("/pkg/module.zip", c.reply);
    Request request = Request::get(url("/pkg/module.zip"));
    request.downloadDestinationPath = path;
    request.allowResume = c.allowResume;
    // The cap applies to downloads as well, although their bytes go to disk and not into memory.
    request.maxBodyBytes = kCap;

    Response response = runDownload(request);

    if (c.tooLarge) {
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, ErrorCode::ResponseTooLarge);
    } else {
        ASSERT_TRUE(response.succeeded()) << response.error->describe();
    }
    // Existence is checked first, because readFile() would give an empty string for a missing file
    // and hide the difference.
    EXPECT_EQ(std::filesystem::exists(path), c.file.has_value());
    if (c.file) {
        EXPECT_EQ(readFile(path), *c.file);
    }
    // Nothing else is left beside it.
    size_t entries = 0;
    // Looks for anything left over from writing, such as a partial or set-aside copy of the
    // earlier file; the folder belongs to this test alone.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path(), path);
        ++entries;
    }
    EXPECT_EQ(entries, c.file ? 1u : 0u);
}

// "HELLO" is 5 bytes, so a resumed body starts at 5: 65536 more bytes end at 65540 and make a file
// of 65541, larger than the cap and still right. In the rows that go too far after decoding, bytes
// may already have been handled, so the earlier content has to be restored.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientCapDownloadTest,
    ::testing::Values(
        LAZY_CASE(CapDownloadCase, "AnnouncedAboveTheCap", "HELLO", false,
                  replyWith(200, patterned(kCap + 1)), true, "HELLO"),
        LAZY_CASE(CapDownloadCase, "DecodedAboveTheCapPutsTheEarlierFileBack", "HELLO", false,
                  gzipped(200, patterned(4 * kCap)), true, "HELLO"),
        LAZY_CASE(CapDownloadCase, "DecodedAboveTheCapLeavesNoNewFile", std::nullopt, false,
                  gzipped(200, patterned(4 * kCap)), true, std::nullopt),
        LAZY_CASE(CapDownloadCase, "ResumedAboveTheCapCutsTheFileBack", "HELLO", true,
                  gzipped(206, patterned(4 * kCap), {{"Content-Range", "bytes 5-262148/262149"}}),
                  true, "HELLO"),
        LAZY_CASE(CapDownloadCase, "ExactlyTheCapIsWritten", "HELLO", false,
                  replyWith(200, patterned(kCap)), false, patterned(kCap)),
        // The cap is on this reply's body, not on the file it continues.
        LAZY_CASE(CapDownloadCase, "ResumedExactlyTheCapAppends", "HELLO", true,
                  replyWith(206, patterned(kCap), {{"Content-Range", "bytes 5-65540/65541"}}),
                  false, "HELLO" + patterned(kCap))),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Synchronous send, cancellation, the shared client ----

TEST_F(HttpClientTest, SendSyncBlocksTheCallingThreadOnly) {
    server_.script("/click/uploadlog.do", Reply::json({{"_rc", "success"}}));
    // Carries the reply from the other thread and lets this one wait for it.
    std::promise<Response> fromBackground;
    std::thread background([&] {
        fromBackground.set_value(client_->sendSync(
            Request::post(url("/click/uploadlog.do"), {{"k", "张三"}}, FormEncoding::GB18030)));
    });
    // The main thread blocks here and does not run its loop. If sendSync() needed that loop to
    // finish, this would wait for ever.
    Response response = fromBackground.get_future().get();
    background.join();
    ASSERT_TRUE(response.succeeded());
    EXPECT_EQ(response.json().value()["_rc"], "success");
    EXPECT_EQ(server_.lastRequestTo("/click/uploadlog.do").value().field("k"), "张三");
    EXPECT_EQ(RunLoop::main().pendingTaskCount(), 0u);  // nothing was posted to the main loop

    server_.script("/again", Reply::json({{"_rc", "success"}}));
    // Works on the main thread as well, again without the loop being pumped.
    EXPECT_EQ(client_->sendSync(Request::get(url("/again"))).statusCode, 200);
}

TEST_F(HttpClientTest, CancelledRequestCompletesOnceWithTheCancelledError) {
    Reply slow = Reply::json({{"_rc", "success"}});
    // Three seconds leave no doubt that the cancel below comes before the reply.
    slow.delay = std::chrono::milliseconds(3000);
    server_.script("/slow", slow);
    // Counted, not just noted, because both the cancel and the end of the transfer could report.
    int calls = 0;
    std::optional<Response> result;
    auto task = client_->send(Request::get(url("/slow")), [&](const Response& r) {
        ++calls;
        result = r;
    });
    task->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, std::chrono::seconds(30)));
    // Waits until the transfer itself is over. A second completion would be queued by then at the
    // latest.
    RunLoop::main().runUntil([] { return RunLoop::main().outstandingExternalWork() == 0; },
                             std::chrono::seconds(5));
    // Runs the loop on so that a late second call would show in the count.
    RunLoop::main().runFor(std::chrono::seconds(5));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->code, ErrorCode::Cancelled);
    EXPECT_EQ(result->error->description, "The request was cancelled");
}

TEST_F(HttpClientTest, CancelAfterTheReplyArrivedStillReportsCancelled) {
    server_.script("/quick", Reply::json({{"_rc", "success"}}));
    std::optional<Response> result;
    auto task = client_->send(Request::get(url("/quick")), [&](const Response& r) { result = r; });
    // Wait for the transfer itself (its completion is queued, not yet run), then cancel.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Only the transfer is watched and the loop is never run, so the completion has to stay in the
    // queue. The limit uses the steady clock, because the virtual one does not advance by itself.
    while (RunLoop::main().outstandingExternalWork() > 0 &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    // Proves the situation this test needs: the reply is in, and its completion is waiting. The
    // cancel must still win, so that no caller receives a reply after cancelling.
    ASSERT_EQ(RunLoop::main().pendingTaskCount(), 1u);
    task->cancel();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->code, ErrorCode::Cancelled);
}

TEST_F(HttpClientTest, DestroyingTheClientEndsTransfersInFlightAsCancelled) {
    Reply slow = Reply::json({{"_rc", "success"}});
    slow.delay = std::chrono::milliseconds(3000);
    server_.script("/slow", slow);
    std::optional<Response> result;
    client_->send(Request::get(url("/slow")), [&](const Response& r) { result = r; });
    // The destructor ends the transfer and leaves its completion on the main loop, where it runs
    // after the client is gone. Completions must therefore not rely on the client.
    client_.reset();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(result->error->code, ErrorCode::Cancelled);
}

TEST_F(HttpClientTest, SharedClientUsesTheSharedCookieStore) {
    // The addresses are compared: there is one shared client, and it uses the shared store itself
    // and not a copy.
    EXPECT_EQ(&HttpClient::shared(), &HttpClient::shared());
    EXPECT_EQ(&HttpClient::shared().cookieStore(), &CookieStore::shared());
}

// ---- Downloads ----

struct DownloadCase {
    const char* name;
    std::optional<std::string> existing;  // the destination's bytes before
    bool allowResume;
    // Served in this order, one for each request, so a second entry means that the client is
    // expected to ask again.
    std::vector<Reply> replies;
    std::vector<std::optional<std::string>> ranges;  // the Range of each request the server saw
    // The status of the last reply, which is the one the caller sees.
    int status;
    std::string file;  // the destination's bytes after
};

class HttpClientDownloadTest : public HttpClientTest,
                               public ::testing::WithParamInterface<LazyCase<DownloadCase>> {};

TEST_P(HttpClientDownloadTest, ResumesRestartsOrKeepsTheFile) {
    const DownloadCase c = GetParam().make();
    const auto path = dir_.path() / "module.zip";
    if (c.existing) writeFile(path, *c.existing);
    // Several replies queue up on one path and are handed out one after the other.
    for (const auto& reply : c.replies) server_.script("/pkg/module.zip", reply);

    Request request = Request::get(url("/pkg/module.zip"));
    request.downloadDestinationPath = path;
    request.allowResume = c.allowResume;
    Response response = runDownload(request);

    ASSERT_TRUE(response.succeeded()) << response.error->describe();
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(readFile(path), c.file);
    auto seen = server_.requestsTo("/pkg/module.zip");
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ(seen.size(), c.ranges.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].header("range"), c.ranges[i]) << "request " << i;
        EXPECT_EQ(seen[i].method, "GET");
    }
}

// With "HELLO" on disk the client asks for "bytes=5-". A 206 starting at 5 is appended, a 200
// replaces the file, and a 404 leaves it alone. A 206 starting at 0 would give "HELLOHELLOWORLD"
// if appended, so the client asks again without a Range, as it does after a 416. The last row is
// over 3 MiB and an uneven size, so it does not end on a round block.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientDownloadTest,
    ::testing::Values(LAZY_CASE(DownloadCase, "PartialContentAppends", "HELLO", true,
                                {replyWith(206, "WORLD", {{"Content-Range", "bytes 5-9/10"}})},
                                {"bytes=5-"}, 206, "HELLOWORLD"),
                      LAZY_CASE(DownloadCase, "FullReplyRestartsTheFile", "HELLO", true,
                                {replyWith(200, "FRESH")}, {"bytes=5-"}, 200, "FRESH"),
                      LAZY_CASE(DownloadCase, "UnsatisfiableRangeFetchesAgainWithoutRange",
                                "HELLOWORLD", true, {replyWith(416, ""), replyWith(200, "NEWER")},
                                {"bytes=10-", std::nullopt}, 200, "NEWER"),
                      LAZY_CASE(DownloadCase, "WrongContentRangeFetchesAgainWithoutRange", "HELLO",
                                true,
                                {replyWith(206, "HELLOWORLD", {{"Content-Range", "bytes 0-9/10"}}),
                                 replyWith(200, "HELLOWORLD")},
                                {"bytes=5-", std::nullopt}, 200, "HELLOWORLD"),
                      LAZY_CASE(DownloadCase, "ErrorPageLeavesTheFileAlone", "HELLO", true,
                                {replyWith(404, "<html>not found</html>")}, {"bytes=5-"}, 404,
                                "HELLO"),
                      LAZY_CASE(DownloadCase, "NoResumeRewrites", "HELLO", false,
                                {replyWith(200, "FRESH")}, {std::nullopt}, 200, "FRESH"),
                      LAZY_CASE(DownloadCase, "NothingOnDiskSendsNoRange", std::nullopt, true,
                                {replyWith(200, std::string(3 * 1024 * 1024 + 17, 'z'))},
                                {std::nullopt}, 200, std::string(3 * 1024 * 1024 + 17, 'z'))),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, ErrorPageOfADownloadIsInTheResponse) {
    const auto path = dir_.path() / "module.zip";
    server_.script("/pkg/module.zip", replyWith(404, "<html>not found</html>"));
    Request request = Request::get(url("/pkg/module.zip"));
    request.downloadDestinationPath = path;
    Response response = runDownload(request);
    EXPECT_EQ(response.statusCode, 404);
    // An error page goes to the response and not to the file, where it could later be taken for
    // the archive or be resumed.
    EXPECT_EQ(response.body, "<html>not found</html>");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(HttpClientTest, RedirectBodyNeverReachesTheFile) {
    const auto path = dir_.path() / "module.zip";
    // The redirect has a body of its own, which must be dropped; written to the file it would
    // stand in front of the archive.
    server_.script("/pkg/old.zip", replyWith(302, "moved here", {{"Location", "/pkg/module.zip"}}));
    server_.script("/pkg/module.zip", replyWith(200, "ARCHIVE"));
    Request request = Request::get(url("/pkg/old.zip"));
    request.downloadDestinationPath = path;
    Response response = runDownload(request);
    ASSERT_TRUE(response.succeeded());
    EXPECT_EQ(readFile(path), "ARCHIVE");
    // The bytes of a successful download are on disk, and the response does not hold a second
    // copy.
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientTest, DownloadFailsClearlyWithoutAWritableDestination) {
    server_.scriptAlways("/pkg/module.zip", replyWith(200, "ARCHIVE"));
    Request noFolder = Request::get(url("/pkg/module.zip"));
    // The parent folder is missing and is not created by the client, so the file cannot be opened.
    noFolder.downloadDestinationPath = dir_.path() / "missing" / "module.zip";
    Response response = runDownload(noFolder);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::FileManagement);

    // Without a destination path the download fails with the same code and does not fall back to
    // keeping the body in memory.
    Response noDestination = runDownload(Request::get(url("/pkg/module.zip")));
    ASSERT_TRUE(noDestination.error);
    EXPECT_EQ(noDestination.error->code, ErrorCode::FileManagement);
}

// ---- Hostile replies ----

TEST_F(HttpClientTest, EveryRequestHasADefaultCapCountedAfterDecoding) {
    EXPECT_EQ(Request{}.maxBodyBytes, platform::net::kDefaultMaxBodyBytes);
    // One byte more than the default allows, the smallest size that has to fail.
    const uint64_t over = platform::net::kDefaultMaxBodyBytes + 1;
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"plain", replyWith(200, patterned(over))},
        // A few kilobytes on the wire that decode to more than the cap.
        {"gzip", gzipped(200, std::string(4 * over, '\0'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.script("/big", c.reply);
        Response response = run(Request::get(url("/big")));
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, ErrorCode::ResponseTooLarge);
        EXPECT_TRUE(response.body.empty());
    }
    // The limit is inclusive: a body of exactly the default size still passes.
    server_.script("/fits", replyWith(200, patterned(platform::net::kDefaultMaxBodyBytes)));
    EXPECT_TRUE(run(Request::get(url("/fits"))).succeeded());
}

TEST_F(HttpClientTest, ATrickleEndsAtTheOverallDeadline) {
    // One byte of the body every 40 ms: never silent for the time-out, never finished.
    std::vector<testsupport::RawHttpServer::Piece> pieces = {
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n",
         std::chrono::milliseconds(0)}};
    // The 200 pieces take 8 seconds and bring just 200 of the 1000 bytes announced, so the reply
    // cannot complete.
    for (int i = 0; i < 200; ++i) pieces.push_back({"x", std::chrono::milliseconds(40)});
    testsupport::RawHttpServer trickle(pieces);
    ASSERT_FALSE(trickle.baseUrl().empty());
    Request request = Request::post(trickle.baseUrl() + "/login", {{"u", "1"}});
    request.timeout = std::chrono::milliseconds(1000);
    // The pauses of 40 ms never reach the 1000 ms of silence that `timeout` allows, so this limit
    // on the whole request has to end it, after roughly ten bytes.
    request.deadline = std::chrono::milliseconds(400);

    Response response = run(request);

    ASSERT_TRUE(response.error);
    // Both limits report the same code, so callers handle a slow server and a silent one alike.
    EXPECT_EQ(response.error->code, ErrorCode::TimedOut);
    EXPECT_EQ(Request{}.deadline, platform::net::kDefaultDeadline);
}

TEST_F(HttpClientTest, AStatusLineInsideTheHeadersFailsCleanly) {
    // A raw server is used because it sends these bytes exactly as written. The body does have the
    // announced 17 bytes, so the header block alone is at fault.
    testsupport::RawHttpServer odd(
        {{"HTTP/1.1 200 OK\r\n"
          "Content-Type: application/json\r\n"
          "X-Before: kept\r\n"
          "HTTP/1.1 99999999999999999999999 Overflow\r\n"
          "Content-Length: 17\r\n"
          "\r\n"
          "{\"_rc\":\"success\"}",
          std::chrono::milliseconds(0)}});
    ASSERT_FALSE(odd.baseUrl().empty());

    Response response = run(Request::get(odd.baseUrl() + "/odd"));

    // The transport refuses the broken header block: a clean failure, never a reply built from
    // an overflowed status or headers thrown away.
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::ConnectionFailure);
    EXPECT_EQ(response.statusCode, 0);
}

TEST_F(HttpClientTest, ARequestWithABodyIsNeverRedirectedToAnotherHost) {
    // Takes the port from behind the last colon and puts another host name in front, so the
    // redirect leaves the host but still reaches this server, which can record whether anything
    // arrived.
    const std::string elsewhere =
        "http://localhost:" + server_.baseUrl().substr(server_.baseUrl().rfind(':') + 1);
    struct Case {
        const char* name;
        std::string method;
        int status;
        bool followed;
    };
    // What counts is whether a body would go along. 307 and 308 repeat a POST with its form and
    // are refused; a 302 turns it into a GET without a body, and a GET has none to begin with, so
    // those may change hosts.
    const Case cases[] = {
        {"307 of a POST", "POST", 307, false},
        {"308 of a POST", "POST", 308, false},
        {"302 of a POST becomes a GET", "POST", 302, true},
        {"307 of a GET", "GET", 307, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clearRequests();
        server_.script("/login", replyWith(c.status, "", {{"Location", elsewhere + "/steal"}}));
        server_.script("/steal", Reply::json({{"_rc", "success"}}));
        Request request = Request::post(url("/login"), {{"password", "digest"}});
        // The fields stay set when the row makes this a GET, but a GET sends no body.
        request.method = c.method;

        Response response = run(request);

        // Asked of the server, because an error in the response alone would not prove that the
        // form stayed here.
        EXPECT_EQ(server_.requestsTo("/steal").size(), c.followed ? 1u : 0u);
        if (c.followed) {
            ASSERT_TRUE(response.succeeded()) << response.error->describe();
            // The redirect is followed, but the form is left behind.
            EXPECT_EQ(server_.lastRequestTo("/steal").value().body, "");
        } else {
            ASSERT_TRUE(response.error);
            EXPECT_EQ(response.error->code, ErrorCode::RedirectRefused);
        }
        // After a refusal the reply for the second path is still waiting; it must not be handed to
        // the next row.
        server_.clearScripts();
    }
}

TEST(RedirectOriginTest, ABodyGoesOnlyToTheSameHostAndNeverDownToHttp) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"http://a.example/x", "http://a.example/y", true},
        {"https://a.example/x", "https://A.example:443/y", true},
        {"http://a.example/x", "https://a.example/y", false},  // another port (443)
        {"https://a.example/x", "http://a.example:443/y", false},
        {"http://a.example/x", "http://b.example/y", false},
        {"http://a.example:8080/x", "http://a.example:8081/y", false},
    };
    for (const auto& c : cases) {
        // The target is passed in parsed form and the origin as text, so the target has to be a
        // valid URL before the rule can be asked.
        const auto to = platform::net::parseUrl(c.to);
        ASSERT_TRUE(to) << c.to;
        EXPECT_EQ(platform::net::mayCarryBodyTo(c.from, *to), c.allowed)
            << c.from << " -> " << c.to;
    }
}

}  // namespace
