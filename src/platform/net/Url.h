#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// The parts of an absolute URL that requests and cookies look at.
struct UrlParts {
    std::string scheme;  // lower-case
    std::string host;    // lower-case; an IPv6 address keeps its brackets
    std::string path;    // "/" when the URL has none
    std::string query;   // without the "?"; empty when none
    int port = 0;        // the explicit or the scheme's default port
    std::string url;     // the whole URL as the parser writes it back (what a request sends)
};

// Parses an absolute URL of any scheme (nothing when it is not one).
std::optional<UrlParts> parseUrl(std::string_view url);

// Whether the URL's scheme is one the HTTP client follows (http, https).
bool isHttpScheme(std::string_view scheme);

// Whether a redirect from `from` to `to` may send a request's body again: the same host and
// port, and no step down from https to http.
bool mayCarryBodyTo(std::string_view from, const UrlParts& to);

// Whether `host` is a literal IPv4 or IPv6 address (no domain matching applies to one).
bool isIpAddress(std::string_view host);

// Whether `host` is "localhost" or a name under it ("login.localhost"): the loopback address.
bool isLoopbackName(std::string_view host);

}  // namespace platform::net
