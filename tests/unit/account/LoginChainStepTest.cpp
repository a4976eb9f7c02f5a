/*
 * Feeds hand-made HTTP responses to LoginChainStep and checks both the reply it returns and the
 * run records it writes. The tests go from the plain reading calls, which record only text that is
 * not JSON, through writeServerError(), which records a refusal, to the accepting calls, which
 * join both and return a value only on success. Login steps and the user-information step are
 * compared throughout, because they treat escapes in the reply text differently. No service or
 * screen is involved; a fresh log capture in each case keeps its records apart.
 */
#include "account/LoginChainStep.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpResponse.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

// The step is built with this id, and the captured records are looked up by it.
const std::string kPageId = "chain.view";
// Handed to the step as plain text; the record must give it back unchanged in "li".
const std::string kLocation = "FILE:Screen.cpp FUNCTION:replyArrived LINE:7";

// The status is 200 for all of them, so what differs between cases is the body and the declared
// type, never a transport failure.
platform::net::Response replyOf(const std::string& body, const std::string& contentType) {
    platform::net::Response response;
    response.statusCode = 200;
    response.headers.emplace("content-type", contentType);
    response.body = body;
    return response;
}

// The content as the screen wrote it: the log wraps plain text as {"content": text}.
std::string contentOf(const testsupport::CapturedRecord& record) {
    // A record without "co" is read as an empty object and ends as "<not wrapped>", so it cannot
    // be mistaken for a record whose content is the empty string.
    const auto parsed = platform::Value::parse(record.text("co").value_or("{}"));
    return parsed.is_object() && parsed.contains("content") ? parsed["content"].get<std::string>()
                                                            : std::string("<not wrapped>");
}

class LoginChainStepTest : public LogTest {};

// A reply that is not JSON gives one format-error record in the screen's words; a JSON reply,
// also a refusal, gives none here: the screen decides what a refusal records.
TEST_F(LoginChainStepTest, AReplyThatIsNotJsonIsRecordedOnce) {
    enum class Step { Login, UserInfo };
    struct Case {
        const char* name;
        Step step;
        std::string replyWord;  // login steps only
        std::string body;
        std::string contentType;
        std::string content;      // the record's content; "" for no record
        std::string requestName;  // of the record
    };
    const Case cases[] = {
        {"login, not JSON", Step::Login, "responseStr", "<html>", "text/html",
         "error=JSON text did not parse at byte 1, responseStr=<html>", "登录"},
        {"selection, chooser's word", Step::Login, "resString", "<html>", "text/html",
         "error=JSON text did not parse at byte 1, resString=<html>", "登录"},
        // The login steps decode "\u" escapes for the record, the user-information step keeps them.
        {"login, escapes decoded", Step::Login, "responseStr", "<p>\\u674e:", "text/html",
         "error=JSON text did not parse at byte 1, responseStr=<p>李\\:", "登录"},
        {"user information, escapes kept", Step::UserInfo, "", "<p>\\u674e:", "text/html",
         "error=JSON text did not parse at byte 1, resString=<p>\\u674e\\:", "获取用户信息"},
        {"login, JSON refusal", Step::Login, "responseStr", R"({"_rc":"fail"})", "application/json",
         "", ""},
        {"user information, JSON", Step::UserInfo, "", R"({"_rc":"success"})", "application/json",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture;
        const LoginChainStep step(kPageId);
        const auto response = replyOf(c.body, c.contentType);
        const LoginReply reply = c.step == Step::Login
                                     ? step.readLoginReply(kLocation, response, c.replyWord)
                                     : step.readUserInfoReply(kLocation, response);

        const auto records = capture.runRecords(kPageId);
        // An empty expectation means that the body parsed. The JSON refusal belongs here too: it
        // has a value and leaves no record, as reading does not judge "_rc".
        if (c.content.empty()) {
            EXPECT_TRUE(reply.json.has_value());
            EXPECT_TRUE(records.empty());
            continue;
        }
        EXPECT_FALSE(reply.json.has_value());
        // Must hold before the first record is taken. A failure ends the whole test, so later
        // cases do not run.
        ASSERT_EQ(records.size(), 1u);
        const auto& record = records[0];
        EXPECT_EQ(contentOf(record), c.content);
        EXPECT_EQ(record.text("rn"), c.requestName);
        EXPECT_EQ(record.text("re"), "Response Data Format Error");
        EXPECT_EQ(record.text("le"), "WARNING");
        EXPECT_EQ(record.text("li"), kLocation);
        // The field must be there and empty: text() gives an optional, and one without a value
        // does not equal "".
        EXPECT_EQ(record.text("ru"), "");
        EXPECT_EQ(record.text("bt"), "");
        // Here value_or() makes a missing field fail just like an empty one.
        EXPECT_NE(record.text("et").value_or(""), "");
    }
}

// A refusal quotes the reply text as the step read it, under the request the screen names.
TEST_F(LoginChainStepTest, ARefusalQuotesTheReplyAsItsStepReadIt) {
    struct Case {
        const char* name;
        bool userInfoStep;
        std::string requestName;
        std::string content;
    };
    const std::string body = R"({"_rc":"fail","msg":"\u62d2"})";
    const Case cases[] = {
        {"login step", false, "登录",
         R"(error=服务端返回结果失败, resString={\"_rc\"\:\"fail\",\"msg\"\:\"拒\"})"},
        {"user-information step", true, "获取用户信息",
         R"(error=服务端返回结果失败, resString={\"_rc\"\:\"fail\",\"msg\"\:\"\u62d2\"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture;
        const LoginChainStep step(kPageId);
        const auto response = replyOf(body, "application/json");
        // The login step is given "responseStr", yet the refusal is recorded with "resString" for
        // both steps. The word passed in serves only the record of a reply that is not JSON.
        const LoginReply reply = c.userInfoStep
                                     ? step.readUserInfoReply(kLocation, response)
                                     : step.readLoginReply(kLocation, response, "responseStr");
        ASSERT_TRUE(reply.json.has_value());
        EXPECT_FALSE(LoginReply::succeeded(*reply.json));
        // Reading a JSON reply wrote nothing, so the single record found below comes from this
        // call.
        step.writeServerError(kLocation, reply, c.requestName);

        const auto records = capture.runRecords(kPageId);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(contentOf(records[0]), c.content);
        EXPECT_EQ(records[0].text("rn"), c.requestName);
        EXPECT_EQ(records[0].text("re"), "Server Response Data Error");
        EXPECT_EQ(records[0].text("le"), "WARNING");
        EXPECT_EQ(records[0].text("bt"), "");
    }
}

// A screen goes on only with a reply that is JSON and says "success"; a refusal is recorded
// only under the request the screen names, an unreadable reply always.
TEST_F(LoginChainStepTest, OnlyASuccessfulReplyIsAccepted) {
    // An empty optional in place of a request name: the step then keeps a refusal out of the log,
    // though it still rejects the reply.
    const std::optional<std::string> silent;
    struct Case {
        const char* name;
        bool userInfoStep;
        std::string body;
        std::optional<std::string> refusalRequest;
        bool accepted;
        std::vector<std::string> results;  // of the records, in order
    };
    // The last case is neither success nor a format error: "[1]" parses, so there is no "Response
    // Data Format Error", but it has no "_rc" to say "success", so it is rejected. Being silent,
    // it leaves no record at all.
    const Case cases[] = {
        {"login success", false, R"({"_rc":"success","jsonResult":{}})", "登录", true, {}},
        {"login refused, recorded",
         false,
         R"({"_rc":"fail"})",
         "登录",
         false,
         {"Server Response Data Error"}},
        {"login refused, silent", false, R"({"_rc":"fail"})", silent, false, {}},
        {"login not JSON, silent", false, "<html>", silent, false, {"Response Data Format Error"}},
        {"user information success", true, R"({"_rc":"success"})", "获取用户信息", true, {}},
        {"user information refused, recorded",
         true,
         R"({"_rc":"fail"})",
         "获取用户信息",
         false,
         {"Server Response Data Error"}},
        {"user information refused, silent", true, R"({"_rc":"fail"})", silent, false, {}},
        {"user information not JSON",
         true,
         "<html>",
         "获取用户信息",
         false,
         {"Response Data Format Error"}},
        {"user information, JSON that is no object", true, "[1]", silent, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture;
        const LoginChainStep step(kPageId);
        // Even "<html>" is declared as JSON here, so the format error must come from parsing the
        // body and not from the content type.
        const auto response = replyOf(c.body, "application/json");
        const auto reply =
            c.userInfoStep
                ? step.acceptUserInfoReply(kLocation, response, c.refusalRequest)
                : step.acceptLoginReply(kLocation, response, "responseStr", c.refusalRequest);
        EXPECT_EQ(reply.has_value(), c.accepted);
        if (reply) {
            // The caller gets the whole reply, with "_rc" still in it, and not just its
            // "jsonResult".
            EXPECT_EQ(*reply, platform::Value::parse(c.body));
        }
        std::vector<std::string> results;
        for (const auto& record : capture.runRecords(kPageId)) {
            results.push_back(record.text("re").value_or(""));
            // The name given by the screen applies to refusals alone. A format error carries the
            // step's own request name, which AReplyThatIsNotJsonIsRecordedOnce checks.
            if (c.refusalRequest && record.text("re") == "Server Response Data Error") {
                EXPECT_EQ(record.text("rn"), *c.refusalRequest);
            }
        }
        // Comparing whole lists also catches a surplus record or a wrong order.
        EXPECT_EQ(results, c.results);
    }
}

}  // namespace
}  // namespace logtest
