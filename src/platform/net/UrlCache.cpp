/*
 * Holds successful GET replies in a list ordered by when they were stored, and drops from the
 * front to stay within the memory capacity. Storing, finding and removing go through keyOf(), so a
 * request that yields no key is ignored by all three. usage_ is the running sum of sizeOf() over
 * the entries and changes together with the list under the instance's mutex. The shared instance
 * has a separate mutex and is created on first use.
 */
#include "platform/net/UrlCache.h"

#include <algorithm>
#include <cctype>

namespace platform::net {

namespace {

constexpr uint64_t kDefaultMemoryCapacity = 512 * 1000;
constexpr uint64_t kDefaultDiskCapacity = 10 * 1000 * 1000;

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<UrlCache>& sharedSlot() {
    static std::shared_ptr<UrlCache> cache;
    return cache;
}

// Counts the text held, not the overhead of containers. An entry must measure the same when it
// leaves as when it came in, or usage_ would drift.
uint64_t sizeOf(const std::string& key, const Response& response) {
    uint64_t size = key.size() + response.body.size() + response.url.size();
    for (const auto& [name, value] : response.headers) size += name.size() + value.size();
    return size;
}

}  // namespace

UrlCache::UrlCache(uint64_t memoryCapacity, uint64_t diskCapacity,
                   std::optional<std::string> diskPath)
    : memoryCapacity_(memoryCapacity),
      diskCapacity_(diskCapacity),
      diskPath_(std::move(diskPath)) {}

UrlCache::~UrlCache() = default;

std::shared_ptr<UrlCache> UrlCache::sharedURLCache() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        slot =
            std::make_shared<UrlCache>(kDefaultMemoryCapacity, kDefaultDiskCapacity, std::nullopt);
    }
    // Returns a shared owner, so a caller can go on using this cache after another has replaced
    // it.
    return slot;
}

void UrlCache::setSharedURLCache(std::shared_ptr<UrlCache> cache) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(cache);
}

std::optional<std::string> UrlCache::keyOf(const Request& request) {
    std::string method = request.method;
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (method != "GET" || request.url.empty()) return std::nullopt;
    // The URL is the key exactly as written: two spellings of one address are two entries.
    return request.url;
}

std::optional<Response> UrlCache::cachedResponseForRequest(const Request& request) {
    const auto key = keyOf(request);
    if (!key) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (const auto& [k, response] : entries_) {
        // Returns a copy and leaves the entry in its place, so being read does not delay its
        // eviction.
        if (k == *key) return response;
    }
    return std::nullopt;
}

void UrlCache::storeCachedResponse(const Response& cachedResponse, const Request& forRequest) {
    const auto key = keyOf(forRequest);
    if (!key || cachedResponse.error || cachedResponse.statusCode < 200 ||
        cachedResponse.statusCode > 299) {
        return;
    }
    const uint64_t size = sizeOf(*key, cachedResponse);
    // Tested before anything is evicted, so an oversized reply does not empty the cache. It also
    // means the eviction loop below ends with enough room.
    if (size > memoryCapacity_) return;
    std::lock_guard lock(mutex_);
    // The earlier reply for this key goes first, so its bytes are not counted twice and the new
    // one joins at the back as the newest.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == *key) {
            usage_ -= sizeOf(it->first, it->second);
            entries_.erase(it);
            break;
        }
    }
    // With capacity 100, entries of 40 and 50 and a new reply of 30, 90 + 30 is too much; dropping
    // the 40 leaves 50 + 30 = 80, which fits.
    while (!entries_.empty() && usage_ + size > memoryCapacity_) {
        usage_ -= sizeOf(entries_.front().first, entries_.front().second);
        entries_.pop_front();
    }
    entries_.emplace_back(*key, cachedResponse);
    usage_ += size;
}

void UrlCache::removeCachedResponseForRequest(const Request& request) {
    const auto key = keyOf(request);
    if (!key) return;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == *key) {
            usage_ -= sizeOf(it->first, it->second);
            entries_.erase(it);
            return;
        }
    }
}

void UrlCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    usage_ = 0;
}

uint64_t UrlCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

}  // namespace platform::net
