/*
 * Checks how ZamLog asks a scripted test service for the public address and what it does with the
 * reply. A request leaves two run records under kPublicIpPageId, one before the reply and one with
 * the outcome, and askAndWait counts them to know when it is done. An accepted address stays in
 * the log entity and appears as "pi" in later records; a failed request leaves the earlier address
 * in place. Cases in a table share one entity and one capture, so their order matters.
 */
#include <gtest/gtest.h>

#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

class PublicIpTest : public LogTest {
  protected:
    // Asks for the address and waits for the outcome record.
    void askAndWait(testsupport::LogCapture& capture) {
        // The capture still holds the records of earlier requests, so the wait is for two more
        // than there were before this one. If that fails, ASSERT_TRUE leaves this helper, not the
        // calling test.
        const size_t before = capture.runRecords(ZamLog::kPublicIpPageId).size();
        log().getPublicIpFromServer();
        ASSERT_TRUE(pumpUntil(
            [&] { return capture.runRecords(ZamLog::kPublicIpPageId).size() >= before + 2; }));
    }
};

TEST_F(PublicIpTest, OutcomesOfTheAddressRequest) {
    struct Case {
        std::optional<standin::Reply> reply;  // nothing: no connection
        std::string result;
        std::string level;
        std::string contentStart;
        std::string publicIp;  // after the reply
    };
    // The cases build on each other. The first sets the address and the next three fail in
    // different ways without losing it. The last reports success but has no "ip", which counts as
    // success and clears the address.
    const Case cases[] = {
        {standin::Reply::json({{"_rc", "success"}, {"ip", "203.0.113.9"}}), "SUCCESS", "INFO",
         "publicIip=203.0.113.9", "203.0.113.9"},
        {standin::Reply::json({{"_rc", "busy"}}), "FAILED", "WARNING",
         "error=返回失败, resString={\\\"_rc\\\"\\:\\\"busy\\\"}", "203.0.113.9"},
        {standin::Reply::text("<html>"), "Response Data Format Error", "WARNING",
         "error=JSON text did not parse at byte 1, resString=<html>", "203.0.113.9"},
        {std::nullopt, "Connect Server Failed", "WARNING", "error=Error Domain=", "203.0.113.9"},
        {standin::Reply::json({{"_rc", "success"}}), "SUCCESS", "INFO", "publicIip=(null)", ""},
    };
    log().LogInitRes();
    EXPECT_EQ(log().publicIp(), "");
    testsupport::LogCapture capture;
    for (const auto& c : cases) {
        if (c.reply) {
            service().script(ZamLog::kPublicIpPath, *c.reply);
        } else {
            // Without a reply the host is pointed at port 1 of the local machine, where normally
            // nothing listens, so connecting fails. current() is changed as a copy and takes
            // effect through install.
            auto settings = Settings::current();
            settings.hosts["mobilePages"] = "http://127.0.0.1:1";
            Settings::install(settings);
        }
        // Built after the host may have changed, because the record must show the address really
        // asked.
        const std::string url = Settings::current().host("mobilePages") + ZamLog::kPublicIpPath;
        askAndWait(capture);
        const auto records = capture.runRecords(ZamLog::kPublicIpPageId);
        ASSERT_GE(records.size(), 2u);
        // The last two records belong to this case: the one before the reply, then the outcome.
        // The first has an empty "et" and "re", and both share the same "bt".
        const auto& before = records[records.size() - 2];
        const auto& after = records.back();
        EXPECT_EQ(before.text("rn"), "获取公网IP");
        EXPECT_EQ(before.text("ru"), url);
        EXPECT_EQ(before.text("co"), "");
        EXPECT_EQ(before.text("et"), "");
        EXPECT_EQ(before.text("re"), "");
        EXPECT_EQ(before.text("le"), "INFO");
        EXPECT_EQ(after.text("bt"), before.text("bt"));
        EXPECT_EQ(after.text("re"), c.result);
        EXPECT_EQ(after.text("le"), c.level);
        const auto content = platform::Value::parse(after.text("co").value_or("{}"));
        // "co" is JSON text whose "content" holds the message, and only its beginning is compared.
        // In the "busy" case the quoted reply still has backslashes before its quotes and colon
        // after this parsing.
        EXPECT_EQ(content["content"].get<std::string>().rfind(c.contentStart, 0), 0u)
            << content.dump();
        EXPECT_EQ(log().publicIp(), c.publicIp) << c.result;

        // The hosts must point at the test service again, or the next case would fail to connect
        // as well.
        if (!c.reply) {
            auto settings = Settings::current();
            settings.pointAllHostsAt(service().baseUrl());
            Settings::install(settings);
        }
    }
    const auto request = service().lastRequestTo(ZamLog::kPublicIpPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->header("Client-Type"), "Zam-iOS-Client");
}

TEST_F(PublicIpTest, OnlyAnAddressBecomesThePublicIp) {
    struct Case {
        const char* name;
        platform::Value ip;
        bool accepted;
    };
    // The number is the first case's address as one 32-bit integer, 203 * 2^24 + 113 * 2^8 + 9,
    // and is refused because it is not text. The text with a script tag starts with a valid
    // address, so checking the beginning alone would not be enough.
    const Case cases[] = {
        {"IPv4", "203.0.113.9", true},
        {"IPv6", "2001:db8::1", true},
        {"three megabytes", std::string(3 * 1024 * 1024, '9'), false},
        {"address and more", "203.0.113.9 <script>", false},
        {"bracketed IPv6", "[2001:db8::1]", false},
        {"a number", 3405803785u, false},
        {"an object", platform::Value{{"ip", "203.0.113.9"}}, false},
        {"empty", "", false},
    };
    log().LogInitRes();
    testsupport::LogCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A known address is set before each case. After a refusal it must still be there, which
        // tells "kept" apart from "cleared" and from a value left by the case before.
        service().script(ZamLog::kPublicIpPath,
                         standin::Reply::json({{"_rc", "success"}, {"ip", "198.51.100.4"}}));
        askAndWait(capture);
        service().script(ZamLog::kPublicIpPath,
                         standin::Reply::json({{"_rc", "success"}, {"ip", c.ip}}));
        askAndWait(capture);
        const auto outcome = capture.runRecords(ZamLog::kPublicIpPageId).back();
        EXPECT_EQ(log().publicIp(), c.accepted ? c.ip.get<std::string>() : "198.51.100.4");
        EXPECT_EQ(outcome.text("re"), c.accepted ? "SUCCESS" : "Response Data Format Error");
        // The limit holds for the three-megabyte value too, so a refused value must not be copied
        // whole into the record.
        EXPECT_LT(outcome.text("co").value_or("").size(), 200u);
    }
}

TEST_F(PublicIpTest, ADeeplyNestedReplyIsNotJson) {
    // About 120 KB of nesting: read as no JSON at all, and every record stays writable.
    std::string deep(60000, '[');
    deep += std::string(60000, ']');
    log().LogInitRes();
    testsupport::LogCapture capture;
    service().script(ZamLog::kPublicIpPath, standin::Reply::text(deep, "application/json"));
    askAndWait(capture);
    const auto outcome = capture.runRecords(ZamLog::kPublicIpPageId).back();
    EXPECT_EQ(outcome.text("re"), "Response Data Format Error");
    EXPECT_NE(outcome.text("co").value_or("").find("nests deeper than 256 levels"),
              std::string::npos);
    EXPECT_EQ(log().publicIp(), "");
}

TEST_F(PublicIpTest, RecordsCarryTheAddressOnceKnown) {
    service().withModel([](standin::Model& model) { model.data["publicIp"] = "198.51.100.4"; });
    testsupport::LogCapture capture;
    // LogInitRes clears the address, so it has to come before the request.
    log().LogInitRes();
    askAndWait(capture);
    // The record written before the reply has no address yet; the outcome record has it.
    const auto records = capture.runRecords(ZamLog::kPublicIpPageId);
    // Indexes 0 and 1 are the two records of the single request made in this test.
    EXPECT_EQ(records[0].text("pi"), "");
    EXPECT_EQ(records[1].text("pi"), "198.51.100.4");
    // The fixed fields are where the records get their "pi", so the address must be there as well.
    EXPECT_EQ(log().LogGetFixedFilelds()["pi"], "198.51.100.4");

    // LogInitRes starts again from no address.
    log().LogInitRes();
    EXPECT_EQ(log().publicIp(), "");
}

}  // namespace
}  // namespace logtest
