#include <gtest/gtest.h>

#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "platform/net/HttpClient.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

using namespace std::chrono_literals;

const std::string kSamplePath = "/client/sample.do";
const std::string kPageId = "sample.view";

class RequestRunLogTest : public LogTest {
  protected:
    // Sends one request to `url` the way every request of the client does.
    RequestRunLog::Reply send(const std::string& url,
                              const std::string& replyWord = "responseStr") {
        RequestRunLog runLog(kPageId, "示例请求", url);
        // Must come before the request is sent: it writes the first record and sets the begin time
        // that the closing record repeats.
        runLog.begin(ZAM_LOCATION());
        std::optional<RequestRunLog::Reply> reply;
        clock().advance(250ms);  // the reply comes later than the request left
        platform::net::HttpClient::shared().send(
            platform::net::Request::post(url, {}), [&](const platform::net::Response& response) {
                // The callback uses runLog and reply by reference; both live on this stack frame,
                // which stays in place while the loop below is pumped.
                reply = runLog.finish(ZAM_LOCATION(), response, replyWord);
            });
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        return reply.value_or(RequestRunLog::Reply{});
    }

    std::string url() { return service().baseUrl() + kSamplePath; }
};

TEST_F(RequestRunLogTest, OutcomesOfTheCommonReplyPattern) {
    struct Case {
        std::optional<standin::Reply> reply;  // nothing: no connection
        RequestRunLog::Outcome outcome;
        // An empty string stands for two things: empty content after a success, and for the deeply
        // nested reply a message that is checked by a fragment instead. For failed connections the
        // text is not compared, since the transport's description varies.
        std::string content;
        std::string result;
        std::string level;
    };
    // In the fail case the text is called resString although send passes responseStr by default:
    // among these cases the caller's word is used just for the reply that did not parse. The last
    // case opens 60001 arrays, far beyond the parser's limit of 256 levels.
    const Case cases[] = {
        {standin::Reply::json({{"_rc", "success"}, {"n", 1}}), RequestRunLog::Outcome::Success, "",
         "SUCCESS", "INFO"},
        {standin::Reply::json({{"_rc", "fail"}}), RequestRunLog::Outcome::ServerError,
         "error=服务端返回结果失败, resString={\\\"_rc\\\"\\:\\\"fail\\\"}",
         "Server Response Data Error", "WARNING"},
        {standin::Reply::text("<html>"), RequestRunLog::Outcome::NotJson,
         "error=JSON text did not parse at byte 1, responseStr=<html>",
         "Response Data Format Error", "WARNING"},
        {std::nullopt, RequestRunLog::Outcome::ConnectFailed, "error=", "Connect Server Failed",
         "WARNING"},
        // Fifty megabytes of reply: stopped at the cap, with a record of its own.
        {standin::Reply::text(std::string(50 * 1024 * 1024, ' ')),
         RequestRunLog::Outcome::ConnectFailed, "error=", "Response Too Large", "WARNING"},
        {standin::Reply::text("[" + std::string(60000, '[')), RequestRunLog::Outcome::NotJson, "",
         "Response Data Format Error", "WARNING"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture capture;
        std::string target = url();
        if (c.reply) {
            service().script(kSamplePath, *c.reply);
        } else {
            // Nothing is expected to listen on port 1 of the local machine, so the connection is
            // refused at once.
            target = "http://127.0.0.1:1" + kSamplePath;
        }
        const auto reply = send(target);
        EXPECT_EQ(reply.outcome, c.outcome) << c.result;

        const auto records = capture.runRecords(kPageId);
        // The extra record of the oversized reply does not disturb this number, because records
        // are picked by page id and that one has another.
        ASSERT_EQ(records.size(), 2u);
        const auto& before = records[0];
        const auto& after = records[1];
        // The first record is written before the outcome is known, so end time and result are
        // still empty.
        EXPECT_EQ(before.text("et"), "");
        EXPECT_EQ(before.text("re"), "");
        EXPECT_EQ(before.text("le"), "INFO");
        EXPECT_EQ(before.text("rn"), "示例请求");
        EXPECT_EQ(before.text("ru"), target);
        EXPECT_EQ(after.text("bt"), before.text("bt"));
        // Exact equality works because the test clock still shows the moment at which finish ran.
        // It was advanced by 250 ms after begin, so the two times must differ.
        EXPECT_EQ(after.text("et"), GlobalSets::getCurrentTime());
        EXPECT_NE(after.text("et"), after.text("bt"));
        EXPECT_EQ(after.text("re"), c.result);
        EXPECT_EQ(after.text("le"), c.level);
        const std::string content =
            c.content.empty() ? std::string() : *ZamLog::dealStringInJSON(std::string(c.content));
        if (c.content.empty() && c.outcome == RequestRunLog::Outcome::NotJson) {
            EXPECT_NE(after.text("co")->find("nests deeper than 256 levels"), std::string::npos);
        } else if (c.outcome == RequestRunLog::Outcome::ConnectFailed) {
            // The transport's own description follows, escaped.
            const auto parsed = platform::Value::parse(after.text("co").value_or("{}"));
            EXPECT_EQ(parsed["content"].get<std::string>().rfind("error=Error Domain", 0), 0u)
                << after.text("co").value_or("");
        } else {
            EXPECT_EQ(after.text("co"), content);
        }
        // Searching backwards from position 0 can match at the very start alone, so a result of 0
        // means the text has this prefix.
        EXPECT_EQ(after.text("li")->rfind("FILE:RequestRunLogTest.cpp FUNCTION:", 0), 0u);
    }
}

TEST_F(RequestRunLogTest, SomeCallsNameTheReplyTextResString) {
    testsupport::LogCapture capture;
    service().script(kSamplePath, standin::Reply::text("oops"));
    send(url(), "resString");
    const auto last = capture.lastRunRecord(kPageId);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text("co"),
              *ZamLog::dealStringInJSON(std::string("error=JSON text did not parse at byte 1, "
                                                    "resString=oops")));
}

// The body is valid JSON but an array, so it cannot say success: the outcome is ServerError, not
// NotJson, and the parsed value is still handed back.
TEST_F(RequestRunLogTest, ReadingAloneWritesNothing) {
    testsupport::LogCapture capture;
    platform::net::Response response;
    response.statusCode = 200;
    response.body = "[1]";
    const auto reply = RequestRunLog::read(response);
    EXPECT_EQ(reply.outcome, RequestRunLog::Outcome::ServerError);
    EXPECT_TRUE(reply.json.is_array());
    EXPECT_TRUE(capture.records().empty());
}

// An unreadable reply has one record in every caller's words: the parser's error, or for JSON
// that is not an object that fact, then the reply text under the caller's name, both escaped.
TEST_F(RequestRunLogTest, AnUnreadableReplyHasOneRecord) {
    struct Case {
        const char* name;
        std::string body;
        std::string replyWord;
        std::string content;
    };
    // The contents are written as already escaped, with a backslash before quotes and colons: the
    // body ["a:b"] appears as [\"a\:b\"].
    const Case cases[] = {
        {"not JSON", "<a href=\"x\">:", "responseStr",
         R"(error=JSON text did not parse at byte 1, responseStr=<a href=\"x\">\:)"},
        {"not JSON, resString", "oops", "resString",
         "error=JSON text did not parse at byte 1, resString=oops"},
        {"JSON array", R"(["a:b"])", "responseStr",
         R"(error=JSON text is not an object, responseStr=[\"a\:b\"])"},
        {"JSON text", R"("x")", "resString",
         R"(error=JSON text is not an object, resString=\"x\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture;
        platform::net::Response response;
        response.statusCode = 200;
        response.body = c.body;
        RequestRunLog runLog(kPageId, "示例请求", url());
        runLog.begin(ZAM_LOCATION());
        // For the array, read answers ServerError, as the test above shows, yet the record says
        // Response Data Format Error: unreadable reports that the caller could not use the reply,
        // whatever the outcome was.
        runLog.unreadable(ZAM_LOCATION(), RequestRunLog::read(response), c.replyWord);

        const auto records = capture.runRecords(kPageId);
        ASSERT_EQ(records.size(), 2u);
        const auto& record = records[1];
        EXPECT_EQ(record.text("co"), *ZamLog::dealStringInJSON(std::string(c.content)));
        EXPECT_EQ(record.text("re"), "Response Data Format Error");
        EXPECT_EQ(record.text("le"), "WARNING");
        EXPECT_EQ(record.text("rn"), "示例请求");
        EXPECT_EQ(record.text("ru"), url());
        EXPECT_EQ(record.text("bt"), records[0].text("bt"));
    }
    // A caller that parsed the text itself names the parser's error.
    testsupport::LogCapture capture;
    // No begin was called on this temporary, so its record has an empty begin time. The reply word
    // is left out and falls back to responseStr, and the text t:1 is logged as t\:1.
    RequestRunLog(kPageId, "示例请求", url()).unreadable(ZAM_LOCATION(), "bad \"x\"", "t:1");
    const auto last = capture.lastRunRecord(kPageId);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text("co"),
              *ZamLog::dealStringInJSON(std::string(R"(error=bad \"x\", responseStr=t\:1)")));
    EXPECT_EQ(last->text("bt"), "");
}

}  // namespace
}  // namespace logtest
