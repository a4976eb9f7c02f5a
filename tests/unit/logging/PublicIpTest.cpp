#include <gtest/gtest.h>

#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

class PublicIpTest : public LogTest {
  protected:
    // Asks for the address and waits for the outcome record.
    void askAndWait(testsupport::LogCapture& capture) {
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
            auto settings = platform::Settings::current();
            settings.hosts["mobilePages"] = "http://127.0.0.1:1";
            platform::Settings::install(settings);
        }
        const std::string url =
            platform::Settings::current().host("mobilePages") + ZamLog::kPublicIpPath;
        askAndWait(capture);
        const auto records = capture.runRecords(ZamLog::kPublicIpPageId);
        ASSERT_GE(records.size(), 2u);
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
        EXPECT_EQ(content["content"].get<std::string>().rfind(c.contentStart, 0), 0u)
            << content.dump();
        EXPECT_EQ(log().publicIp(), c.publicIp) << c.result;

        if (!c.reply) {
            auto settings = platform::Settings::current();
            settings.pointAllHostsAt(service().baseUrl());
            platform::Settings::install(settings);
        }
    }
    const auto request = service().lastRequestTo(ZamLog::kPublicIpPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->header("Client-Type"), "Zam-iOS-Client");
}

TEST_F(PublicIpTest, RecordsCarryTheAddressOnceKnown) {
    service().withModel([](standin::Model& model) { model.data["publicIp"] = "198.51.100.4"; });
    testsupport::LogCapture capture;
    log().LogInitRes();
    askAndWait(capture);
    // The record written before the reply has no address yet; the outcome record has it.
    const auto records = capture.runRecords(ZamLog::kPublicIpPageId);
    EXPECT_EQ(records[0].text("pi"), "");
    EXPECT_EQ(records[1].text("pi"), "198.51.100.4");
    EXPECT_EQ(log().LogGetFixedFilelds()["pi"], "198.51.100.4");

    // LogInitRes starts again from no address.
    log().LogInitRes();
    EXPECT_EQ(log().publicIp(), "");
}

}  // namespace
}  // namespace logtest
