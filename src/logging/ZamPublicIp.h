#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The device's public address as the log records carry it ("pi"): asked of the mobile pages
// host, set on the main thread by the reply, read by writers on any thread. Every change counts
// up `generation`, so that what was built from the address can tell it is stale.
class ZamPublicIp {
  public:
    std::string value() const;
    void set(const std::string& ip);
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    // Asks the service (asynchronous, main thread); a reply that holds an address sets it, with
    // the request's run records under `pageId`.
    void fetch(const std::string& pageId, const std::string& requestName, const std::string& path);

  private:
    mutable std::mutex mutex_;
    std::string ip_;
    std::atomic<uint64_t> generation_{0};
};
