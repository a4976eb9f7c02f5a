#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform::net {

// One stored cookie (RFC 6265 storage model).
struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower-case, no leading dot
    std::string path = "/";
    bool hostOnly = true;  // sent to `domain` alone, not to its sub-domains
    bool secure = false;
    bool httpOnly = false;
    std::optional<TimePoint> expires;  // nothing: a session cookie
    TimePoint creation{};

    bool isExpired(TimePoint now) const { return expires && *expires <= now; }
    // The same cookie for storage purposes: name, domain and path.
    bool sameIdentity(const Cookie& other) const {
        return name == other.name && domain == other.domain && path == other.path;
    }
};

// The RFC 6265 cookie-date algorithm; nothing when the text is not a valid date.
std::optional<TimePoint> parseCookieDate(std::string_view text);

// Parses one Set-Cookie value received from `url` into the cookie the store would keep: nothing
// when the value is malformed, the URL is not http(s), its Domain does not domain-match the
// request's host, or its Domain is a public suffix other than the host itself. `now` gives creation
// and Max-Age expiry.
std::optional<Cookie> parseSetCookie(std::string_view setCookie, std::string_view url,
                                     TimePoint now);

// Whether `domain` is a public suffix ("com", "co.uk"), by the system's list through libpsl.
bool isPublicSuffix(std::string_view domain);
// Whether `host` domain-matches `domain` (RFC 6265 5.1.3).
bool domainMatches(std::string_view host, std::string_view domain);
// Whether `requestPath` path-matches `cookiePath` (RFC 6265 5.1.4).
bool pathMatches(std::string_view requestPath, std::string_view cookiePath);
// The default path of a request path (RFC 6265 5.1.4).
std::string defaultCookiePath(std::string_view requestPath);

// The process's cookies. Time comes from platform::Clock. Safe from any thread.
class CookieStore {
  public:
    CookieStore() = default;
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    static CookieStore& shared();

    // Stores the cookies of Set-Cookie values received from `url`; answers how many were stored
    // (a value that expires a cookie removes it and counts as none).
    int setCookiesFromHeaders(const std::vector<std::string>& setCookies, std::string_view url);

    // The unexpired cookies to send to `url`: domain, path and secure matched; longer paths first,
    // then the earlier created.
    std::vector<Cookie> cookiesForUrl(std::string_view url) const;
    // The Cookie header text for `url` ("a=1; b=2"); nothing when no cookie matches.
    std::optional<std::string> cookieHeaderForUrl(std::string_view url) const;

    // Every unexpired cookie, in the order they were first stored.
    std::vector<Cookie> cookies() const;
    // Adds a cookie, replacing one of the same name, domain and path.
    void setCookie(Cookie cookie);
    // Replaces every cookie with these.
    void setCookies(std::vector<Cookie> cookies);
    // Removes the cookie of this name, domain and path; answers whether there was one.
    bool removeCookie(const Cookie& cookie);
    void clear();

  private:
    void storeLocked(Cookie cookie, TimePoint now);
    void purgeExpiredLocked(TimePoint now) const;

    mutable std::mutex mutex_;
    mutable std::vector<Cookie> cookies_;
};

}  // namespace platform::net
