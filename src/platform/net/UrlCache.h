#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace platform::net {

// The platform's URL cache: replies to GET requests kept by URL, the oldest going first when the
// memory capacity is reached. This platform keeps them in memory only; the disk capacity and path
// are kept as given for subclasses. The process has one shared cache, which may be replaced by a
// subclass. Thread-safe.
class UrlCache {
  public:
    UrlCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::optional<std::string> diskPath);
    virtual ~UrlCache();
    UrlCache(const UrlCache&) = delete;
    UrlCache& operator=(const UrlCache&) = delete;

    // The process's shared cache (a default one until replaced). Never null.
    static std::shared_ptr<UrlCache> sharedURLCache();
    // Replaces the shared cache; null puts a default one back.
    static void setSharedURLCache(std::shared_ptr<UrlCache> cache);

    // The stored reply of a GET to the request's URL; nothing when none.
    virtual std::optional<Response> cachedResponseForRequest(const Request& request);
    // Keeps a successful reply (2xx, no error) to a GET; a reply larger than the memory capacity
    // is not kept.
    virtual void storeCachedResponse(const Response& cachedResponse, const Request& forRequest);
    virtual void removeCachedResponseForRequest(const Request& request);
    virtual void removeAllCachedResponses();

    uint64_t memoryCapacity() const { return memoryCapacity_; }
    uint64_t diskCapacity() const { return diskCapacity_; }
    const std::optional<std::string>& diskPath() const { return diskPath_; }
    uint64_t currentMemoryUsage() const;

  private:
    static std::optional<std::string> keyOf(const Request& request);

    const uint64_t memoryCapacity_;
    const uint64_t diskCapacity_;
    const std::optional<std::string> diskPath_;
    mutable std::mutex mutex_;
    std::list<std::pair<std::string, Response>> entries_;  // oldest first
    uint64_t usage_ = 0;
};

}  // namespace platform::net
