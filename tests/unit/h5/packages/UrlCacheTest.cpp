/*
 * Exercises UrlCache in the role of the process-wide shared cache. Each test goes through
 * install(), which builds the cache, initialises it and then publishes it; the tests then check
 * its settings, that a stored response is not given back, and that clearing leaves files on disk
 * alone.
 */
#include "h5/packages/UrlCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/foundation/Sandbox.h"
#include "support/ClientTest.h"

namespace {

namespace fs = std::filesystem;
using platform::net::Request;

class UrlCacheTest : public testsupport::ClientTest {
  protected:
    void TearDown() override {
        // The shared cache outlives a single test, so it is replaced with null to keep it out of
        // the next one.
        platform::net::UrlCache::setSharedURLCache(nullptr);
        ClientTest::TearDown();
    }

    // As the start-up sequence makes it.
    static std::shared_ptr<UrlCache> install() {
        // The capacities are in bytes, memory first: 12 * 1024 * 1024 = 12582912 and 120 * 1024 *
        // 1024 = 125829120.
        auto cache = std::make_shared<UrlCache>(12582912, 125829120, "zamCache.db");
        cache->initilize();
        platform::net::UrlCache::setSharedURLCache(cache);
        return cache;
    }
};

TEST_F(UrlCacheTest, InitilizeSetsTheCacheRootAndLeavesTheWorkingDirectory) {
    // Taken before install(), because a changed working directory would affect the whole process.
    const fs::path before = fs::current_path();
    auto cache = install();
    EXPECT_EQ(cache->cacheRoot(), platform::Sandbox::documents() / "Cache");
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(cache->memoryCapacity(), 12582912u);
    EXPECT_EQ(cache->diskCapacity(), 125829120u);
    EXPECT_EQ(cache->diskPath(), "zamCache.db");
}

TEST_F(UrlCacheTest, SharedCacheAnswersNothingAfterAPageWasLoaded) {
    install();
    const auto page = Request::get(service().baseUrl() + "/h5/index.html");
    platform::net::Response loaded;
    loaded.statusCode = 200;
    loaded.body = "<html></html>";
    auto shared = platform::net::UrlCache::sharedURLCache();
    // Stores a plain 200 answer to a GET, then asks with the same request, so a miss cannot come
    // from a differing key.
    shared->storeCachedResponse(loaded, page);
    EXPECT_FALSE(shared->cachedResponseForRequest(page).has_value());
    EXPECT_EQ(shared->currentMemoryUsage(), 0u);
}

TEST_F(UrlCacheTest, ClearingTheSharedCacheRemovesNoFile) {
    auto cache = install();
    const fs::path installed = cache->cacheRoot() / "5" / "1.0.2" / "index.html";
    fs::create_directories(installed.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // cache is cleared.
    std::ofstream(installed) << "page";
    platform::net::UrlCache::sharedURLCache()->removeAllCachedResponses();
    platform::net::UrlCache::sharedURLCache()->removeCachedResponseForRequest(
        Request::get("http://127.0.0.1/5/index.html"));
    EXPECT_TRUE(fs::exists(installed));
}

}  // namespace
