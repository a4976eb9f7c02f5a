// HTML pages and the addresses a page resolves: the whole input as a page, its first two lines
// as a base address and a reference.
#include <string>

#include "fuzz/Fuzz.h"
#include "platform/foundation/Text.h"
#include "platform/web/HtmlDocument.h"

namespace fuzz {

namespace {

using platform::web::HtmlDocument;
using platform::web::PageAddress;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// One line of the console's page text: not empty, no blank at either end, no line break inside.
bool isShownLine(const std::string& line) {
    return !line.empty() && !isBlank(line.front()) && !isBlank(line.back()) &&
           line.find_first_of("\n\r") == std::string::npos;
}

void checkDocument(const std::string& html) {
    const HtmlDocument doc = HtmlDocument::parse(html);
    FUZZ_CHECK(doc.scripts.size() <= HtmlDocument::kMaxScripts);
    FUZZ_CHECK(platform::text::isValidUtf8(doc.title));
    FUZZ_CHECK(doc.title.empty() || isShownLine(doc.title));
    FUZZ_CHECK(platform::text::isValidUtf8(doc.visibleText));
    if (!doc.visibleText.empty()) {
        for (const auto& line : splitInput(doc.visibleText, '\n')) FUZZ_CHECK(isShownLine(line));
    }
    for (const auto& script : doc.scripts) FUZZ_CHECK(script.line >= 1);
}

// However many scripts follow the start of the page, no more than kMaxScripts are kept.
void checkScriptCap(std::string_view input) {
    std::string crowded(input.substr(0, 256));
    for (size_t i = 0; i <= HtmlDocument::kMaxScripts; ++i) crowded += "<script></script>";
    FUZZ_CHECK(HtmlDocument::parse(crowded).scripts.size() <= HtmlDocument::kMaxScripts);
}

void checkAddresses(const std::string& base, const std::string& reference) {
    const PageAddress page = PageAddress::parse(base);
    FUZZ_CHECK(page.href == base);
    FUZZ_CHECK(page.origin == "null" || page.origin == page.protocol + "//" + page.host);

    FUZZ_CHECK(PageAddress::sameOrigin(base, reference) ==
               PageAddress::sameOrigin(reference, base));
    const auto resolved = PageAddress::resolve(base, reference);
    if (!resolved) return;
    FUZZ_CHECK(PageAddress::resolve(base, *resolved) == resolved);
    // A reference without a scheme or host of its own stays on the base's origin.
    const bool ownOrigin = reference.rfind("//", 0) == 0 || *resolved == reference;
    if (!ownOrigin) FUZZ_CHECK(PageAddress::parse(*resolved).origin == page.origin);
}

}  // namespace

void htmlPage(std::string_view input) {
    const std::string html(input);
    checkDocument(html);
    checkScriptCap(input);
    const auto lines = splitInput(input, '\n');
    checkAddresses(lines[0], lines.size() > 1 ? lines[1] : std::string());
}

}  // namespace fuzz
