/*
 * Answers GETs from a folder on disk and puts the running port into fixture addresses. For a file,
 * the request path is first checked as text, then resolved on disk and compared with the resolved
 * root, and only then read. The address functions are independent of that and work on JSON values
 * in place.
 */
#include "standin/StaticFiles.h"

#include <fstream>
#include <iterator>
#include <map>

namespace standin {

namespace {

std::string contentTypeOf(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html;charset=UTF-8"},
        {".htm", "text/html;charset=UTF-8"},
        {".jsp", "text/html;charset=UTF-8"},
        {".js", "application/javascript;charset=UTF-8"},
        {".css", "text/css;charset=UTF-8"},
        {".json", "application/json;charset=UTF-8"},
        {".txt", "text/plain;charset=UTF-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".amr", "audio/amr"},
        {".mp3", "audio/mpeg"},
        {".m4a", "audio/mp4"},
        {".mp4", "video/mp4"},
    };
    std::string ext = file.extension().string();
    // Only ASCII letters are lowered, so ".PNG" finds ".png" whatever the locale.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

// The path's segments, nothing when one of them could step out of the folder.
std::optional<std::filesystem::path> relativePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    std::filesystem::path rel;
    size_t start = 1;
    // Empty segments are dropped, so "/a//b/" gives a/b and "/" gives an empty path, which stands
    // for the root itself.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        // A backslash separates folders on Windows, and a NUL would end the name early in system
        // calls.
        if (segment == "." || segment == ".." || segment.find('\\') != std::string::npos ||
            segment.find('\0') != std::string::npos)
            return std::nullopt;
        if (!segment.empty()) rel /= segment;
        start = end + 1;
    }
    return rel;
}

}  // namespace

std::optional<Reply> staticFileReply(const std::filesystem::path& root, const std::string& path) {
    namespace fs = std::filesystem;
    const auto rel = relativePath(path);
    if (!rel || root.empty()) return std::nullopt;
    std::error_code ec;
    // canonical fails when the root does not exist, and it resolves the root's own links so that
    // the comparison below is between real paths.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    fs::path file = fs::weakly_canonical(base / *rel, ec);
    if (ec) return std::nullopt;
    if (fs::is_directory(file, ec)) file /= "index.html";
    // Links may not lead out of the folder.
    file = fs::weakly_canonical(file, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, so with the root /srv/static the file /srv/static2/a is
    // refused, which a plain text prefix would let through.
    const auto [mismatch, unused] =
        std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    (void)unused;
    if (mismatch != base.end() || !fs::is_regular_file(file, ec)) return std::nullopt;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxStaticFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    Reply reply;
    reply.body = std::move(bytes);
    reply.contentType = contentTypeOf(file);
    return reply;
}

std::string pinFamilyAddress(const std::string& text, int port) {
    constexpr std::string_view kScheme = "http://";
    constexpr std::string_view kSuffix = ".localhost";
    if (text.compare(0, kScheme.size(), kScheme) != 0) return text;
    const size_t hostEnd = text.find_first_of("/:?#", kScheme.size());
    const size_t end = hostEnd == std::string::npos ? text.size() : hostEnd;
    if (end < kScheme.size() + kSuffix.size() + 1 ||
        text.compare(end - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return text;
    if (end < text.size() && text[end] == ':') return text;  // has its port already
    return text.substr(0, end) + ":" + std::to_string(port) + text.substr(end);
}

// Walks objects and arrays to any depth and rewrites string values, not keys. An address in the
// middle of a longer text is left alone.
void pinFamilyAddresses(nlohmann::json& data, int port) {
    if (data.is_string()) {
        data = pinFamilyAddress(data.get_ref<const std::string&>(), port);
        return;
    }
    if (data.is_object() || data.is_array()) {
        for (auto& value : data) pinFamilyAddresses(value, port);
    }
}

}  // namespace standin
