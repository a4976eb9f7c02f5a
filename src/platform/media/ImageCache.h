#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/media/Image.h"

namespace platform::media {

// Decoded images by address, the least recently used going first once their pixels pass the cost
// limit. Main thread only.
class ImageMemoryCache {
  public:
    explicit ImageMemoryCache(std::uint64_t costLimit) : costLimit_(costLimit) {}

    // The image, now the most recently used; nullptr when not cached.
    ImagePtr get(const std::string& key);
    // An image costlier than the whole limit is not kept.
    void put(const std::string& key, ImagePtr image);
    void remove(const std::string& key);
    void clear();

    std::uint64_t totalCost() const { return cost_; }
    std::size_t count() const { return index_.size(); }
    static std::uint64_t costOf(const Image& image) { return image.rgba().size(); }

  private:
    using Entry = std::pair<std::string, ImagePtr>;
    void trim();

    std::uint64_t costLimit_;
    std::uint64_t cost_ = 0;
    std::list<Entry> lru_;  // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The encoded bytes of loaded images in one folder, a file per address named by the address's
// SHA-1 digest (the address itself never reaches the file system). The folder is held to a byte
// limit, the files unused longest going first. Not thread-safe: the loader uses it from its one
// serial queue.
class ImageDiskCache {
  public:
    ImageDiskCache(std::filesystem::path folder, std::uint64_t byteLimit);

    // 40 lower-case hex digits.
    static std::string fileNameFor(std::string_view url);
    std::filesystem::path pathFor(std::string_view url) const;

    // The stored bytes; nothing when absent, unreadable or longer than `maxBytes`. A hit counts
    // as a use.
    std::optional<std::string> read(std::string_view url, std::uint64_t maxBytes) const;
    // Writes the bytes whole (a temporary file renamed into place), then trims the folder.
    // Answers false when nothing was stored (too large for the limit, or a write failure).
    [[nodiscard]] bool write(std::string_view url, std::string_view bytes);
    void remove(std::string_view url) const;
    // Removes files, oldest use first, until the folder holds at most the limit; leftover
    // temporary files go first.
    void trim() const;
    std::uint64_t totalBytes() const;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::uint64_t byteLimit_;
};

}  // namespace platform::media
