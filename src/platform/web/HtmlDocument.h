#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::web {

// What the headless web view takes from a page's HTML (parsed as HTML5 by gumbo): its title,
// the scripts it runs, the text it shows and its links. No tree is kept: pages have no DOM here.
// A page is outside input and the parser's cost grows with the square of the nesting: only the
// first kMaxBytes are read, elements nest at most kMaxDepth deep (deeper start tags are dropped,
// their text kept, as browsers flatten such trees), and at most kMaxElements start tags are read.
struct HtmlDocument {
    struct Script {
        std::optional<std::string> src;  // the src attribute as written; absent: inline
        std::string text;                // the inline text
        unsigned line = 0;               // where the element starts in the page
    };

    // The <title> text with white space collapsed and trimmed ("" when none).
    std::string title;
    // The classic scripts in document order (type absent or a JavaScript type); at most
    // kMaxScripts.
    std::vector<Script> scripts;
    // The text outside script, style and the head: one line per block, white space collapsed.
    std::string visibleText;
    struct Link {
        std::string text;  // white space collapsed and trimmed
        std::string href;  // as written, trimmed
    };
    // The <a href> elements in document order; at most kMaxLinks.
    std::vector<Link> links;

    static constexpr size_t kMaxScripts = 64;
    static constexpr size_t kMaxLinks = 500;
    static constexpr size_t kMaxBytes = 1024 * 1024;
    static constexpr size_t kMaxDepth = 256;
    static constexpr size_t kMaxElements = 50000;

    static HtmlDocument parse(const std::string& html);
};

// Addresses as a page sees them.
struct PageAddress {
    std::string href;
    std::string protocol;  // "http:"
    std::string host;      // host name and a port that was written
    std::string hostname;
    std::string port;      // "" when none was written
    std::string pathname;  // "/" when none
    std::string search;    // "?..." or ""
    std::string hash;      // "#..." or ""
    std::string origin;    // "http://host[:port]"; "null" for addresses without a host

    static PageAddress parse(const std::string& url);
    // Whether both addresses have the same scheme, host and port.
    static bool sameOrigin(const std::string& a, const std::string& b);
    // `reference` resolved against `base` (absolute, scheme-relative, root-relative or relative,
    // with "." and ".." segments removed); nothing when `base` has no host and `reference` is
    // not absolute.
    static std::optional<std::string> resolve(const std::string& base,
                                              const std::string& reference);
};

}  // namespace platform::web
