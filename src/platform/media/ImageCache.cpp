/*
 * Keeps images in two tiers, decoded bitmaps in memory and encoded bytes in a folder, each held to
 * a byte budget by dropping what was used longest ago. In memory a list holds the order of use and
 * a map finds the list node for a key, so the two and the running cost have to change together. On
 * disk the order of use is the files' modification times, which read renews and trim sorts by.
 */
#include "platform/media/ImageCache.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/security/Crypto.h"

namespace fs = std::filesystem;

namespace platform::media {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

bool isTemp(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.size() > kTempSuffix.size() &&
           name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) == 0;
}

}  // namespace

// ---- ImageMemoryCache ----

ImagePtr ImageMemoryCache::get(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // splice moves the node without copying it or invalidating iterators, so the one stored in
    // index_ stays good.
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->second;
}

// The old entry goes first, so replacing a key never counts its cost twice. It also means that a
// null or too costly image leaves the key uncached.
void ImageMemoryCache::put(const std::string& key, ImagePtr image) {
    remove(key);
    if (!image) return;
    const std::uint64_t cost = costOf(*image);
    if (cost > costLimit_) return;
    lru_.emplace_front(key, std::move(image));
    index_[key] = lru_.begin();
    cost_ += cost;
    // The new entry is at the front and fits the limit by itself, so trimming from the back never
    // reaches it.
    trim();
}

void ImageMemoryCache::remove(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    // The cost must be taken off while the node still exists. Images do not change, so this is the
    // same amount that put added.
    cost_ -= costOf(*it->second->second);
    lru_.erase(it->second);
    index_.erase(it);
}

void ImageMemoryCache::clear() {
    lru_.clear();
    index_.clear();
    cost_ = 0;
}

void ImageMemoryCache::trim() {
    while (cost_ > costLimit_ && !lru_.empty()) {
        const Entry& last = lru_.back();
        cost_ -= costOf(*last.second);
        // last refers into the list node, so the index entry has to be erased before pop_back
        // destroys the key.
        index_.erase(last.first);
        lru_.pop_back();
    }
}

// ---- ImageDiskCache ----

ImageDiskCache::ImageDiskCache(fs::path folder, std::uint64_t byteLimit)
    : folder_(std::move(folder)), byteLimit_(byteLimit) {}

std::string ImageDiskCache::fileNameFor(std::string_view url) {
    return crypto::hexLower(crypto::sha1(url));
}

fs::path ImageDiskCache::pathFor(std::string_view url) const {
    return folder_ / fileNameFor(url);
}

std::optional<std::string> ImageDiskCache::read(std::string_view url,
                                                std::uint64_t maxBytes) const {
    const fs::path path = pathFor(url);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > maxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);  // a use keeps it longer
    return bytes;
}

bool ImageDiskCache::write(std::string_view url, std::string_view bytes) {
    if (bytes.size() > byteLimit_) return false;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const fs::path path = pathFor(url);
    // The temporary file sits in the same folder, so the rename stays within one file system and
    // replaces an older file in a single step.
    fs::path temp = path;
    temp += kTempSuffix;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so a full disk may only show up here; the stream is
        // tested after it.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    trim();
    // trim may have dropped the new file as well, for instance when coarse file times tie, so the
    // answer comes from the disk.
    return fs::exists(path, ec);
}

void ImageDiskCache::remove(std::string_view url) const {
    std::error_code ec;
    fs::remove(pathFor(url), ec);
}

void ImageDiskCache::trim() const {
    struct File {
        fs::path path;
        std::uint64_t size;
        fs::file_time_type used;
    };
    std::vector<File> files;
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        // Errors on a single file go to fe; ec drives the loop, and sharing it would end the scan
        // at the first bad file.
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        // write renames its own temporary file before it calls trim, so one found here is left
        // over from an interrupted write. This relies on no other write running in the folder.
        if (isTemp(it->path())) {
            fs::remove(it->path(), fe);
            continue;
        }
        const auto size = it->file_size(fe);
        if (fe) continue;
        const auto used = it->last_write_time(fe);
        files.push_back({it->path(), size, used});
        total += size;
    }
    if (total <= byteLimit_) return;
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.used < b.used; });
    // With a limit of 100 and files of 50, 40 and 30, oldest first, removing the 50 leaves 70 and
    // the loop stops. A file that cannot be removed stays in the total, and the next one is tried.
    for (const File& f : files) {
        if (total <= byteLimit_) break;
        std::error_code fe;
        if (fs::remove(f.path, fe)) total -= f.size;
    }
}

std::uint64_t ImageDiskCache::totalBytes() const {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (it->is_regular_file(fe) && !isTemp(it->path())) total += it->file_size(fe);
    }
    return total;
}

}  // namespace platform::media
