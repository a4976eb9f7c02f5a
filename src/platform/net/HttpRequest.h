#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

// What a reply body may hold unless the request or the process says otherwise: room for the
// largest service reply a school realistically has (a conversation list of some 30,000 groups).
inline constexpr uint64_t kDefaultMaxBodyBytes = 16ull * 1024 * 1024;
// How long a request may take in all unless it says otherwise, however steadily bytes trickle.
inline constexpr std::chrono::milliseconds kDefaultDeadline{60000};

// The cap of every request made from now on that sets none of its own, and the name of the setting
// that raises it (named when a reply is refused). kDefaultMaxBodyBytes and no name until set.
// Thread-safe.
void setDefaultBodyCap(uint64_t bytes, std::string setting);
uint64_t defaultMaxBodyBytes();
std::string defaultMaxBodySetting();

// Request headers: a table keyed by name without regard to case, so a name is never present
// twice. Kept in the order names were first set.
class HeaderList {
  public:
    // Sets `name` to `value`, replacing a header of that name in any case.
    void set(std::string name, std::string value);
    std::optional<std::string> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }
    void remove(std::string_view name);

    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const HeaderList&) const = default;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The text encoding of a form's field names and values.
enum class FormEncoding { UTF8, GB18030 };

// A file part of a multipart form: its bytes come from `path` when set, else from `data`.
struct FilePart {
    std::string name;
    std::string filename;
    std::string contentType = "application/octet-stream";
    std::optional<std::filesystem::path> path;
    std::string data;
};

// One HTTP request. A POST carries its form as the body: URL-encoded, or multipart/form-data when
// any file part is present; a POST without fields is sent with an empty body. For GET and HEAD
// the fields are appended to the URL's query.
struct Request {
    std::string url;
    std::string method = "POST";
    std::vector<std::pair<std::string, std::string>> fields;  // in order
    std::vector<FilePart> files;
    // A multipart form sends its file parts before its fields (some services read them first).
    bool filesBeforeFields = false;
    FormEncoding formEncoding = FormEncoding::UTF8;
    HeaderList headers;  // the caller's, then the assembled ones
    // Fails when no byte moves for this long (and bounds the connect); a value that is not
    // positive means the default.
    std::chrono::milliseconds timeout{10000};
    // Fails when the whole request (every redirect included) takes longer than this, even while
    // bytes keep arriving; a value that is not positive means the default.
    std::chrono::milliseconds deadline = kDefaultDeadline;
    bool useCookieStore = true;
    std::optional<std::string> userAgent;
    bool acceptGzip = true;
    // The most bytes a reply body may have (as delivered, after gzip decoding). A reply whose
    // Content-Length announces more, or whose body grows beyond it, ends the transfer with the
    // ResponseTooLarge error; a download's file then keeps what it held before. Counts every body
    // the client keeps, an error page's or a followed redirect's included, but not the bytes a
    // download discards. Downloads of large files set a larger cap of their own.
    std::optional<uint64_t> maxBodyBytes = defaultMaxBodyBytes();
    // The setting a deployment raises maxBodyBytes with, for the refusal's record; "" for a cap
    // fixed in the client. A request that sets a cap of its own sets this too.
    std::string maxBodySetting = defaultMaxBodySetting();

    // A download writes the reply body into this file as it arrives.
    std::optional<std::filesystem::path> downloadDestinationPath;
    // Continue from the bytes the destination already holds.
    bool allowResume = false;

    // Set by header assembly: it has run (a second run does nothing), and the bytes a resumed
    // download asked the server to skip.
    bool headersAssembled = false;
    uint64_t resumeOffset = 0;

    // Convenience for the common shapes.
    static Request get(std::string url);
    static Request post(std::string url, std::vector<std::pair<std::string, std::string>> fields,
                        FormEncoding encoding = FormEncoding::UTF8);
};

}  // namespace platform::net
