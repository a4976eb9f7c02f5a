#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::web {

// What the headless web view takes from a page's HTML (parsed as HTML5 by gumbo): its title,
// the scripts it runs and the text it shows. No tree is kept: pages have no DOM here.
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

    static constexpr size_t kMaxScripts = 64;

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
