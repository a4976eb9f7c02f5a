/*
 * Turns lookups into misses and makes storing and removing do nothing, while the capacities and
 * the disk path still go to the platform cache's constructor.
 */
#include "h5/packages/UrlCache.h"

#include "platform/foundation/Sandbox.h"

UrlCache::UrlCache(uint64_t memoryCapacity, uint64_t diskCapacity,
                   std::optional<std::string> diskPath)
    : platform::net::UrlCache(memoryCapacity, diskCapacity, std::move(diskPath)) {}

void UrlCache::initilize() {
    // Sets the member alone; the directory is not created here.
    cacheRoot_ = platform::Sandbox::documents() / "Cache";
}

std::optional<platform::net::Response> UrlCache::cachedResponseForRequest(
    const platform::net::Request& /*request*/) {
    return std::nullopt;
}

void UrlCache::storeCachedResponse(const platform::net::Response& /*cachedResponse*/,
                                   const platform::net::Request& /*forRequest*/) {}

void UrlCache::removeCachedResponseForRequest(const platform::net::Request& /*request*/) {}

void UrlCache::removeAllCachedResponses() {}
