#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/net/UrlCache.h"

// The process's shared URL cache, made at start-up. It keeps nothing: pages and their resources
// always load from the network, so no request is ever answered from an installed package's files
// or from an earlier reply.
class UrlCache : public platform::net::UrlCache {
  public:
    UrlCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::optional<std::string> diskPath);

    // Sets the cache root to documents/Cache, where the installed packages lie. The process's
    // working directory is left where it is.
    void initilize();

    // No cached response, for any request.
    std::optional<platform::net::Response> cachedResponseForRequest(
        const platform::net::Request& request) override;
    // Stores nothing.
    void storeCachedResponse(const platform::net::Response& cachedResponse,
                             const platform::net::Request& forRequest) override;
    // Removes nothing: the cache holds nothing, and documents/Cache belongs to the installer.
    void removeCachedResponseForRequest(const platform::net::Request& request) override;
    void removeAllCachedResponses() override;

    // Empty until initilize.
    const std::filesystem::path& cacheRoot() const { return cacheRoot_; }

  private:
    std::filesystem::path cacheRoot_;
};
