/*
 * Keeps cookies in memory, turning Set-Cookie text into Cookie records and choosing which of them
 * go with a request. A received header passes through parseSetCookie, which settles expiry, domain
 * and path, and then storeLocked, which replaces or deletes by name, domain and path. A lookup
 * purges expired entries, filters by host, path and scheme, sorts, and may be joined into one
 * header line. The matching helpers compare plain bytes, so domains have to be lower-case without
 * a leading dot before they reach the list. One mutex guards that list, and the methods ending in
 * Locked rely on their caller holding it.
 */
#include "platform/net/CookieStore.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <libpsl.h>

#include <string>

#include "platform/foundation/Text.h"
#include "platform/net/Url.h"

namespace platform::net {

namespace {

// The colon (0x3A) is left out of these ranges, as are digits and letters, so "10:18:14" stays one
// token for parseTime.
bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1..maxDigits digits at `pos`; the token must then end or continue with a non-digit.
std::optional<int> leadingDigits(std::string_view token, size_t& pos, size_t minDigits,
                                 size_t maxDigits) {
    // With a maximum of 2, "2021" stops after "20", sees another digit and is refused; that keeps
    // a year from being taken for a day. On success `pos` stands just after the digits, which
    // parseTime uses to find the colons.
    size_t start = pos;
    int value = 0;
    while (pos < token.size() && isDigit(token[pos]) && pos - start < maxDigits) {
        value = value * 10 + (token[pos] - '0');
        ++pos;
    }
    const size_t count = pos - start;
    if (count < minDigits) return std::nullopt;
    if (pos < token.size() && isDigit(token[pos])) return std::nullopt;
    return value;
}

// The outputs are written only once all three numbers are read, so a failed attempt leaves them as
// they were. Ranges are not checked here: "99:00:00" parses, and parseCookieDate refuses it later.
bool parseTime(std::string_view token, int& h, int& m, int& s) {
    size_t pos = 0;
    auto hh = leadingDigits(token, pos, 1, 2);
    if (!hh || pos >= token.size() || token[pos] != ':') return false;
    ++pos;
    auto mm = leadingDigits(token, pos, 1, 2);
    if (!mm || pos >= token.size() || token[pos] != ':') return false;
    ++pos;
    auto ss = leadingDigits(token, pos, 1, 2);
    if (!ss) return false;
    h = *hh;
    m = *mm;
    s = *ss;
    return true;
}

std::optional<int> parseMonth(std::string_view token) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    // Three letters decide, in either case: "November" and "NOV" both give 11.
    if (token.size() < 3) return std::nullopt;
    const std::string prefix = text::toLowerAscii(std::string(token.substr(0, 3)));
    for (int i = 0; i < 12; ++i) {
        if (prefix == kMonths[i]) return i + 1;
    }
    return std::nullopt;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day falls at its end; January and February
    // belong to the year before. For 1970-01-01 this makes y 1969.
    y -= m <= 2;
    // Eras are blocks of 400 years, or 146097 days. Division truncates towards zero, so negative
    // years are shifted by 399 first to round down and keep yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The 153/5 factor spreads the 30 and 31 day months counted from March. For 1970-01-01: doy is
    // 306, doe is 369 * 365 + 92 - 3 + 306 = 135080, and with era 4 the sum is 584388 + 135080 -
    // 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// `month` must be 1..12, since it indexes the table. 2000 is a leap year, 1900 is not.
int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string_view trimWsp(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A cookie handed in by a caller gets the forms the store compares by.
Cookie normalized(Cookie cookie, TimePoint now) {
    cookie.domain = text::toLowerAscii(std::move(cookie.domain));
    if (!cookie.domain.empty() && cookie.domain.front() == '.') cookie.domain.erase(0, 1);
    // pathMatches reads the last character of a cookie path, so an empty one must not get into the
    // list.
    if (cookie.path.empty() || cookie.path.front() != '/') cookie.path = "/";
    // A creation time left at its default counts as not given.
    if (cookie.creation == TimePoint{}) cookie.creation = now;
    return cookie;
}

// The latest expiry we keep, so that arithmetic never overflows.
constexpr int64_t kMaxAgeSecondsCap = int64_t{100} * 366 * 24 * 3600;

}  // namespace

// Each token fills the first field still open that it fits, tried in the order time, day, month,
// year. In "Wed, 09 Jun 2021 10:18:14 GMT", "Wed" and "GMT" fit none and are skipped, "09" becomes
// the day, and "2021" can only be the year.
std::optional<TimePoint> parseCookieDate(std::string_view text) {
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::string_view token = text.substr(start, i - start);
        // Happens when the text ends in delimiters; `i` is then at the end and the loop stops.
        if (token.empty()) continue;
        size_t pos = 0;
        if (!foundTime && parseTime(token, hour, minute, second)) {
            foundTime = true;
        } else if (pos = 0; !foundDay && leadingDigits(token, pos, 1, 2)) {
            // The test in the condition has already moved `pos` past the digits, so it goes back
            // to the start before the value is read.
            pos = 0;
            day = *leadingDigits(token, pos, 1, 2);
            foundDay = true;
        } else if (!foundMonth && parseMonth(token)) {
            month = *parseMonth(token);
            foundMonth = true;
        } else if (pos = 0; !foundYear && leadingDigits(token, pos, 2, 4)) {
            pos = 0;
            year = *leadingDigits(token, pos, 2, 4);
            foundYear = true;
        }
    }
    if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
    // 94 becomes 1994 and 21 becomes 2021. The first result lies outside 0..69, so the second line
    // cannot touch it. A three-digit year stays as it is and fails the 1601 test below.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Refuses dates such as 30 February, which the 1..31 test lets through. The month is 1..12
    // here because parseMonth gave it.
    if (day > daysInMonth(year, month)) return std::nullopt;
    const int64_t seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second;
    return TimePoint(std::chrono::seconds(seconds));
}

bool isPublicSuffix(std::string_view domain) {
    // The list installed with the system, else the one built into the library; never freed.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    std::string name(domain);
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    // An empty name, or one made of dots alone, counts as a suffix, so no cookie domain can come
    // of it.
    if (name.empty()) return true;
    // Without any list, a name without a dot stands for a top-level domain.
    if (!list) return name.find('.') == std::string::npos;
    // Without the star rule, a single label that the list does not know is not taken for a suffix
    // by default.
    return psl_is_public_suffix2(list, name.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

// Both names must already be in lower case. "a.example.com" matches "example.com", while
// "badexample.com" does not, because the character before the common ending must be a dot.
bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (domain.empty() || host.size() <= domain.size()) return false;
    if (host.substr(host.size() - domain.size()) != domain) return false;
    if (host[host.size() - domain.size() - 1] != '.') return false;
    return !isIpAddress(host);
}

// The prefix has to end at a path boundary: "/docs" covers "/docs/a" but not "/docsearch", and
// "/docs/" covers "/docs/a" by its own slash. `cookiePath` must not be empty unless both are.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.size() <= cookiePath.size()) return false;
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Cuts off the last segment: "/docs/a/b" gives "/docs/a", "/docs/" gives "/docs", and "/a" gives
// "/".
std::string defaultCookiePath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    const size_t last = requestPath.rfind('/');
    if (last == 0) return "/";
    return std::string(requestPath.substr(0, last));
}

std::optional<Cookie> parseSetCookie(std::string_view setCookie, std::string_view url,
                                     TimePoint now) {
    auto parts = parseUrl(url);
    if (!parts || !isHttpScheme(parts->scheme) || parts->host.empty()) return std::nullopt;

    // The name and value end at the first semicolon. What follows is kept with its leading ';',
    // which the attribute loop relies on at each turn.
    const size_t semicolon = setCookie.find(';');
    std::string_view pair = setCookie.substr(0, semicolon);
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : setCookie.substr(semicolon);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    Cookie cookie;
    cookie.name = std::string(trimWsp(pair.substr(0, equals)));
    cookie.value = std::string(trimWsp(pair.substr(equals + 1)));
    if (cookie.name.empty()) return std::nullopt;

    std::optional<TimePoint> expires;
    std::optional<TimePoint> maxAgeExpiry;
    std::optional<std::string> domainAttribute;
    std::optional<std::string> pathAttribute;
    while (!attributes.empty()) {
        attributes.remove_prefix(1);  // the ';'
        const size_t next = attributes.find(';');
        std::string_view av = attributes.substr(0, next);
        attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next);
        const size_t eq = av.find('=');
        // For an attribute without '=', such as Secure, `eq` is npos and the whole text is the
        // name.
        const std::string name = text::toLowerAscii(std::string(trimWsp(av.substr(0, eq))));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trimWsp(av.substr(eq + 1));
        if (name == "expires") {
            // A date that cannot be read leaves an earlier Expires in force; among readable ones
            // the last wins.
            if (auto date = parseCookieDate(value)) expires = date;
        } else if (name == "max-age") {
            // A malformed Max-Age is passed over and does not cancel one read before it.
            if (value.empty() || !(isDigit(value[0]) || value[0] == '-')) continue;
            const bool negative = value[0] == '-';
            std::string_view digits = negative ? value.substr(1) : value;
            if (digits.empty() ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return isDigit(c); })) {
                continue;
            }
            int64_t delta = 0;
            for (char c : digits) {
                // Capping at each digit holds `delta` at 3162240000 seconds or less, so the next
                // multiplication by ten fits however many digits arrive.
                delta = std::min<int64_t>(delta * 10 + (c - '0'), kMaxAgeSecondsCap);
            }
            if (negative || delta <= 0) {
                // Zero and negative ages give the earliest possible time. The cookie is then
                // expired at once, which makes storeLocked delete the stored one.
                maxAgeExpiry = TimePoint::min();
            } else {
                maxAgeExpiry = now + std::chrono::seconds(delta);
            }
        } else if (name == "domain") {
            if (value.empty()) continue;
            std::string_view d = value;
            if (d.front() == '.') d.remove_prefix(1);
            domainAttribute = text::toLowerAscii(std::string(d));
        } else if (name == "path") {
            if (value.empty() || value.front() != '/') {
                // The last Path counts even when unusable: it drops an earlier good one and the
                // default path is used.
                pathAttribute.reset();
            } else {
                pathAttribute = std::string(value);
            }
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "httponly") {
            cookie.httpOnly = true;
        }
    }

    // Max-Age wins over Expires whichever came first in the header; with neither, this is a
    // session cookie.
    if (maxAgeExpiry) {
        cookie.expires = maxAgeExpiry;
    } else if (expires) {
        cookie.expires = expires;
    }
    // This test comes before the domain match, since a host under "co.uk" would otherwise match
    // that suffix and set a cookie for its neighbours.
    if (domainAttribute && !domainAttribute->empty() && isPublicSuffix(*domainAttribute)) {
        // A whole public suffix ("com", "co.uk") is no cookie domain: only the host that is
        // itself that name may set one, for itself alone.
        if (*domainAttribute != parts->host) return std::nullopt;
        domainAttribute.reset();
    }
    // "Domain=." leaves an empty text after its dot is removed, and is treated like a missing
    // Domain.
    if (domainAttribute && !domainAttribute->empty()) {
        if (!domainMatches(parts->host, *domainAttribute)) return std::nullopt;
        cookie.hostOnly = false;
        cookie.domain = *domainAttribute;
    } else {
        cookie.hostOnly = true;
        cookie.domain = parts->host;
    }
    cookie.path = pathAttribute ? *pathAttribute : defaultCookiePath(parts->path);
    cookie.creation = now;
    return cookie;
}

CookieStore& CookieStore::shared() {
    // Never destroyed: transfers may still finish while the process exits.
    static CookieStore* store = new CookieStore();
    return *store;
}

// The caller holds mutex_. A replaced cookie passes its creation time on, so an update does not
// change its place among paths of equal length in cookiesForUrl. An expired cookie removes its
// match and is not added, which is how a server deletes one.
void CookieStore::storeLocked(Cookie cookie, TimePoint now) {
    auto it = std::find_if(cookies_.begin(), cookies_.end(),
                           [&](const Cookie& c) { return c.sameIdentity(cookie); });
    if (it != cookies_.end()) {
        cookie.creation = it->creation;
        cookies_.erase(it);
    }
    if (!cookie.isExpired(now)) cookies_.push_back(std::move(cookie));
}

// The caller holds mutex_. It is const because the reading methods call it; the list is mutable
// for that reason.
void CookieStore::purgeExpiredLocked(TimePoint now) const {
    std::erase_if(cookies_, [now](const Cookie& c) { return c.isExpired(now); });
}

int CookieStore::setCookiesFromHeaders(const std::vector<std::string>& setCookies,
                                       std::string_view url) {
    // One time serves the whole batch, and the lock is held throughout, so other threads see the
    // cookies of a reply appear together.
    const TimePoint now = Clock::currentTime();
    int stored = 0;
    std::lock_guard lock(mutex_);
    for (const auto& header : setCookies) {
        auto cookie = parseSetCookie(header, url, now);
        if (!cookie) continue;
        // Counted before the cookie is moved away below.
        if (!cookie->isExpired(now)) ++stored;
        storeLocked(std::move(*cookie), now);
    }
    return stored;
}

std::vector<Cookie> CookieStore::cookiesForUrl(std::string_view url) const {
    auto parts = parseUrl(url);
    if (!parts || !isHttpScheme(parts->scheme) || parts->host.empty()) return {};
    const bool secureChannel = parts->scheme == "https";
    const TimePoint now = Clock::currentTime();
    std::vector<Cookie> matched;
    {
        std::lock_guard lock(mutex_);
        purgeExpiredLocked(now);
        for (const auto& c : cookies_) {
            // A host-only cookie needs the exact host; the others also go to sub-domains.
            const bool hostOk =
                c.hostOnly ? parts->host == c.domain : domainMatches(parts->host, c.domain);
            if (!hostOk || !pathMatches(parts->path, c.path)) continue;
            if (c.secure && !secureChannel) continue;
            matched.push_back(c);
        }
    }
    // Sorting works on copies after the lock is released. Being stable, it leaves cookies of equal
    // path length and creation time, such as those of one reply, in list order.
    std::stable_sort(matched.begin(), matched.end(), [](const Cookie& a, const Cookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.creation < b.creation;
    });
    return matched;
}

std::optional<std::string> CookieStore::cookieHeaderForUrl(std::string_view url) const {
    const auto matched = cookiesForUrl(url);
    if (matched.empty()) return std::nullopt;
    std::string header;
    for (const auto& c : matched) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

std::vector<Cookie> CookieStore::cookies() const {
    std::lock_guard lock(mutex_);
    purgeExpiredLocked(Clock::currentTime());
    return cookies_;
}

void CookieStore::setCookie(Cookie cookie) {
    const TimePoint now = Clock::currentTime();
    std::lock_guard lock(mutex_);
    // Normalizing comes first because storeLocked finds the cookie to replace by exact comparison:
    // ".Example.com" must already be "example.com".
    storeLocked(normalized(std::move(cookie), now), now);
}

void CookieStore::setCookies(std::vector<Cookie> cookies) {
    const TimePoint now = Clock::currentTime();
    std::lock_guard lock(mutex_);
    // Clearing and refilling happen under one lock, so no reader sees the list half filled. Of two
    // entries with the same identity the later stays, and expired ones are left out.
    cookies_.clear();
    for (auto& c : cookies) storeLocked(normalized(std::move(c), now), now);
}

bool CookieStore::removeCookie(const Cookie& cookie) {
    std::lock_guard lock(mutex_);
    // The fields are compared as given, without normalizing, so pass the domain and path in the
    // form that cookies() returns.
    return std::erase_if(cookies_, [&](const Cookie& c) { return c.sameIdentity(cookie); }) > 0;
}

void CookieStore::clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace platform::net
