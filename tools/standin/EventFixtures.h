#pragma once

#include <string>
#include <vector>

namespace standin {

// The event host's fixture table: a POST to `path` answers `html`, a page whose wrapper block
// (`<div id="wrapper">key:value;...</div>`) tells the scanner what to do. Addresses in the pages
// name a host family without a port ("http://mobilepages.localhost/..."): they get the port the
// request came to.
struct EventFixture {
    std::string path;
    std::string what;  // the case, in words
    std::string html;
};

const std::vector<EventFixture>& eventFixtures();

// `block` inside a small page: the wrapper, with text before and after it.
std::string eventPage(const std::string& block);

}  // namespace standin
