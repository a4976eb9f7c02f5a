/*
 * Prepares a request for sending and reads numbers out of reply headers, all without touching the
 * network. prepare() checks the URL and scheme, encodes the form's names and values, fills in
 * default time limits, and then puts the encoded form in the query for GET and HEAD or in the body
 * for other methods. It returns an Error to refuse the request and nothing when the transfer is
 * ready. The header parsers answer nothing for text they cannot read.
 */
#include "platform/net/HttpTransfer.h"

#include <fstream>
#include <mutex>

#include "platform/foundation/Text.h"
#include "platform/net/Url.h"

namespace platform::net::detail {

// curl's global set-up has to be done before other curl calls. call_once makes concurrent callers
// wait until the first has finished it.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string formContentType(FormEncoding encoding, bool multipart) {
    const char* charset = encoding == FormEncoding::GB18030 ? "GB18030" : "utf-8";
    return std::string(multipart ? "multipart/form-data" : "application/x-www-form-urlencoded") +
           "; charset=" + charset;
}

std::optional<std::string> encodeText(const std::string& utf8, FormEncoding encoding) {
    if (encoding == FormEncoding::GB18030) return text::encodeGb18030(utf8);
    if (!text::isValidUtf8(utf8)) return std::nullopt;
    return utf8;
}

// "bytes START-END/TOTAL" -> START.
std::optional<uint64_t> contentRangeStart(const std::string& value) {
    std::string v = text::trimWhitespace(value);
    if (!text::startsWith(text::toLowerAscii(v), "bytes")) return std::nullopt;
    size_t pos = 5;
    while (pos < v.size() && v[pos] == ' ') ++pos;
    uint64_t start = 0;
    size_t digits = 0;
    while (pos < v.size() && v[pos] >= '0' && v[pos] <= '9') {
        start = start * 10 + static_cast<uint64_t>(v[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || pos >= v.size() || v[pos] != '-') return std::nullopt;
    return start;
}

// The digits of a Content-Length, saturating rather than overflowing.
std::optional<uint64_t> parseLength(const std::string& value) {
    std::string v = text::trimWhitespace(value);
    if (v.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // (UINT64_MAX - digit) / 10 is the largest n for which n * 10 + digit still fits, so the
        // test comes before the multiplication. Once n is UINT64_MAX it stays there, but the loop
        // goes on, so a later non-digit still rejects the value.
        n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
    }
    return n;
}

// The form in its encoding, the body or the query, and the checks that need no network.
std::optional<Error> prepare(Transfer& t) {
    Request& r = t.request;
    auto parts = parseUrl(r.url);
    if (!parts) return Error::invalidUrl();
    if (!isHttpScheme(parts->scheme)) return Error::unsupportedScheme();

    for (const auto& [name, value] : r.fields) {
        auto n = encodeText(name, r.formEncoding);
        auto v = encodeText(value, r.formEncoding);
        if (!n || !v) {
            return Error::make(ErrorCode::UnableToCreateRequest,
                               "Unable to start request: a form field cannot be encoded", name);
        }
        t.encodedFields.emplace_back(std::move(*n), std::move(*v));
    }
    for (const auto& file : r.files) {
        auto n = encodeText(file.name, r.formEncoding);
        auto f = encodeText(file.filename, r.formEncoding);
        if (!n || !f) {
            return Error::make(ErrorCode::UnableToCreateRequest,
                               "Unable to start request: a form field cannot be encoded",
                               file.name);
        }
        // Opened only to learn whether it can be read; the stream closes again at once.
        if (file.path && !std::ifstream(*file.path, std::ios::binary).is_open()) {
            return Error::make(ErrorCode::FileManagement, "Unable to read a file to upload",
                               file.path->string());
        }
        t.encodedFileNames.emplace_back(std::move(*n), std::move(*f));
    }

    // Transfer::expired() compares with >=, so a limit of zero would count as expired straight
    // away.
    if (r.timeout.count() <= 0) r.timeout = Request{}.timeout;
    if (r.deadline.count() <= 0) r.deadline = kDefaultDeadline;
    t.startedAt = SteadyClock::now();
    // Upper-cased so that "get" matches the comparisons below; an empty method means POST.
    t.method = text::toUpperAscii(r.method.empty() ? std::string("POST") : r.method);
    t.url = r.url;
    std::string encoded;
    for (const auto& [name, value] : t.encodedFields) {
        if (!encoded.empty()) encoded += '&';
        // Escapes the bytes already converted to the form's encoding, so encodedFields must be
        // filled first. Fields a=1 and b=2 give "a=1&b=2".
        encoded += text::percentEncode(name) + "=" + text::percentEncode(value);
    }
    if (t.method == "GET" || t.method == "HEAD") {
        t.sendsForm = false;
        if (!encoded.empty()) {
            const char last = t.url.empty() ? '\0' : t.url.back();
            // Joins without doubling a separator: "/p" becomes "/p?a=1", "/p?" becomes "/p?a=1",
            // and "/p?x=1" becomes "/p?x=1&a=1".
            if (t.url.find('?') == std::string::npos) {
                t.url += '?';
            } else if (last != '?' && last != '&') {
                t.url += '&';
            }
            t.url += encoded;
        }
    } else {
        t.sendsForm = true;
        t.body = std::move(encoded);
    }
    if (r.downloadDestinationPath && r.downloadDestinationPath->empty()) {
        return Error::make(ErrorCode::FileManagement, "Unable to write to the download file");
    }
    return std::nullopt;
}

}  // namespace platform::net::detail
