/*
 * Splits URLs with curl's URL parser and answers the questions about hosts and schemes that depend
 * on the parts. parseUrl() normalises scheme and host to lower case and fills in the default port,
 * and mayCarryBodyTo() relies on this to compare two addresses field by field. The host checks
 * work on plain text and look nothing up.
 */
#include "platform/net/Url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "platform/foundation/Text.h"

namespace platform::net {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, which, &value, flags) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    // curl allocates the string, so it is copied and then released with curl_free.
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    // Any scheme, so that the caller can tell a refused scheme from a malformed URL.
    const std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    parts.scheme = text::toLowerAscii(*scheme);
    parts.host = text::toLowerAscii(part(u.get(), CURLUPART_HOST).value_or(""));
    parts.path = part(u.get(), CURLUPART_PATH).value_or("/");
    if (parts.path.empty()) parts.path = "/";
    parts.query = part(u.get(), CURLUPART_QUERY).value_or("");
    // CURLU_DEFAULT_PORT gives the scheme's own port when the URL names none, such as 443 for
    // https. When curl knows no port for the scheme, port stays 0.
    if (auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
        try {
            parts.port = std::stoi(*port);
        } catch (...) {
            parts.port = 0;
        }
    }
    parts.url = part(u.get(), CURLUPART_URL).value_or(text);
    return parts;
}

bool isHttpScheme(std::string_view scheme) {
    const std::string lower = text::toLowerAscii(std::string(scheme));
    return lower == "http" || lower == "https";
}

bool mayCarryBodyTo(std::string_view from, const UrlParts& to) {
    const auto origin = parseUrl(from);
    if (!origin) return false;
    if (origin->scheme == "https" && to.scheme != "https") return false;
    // Default ports are filled in, so an https URL with ":443" matches one without. Going from
    // http to https on default ports is refused, as 80 differs from 443.
    return origin->host == to.host && origin->port == to.port;
}

bool isIpAddress(std::string_view host) {
    std::string h(host);
    // inet_pton takes no brackets, so "[::1]" is tried as "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, h.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, h.c_str(), buffer) == 1;
}

bool isLoopbackName(std::string_view host) {
    constexpr std::string_view kLocal = "localhost";
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.size() < kLocal.size()) return false;
    // Compares the last nine characters, ignoring ASCII case.
    for (size_t i = 0; i < kLocal.size(); ++i) {
        const char c = host[host.size() - kLocal.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != kLocal[i]) return false;
    }
    // What precedes the match must be nothing or a dot: "login.localhost" has a dot at index 5 and
    // passes, "mylocalhost" has a "y" at index 1 and fails.
    return host.size() == kLocal.size() || host[host.size() - kLocal.size() - 1] == '.';
}

}  // namespace platform::net
