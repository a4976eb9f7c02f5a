/*
 * Builds ZIP archives in memory and, on top of them, packages whose contents are described by
 * salted MD5 digests. buildPackageArchive takes the manifest text, adds its digest and then the
 * files with their parent folders, and hands that entry list to buildZip, which writes the local
 * records, the central directory and the end record. One salt serves both the file digests and the
 * manifest's own. mergedFiles works apart from the archive format: it computes the file set left
 * after a package is applied to an earlier one.
 */
#include "standin/PackageArchive.h"

#include <set>

#include <zlib.h>

#include "platform/security/Crypto.h"

namespace standin {

namespace {

// Low byte first, as ZIP requires, whatever the byte order of the machine; bits above the
// sixteenth are dropped.
void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Raw deflate (no zlib header), as ZIP method 8 wants it.
std::string deflateRaw(const std::string& data) {
    z_stream stream{};
    // The negative window size, -15, makes zlib leave out its header and trailer while keeping the
    // full 32 KB window.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return std::string();
    }
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room for
    // the whole stream; the string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

constexpr uint32_t kDosTime = 0;                          // 00:00:00
// The year counts from 1980 in the bits from 9 up, the month sits in bits 5 to 8 and the day
// below: 0, 1 and 1 give 33. A fixed date keeps the current time out of the archive bytes.
constexpr uint32_t kDosDate = (0u << 9) | (1u << 5) | 1;  // 1980-01-01
// Bit 11 of the general-purpose flags, which marks entry names as UTF-8.
constexpr uint32_t kUtf8Names = 0x0800;

// The slash after the prefix must be there: folder "a/b/" is trimmed to "a/b", which takes in
// "a/b/c" but neither "a/bc" nor "a/b" itself.
bool underFolder(const std::string& path, const std::string& folder) {
    std::string prefix = folder;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path[prefix.size()] == '/';
}

}  // namespace

std::string buildZip(const std::vector<ZipEntry>& entries) {
    std::string out;
    std::string central;
    for (const ZipEntry& entry : entries) {
        // The checksum covers the uncompressed bytes, also when the entry is deflated.
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                                        static_cast<uInt>(entry.data.size())));
        const std::string stored = entry.deflate ? deflateRaw(entry.data) : entry.data;
        const uint32_t method = entry.deflate ? 8 : 0;
        // Taken before the local header is written, because the central directory has to point at
        // the start of that header.
        const uint32_t offset = static_cast<uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, kUtf8Names);
        put16(out, method);
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, static_cast<uint32_t>(stored.size()));
        put32(out, static_cast<uint32_t>(entry.data.size()));
        put16(out, static_cast<uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += stored;

        const bool directory = !entry.name.empty() && entry.name.back() == '/';
        put32(central, 0x02014b50);
        // The high byte 3 names Unix as the creating system, which tells readers to look for a
        // file mode in the external attributes.
        put16(central, entry.unixMode ? (3u << 8) | 20 : 20);
        put16(central, 20);
        put16(central, kUtf8Names);
        put16(central, method);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(stored.size()));
        put32(central, static_cast<uint32_t>(entry.data.size()));
        put16(central, static_cast<uint32_t>(entry.name.size()));
        put16(central, 0);  // extra
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        // A Unix mode belongs in the upper 16 bits; without one, 0x10 is the DOS directory
        // attribute.
        put32(central, entry.unixMode ? (*entry.unixMode << 16) : (directory ? 0x10u : 0u));
        put32(central, offset);
        central += entry.name;
    }
    // Must be read before `central` is appended, as the end record needs the offset where the
    // directory begins.
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

std::string saltedDigest(const std::string& bytes, const std::string& salt) {
    return platform::crypto::hexLower(platform::crypto::md5(bytes + salt));
}

std::string packageManifest(const PackageContents& contents, const std::string& salt) {
    nlohmann::ordered_json md5 = nlohmann::ordered_json::object();
    // When set, listedFiles replaces the real files in the manifest only; the archive still packs
    // `files`, so the two can differ on purpose.
    for (const auto& [path, bytes] : contents.listedFiles.value_or(contents.files)) {
        md5[path] = saltedDigest(bytes, salt);
    }
    nlohmann::ordered_json manifest = {{"md5", md5},
                                       {"dirs", contents.dirs},
                                       {"deleteFiles", contents.deleteFiles},
                                       {"deleteDirs", contents.deleteDirs}};
    return manifest.dump();
}

std::string buildPackageArchive(const PackageContents& contents, const std::string& salt) {
    const std::string manifest = packageManifest(contents, salt);
    std::vector<ZipEntry> entries;
    entries.push_back({"config.json", manifest, contents.deflate, std::nullopt});
    // The digest is taken over the very string stored as config.json; dumping the manifest again
    // with other formatting would break the match.
    entries.push_back({"config.md5", saltedDigest(manifest, salt), false, std::nullopt});
    std::set<std::string> folders;
    for (const auto& [path, bytes] : contents.files) {
        // Folder entries first, as archivers write them.
        for (size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash + 1);
            // The set lets each folder in once: "a/b/c.txt" adds "a/" and "a/b/", and a later
            // "a/d.txt" adds no folder.
            if (folders.insert(folder).second) {
                entries.push_back({folder, std::string(), false, std::nullopt});
            }
        }
        entries.push_back({path, bytes, contents.deflate, std::nullopt});
    }
    return buildZip(entries);
}

std::map<std::string, std::string> mergedFiles(const std::map<std::string, std::string>& base,
                                               const PackageContents& next) {
    std::map<std::string, std::string> merged = base;
    // Deletions run before additions, so a path that the package both deletes and ships ends up
    // with the new bytes.
    for (const std::string& file : next.deleteFiles) merged.erase(file);
    for (const std::string& folder : next.deleteDirs) {
        for (auto it = merged.begin(); it != merged.end();) {
            // erase returns the following element, which keeps the iterator valid while entries
            // are removed.
            it = underFolder(it->first, folder) ? merged.erase(it) : std::next(it);
        }
    }
    for (const auto& [path, bytes] : next.files) merged[path] = bytes;
    return merged;
}

}  // namespace standin
