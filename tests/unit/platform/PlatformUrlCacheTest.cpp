/*
 * Checks which replies the URL cache keeps, how it stays within its memory limit and how the
 * process-wide instance is swapped. Tests build replies with a small helper, store them under a
 * request and look the same request up again. No network is involved.
 */
#include "platform/net/UrlCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::net::Request;
using platform::net::Response;
using platform::net::UrlCache;

// Builds a reply without an error. The url is the same for all of them, so lookups in these tests
// depend on the request and not on the reply.
Response reply(const std::string& body, int status = 200) {
    Response r;
    r.statusCode = status;
    r.body = body;
    r.url = "http://example.test/";
    return r;
}

TEST(PlatformUrlCacheTest, KeepsSuccessfulRepliesToGetRequests) {
    UrlCache cache(1 << 20, 1 << 20, std::nullopt);
    const auto get = Request::get("http://example.test/a.js");
    cache.storeCachedResponse(reply("a"), get);
    ASSERT_TRUE(cache.cachedResponseForRequest(get).has_value());
    EXPECT_EQ(cache.cachedResponseForRequest(get)->body, "a");

    // Three replies that must not be kept, each for one reason alone: the method is POST, the
    // status is 500, or an error is set although the status is 200.
    auto post = Request::post("http://example.test/b", {});
    cache.storeCachedResponse(reply("b"), post);
    cache.storeCachedResponse(reply("c", 500), Request::get("http://example.test/c"));
    auto failed = reply("d");
    failed.error = platform::net::Error::timedOut();
    cache.storeCachedResponse(failed, Request::get("http://example.test/d"));
    EXPECT_FALSE(cache.cachedResponseForRequest(post));
    EXPECT_FALSE(cache.cachedResponseForRequest(Request::get("http://example.test/c")));
    EXPECT_FALSE(cache.cachedResponseForRequest(Request::get("http://example.test/d")));

    cache.removeAllCachedResponses();
    EXPECT_FALSE(cache.cachedResponseForRequest(get));
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
}

TEST(PlatformUrlCacheTest, OldestRepliesGoWhenTheMemoryIsFull) {
    const std::string body(400, 'x');
    // Two bodies of 400 bytes fit into 1000, a third would make 1200, so storing "3" pushes out
    // "1". The disk limit of 0 leaves memory as the only place a reply can be found.
    UrlCache cache(1000, 0, std::nullopt);
    for (const char* name : {"1", "2", "3"}) {
        cache.storeCachedResponse(reply(body), Request::get(std::string("http://e.test/") + name));
    }
    EXPECT_FALSE(cache.cachedResponseForRequest(Request::get("http://e.test/1")));
    EXPECT_TRUE(cache.cachedResponseForRequest(Request::get("http://e.test/2")));
    EXPECT_TRUE(cache.cachedResponseForRequest(Request::get("http://e.test/3")));
    EXPECT_LE(cache.currentMemoryUsage(), 1000u);
    // Larger than the whole cache: not kept, and nothing else is pushed out for it.
    cache.storeCachedResponse(reply(std::string(2000, 'y')), Request::get("http://e.test/big"));
    EXPECT_FALSE(cache.cachedResponseForRequest(Request::get("http://e.test/big")));
    EXPECT_TRUE(cache.cachedResponseForRequest(Request::get("http://e.test/3")));
}

TEST(PlatformUrlCacheTest, SharedCacheCanBeReplacedAndPutBack) {
    const auto original = UrlCache::sharedURLCache();
    ASSERT_NE(original, nullptr);
    auto mine = std::make_shared<UrlCache>(12, 34, "mine.db");
    UrlCache::setSharedURLCache(mine);
    EXPECT_EQ(UrlCache::sharedURLCache(), mine);
    EXPECT_EQ(UrlCache::sharedURLCache()->diskPath(), "mine.db");
    UrlCache::setSharedURLCache(nullptr);
    // "mine" is still held by this test, so its address cannot be reused and the comparison is
    // reliable. Passing null leaves a usable shared cache, never a null one.
    EXPECT_NE(UrlCache::sharedURLCache(), mine);
    EXPECT_NE(UrlCache::sharedURLCache(), nullptr);
}

}  // namespace
