/*
 * Finds web addresses and phone numbers in a label's text and reports taps on them to a delegate.
 * Detection runs in two steps: findSpans scans the bytes and yields ordered spans, and linksOf
 * turns these into links with UTF-16 ranges. The setters store the text through Label first and
 * then rebuild links_, so that the links match the text held. shownBytes_ bounds where a link may
 * start, not where it may end.
 */
#include "platform/ui/LinkLabel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/foundation/Text.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

namespace {

bool isUrlChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

// `prefix` must be in lower case, since just the text's side is folded.
bool startsWithNoCase(const std::string& s, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (at + n > s.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
    }
    return true;
}

bool isAsciiAlnum(const std::string& s, size_t at) {
    return at < s.size() && std::isalnum(static_cast<unsigned char>(s[at]));
}

// A link as byte offsets into the text.
struct Span {
    LinkType type;
    size_t begin;
    // One past the last byte, so end - begin is the length.
    size_t end;
    std::string url;
};

// Links whose first character lies before `startsBefore`, in the order of the text.
std::vector<Span> findSpans(const std::string& s, unsigned types, size_t startsBefore) {
    // Limits where a link starts; the scans below run on to the end of the text, so a link
    // crossing the limit is found whole.
    const size_t limit = std::min(startsBefore, s.size());
    std::vector<Span> urls;
    if (types & TextCheckingTypeLink) {
        size_t i = 0;
        while (i < limit) {
            const bool starts =
                (i == 0 || !isAsciiAlnum(s, i - 1)) &&
                (startsWithNoCase(s, i, "http://") || startsWithNoCase(s, i, "https://") ||
                 startsWithNoCase(s, i, "www."));
            if (!starts) {
                ++i;
                continue;
            }
            // Takes the longest run of address characters, then gives back closing punctuation, so
            // an address followed by ")." loses both characters.
            size_t end = i;
            while (end < s.size() && isUrlChar(static_cast<unsigned char>(s[end]))) ++end;
            while (end > i && std::strchr(".,;:!?)'", s[end - 1]) != nullptr) --end;
            const std::string_view found(s.data() + i, end - i);
            const bool bare = startsWithNoCase(s, i, "www.");
            if ((bare && found.size() > 4) || (!bare && found.find("//") != std::string::npos &&
                                               found.size() > found.find("//") + 2)) {
                urls.push_back(
                    {LinkType::URL, i, end, (bare ? "http://" : "") + std::string(found)});
            }
            // Resumes after the whole run, and moves at least one byte so that the loop ends.
            i = std::max(end, i + 1);
        }
    }
    std::vector<Span> phones;
    if (types & TextCheckingTypePhoneNumber) {
        // Both lists run in text order, so this index moves forward once along the addresses
        // instead of searching them for each candidate.
        size_t nextUrl = 0;  // the first address not wholly before the candidate
        size_t i = 0;
        while (i < limit) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const bool plus =
                c == '+' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]));
            if (!(std::isdigit(c) || plus) || (i > 0 && isAsciiAlnum(s, i - 1))) {
                ++i;
                continue;
            }
            // The first character read here is a digit, with or without a plus, so `digits` is not
            // empty below and s[end - 1] stays in range.
            size_t end = plus ? i + 1 : i;
            std::string digits;
            bool separated = false;
            while (end < s.size()) {
                const unsigned char d = static_cast<unsigned char>(s[end]);
                if (std::isdigit(d)) {
                    digits += static_cast<char>(d);
                    ++end;
                } else if ((d == '-' || d == ' ') && end + 1 < s.size() &&
                           std::isdigit(static_cast<unsigned char>(s[end + 1])) &&
                           std::isdigit(static_cast<unsigned char>(s[end - 1]))) {
                    // A single dash or space between two digits joins them; two in a row end the
                    // number.
                    separated = true;
                    ++end;
                } else {
                    break;
                }
            }
            const bool touches = end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]));
            while (nextUrl < urls.size() && urls[nextUrl].end <= i) ++nextUrl;
            // The loop above skipped addresses that end at or before i, so this one overlaps the
            // candidate if it begins before the candidate's end.
            const bool insideUrl = nextUrl < urls.size() && urls[nextUrl].begin < end;
            // Keeps dates and the like out: "2024-01-15" has 8 digits but is separated and starts
            // with 2, so it fails, while "5551234" passes as an unseparated run of at most 8.
            const bool shaped = plus || digits[0] == '0' || digits[0] == '1' ||
                                digits.rfind("400", 0) == 0 || digits.rfind("800", 0) == 0 ||
                                (!separated && digits.size() <= 8);
            // The plus is not counted among the 7 to 13 digits.
            if (!touches && !insideUrl && shaped && digits.size() >= 7 && digits.size() <= 13) {
                phones.push_back({LinkType::PhoneNumber, i, end,
                                  "tel:" + std::string(plus ? "+" : "") + digits});
            }
            i = end > i ? end : i + 1;
        }
    }
    std::vector<Span> spans;
    spans.reserve(urls.size() + phones.size());
    // Needs both lists sorted by `begin`, which the forward scans ensure; the move iterators spare
    // copies of the url strings.
    std::merge(std::make_move_iterator(urls.begin()), std::make_move_iterator(urls.end()),
               std::make_move_iterator(phones.begin()), std::make_move_iterator(phones.end()),
               std::back_inserter(spans),
               [](const Span& a, const Span& b) { return a.begin < b.begin; });
    return spans;
}

// The links of `s` with their ranges in UTF-16 units, counted once along the text.
std::vector<DetectedLink> linksOf(const std::string& s, std::vector<Span> spans) {
    std::vector<DetectedLink> links;
    links.reserve(spans.size());
    size_t byte = 0;
    size_t unit = 0;
    for (auto& span : spans) {
        // Counts just the stretch since the previous link's start, so spans must come in ascending
        // order. In "é 5551234" the number starts at byte 3 but at unit 2, because é takes two
        // bytes and one unit.
        unit += text::utf16Length(std::string_view(s).substr(byte, span.begin - byte));
        const size_t length =
            text::utf16Length(std::string_view(s).substr(span.begin, span.end - span.begin));
        links.push_back({span.type,
                         s.substr(span.begin, span.end - span.begin),
                         std::move(span.url),
                         {unit, length}});
        byte = span.begin;
    }
    return links;
}

}  // namespace

std::vector<DetectedLink> LinkLabel::detect(const std::string& s, unsigned types,
                                            size_t startsBefore) {
    return linksOf(s, findSpans(s, types, startsBefore));
}

void LinkLabel::redetect() {
    links_ = detect(text(), checking_, shownBytes_);
}

void LinkLabel::setText(std::string text) {
    // Lifts the limit of an earlier shortened text before redetect reads it.
    shownBytes_ = std::string::npos;
    Label::setText(std::move(text));
    redetect();
}

void LinkLabel::setAttributedText(std::optional<AttributedString> text) {
    shownBytes_ = std::string::npos;
    Label::setAttributedText(std::move(text));
    redetect();
}

void LinkLabel::setAttributedText(const AttributedString& text, size_t shownBytes) {
    const std::string whole = text.string();
    shownBytes_ = std::min(shownBytes, whole.size());
    // Searches the whole text, so a link crossing the cut is seen at full length.
    auto spans = findSpans(whole, checking_, shownBytes_);
    size_t kept = shownBytes_;
    // Widens the cut to the end of the last link begun before it: with 10 bytes shown and a link
    // over bytes 6 to 20, 20 are kept.
    for (const Span& span : spans) kept = std::max(kept, span.end);
    // Calls Label's setter directly, as this class's override would clear shownBytes_ and detect
    // again on the shortened text.
    Label::setAttributedText(text.prefix(kept));
    links_ = linksOf(this->text(), std::move(spans));
}

void LinkLabel::setEnabledTextCheckingTypes(unsigned types) {
    checking_ = types;
    redetect();
}

TextFit LinkLabel::fitAttributedString(const AttributedString& text, Size constraints,
                                       int limitedToNumberOfLines) {
    TextFit fit = TextMetrics::fitText(text, constraints, limitedToNumberOfLines);
    fit.size = {std::ceil(fit.size.width), std::ceil(fit.size.height)};
    return fit;
}

Size LinkLabel::sizeThatFitsAttributedString(const AttributedString& text, Size constraints,
                                             int limitedToNumberOfLines) {
    return fitAttributedString(text, constraints, limitedToNumberOfLines).size;
}

Size LinkLabel::sizeThatFits(Size size) const {
    // Unlike Label, passes on the width even for a single line, and the height as well.
    const Size constraint{size.width, size.height};
    const Size s =
        attributedText()
            ? TextMetrics::sizeOfText(*attributedText(), constraint, numberOfLines(), font())
            : TextMetrics::sizeOfText(text(), font(), constraint, numberOfLines());
    return {std::ceil(s.width), std::ceil(s.height)};
}

bool LinkLabel::tapLink(size_t index) {
    if (index >= links_.size()) return false;
    auto* d = delegate_.get();
    if (!d) return false;
    // Copied because the delegate may set a new text, which replaces links_ during the call.
    const DetectedLink link = links_[index];
    // Keeps a label owned by a shared pointer alive until the callback returns.
    auto keep = weak_from_this().lock();
    if (link.type == LinkType::URL) {
        d->didSelectLinkWithURL(this, link.url);
    } else {
        std::string number;
        // The delegate receives the bare number without "tel:": "0123-456 789" becomes
        // "0123456789".
        for (char c : link.text) {
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '+') number += c;
        }
        d->didSelectLinkWithPhoneNumber(this, number);
    }
    return true;
}

bool LinkLabel::tapLink(const std::string& text) {
    for (size_t i = 0; i < links_.size(); ++i) {
        // Where several links have the same text, the first one is tapped.
        if (links_[i].text == text) return tapLink(i);
    }
    return false;
}

}  // namespace platform::ui
