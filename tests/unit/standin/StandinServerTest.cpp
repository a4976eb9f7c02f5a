#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "standin/Server.h"
#include "support/BuildPaths.h"

namespace {

using standin::Reply;
using standin::Server;

// Unpacks with zlib itself, so the server's compression is not checked against its own inverse.
// Failures come back as a marker text, which shows up in the caller's comparison.
std::string gunzip(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib accept a gzip wrapper only, so a bare zlib
    // stream is an error.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "<inflateInit2 failed>";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[4096];
    int rc = Z_OK;
    // Ends on any code but Z_OK. With truncated input inflate soon reports that it can make no
    // progress, so the loop stops and the check after it sees that the end was never reached.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left over, so the difference is what this round produced: with
        // 4000 of 4096 bytes left, 96 are appended.
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : "<not a gzip stream>";
}

// A multimap keeps entries with equal keys in the order they were inserted, so the result can be
// compared as a list.
std::vector<std::string> values(const std::multimap<std::string, std::string>& map,
                                const std::string& key) {
    std::vector<std::string> found;
    auto [it, end] = map.equal_range(key);
    for (; it != end; ++it) found.push_back(it->second);
    return found;
}

class StandinServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running against a server that is not
        // there.
        ASSERT_TRUE(server.start());
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        client->set_decompress(false);  // the tests look at the bytes on the wire
    }

    // Posts, then returns the server's record of the latest request to that path. A function
    // returning a value cannot use ASSERT, so a failed post is noted with EXPECT and an empty
    // record goes back for the caller to compare.
    standin::RecordedRequest postAndRecord(const std::string& path, const std::string& body,
                                           const std::string& contentType,
                                           const httplib::Headers& headers = {}) {
        auto result = client->Post(path.c_str(), headers, body, contentType.c_str());
        EXPECT_TRUE(result) << httplib::to_string(result.error());
        auto recorded = server.lastRequestTo(path);
        return recorded ? *recorded : standin::RecordedRequest{};
    }

    Server server;
    // Declared after the server, so the client and its connection go first on destruction.
    std::unique_ptr<httplib::Client> client;
};

TEST_F(StandinServerTest, ListensOnAFreePortUntilStopped) {
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
    // Refusing the second start leaves the running server alone, as the ping on the next line
    // shows.
    EXPECT_FALSE(server.start()) << "already running";
    ASSERT_TRUE(client->Get("/ping"));

    Server other;
    EXPECT_FALSE(other.start("127.0.0.1", server.port())) << "the port is taken";

    server.stop();
    EXPECT_FALSE(client->Get("/ping"));
    server.wait();  // returns at once once stopped

    // A restart may land on another free port, so the old client is not reused.
    ASSERT_TRUE(server.start());
    httplib::Client again("127.0.0.1", server.port());
    EXPECT_TRUE(again.Get("/ping"));
    // One ping before the stop and one after the restart. The one in between never arrived, and
    // stopping did not clear the record.
    EXPECT_EQ(server.requestsTo("/ping").size(), 2u);
}

// Nothing is registered for this path, so the replies are of no interest; requests are recorded
// whether or not anything answers them. They go out one after another, which fixes the order to
// expect.
TEST_F(StandinServerTest, RecordsEveryMethodOnAnyPath) {
    const std::string path = "/a/b/c.do";
    client->Get(path.c_str());
    client->Head(path.c_str());
    client->Post(path.c_str(), "x=1", "application/x-www-form-urlencoded");
    client->Put(path.c_str(), "{}", "application/json");
    client->Patch(path.c_str(), "{}", "application/json");
    client->Delete(path.c_str());
    client->Options(path.c_str());

    std::vector<std::string> methods;
    for (const auto& request : server.requestsTo(path)) methods.push_back(request.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE",
                                                 "OPTIONS"}));
    EXPECT_EQ(server.requests().size(), 7u);
    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(server.lastRequestTo(path));
}

// One form body with the charset name and fields the server should record for it. Fields are pairs
// and not a map, since a name may occur twice.
struct FormCase {
    std::string contentType;
    std::string body;
    std::string charset;
    std::vector<std::pair<std::string, std::string>> fields;
};

TEST_F(StandinServerTest, DecodesUrlEncodedFormsByTheirCharset) {
    // GBK, GB2312 and GB18030 are all reported as GB18030, and a form without a charset is read as
    // UTF-8. Splitting comes before unescaping, so "a%26b%3Dc" stays one value, "a&b=c", and "+"
    // becomes a space. In the last row "flag" gets an empty value, the gap in "&&" yields no
    // field, and "id" is kept twice.
    const std::vector<FormCase> cases = {
        {"application/x-www-form-urlencoded; charset=GBK",
         "name=%D5%C5%C8%FD&city=%B1%B1%BE%A9",
         "GB18030",
         {{"name", "张三"}, {"city", "北京"}}},
        // Characters beyond GBK: four-byte GB 18030 and the euro sign.
        {"application/x-www-form-urlencoded; charset=GB18030",
         "name=%C0%EE%CB%C4%95%32%82%36&p=%A2%E3",
         "GB18030",
         {{"name", "李四𠀀"}, {"p", "€"}}},
        {"application/x-www-form-urlencoded;charset=gb2312",
         "content=%C0%CF%CA%A6+a%26b%3Dc",
         "GB18030",
         {{"content", "老师 a&b=c"}}},
        {"application/x-www-form-urlencoded; charset=\"utf-8\"",
         "name=%E5%BC%A0%E4%B8%89&note=",
         "UTF-8",
         {{"name", "张三"}, {"note", ""}}},
        {"application/x-www-form-urlencoded",
         "name=%E6%9D%8E%E5%9B%9B&flag&&id=1&id=2",
         "UTF-8",
         {{"name", "李四"}, {"flag", ""}, {"id", "1"}, {"id", "2"}}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.contentType + " " + c.body);
        auto request = postAndRecord("/form.do", c.body, c.contentType);
        // The body is kept as received, escapes included; only the form is decoded.
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.formCharset, c.charset);
        std::multimap<std::string, std::string> expected(c.fields.begin(), c.fields.end());
        EXPECT_EQ(request.form, expected);
    }
}

TEST_F(StandinServerTest, RecordsQueryHeadersAndFieldsFormFirst) {
    client->set_url_encode(false);  // the query goes out exactly as written here
    httplib::Headers headers = {{"X-Custom", "v1"}, {"X-Multi", "a"}, {"X-Multi", "b"}};
    auto result = client->Post("/q.do?a=1&b=%E5%BC%A0+x&b=2&x=fromQuery", headers, "x=fromForm",
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    auto request = server.lastRequestTo("/q.do");
    ASSERT_TRUE(request);

    EXPECT_EQ(request->rawQuery, "a=1&b=%E5%BC%A0+x&b=2&x=fromQuery");
    EXPECT_EQ(values(request->query, "b"), (std::vector<std::string>{"张 x", "2"}));
    // "x" is in both places and the form wins; "a" is only in the query, so the lookup falls
    // through to it.
    EXPECT_EQ(request->field("x"), "fromForm");
    EXPECT_EQ(request->field("a"), "1");
    EXPECT_EQ(request->field("missing"), std::nullopt);

    // The header was sent as X-Custom, so both spellings used here differ from it and the lookup
    // cannot depend on case.
    EXPECT_EQ(request->header("X-CUSTOM"), "v1");
    EXPECT_EQ(request->headers.count("x-custom"), 1u);
    EXPECT_EQ(request->headerCount("x-multi"), 2u);
    EXPECT_EQ(request->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request->header("absent"), std::nullopt);
    EXPECT_EQ(request->headerCount("remote_addr"), 0u) << "connection facts are not headers";
}

TEST_F(StandinServerTest, SplitsMultipartBodiesIntoPartsInOrder) {
    // Holds a zero byte, line breaks and a line beginning with two dashes, so a parser must look
    // for the full delimiter and treat content as binary.
    const char pictureBytes[] = "\xFF\xD8\x00\r\n--not-the-boundary\r\n\xFF\xD9";
    // The length is given explicitly, less the literal's closing zero; without it the string would
    // stop at the zero byte after two characters.
    const std::string picture(pictureBytes, sizeof pictureBytes - 1);
    // The file name has a semicolon inside its quotes, which must not end the parameter. The last
    // part names its own charset, different from the UTF-8 text in the first.
    const std::string body =
        "--XyZ123\r\n"
        "Content-Disposition: form-data; name=\"title\"\r\n"
        "\r\n"
        "张三的作业\r\n"
        "--XyZ123\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"a;b.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n"
        "\r\n" +
        picture +
        "\r\n"
        "--XyZ123\r\n"
        "Content-Disposition: form-data; name=\"note\"\r\n"
        "Content-Type: text/plain; charset=GBK\r\n"
        "\r\n"
        "\xD5\xC5\xC8\xFD\r\n"
        "--XyZ123--\r\n";
    auto request = postAndRecord("/upload.do", body, "multipart/form-data; boundary=XyZ123");

    EXPECT_EQ(request.body, body);
    ASSERT_EQ(request.parts.size(), 3u);
    EXPECT_EQ(request.parts[0].name, "title");
    EXPECT_EQ(request.parts[0].filename, "");
    EXPECT_EQ(request.parts[0].content, "张三的作业");
    EXPECT_EQ(request.parts[1].name, "file");
    EXPECT_EQ(request.parts[1].filename, "a;b.jpg");
    EXPECT_EQ(request.parts[1].contentType, "image/jpeg");
    EXPECT_EQ(request.parts[1].content, picture);
    // A part keeps its bytes as sent. The same four bytes appear below in the form as 张三, decoded
    // by the charset the part declared.
    EXPECT_EQ(request.parts[2].content, "\xD5\xC5\xC8\xFD");

    std::multimap<std::string, std::string> expected = {{"title", "张三的作业"}, {"note", "张三"}};
    EXPECT_EQ(request.form, expected) << "the file is a part, not a field";
}

TEST_F(StandinServerTest, ToleratesBrokenMultipartBodies) {
    const std::string complete =
        "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--\r\n";
    // In order: no boundary given, headers that never end, content with no closing delimiter, a
    // boundary that does not occur, and an empty body. The third carries a readable value, "1",
    // yet it is dropped too, so a cut-off body never yields a partial form.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"multipart/form-data", complete},  // no boundary
        {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=\"a\""},
        {"multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1"},
        {"multipart/form-data; boundary=other", complete},
        {"multipart/form-data; boundary=b", ""},
    };
    for (const auto& [contentType, body] : cases) {
        SCOPED_TRACE(contentType + " " + body);
        auto request = postAndRecord("/upload.do", body, contentType);
        EXPECT_EQ(request.body, body);
        EXPECT_TRUE(request.parts.empty());
        EXPECT_TRUE(request.form.empty());
    }
}

TEST_F(StandinServerTest, ParsesCookies) {
    // Two Cookie headers are merged into one map. A pair splits at its first "=", so "token=x=y"
    // gives "x=y", and of the two JSESSIONID values the earlier one stays.
    httplib::Headers headers = {{"Cookie", "JSESSIONID=abc123; token=x=y;empty="},
                                {"Cookie", "late=1; JSESSIONID=second"}};
    auto request = postAndRecord("/c.do", "", "application/x-www-form-urlencoded", headers);
    std::map<std::string, std::string> expected = {
        {"JSESSIONID", "abc123"}, {"token", "x=y"}, {"empty", ""}, {"late", "1"}};
    EXPECT_EQ(request.cookies, expected);
}

TEST_F(StandinServerTest, ScriptedRepliesGoInOrderThenTheStandingOneThenTheEndpoint) {
    // "*" takes any method. The handler is registered before the scripts, yet it answers only once
    // they are gone.
    server.handle("*", "/s.do", [](const standin::RecordedRequest&, standin::Model&) {
        return Reply::text("endpoint");
    });
    server.script("/s.do", Reply::text("first"));
    server.script("/s.do", Reply::text("second"));
    server.scriptAlways("/s.do", Reply::text("always"));
    server.script("/other.do", Reply::text("other"));

    std::vector<std::string> bodies;
    for (int i = 0; i < 4; ++i) {
        // Alternating methods show that scripts go by path alone: the GET takes "first" and the
        // POST takes "second" from the same queue.
        auto result = i % 2 == 0 ? client->Get("/s.do") : client->Post("/s.do", "", "text/plain");
        ASSERT_TRUE(result);
        bodies.push_back(result->body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"first", "second", "always", "always"}));

    server.clearScripts();
    EXPECT_EQ(client->Get("/s.do")->body, "endpoint");
    // This script was never used up, and with no handler behind it the path falls back to the 404.
    EXPECT_EQ(client->Get("/other.do")->status, 404) << "cleared with the rest";
}

TEST_F(StandinServerTest, GzipRepliesAreCompressedOnce) {
    std::string original;
    // Highly repetitive text, so the packed body is sure to come out smaller than the original, as
    // checked below.
    for (int i = 0; i < 200; ++i) original += R"({"_rc":"success","msg":"张三的消息"},)";
    Reply reply = Reply::text(original, "application/json;charset=UTF-8");
    reply.gzip = true;
    server.scriptAlways("/gz.do", reply);

    // The reply's own gzip flag decides, whatever the client says it accepts. If the HTTP library
    // packed the body once more for the accepting client, the header would be doubled or a single
    // gunzip would not give back the text.
    for (const bool asksForGzip : {true, false}) {
        SCOPED_TRACE(asksForGzip);
        httplib::Headers headers;
        if (asksForGzip) headers.emplace("Accept-Encoding", "gzip, deflate");
        auto result = client->Get("/gz.do", headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->get_header_value_count("Content-Encoding"), 1u);
        EXPECT_EQ(result->get_header_value("Content-Encoding"), "gzip");
        ASSERT_GE(result->body.size(), 2u);
        // The two bytes that open every gzip stream.
        EXPECT_EQ(result->body.substr(0, 2), "\x1f\x8b");
        EXPECT_LT(result->body.size(), original.size());
        EXPECT_EQ(gunzip(result->body), original);
    }
}

TEST_F(StandinServerTest, PlainRepliesGoOutAsTheyAre) {
    // Neither compressed for an Accept-Encoding nor cut for a Range: the reply says what is sent.
    server.scriptAlways("/plain.do", Reply::json({{"_rc", "success"}, {"text", "0123456789"}}));
    auto result = client->Get("/plain.do", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=3-"}});
    ASSERT_TRUE(result);
    // A 206 here would mean that the range had been applied.
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(result->has_header("Content-Encoding"));
    EXPECT_FALSE(result->has_header("Content-Range"));
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(nlohmann::json::parse(result->body)["text"], "0123456789");
}

TEST_F(StandinServerTest, RepliesCarryStatusCookiesHeadersAndAnyBody) {
    // The GBK bytes are not valid UTF-8, so the body must pass through without being converted or
    // checked as text.
    Reply page = Reply::text("<p>\xD5\xC5\xC8\xFD</p>", "text/html; charset=GBK");
    page.status = 503;
    page.setCookies = {"JSESSIONID=abc; Path=/; HttpOnly", "token=t1; Path=/app"};
    page.headers = {{"X-Trace", "42"}};
    server.script("/page.do", page);
    server.script("/broken.do", Reply::text("<html>not json", "text/plain"));

    auto result = client->Get("/page.do");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 503);
    EXPECT_EQ(result->body, "<p>\xD5\xC5\xC8\xFD</p>");
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=GBK");
    EXPECT_EQ(result->get_header_value("X-Trace"), "42");
    ASSERT_EQ(result->get_header_value_count("Set-Cookie"), 2u);
    // Two separate headers are required, but compared as a set, so their order does not matter.
    std::set<std::string> cookies = {result->get_header_value("Set-Cookie", 0),
                                     result->get_header_value("Set-Cookie", 1)};
    EXPECT_EQ(cookies, std::set<std::string>(page.setCookies.begin(), page.setCookies.end()));

    auto broken = client->Get("/broken.do");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->body, "<html>not json");
}

TEST_F(StandinServerTest, UnknownPathsAndMethodsAreNotFound) {
    // Registered for POST alone; a GET to the same path must get the same 404 as a path nobody
    // knows.
    server.handle("POST", "/only-post.do", [](const standin::RecordedRequest&, standin::Model&) {
        return Reply::json({{"_rc", "success"}});
    });
    for (const auto& path : {"/nowhere.do", "/only-post.do"}) {
        SCOPED_TRACE(path);
        auto result = client->Get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        EXPECT_EQ(nlohmann::json::parse(result->body), nlohmann::json({{"_rc", "notfound"}}));
    }
    EXPECT_EQ(client->Post("/only-post.do", "", "text/plain")->status, 200);
    // Two GETs answered with 404 and one POST.
    EXPECT_EQ(server.requests().size(), 3u) << "unknown requests are recorded too";
}

TEST_F(StandinServerTest, AFailingHandlerAnswers500) {
    server.handle("*", "/throws.do", [](const standin::RecordedRequest&, standin::Model& model) {
        // Looking up the missing key with at() throws inside the handler. The client still gets an
        // answer, a 500 with a JSON body, and not a dropped connection.
        return Reply::json({{"n", model.data.at("missing").get<int>()}});
    });
    auto result = client->Get("/throws.do");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_EQ(nlohmann::json::parse(result->body)["_rc"], "error");
}

TEST_F(StandinServerTest, DelayedRepliesArriveLateOrTimeTheClientOut) {
    Reply late = Reply::text("late");
    late.delay = std::chrono::milliseconds(100);
    server.script("/late.do", late);
    auto result = client->Get("/late.do");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "late");

    Reply tooLate = Reply::text("too late");
    tooLate.delay = std::chrono::milliseconds(1500);
    server.script("/slow.do", tooLate);
    // 200 ms of patience against a delay of 1500 ms, so the read gives up long before the reply is
    // due.
    client->set_read_timeout(std::chrono::milliseconds(200));
    auto timedOut = client->Get("/slow.do");
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), httplib::Error::Read);
    // The request is already on record while its reply is still held back, so recording comes
    // before the delay.
    EXPECT_TRUE(server.lastRequestTo("/slow.do"));
    // The handler is still waiting out its delay: stopping must end it, not wait for it.
    server.stop();
}

TEST_F(StandinServerTest, RecordsConcurrentRequests) {
    std::vector<std::thread> threads;
    // Atomic because the six threads may count at the same time; the check itself waits until they
    // have joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([this, t, &failures] {
            httplib::Client own("127.0.0.1", server.port());
            for (int i = 0; i < 5; ++i) {
                // With i below 5 the numbers never meet: thread 0 sends 0 to 4 and thread 5 sends
                // 50 to 54, making 6 × 5 = 30 different ids.
                std::string id = std::to_string(t * 10 + i);
                if (!own.Post("/many.do", "id=" + id, "application/x-www-form-urlencoded")) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    std::set<std::string> ids;
    // Collected in a set, so a lost request or one recorded with another's body leaves fewer than
    // 30.
    for (const auto& request : server.requestsTo("/many.do")) ids.insert(*request.field("id"));
    EXPECT_EQ(ids.size(), 30u);
}

// Gives a test its own directory for fixture files and a server that is not started, since
// fixtures load without it listening.
class StandinFixturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name keeps directories apart within a run. Clearing the directory first
        // removes files left by a run that ended before TearDown, which would otherwise be loaded
        // as fixtures.
        dir = std::filesystem::temp_directory_path() /
              ("standin-fixtures-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement, before loadFixtures() reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    std::filesystem::path dir;
    Server server;
};

TEST_F(StandinFixturesTest, MergesEveryJsonFileAndHandlersSeeTheModel) {
    // The second file is laid over the first, object by object: "t1" keeps its name and takes the
    // role "head", "p1" is added, and version 1 becomes 2. The .txt file is passed over.
    write("a-accounts.json",
          R"({"accounts": {"t1": {"name": "王老师", "role": "teacher"}}, "version": 1})");
    write("b-more.json", R"({"accounts": {"p1": {"name": "张三"}, "t1": {"role": "head"}},
                             "version": 2, "classes": []})");
    write("notes.txt", "not a fixture");
    ASSERT_TRUE(server.loadFixtures(dir));

    // Through a const reference, indexing cannot add keys to the model while it is being checked.
    const nlohmann::json& data = server.model().data;
    EXPECT_EQ(data["accounts"]["t1"], nlohmann::json({{"name", "王老师"}, {"role", "head"}}));
    EXPECT_EQ(data["accounts"]["p1"]["name"], "张三");
    EXPECT_EQ(data["version"], 2);

    server.handle("POST", "/rename.do",
                  [](const standin::RecordedRequest& request, standin::Model& model) {
                      // An id the model does not hold gives null here, which is how the handler
                      // recognises an unknown user.
                      auto& account = model.data["accounts"][request.field("id").value_or("")];
                      if (account.is_null()) return Reply::json({{"_rc", "nouser"}});
                      account["name"] = request.field("name").value_or("");
                      return Reply::json({{"_rc", "success"}, {"name", account["name"]}});
                  });
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    // The name goes out in GBK bytes, so the handler can store 李四 only if the form was decoded
    // before it ran.
    auto result = client.Post("/rename.do", "id=p1&name=%C0%EE%CB%C4",
                              "application/x-www-form-urlencoded; charset=GBK");
    ASSERT_TRUE(result);
    EXPECT_EQ(nlohmann::json::parse(result->body)["name"], "李四");
    // The server is running now, so the model is read inside withModel() and not through the plain
    // reference used before the start.
    server.withModel(
        [](standin::Model& model) { EXPECT_EQ(model.data["accounts"]["p1"]["name"], "李四"); });
}

TEST_F(StandinFixturesTest, RejectsABadFileAndKeepsTheModel) {
    // Text cut off in the middle, then two valid JSON documents whose top level is not an object.
    const std::vector<std::pair<std::string, std::string>> badFiles = {
        {"broken.json", R"({"accounts": )"},
        {"list.json", R"([1, 2])"},
        {"text.json", R"("text")"},
    };
    for (const auto& [name, text] : badFiles) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // A good file that would turn "kept" to false. Finding it still true afterwards shows that
        // one bad file discards the whole load, the good files included.
        write("a.json", R"({"kept": false})");
        write(name, text);
        server.model().data = {{"kept", true}};
        EXPECT_FALSE(server.loadFixtures(dir));
        EXPECT_EQ(server.model().data, nlohmann::json({{"kept", true}}));
    }
    EXPECT_FALSE(server.loadFixtures(dir / "missing"));
}

TEST_F(StandinFixturesTest, TheShippedFixturesLoad) {
    // Loads the fixtures in regular use, so a malformed file among them fails here first.
    EXPECT_TRUE(server.loadFixtures(TIVOLA_FIXTURES_DIR));
    EXPECT_TRUE(server.model().data.is_object());
}

TEST(StandinHelpersTest, DecodeFormSplitsAndDecodes) {
    using Fields = std::multimap<std::string, std::string>;
    // Names are decoded like values, and either case of hex digit works: "%2B+%2b" gives "+ +". An
    // empty name is kept, "k=a=b" splits at its first "=", and the broken escapes in "%zz%" stay
    // as written.
    const std::vector<std::tuple<std::string, std::string, Fields>> cases = {
        {"", "UTF-8", {}},
        {"a=1&&b=%2B+%2b", "UTF-8", {{"a", "1"}, {"b", "+ +"}}},
        {"=v&k=a=b&bad=%zz%", "", {{"", "v"}, {"k", "a=b"}, {"bad", "%zz%"}}},
        {"%D5%C5=%C8%FD", "GBK", {{"张", "三"}}},
        // Bytes that are not GB 18030 stay as they came rather than vanish.
        {"n=%FF", "GB18030", {{"n", "\xFF"}}},
    };
    for (const auto& [body, charset, expected] : cases) {
        SCOPED_TRACE(body + " " + charset);
        EXPECT_EQ(standin::decodeForm(body, charset), expected);
    }
}

TEST(StandinHelpersTest, GzipCompressRoundTrips) {
    std::string large;
    // Runs through 0, 138, 25 and so on, meeting all 251 values before it repeats, so bytes above
    // 127 and zeros occur. At 100000 bytes it takes gunzip() about 25 rounds of its 4096-byte
    // buffer.
    for (int i = 0; i < 100000; ++i) large += static_cast<char>((i * 7919) % 251);
    for (const std::string& data : {std::string(), std::string("张三"), large}) {
        std::string compressed = standin::gzipCompress(data);
        // A 10-byte header plus an 8-byte trailer, which the empty input must produce as well.
        ASSERT_GE(compressed.size(), 18u);  // gzip header and trailer at least
        EXPECT_EQ(compressed.substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(gunzip(compressed), data);
    }
}

}  // namespace
