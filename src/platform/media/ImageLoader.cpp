/*
 * Loads images by web address, trying the memory cache, then the disk cache, then the network. The
 * bookkeeping belongs to the main thread, while disk access and decoding run on one serial queue
 * and post their results back. Requests for the same address share one pending entry, and finish
 * answers its waiters together. The entry also marks the load as live: reset removes it, and a
 * step that comes back to find no entry stops there.
 */
#include "platform/media/ImageLoader.h"

#include <mutex>
#include <utility>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"

namespace platform::media {

namespace {

// Disk reads, decoding and disk writes of every loader, in order.
DispatchQueue& workQueue() {
    return SerialQueue::named("ImageLoaderQueue");
}

ImageLoadResult failure(ImageLoadError error, int status = 0, std::string detail = {}) {
    ImageLoadResult r;
    r.error = error;
    r.statusCode = status;
    r.detail = std::move(detail);
    return r;
}

// Accepts only addresses that parse, have an HTTP scheme and name a host, so the caches and the
// network are not asked about others.
bool isLoadableUrl(const std::string& url) {
    auto parts = net::parseUrl(url);
    return parts && net::isHttpScheme(parts->scheme) && !parts->host.empty();
}

}  // namespace

// The loader's main-thread state; replies and background work hold it weakly, so that they find
// nothing once the loader is gone.
class ImageLoaderState : public std::enable_shared_from_this<ImageLoaderState> {
  public:
    // One caller of load; id is the number its ticket holds, by which withdraw finds it.
    struct Waiter {
        std::uint64_t id;
        ImageLoader::Completion completion;
    };
    // One load under way, however many callers wait for it. task is set only while a network
    // request is running, so during the disk lookup there is nothing to cancel.
    struct Pending {
        std::vector<Waiter> waiters;
        std::shared_ptr<net::HttpTask> task;
    };

    ImageLoaderState(net::HttpClient& client, const ImageLoader::Options& options)
        : client(client), options(options), memory(options.memoryCostLimit) {}

    net::HttpClient& client;
    const ImageLoader::Options options;
    ImageMemoryCache memory;
    std::map<std::string, Pending> pending;
    std::uint64_t nextId = 1;

    std::filesystem::path folder() const {
        return options.diskFolder ? *options.diskFolder : Sandbox::caches() / "ImageCache";
    }

    // The background step gets copies of the address, the cache object and the size cap, and never
    // touches the loader's state. A miss or a damaged file continues with download, back on the
    // main thread.
    void lookUpDisk(const std::string& url) {
        std::weak_ptr<ImageLoaderState> weak = weak_from_this();
        ImageDiskCache disk(folder(), options.diskByteLimit);
        const std::uint64_t cap = options.maxImageBytes;
        workQueue().async([weak, url, disk, cap] {
            ImagePtr image;
            if (auto bytes = disk.read(url, cap)) {
                image = Image::fromData(*bytes);
                if (!image) disk.remove(url);  // a damaged file is fetched again
            }
            RunLoop::main().post([weak, url, image] {
                auto self = weak.lock();
                if (!self || !self->pending.count(url)) return;
                if (!image) return self->download(url);
                ImageLoadResult r;
                r.image = image;
                r.source = ImageSource::Disk;
                self->finish(url, std::move(r));
            });
        });
    }

    void download(const std::string& url) {
        net::Request request = net::Request::get(url);
        request.maxBodyBytes = options.maxImageBytes;
        request.maxBodySetting.clear();
        request.timeout = options.timeout;
        std::weak_ptr<ImageLoaderState> weak = weak_from_this();
        // The handler changes pending without a lock, so it has to run on the main thread. It
        // holds the state weakly, so a request in flight does not keep a destroyed loader's state
        // alive.
        auto task = client.send(std::move(request), [weak, url](const net::Response& reply) {
            auto self = weak.lock();
            if (!self || !self->pending.count(url)) return;
            // The request is over, so a later reset has nothing left to cancel here.
            self->pending[url].task.reset();
            if (reply.error) {
                const bool tooLarge = reply.error->code == net::ErrorCode::ResponseTooLarge;
                return self->finish(
                    url, failure(tooLarge ? ImageLoadError::TooLarge : ImageLoadError::Transport,
                                 reply.statusCode, reply.error->describe()));
            }
            if (reply.statusCode < 200 || reply.statusCode > 299) {
                return self->finish(url, failure(ImageLoadError::HttpStatus, reply.statusCode));
            }
            self->decodeDownloaded(url, reply.body, reply.statusCode);
        });
        // Looked up again after send: if the load has already finished by then, the entry is gone
        // and the task is not kept.
        if (auto it = pending.find(url); it != pending.end()) it->second.task = std::move(task);
    }

    void decodeDownloaded(const std::string& url, std::string body, int status) {
        std::weak_ptr<ImageLoaderState> weak = weak_from_this();
        ImageDiskCache disk(folder(), options.diskByteLimit);
        // The lambda is mutable because disk.write is not const. The body is moved in, so a large
        // image is not copied again on its way to the queue.
        workQueue().async([weak, url, disk, body = std::move(body), status]() mutable {
            ImagePtr image = Image::fromData(body);
            // Only bytes that decoded are stored, and they are stored as received, not encoded
            // again.
            if (image) (void)disk.write(url, body);  // a failed write only costs a later fetch
            RunLoop::main().post([weak, url, image, status] {
                auto self = weak.lock();
                if (!self || !self->pending.count(url)) return;
                if (!image) return self->finish(url, failure(ImageLoadError::BadImage, status));
                ImageLoadResult r;
                r.image = image;
                r.source = ImageSource::Network;
                r.statusCode = status;
                self->finish(url, std::move(r));
            });
        });
    }

    // The entry is erased and the image cached before the first completion runs, so a completion
    // that loads the same address again is served from memory or starts afresh. The image is
    // cached even if every waiter has withdrawn.
    void finish(const std::string& url, const ImageLoadResult& result) {
        auto it = pending.find(url);
        if (it == pending.end()) return;
        std::vector<Waiter> waiters = std::move(it->second.waiters);
        pending.erase(it);
        if (result.image) memory.put(url, result.image);
        // A completion may destroy the loader; this keeps the state alive until the loop is done.
        auto keep = shared_from_this();
        for (auto& w : waiters) {
            if (w.completion) w.completion(result);
        }
    }

    // Removes the one waiter but lets the load go on, so its image still reaches the caches for
    // the next request.
    void withdraw(const std::string& url, std::uint64_t id) {
        auto it = pending.find(url);
        if (it == pending.end()) return;
        auto& ws = it->second.waiters;
        std::erase_if(ws, [id](const Waiter& w) { return w.id == id; });
    }

    // Waiters are dropped without being called. Files on disk stay.
    void reset() {
        for (auto& [url, p] : pending) {
            if (p.task) p.task->cancel();
        }
        pending.clear();
        memory.clear();
    }
};

// The flag serves the unsupported-address reply, which has no pending entry to withdraw from;
// withdraw covers the waiting loads.
void ImageLoadTicket::cancel() {
    cancelled_ = true;
    if (auto state = state_.lock()) state->withdraw(url_, id_);
}

ImageLoader::ImageLoader(net::HttpClient& client) : ImageLoader(client, Options{}) {}

// The state is built from options_ and not from the moved-from parameter, so options_ must be
// declared before state_.
ImageLoader::ImageLoader(net::HttpClient& client, Options options)
    : options_(std::move(options)), state_(std::make_shared<ImageLoaderState>(client, options_)) {}

ImageLoader::~ImageLoader() {
    state_->reset();
}

namespace {
std::mutex sharedMutex;
std::unique_ptr<ImageLoader>& sharedSlot() {
    static std::unique_ptr<ImageLoader> loader;
    return loader;
}
}  // namespace

// The lock covers only the creation. The returned reference stays good because resetShared empties
// the loader and does not replace it.
ImageLoader& ImageLoader::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<ImageLoader>(net::HttpClient::shared());
    return *slot;
}

void ImageLoader::resetShared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (auto& slot = sharedSlot()) slot->reset();
}

// Three outcomes: an unsupported address fails later from the run loop, a memory hit calls the
// completion before load returns, and anything else waits for finish. A caller must therefore be
// ready for its completion before it has the ticket.
std::shared_ptr<ImageLoadTicket> ImageLoader::load(const std::string& url, Completion completion) {
    ImageLoaderState& s = *state_;
    const std::uint64_t id = s.nextId++;
    auto ticket = std::make_shared<ImageLoadTicket>(state_, url, id);
    if (!isLoadableUrl(url)) {
        std::weak_ptr<ImageLoaderState> weak = state_;
        // The ticket is captured so that a cancel made before the run loop gets here is respected;
        // nothing is called once the loader is gone.
        RunLoop::main().post([weak, ticket, completion = std::move(completion)] {
            if (weak.lock() && !ticket->isCancelled() && completion)
                completion(failure(ImageLoadError::UnsupportedURL));
        });
        return ticket;
    }
    if (ImagePtr image = s.memory.get(url)) {
        ImageLoadResult r;
        r.image = std::move(image);
        r.source = ImageSource::Memory;
        if (completion) completion(r);
        return ticket;
    }
    auto [it, fresh] = s.pending.try_emplace(url);
    it->second.waiters.push_back({id, std::move(completion)});
    // Only the request that created the entry starts the work; later ones just join its waiters.
    if (fresh) s.lookUpDisk(url);
    return ticket;
}

// Looks in memory only, and a hit counts as a use, which moves the image to the front of the
// eviction order.
ImagePtr ImageLoader::cachedImage(const std::string& url) const {
    return state_->memory.get(url);
}

// Counts addresses, not callers, and includes loads whose waiters have all withdrawn.
std::size_t ImageLoader::pendingLoadCount() const {
    return state_->pending.size();
}

void ImageLoader::reset() {
    state_->reset();
}

std::filesystem::path ImageLoader::diskFolder() const {
    return state_->folder();
}

}  // namespace platform::media
