/*
 * Drives the cookie store through Set-Cookie values and checks the Cookie header it then answers
 * for a URL, along with listing, replacing and removing cookies, date parsing and public suffixes.
 * Time comes from a virtual clock installed for the test, so creation order and expiry change only
 * when a test advances it. The fixture's store lives as long as one test, and the table tests
 * therefore clear it between rows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/net/CookieStore.h"

namespace {

using platform::Clock;
using platform::TimePoint;
using platform::VirtualClock;
using platform::net::Cookie;
using platform::net::CookieStore;

// 2024-05-10 02:00:00 UTC.
const TimePoint kStart = platform::timePointFromSeconds(1715306400);

class CookieStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept in the fixture as well as installed, so that a test can advance the very clock the
        // store reads.
        clock_ = std::make_shared<VirtualClock>(kStart);
        Clock::install(clock_);
    }
    // The installed clock is process-wide; left in place, it would hold later tests at a fixed
    // time.
    void TearDown() override { Clock::install(nullptr); }

    // Stores the Set-Cookie values received from `from`, then answers the Cookie header for `to`.
    std::string roundTrip(const std::vector<std::string>& setCookies, const std::string& from,
                          const std::string& to) {
        store_.setCookiesFromHeaders(setCookies, from);
        return store_.cookieHeaderForUrl(to).value_or("<none>");
    }

    std::shared_ptr<VirtualClock> clock_;
    CookieStore store_;
};

struct MatchCase {
    const char* setCookie;
    const char* from;
    const char* to;
    const char* expected;  // the Cookie header, or "<none>"
};

TEST_F(CookieStoreTest, MatchesByDomainPathAndSecure) {
    const MatchCase cases[] = {
        // Host-only without Domain: the same host alone, any port.
        {"a=1", "http://www.example.com/", "http://www.example.com:8080/x", "a=1"},
        {"a=1", "http://www.example.com/", "http://sub.www.example.com/", "<none>"},
        {"a=1", "http://www.example.com/", "http://example.com/", "<none>"},
        // Domain: the domain and its sub-domains; a leading dot and case do not matter.
        {"a=1; Domain=example.com", "http://www.example.com/", "http://example.com/", "a=1"},
        {"a=1; Domain=.Example.COM", "http://www.example.com/", "http://a.b.example.com/", "a=1"},
        {"a=1; Domain=example.com", "http://www.example.com/", "http://badexample.com/", "<none>"},
        // A Domain the host does not domain-match is refused.
        {"a=1; Domain=other.com", "http://www.example.com/", "http://other.com/", "<none>"},
        {"a=1; Domain=www.example.com", "http://example.com/", "http://www.example.com/", "<none>"},
        // An IP address never domain-matches a suffix.
        {"a=1; Domain=0.0.1", "http://127.0.0.1/", "http://127.0.0.1/", "<none>"},
        {"a=1; Domain=127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1/", "a=1"},
        // Path: prefix on a segment boundary.
        {"a=1; Path=/docs", "http://h.com/", "http://h.com/docs", "a=1"},
        {"a=1; Path=/docs", "http://h.com/", "http://h.com/docs/web/x", "a=1"},
        {"a=1; Path=/docs", "http://h.com/", "http://h.com/docsets", "<none>"},
        {"a=1; Path=/docs/", "http://h.com/", "http://h.com/docs/x", "a=1"},
        {"a=1; Path=/docs", "http://h.com/", "http://h.com/", "<none>"},
        // Default path: the request path up to its last "/".
        {"a=1", "http://h.com/app/login.do", "http://h.com/app/other", "a=1"},
        {"a=1", "http://h.com/app/login.do", "http://h.com/", "<none>"},
        {"a=1", "http://h.com/login.do", "http://h.com/anything", "a=1"},
        // A Path that does not start with "/" means the default path.
        {"a=1; Path=docs", "http://h.com/app/x", "http://h.com/app/y", "a=1"},
        {"a=1; Path=docs", "http://h.com/app/x", "http://h.com/", "<none>"},
        // Secure: https only.
        {"a=1; Secure", "https://h.com/", "https://h.com/", "a=1"},
        {"a=1; Secure", "https://h.com/", "http://h.com/", "<none>"},
        {"a=1; HttpOnly", "http://h.com/", "http://h.com/", "a=1"},
        // Malformed values are ignored; an empty value is a value.
        {"novalue", "http://h.com/", "http://h.com/", "<none>"},
        {"=1", "http://h.com/", "http://h.com/", "<none>"},
        {" a = x y ; path=/", "http://h.com/", "http://h.com/", "a=x y"},
        {"a=", "http://h.com/", "http://h.com/", "a="},
        // Only http(s) origins and targets.
        {"a=1", "ftp://h.com/", "http://h.com/", "<none>"},
        {"a=1", "http://h.com/", "ftp://h.com/", "<none>"},
    };
    for (const auto& c : cases) {
        store_.clear();
        EXPECT_EQ(roundTrip({c.setCookie}, c.from, c.to), c.expected)
            << c.setCookie << " from " << c.from << " to " << c.to;
    }
}

TEST_F(CookieStoreTest, OrdersLongerPathsFirstThenOlder) {
    store_.setCookiesFromHeaders({"root=1; Path=/"}, "http://h.com/");
    // Gives "root" an earlier creation time than the three cookies that follow. The path lengths
    // put deep (/a/b) before mid (/a) and both before the "/" cookies, and the one second then
    // puts root before root2.
    clock_->advance(std::chrono::seconds(1));
    store_.setCookiesFromHeaders({"deep=2; Path=/a/b", "mid=3; Path=/a", "root2=4; Path=/"},
                                 "http://h.com/");
    EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/a/b/c"), "deep=2; mid=3; root=1; root2=4");
}

TEST_F(CookieStoreTest, ReplacingKeepsCreationTimeAndIdentityIsNameDomainPath) {
    store_.setCookiesFromHeaders({"a=1"}, "http://h.com/");
    clock_->advance(std::chrono::seconds(1));
    store_.setCookiesFromHeaders({"b=2"}, "http://h.com/");
    clock_->advance(std::chrono::seconds(1));
    // Arrives two seconds after the first "a" and one second after "b". Had replacing taken a new
    // creation time, the header would be "b=2; a=3".
    store_.setCookiesFromHeaders({"a=3"}, "http://h.com/");
    // "a" was replaced, not added, and keeps its place before "b".
    EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/"), "a=3; b=2");
    // Another path is another cookie.
    store_.setCookiesFromHeaders({"a=4; Path=/x"}, "http://h.com/");
    // The three are "a" on "/", "b", and "a" on "/x"; the same name and domain with another path
    // does not replace.
    EXPECT_EQ(store_.cookies().size(), 3u);
}

// The clock starts at 02:00:00, so "short" ends at 02:01:00 and "dated" at 03:00:00. After 61
// seconds it is 02:01:01 and "short" is gone; an hour later it is 03:01:01 and "dated" is gone
// too. "session" has no expiry and stays.
TEST_F(CookieStoreTest, ExpiryFollowsThePlatformClock) {
    store_.setCookiesFromHeaders(
        {"short=1; Max-Age=60", "session=2", "dated=3; Expires=Fri, 10 May 2024 03:00:00 GMT"},
        "http://h.com/");
    EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/"), "short=1; session=2; dated=3");
    clock_->advance(std::chrono::seconds(61));
    EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/"), "session=2; dated=3");
    clock_->advance(std::chrono::hours(1));
    EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/"), "session=2");
    // Expired cookies are missing from the list as well, not just from the header.
    EXPECT_EQ(store_.cookies().size(), 1u);
}

TEST_F(CookieStoreTest, MaxAgeWinsOverExpiresAndZeroOrPastRemoves) {
    // Max-Age gives an hour of life while Expires lies in 1970, so the cookie survives only if
    // Max-Age takes precedence.
    store_.setCookiesFromHeaders({"a=1; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
                                 "http://h.com/");
    EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/"), "a=1");

    for (const char* removal :
         {"a=x; Max-Age=0", "a=x; Max-Age=-5", "a=x; Expires=Wed, 09 Jun 2021 10:18:14 GMT"}) {
        // Puts the cookie back, because the previous round removed it and there must be something
        // to remove.
        store_.setCookiesFromHeaders({"a=1"}, "http://h.com/");
        // A removal counts as nothing stored, hence 0, even though it changed the store.
        EXPECT_EQ(store_.setCookiesFromHeaders({removal}, "http://h.com/"), 0) << removal;
        EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/"), std::nullopt) << removal;
    }
    // A malformed Max-Age is ignored, not taken as zero.
    store_.setCookiesFromHeaders({"b=1; Max-Age=1x"}, "http://h.com/");
    EXPECT_EQ(store_.cookieHeaderForUrl("http://h.com/"), "b=1");
    // With the bad Max-Age dropped, "b" has no expiry at all and is kept as a session cookie.
    EXPECT_FALSE(store_.cookies().front().expires.has_value());
}

// The first three rows write one instant in three layouts, and the two-digit year 94 has to be
// read as 1994. The fourth has no weekday, a lower-case month and single-digit times: 8:9:7 is
// 29347 seconds after midnight. The refused rows have a 29 February outside a leap year, hour 25,
// the year 1600, no month, and no text.
TEST_F(CookieStoreTest, ParsesCookieDates) {
    struct DateCase {
        const char* text;
        // nullopt means that the text must be refused.
        std::optional<double> seconds;
    };
    const DateCase cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"06 nov 2024 8:9:7", 1730880547},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Mon, 29 Feb 2016 00:00:00 GMT", 1456704000},
        {"Tue, 29 Feb 2017 00:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1600 08:49:37 GMT", std::nullopt},
        {"Sun, 06 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = platform::net::parseCookieDate(c.text);
        // Asks whether a value is present, not whether it is nonzero, so the 1970 row with 0
        // seconds still counts as a valid date.
        if (c.seconds) {
            // ASSERT rather than EXPECT, since the next line dereferences the result.
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(platform::secondsSince1970(*parsed), *c.seconds) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

TEST_F(CookieStoreTest, ListReplaceRemoveAndClear) {
    store_.setCookiesFromHeaders({"a=1", "b=2; Domain=h.com; Path=/p; Secure; HttpOnly"},
                                 "https://www.h.com/");
    auto all = store_.cookies();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].name, "b");
    EXPECT_EQ(all[1].domain, "h.com");
    EXPECT_FALSE(all[1].hostOnly);
    EXPECT_TRUE(all[1].secure);
    EXPECT_TRUE(all[1].httpOnly);
    // Without a Domain attribute the cookie takes the full request host and is bound to it,
    // whereas "b" takes the wider domain it named.
    EXPECT_EQ(all[0].domain, "www.h.com");
    EXPECT_TRUE(all[0].hostOnly);

    Cookie replacement;
    replacement.name = "JSESSIONID";
    replacement.value = "xyz";
    replacement.domain = ".Other.com";
    replacement.hostOnly = false;
    store_.setCookies({replacement});
    ASSERT_EQ(store_.cookies().size(), 1u);
    EXPECT_EQ(store_.cookieHeaderForUrl("http://www.other.com/any"), "JSESSIONID=xyz");
    EXPECT_EQ(store_.cookieHeaderForUrl("https://www.h.com/"), std::nullopt);

    // Name, domain and path are enough to find the cookie; the value is left unset and does not
    // have to match. The path "/" matches although the replacement never set one.
    Cookie key;
    key.name = "JSESSIONID";
    key.domain = "other.com";
    key.path = "/";
    EXPECT_TRUE(store_.removeCookie(key));
    // The second call finds nothing and says so, which shows that the first one really removed the
    // cookie.
    EXPECT_FALSE(store_.removeCookie(key));
    EXPECT_TRUE(store_.cookies().empty());

    store_.setCookiesFromHeaders({"a=1"}, "http://h.com/");
    store_.clear();
    EXPECT_TRUE(store_.cookies().empty());
}

TEST_F(CookieStoreTest, PublicSuffixDomainsAreRefused) {
    struct Case {
        const char* setCookie;
        const char* from;
        const char* sentTo;    // another site under the same suffix
        const char* expected;  // the Cookie header there
    };
    const Case cases[] = {
        {"sid=1; Domain=com", "http://school.com/", "http://attacker.com/", "<none>"},
        {"sid=1; Domain=co.uk", "http://school.co.uk/", "http://bank.co.uk/", "<none>"},
        {"sid=1; Domain=.org", "http://school.org/", "http://other.org/", "<none>"},
        {"sid=1; Domain=school.com", "http://login.school.com/", "http://pages.school.com/",
         "sid=1"},
        {"sid=1; Domain=.school.co.uk", "http://login.school.co.uk/", "http://www.school.co.uk/",
         "sid=1"},
    };
    for (const auto& c : cases) {
        store_.clear();
        EXPECT_EQ(roundTrip({c.setCookie}, c.from, c.sentTo), c.expected) << c.setCookie;
    }
    EXPECT_TRUE(platform::net::isPublicSuffix("com"));
    EXPECT_TRUE(platform::net::isPublicSuffix("co.uk"));
    // The leading dot is ignored here just as it is in a Domain attribute.
    EXPECT_TRUE(platform::net::isPublicSuffix(".org"));
    EXPECT_FALSE(platform::net::isPublicSuffix("school.com"));
    EXPECT_FALSE(platform::net::isPublicSuffix("localhost"));  // the embedded run's hosts
}

TEST_F(CookieStoreTest, SharedStoreIsOneInstance) {
    EXPECT_EQ(&CookieStore::shared(), &CookieStore::shared());
}

}  // namespace
