#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/RequestHeaderConvention.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "standin/Server.h"
#include "support/ClientTest.h"

namespace {

using platform::RunLoop;
using platform::net::FilePart;
using platform::net::FormEncoding;
using platform::net::HttpClient;
using platform::net::Request;
using platform::net::Response;
using standin::Reply;

// The shared fixture installs the convention on the shared client, as the start-up does.
class RequestHeaderConventionTest : public testsupport::ClientTest {
  protected:
    std::string url(const std::string& path) { return service().baseUrl() + path; }

    // Downloads and plain sends share one completion, which fills the local result while the run
    // loop is pumped. Without a reply the check fails and a default response is returned.
    Response run(Request request, bool download = false) {
        std::optional<Response> result;
        auto done = [&](const Response& r) { result = r; };
        if (download) {
            HttpClient::shared().download(std::move(request), done);
        } else {
            HttpClient::shared().send(std::move(request), done);
        }
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(Response{});
    }
};

TEST_F(RequestHeaderConventionTest, EveryKindOfRequestCarriesClientTypeOnce) {
    // A kind carries its own send function because the requests differ in more than their data:
    // they go through send, download or sendSync.
    struct Kind {
        const char* name;
        std::function<void()> send;
    };
    const std::vector<Kind> kinds = {
        {"form post",
         [&] {
             run(Request::post(url("/probe"), {{"userId", "张三"}}, FormEncoding::GB18030));
         }},
        {"empty form post", [&] { run(Request::post(url("/probe"), {})); }},
        {"get", [&] { run(Request::get(url("/probe"))); }},
        {"multipart",
         [&] {
             Request r = Request::post(url("/probe"), {{"k", "v"}});
             // Adding a file to the form post is what turns this case into the multipart kind.
             r.files.push_back(FilePart{"doc", "image", "image/jpeg", std::nullopt, "jpeg"});
             run(r);
         }},
        {"resumed download",
         [&] {
             const auto path = platform::Sandbox::caches() / "m.zip";
             // The stream does not create missing directories, so they are made first. The inner
             // block then closes the stream, which puts the partial bytes on disk before the
             // request starts.
             std::filesystem::create_directories(path.parent_path());
             { std::ofstream(path, std::ios::binary) << "partial"; }
             Request r = Request::get(url("/probe"));
             r.downloadDestinationPath = path;
             r.allowResume = true;
             run(r, true);
         }},
        {"sync", [&] { HttpClient::shared().sendSync(Request::post(url("/probe"), {})); }},
    };
    for (const auto& kind : kinds) {
        // Clearing the recorded requests ensures that the one found below was sent by this kind
        // and not by the one before.
        service().clearRequests();
        service().script("/probe", Reply::json({{"_rc", "success"}}));
        kind.send();
        auto received = service().lastRequestTo("/probe");
        ASSERT_TRUE(received) << kind.name;
        EXPECT_EQ(received->header("client-type"), "Zam-iOS-Client") << kind.name;
        // Reading the header gives one value even if it was sent twice, so the number of
        // occurrences is checked separately.
        EXPECT_EQ(received->headerCount("client-type"), 1u) << kind.name;
        EXPECT_TRUE(received->header("user-agent")) << kind.name;
        EXPECT_EQ(received->header("accept-encoding"), "gzip") << kind.name;
    }
}

TEST_F(RequestHeaderConventionTest, CallersOwnValueWinsAndIsSentOnce) {
    service().script("/probe", Reply::json({{"_rc", "success"}}));
    Request request = Request::get(url("/probe"));
    // The name is in lower case here and written Client-Type in a later test. HTTP header names
    // ignore case, so the convention must recognise the caller's header and not add a second one.
    request.headers.set("client-type", "Custom-Client");
    run(request);
    auto received = service().lastRequestTo("/probe");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->header("client-type"), "Custom-Client");
    EXPECT_EQ(received->headerCount("client-type"), 1u);
}

TEST_F(RequestHeaderConventionTest, AssemblingTwiceOrInstallingTwiceAddsNothing) {
    // The fixture has already installed the convention on this client, so this is the second
    // installation.
    RequestHeaderConvention::install(HttpClient::shared());
    Request request = Request::get(url("/probe"));
    const auto first = HttpClient::shared().assembleHeaders(request);
    EXPECT_EQ(first.get(RequestHeaderConvention::kHeaderName), "Zam-iOS-Client");
    EXPECT_EQ(HttpClient::shared().assembleHeaders(request), first);
    size_t clientTypes = 0;
    // Walks the raw entries because a lookup by name would hide a duplicate.
    for (const auto& [name, value] : first.entries()) {
        if (name == RequestHeaderConvention::kHeaderName) ++clientTypes;
    }
    EXPECT_EQ(clientTypes, 1u);
}

TEST_F(RequestHeaderConventionTest, OnlyAnInstalledClientAddsTheHeader) {
    // A client of its own shows that installation affects the given client and not the whole
    // process.
    HttpClient plain;
    Request request = Request::get(url("/probe"));
    EXPECT_FALSE(plain.assembleHeaders(request).contains("Client-Type"));

    RequestHeaderConvention::install(plain);
    // A fresh request, so the header cannot depend on the assembly done before the installation.
    Request next = Request::get(url("/probe"));
    EXPECT_EQ(plain.assembleHeaders(next).get("Client-Type"), "Zam-iOS-Client");
}

}  // namespace
