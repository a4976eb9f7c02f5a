#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/media/ImageCache.h"

namespace platform::net {
class HttpClient;
class HttpTask;
}  // namespace platform::net

namespace platform::media {

enum class ImageLoadError {
    UnsupportedURL,  // not an http or https address
    Transport,       // no reply (connection, time-out, cancelled)
    HttpStatus,      // a reply outside 2xx
    TooLarge,        // the reply went beyond the byte cap
    BadImage,        // the bytes are no image we can decode
};

enum class ImageSource { None, Memory, Disk, Network };

struct ImageLoadResult {
    ImagePtr image;  // nullptr on failure
    ImageSource source = ImageSource::None;
    std::optional<ImageLoadError> error;
    int statusCode = 0;  // the reply's, when there was one
    std::string detail;  // for the log: what the transport said

    bool succeeded() const { return image != nullptr; }
};

class ImageLoaderState;

// One caller's interest in a load. cancel() means the caller's completion will not run; the
// download itself goes on for the others waiting and for the caches.
class ImageLoadTicket {
  public:
    ImageLoadTicket(std::weak_ptr<ImageLoaderState> state, std::string url, std::uint64_t id)
        : state_(std::move(state)), url_(std::move(url)), id_(id) {}
    void cancel();
    bool isCancelled() const { return cancelled_; }
    const std::string& url() const { return url_; }

  private:
    bool cancelled_ = false;
    std::weak_ptr<ImageLoaderState> state_;
    std::string url_;
    std::uint64_t id_;
};

// Loads images by address for image views: the memory cache first, then the disk cache under
// Caches, then one GET through the HTTP client (its header hooks and cookie store), with the reply
// capped while it streams in. Reading the disk cache, decoding and writing the disk cache happen
// on a background queue; completions run on the main loop. Only one download per address runs at
// a time: later askers for the same address wait for it. A failed load caches nothing.
// Main thread only.
class ImageLoader {
  public:
    using Completion = std::function<void(const ImageLoadResult&)>;

    struct Options {
        std::uint64_t maxImageBytes = 8ull * 1024 * 1024;     // per reply, encoded
        std::uint64_t memoryCostLimit = 48ull * 1024 * 1024;  // decoded pixels
        std::uint64_t diskByteLimit = 64ull * 1024 * 1024;    // encoded files
        std::chrono::milliseconds timeout{15000};
        // Caches/ImageCache of the sandbox at the time of each load when not set.
        std::optional<std::filesystem::path> diskFolder;
    };

    explicit ImageLoader(net::HttpClient& client);
    ImageLoader(net::HttpClient& client, Options options);
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // The process's loader, on the shared HTTP client.
    static ImageLoader& shared();
    // Drops the shared loader's memory cache and pending loads, when there is one (between tests).
    static void resetShared();

    // Starts or joins the load of `url`. A memory hit completes at once, before this returns;
    // every other outcome completes later on the main loop. The ticket lets the caller withdraw.
    std::shared_ptr<ImageLoadTicket> load(const std::string& url, Completion completion);

    // The decoded image when it is in memory (no use of the disk or the network).
    ImagePtr cachedImage(const std::string& url) const;
    // Loads under way (distinct addresses).
    std::size_t pendingLoadCount() const;
    // Forgets the memory cache; pending completions are dropped and transfers cancelled.
    void reset();
    std::filesystem::path diskFolder() const;
    const Options& options() const { return options_; }

  private:
    Options options_;
    std::shared_ptr<ImageLoaderState> state_;  // what replies and background work come back to
};

}  // namespace platform::media
