#include <gtest/gtest.h>

#include "core/ReplyCapRecord.h"
#include "core/Settings.h"
#include "platform/net/HttpClient.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

const std::string kPath = "/client/sample.do";

class ReplyCapRecordTest : public LogTest {
  protected:
    // Copies the current settings and installs them again with one limit changed, so the other
    // settings keep their values.
    void useReplyBytes(uint64_t bytes) {
        auto settings = Settings::current();
        settings.limits.replyBytes = bytes;
        Settings::install(settings);
    }

    platform::net::Response send(platform::net::Request request) {
        std::optional<platform::net::Response> reply;
        platform::net::HttpClient::shared().send(
            std::move(request), [&](const platform::net::Response& response) { reply = response; });
        // The reply arrives through the run loop, so the loop must be pumped here. If none comes,
        // the check fails and the caller gets a default response instead of reading an empty
        // optional.
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        return reply.value_or(platform::net::Response{});
    }
};

TEST_F(ReplyCapRecordTest, ARefusedReplyNamesItsCapAndTheSettingThatRaisesIt) {
    struct Case {
        const char* name;
        uint64_t replyBytes;             // limits.replyBytes
        std::optional<uint64_t> ownCap;  // a cap fixed by the request itself
        bool refused;
        std::string content;  // of the cap record, after the address
    };
    const Case cases[] = {
        {"under the setting", 1000, std::nullopt, true,
         " went beyond the cap of 1000 bytes; the setting limits.replyBytes raises it"},
        {"the setting raised", 4000, std::nullopt, false, ""},
        {"a fixed cap", 1000000, 500, true, " went beyond the cap of 500 bytes; the cap is fixed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit goes in before the request is built, so the request can pick it up.
        useReplyBytes(c.replyBytes);
        testsupport::LogCapture capture;
        // The body of 2000 bytes is over the cap of 1000, under the one of 4000 and over the fixed
        // one of 500.
        service().script(kPath, standin::Reply::text(std::string(2000, 'x')));
        // The query must not reach the log: the address expected below ends at the path.
        auto request = platform::net::Request::get(service().baseUrl() + kPath + "?token=secret");
        if (c.ownCap) {
            request.maxBodyBytes = c.ownCap;
            // With no setting named, the record says that the cap is fixed instead of pointing to
            // limits.replyBytes.
            request.maxBodySetting.clear();
        }
        const auto response = send(std::move(request));
        EXPECT_EQ(response.succeeded(), !c.refused);

        const auto records = capture.runRecords(ReplyCapRecord::kPageId);
        if (!c.refused) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const std::string address = service().baseUrl() + kPath;
        EXPECT_EQ(records[0].text("co"),
                  ZamLog::dealStringInJSON("the reply of " + address + c.content));
        EXPECT_EQ(records[0].text("ru"), address);
        EXPECT_EQ(records[0].text("rn"), ReplyCapRecord::kRequestName);
        EXPECT_EQ(records[0].text("re"), "Response Too Large");
        EXPECT_EQ(records[0].text("le"), "WARNING");
    }
}

TEST_F(ReplyCapRecordTest, TheDefaultFitsAConversationListOfThirtyThousandGroups) {
    platform::Value list = platform::Value::array();
    // The ids run from 1000000 to 1029999, so they keep seven digits throughout.
    for (int i = 0; i < 30000; ++i) {
        list.push_back(
            {{"groupId", std::to_string(1000000 + i)},
             {"groupName", "三年级二班语文学习小组家长交流群 " + std::to_string(i)},
             {"msgType", "gg"},
             {"lastMsg", "明天上午九点在学校礼堂召开家长会，请各位家长准时参加，谢谢配合"},
             {"lastDate", "2024-05-20 09:00:00"},
             {"unreadNum", 99}});
    }
    const platform::Value reply = {
        {"_rc", "success"}, {"executeDate", "2024-05-20 09:00:00"}, {"groupList", list}};
    EXPECT_LT(reply.dump().size(), Settings::defaults().limits.replyBytes);
    // The setting and the transport's own default must stay equal; changing one alone fails here.
    EXPECT_EQ(Settings::defaults().limits.replyBytes, platform::net::kDefaultMaxBodyBytes);
}

}  // namespace
}  // namespace logtest
