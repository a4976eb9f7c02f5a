// The stand-in's conversation endpoints answer only a logged-in client, like every other.
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "platform/net/HttpClient.h"
#include "support/ClientTest.h"

namespace {

class ConversationEndpointsTest : public testsupport::ClientTest {};

// Sends requests without the cookie store, so no earlier session can go along, and expects the
// refusal inside a JSON body, in its "_rc" field.
TEST_F(ConversationEndpointsTest, EveryEndpointButThePicturesNeedsALogin) {
    const std::string base = Settings::current().host("groupMessage");
    for (const char* path :
         {"/client/getgroupsendee.do", "/client/getgroupmsglist.do",
          "/bekt/android/message/msgSave.action", "/bekt/android/message/uploadmsgfile.action",
          "/bekt/android/message/msgFavoritesSave2.action", "/client/getgrouplist.do",
          "/bekt/android/nointer/getsmspushlist.action"}) {
        auto request = platform::net::Request::post(base + path, {{"groupId", "502"}});
        request.useCookieStore = false;
        const auto response = platform::net::HttpClient::shared().sendSync(std::move(request));
        const auto json = response.json();
        ASSERT_TRUE(json.has_value()) << path;
        // A reply lacking "_rc" reads as an empty string here, so it fails the comparison and
        // names the path instead of throwing.
        EXPECT_EQ(json->value("_rc", ""), "nologin") << path;
    }
    // The picture address is the exception: with no cookies sent it still answers 200 and an
    // image.
    auto picture =
        platform::net::Request::get(base + "/bekt/android/message/showpic.action?fileId=3001");
    picture.useCookieStore = false;
    const auto png = platform::net::HttpClient::shared().sendSync(std::move(picture));
    EXPECT_EQ(png.statusCode, 200);
    EXPECT_EQ(png.header("content-type"), "image/png");
    // An unknown picture is reported by HTTP status, not by an "_rc" value as above.
    auto missing =
        platform::net::Request::get(base + "/bekt/android/message/showpic.action?fileId=404");
    EXPECT_EQ(platform::net::HttpClient::shared().sendSync(std::move(missing)).statusCode, 404);
}

}  // namespace
