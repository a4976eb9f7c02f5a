#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include "platform/net/Url.h"
#include "standin/Server.h"
#include "standin/ServiceCommand.h"
#include "standin/StaticFiles.h"

namespace {

using standin::Server;

// The folder name joins the process id and the test name, so tests running in parallel processes
// do not touch each other's files.
class StandinStaticTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("standin-static-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of an earlier run are cleared first;
        // create_directories alone would keep them.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "static" / "h5" / "app");
        write("static/h5/app/index.html", "<title>页</title>");
        write("static/h5/app/main.js", "var a = 1;");
        write("static/voice.amr", "#!AMR\n");
        // This file lies beside "static", not in it, and has two uses: loadFixtures(dir) brings
        // its "links" into the model, and the path tests try to reach it through the static
        // folder.
        write("secret.json", R"({"links": ["http://content.localhost/a.png",
                                          "http://event.localhost:9/kept",
                                          "http://127.0.0.1:18080/plain",
                                          "http://example.com/b"]})");
    }
    // The server stops before its files go. This also runs after tests that never called start(),
    // so stop() has to cope with a server that is not running.
    void TearDown() override {
        server.stop();
        std::filesystem::remove_all(dir);
    }
    // Binary mode keeps the bytes as given, which the body comparisons need. The temporary stream
    // closes at the end of the statement, so the file is complete on return; its parent folder
    // must already exist.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    std::filesystem::path dir;
    Server server;
};

TEST_F(StandinStaticTest, ServesTheFixturesStaticFilesWithTheirTypes) {
    ASSERT_TRUE(server.loadFixtures(dir));
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    // A status of 0 is a marker, not an HTTP code: it accepts any answer from 400 up. The type and
    // body are compared for 200 alone.
    struct Case {
        std::string path;
        int status;
        std::string type;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/h5/app/index.html", 200, "text/html;charset=UTF-8", "<title>页</title>"},
        {"/h5/app/", 200, "text/html;charset=UTF-8", "<title>页</title>"},
        {"/h5/app/main.js", 200, "application/javascript;charset=UTF-8", "var a = 1;"},
        {"/voice.amr", 200, "audio/amr", "#!AMR\n"},
        // Nothing outside the static folder, however it is spelt (0: refused, by the server or
        // by the HTTP library).
        {"/../secret.json", 0, "", ""},
        {"/h5/../../secret.json", 0, "", ""},
        {"/h5/%2e%2e/%2e%2e/secret.json", 0, "", ""},
        {"/missing.png", 404, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = client.Get(c.path.c_str());
        // Even a refused path must bring an HTTP answer; a transport error would leave no response
        // to dereference below.
        ASSERT_TRUE(result);
        if (c.status == 0) {
            EXPECT_GE(result->status, 400);
            // "links" is the key inside secret.json, so its absence shows that an error reply does
            // not carry the file's text.
            EXPECT_EQ(result->body.find("links"), std::string::npos);
            continue;
        }
        EXPECT_EQ(result->status, c.status);
        if (c.status != 200) continue;
        EXPECT_EQ(result->get_header_value("Content-Type"), c.type);
        EXPECT_EQ(result->body, c.body);
    }
}

TEST_F(StandinStaticTest, LinksOutOfTheFolderAreNotFollowed) {
    // The link's target exists and is readable, so a refusal comes from where it leads, not from a
    // dangling link.
    std::filesystem::create_symlink(dir / "secret.json", dir / "static" / "link.json");
    EXPECT_FALSE(standin::staticFileReply(dir / "static", "/link.json"));
    // The counterpart that must succeed: without it, a function that refuses everything would pass
    // this test. The next line differs just by the missing leading slash.
    EXPECT_TRUE(standin::staticFileReply(dir / "static", "/voice.amr"));
    EXPECT_FALSE(standin::staticFileReply(dir / "static", "voice.amr"));
    EXPECT_FALSE(standin::staticFileReply(dir / "static", "/h5\\..\\..\\secret.json"));
}

TEST_F(StandinStaticTest, FamilyAddressesOfTheFixturesGetThePortTheServiceListensOn) {
    ASSERT_TRUE(server.loadFixtures(dir));
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());
    // The family name is lower-cased when it becomes a host name: "groupMessage" gives
    // "groupmessage.localhost".
    EXPECT_EQ(server.familyUrl("groupMessage"), "http://groupmessage.localhost:" + port);
    server.withModel([&](standin::Model& model) {
        // Of the four links just the first gains the port. The second already names port 9, the
        // third is a numeric address and the fourth lies outside localhost.
        EXPECT_EQ(model.data["links"],
                  nlohmann::json({"http://content.localhost:" + port + "/a.png",
                                  "http://event.localhost:9/kept", "http://127.0.0.1:18080/plain",
                                  "http://example.com/b"}));
    });
}

// The port goes straight after the host, whether a path, a query or the end of the text follows.
// Bare "localhost", https addresses and text without a scheme come back unchanged.
TEST(StandinAddressTest, PinsOnlyPortlessLoopbackFamilyAddresses) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://content.localhost/a.png", "http://content.localhost:8/a.png"},
        {"http://content.localhost", "http://content.localhost:8"},
        {"http://content.localhost?x=1", "http://content.localhost:8?x=1"},
        {"http://content.localhost:9/a.png", "http://content.localhost:9/a.png"},
        {"http://localhost/a", "http://localhost/a"},
        {"http://notlocalhost/a", "http://notlocalhost/a"},
        {"https://content.localhost/a", "https://content.localhost/a"},
        {"content.localhost/a", "content.localhost/a"},
        {"", ""},
    };
    for (const auto& [text, pinned] : cases) EXPECT_EQ(standin::pinFamilyAddress(text, 8), pinned);
}

TEST(StandinAddressTest, LoopbackNamesAreLocalhostAndItsSubdomains) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"localhost", true},          {"login.localhost", true},  {"a.b.localhost", true},
        {"LOGIN.LOCALHOST", true},    {"login.localhost.", true}, {"notlocalhost", false},
        {"localhost.example", false}, {"127.0.0.1", false},       {"", false},
    };
    for (const auto& [host, loopback] : cases)
        EXPECT_EQ(platform::net::isLoopbackName(host), loopback) << host;
}

// ---- faults the console asks for ---------------------------------------------------------------

TEST(ServiceFaultTest, ParsesEachFaultAndRefusesTheRest) {
    using Kind = standin::ServiceFault::Kind;
    const auto status = standin::parseServiceFault("fail /login.do 503");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, Kind::Status);
    EXPECT_EQ(status->path, "/login.do");
    EXPECT_EQ(status->status, 503);
    // Extra blanks before, between and after the words do not change the result.
    const auto notJson = standin::parseServiceFault("  fail /a.do   notjson ");
    ASSERT_TRUE(notJson);
    EXPECT_EQ(notJson->kind, Kind::NotJson);
    const auto delay = standin::parseServiceFault("fail /a.do delay 2.5");
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->kind, Kind::Delay);
    // The delay is read in seconds, fractions included, and kept in milliseconds: 2.5 becomes
    // 2500.
    EXPECT_EQ(delay->delay, std::chrono::milliseconds(2500));

    // Besides wrong shapes, the list probes the limits: statuses 99 and 600 and delays of -1 and
    // 601 seconds are refused. "nan" needs its own case because every ordered comparison with it
    // is false, so a check for "too small or too large" would let it through.
    for (const std::string bad :
         {"", "break /a.do 500", "fail", "fail /a.do", "fail a.do 500", "fail /a.do?x=1 500",
          "fail /a.do 99", "fail /a.do 600", "fail /a.do 5xx", "fail /a.do delay",
          "fail /a.do delay -1", "fail /a.do delay 601", "fail /a.do delay nan",
          "fail /a.do notjson extra", "fail /a.do 500 extra"}) {
        std::string error;
        EXPECT_FALSE(standin::parseServiceFault(bad, &error)) << bad;
        EXPECT_NE(error.find("usage: service fail PATH STATUS|notjson|delay SECONDS"),
                  std::string::npos)
            << bad << ": " << error;
    }
}

TEST(ServiceFaultTest, OnlyTheNextRequestToThePathMeetsTheFault) {
    Server server;
    server.handle("GET", "/a.do", [](const standin::RecordedRequest&, standin::Model&) {
        return standin::Reply::json({{"rc", "success"}});
    });
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());

    standin::applyServiceFault(server, *standin::parseServiceFault("fail /a.do 503"));
    EXPECT_EQ(client.Get("/a.do")->status, 503);
    // The second request shows that the first one used the fault up.
    EXPECT_EQ(client.Get("/a.do")->status, 200);

    standin::applyServiceFault(server, *standin::parseServiceFault("fail /a.do notjson"));
    auto notJson = client.Get("/a.do");
    EXPECT_EQ(notJson->status, 200);
    // With exceptions turned off, parse() returns a discarded value for text that is not JSON. The
    // status stays 200, so a client notices this fault only by reading the body.
    EXPECT_TRUE(nlohmann::json::parse(notJson->body, nullptr, false).is_discarded());

    // A delay answers as usual, later; too late for a short read time-out.
    standin::applyServiceFault(server, *standin::parseServiceFault("fail /a.do delay 2"));
    // 200 ms is well short of the 2 second delay, so the client gives up. That request still
    // consumes the fault, and the next one gets the handler's normal reply.
    client.set_read_timeout(std::chrono::milliseconds(200));
    EXPECT_FALSE(client.Get("/a.do"));
    client.set_read_timeout(std::chrono::seconds(5));
    EXPECT_EQ(client.Get("/a.do")->body, R"({"rc":"success"})");
    server.stop();
}

TEST(ServiceFaultTest, TheLastRequestToAPathIsDescribedFieldByField) {
    Server server;
    server.handle("POST", "/a.do", [](const standin::RecordedRequest&, standin::Model&) {
        return standin::Reply::json({{"rc", "success"}});
    });
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    // Before any request to the path there is nothing to describe, and the result is empty.
    EXPECT_FALSE(standin::describeLastRequest(server, "/a.do"));
    client.Post("/a.do?x=1", "msgIds=7&receiveNum=0", "application/x-www-form-urlencoded");
    client.Post("/a.do", "msgIds=8&receiveNum=1", "application/x-www-form-urlencoded");
    // The values 8 and 1 come from the second post; the first one's 7 and 0 are no longer shown.
    EXPECT_EQ(standin::describeLastRequest(server, "/a.do"),
              "POST /a.do\nfield msgIds = 8\nfield receiveNum = 1");
    // The items hold name, content, file name and content type. The one without a file name is
    // described as a field, the other as a file with its type and size: "abc" is 3 bytes.
    httplib::MultipartFormDataItems items = {{"fileType", "2", "", ""},
                                             {"mediaFile", "abc", "image", "image/jpeg"}};
    client.Post("/a.do", items);
    EXPECT_EQ(standin::describeLastRequest(server, "/a.do"),
              "POST /a.do\nfield fileType = 2\nfile mediaFile = image (image/jpeg, 3 bytes)");
    server.stop();
}

}  // namespace
