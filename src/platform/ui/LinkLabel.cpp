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

Range utf16RangeOf(const std::string& s, size_t byteStart, size_t byteEnd) {
    return {text::utf16Length(std::string_view(s).substr(0, byteStart)),
            text::utf16Length(std::string_view(s).substr(byteStart, byteEnd - byteStart))};
}

}  // namespace

std::vector<DetectedLink> LinkLabel::detect(const std::string& s, unsigned types) {
    std::vector<DetectedLink> links;
    std::vector<std::pair<size_t, size_t>> urlSpans;
    if (types & TextCheckingTypeLink) {
        size_t i = 0;
        while (i < s.size()) {
            const bool starts =
                (i == 0 || !isAsciiAlnum(s, i - 1)) &&
                (startsWithNoCase(s, i, "http://") || startsWithNoCase(s, i, "https://") ||
                 startsWithNoCase(s, i, "www."));
            if (!starts) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < s.size() && isUrlChar(static_cast<unsigned char>(s[end]))) ++end;
            while (end > i && std::strchr(".,;:!?)'", s[end - 1]) != nullptr) --end;
            const std::string found = s.substr(i, end - i);
            const bool bare = startsWithNoCase(s, i, "www.");
            if ((bare && found.size() > 4) || (!bare && found.find("//") != std::string::npos &&
                                               found.size() > found.find("//") + 2)) {
                links.push_back({LinkType::URL, found, bare ? "http://" + found : found,
                                 utf16RangeOf(s, i, end)});
                urlSpans.emplace_back(i, end);
            }
            i = std::max(end, i + 1);
        }
    }
    if (types & TextCheckingTypePhoneNumber) {
        size_t i = 0;
        while (i < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const bool plus =
                c == '+' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]));
            if (!(std::isdigit(c) || plus) || (i > 0 && isAsciiAlnum(s, i - 1))) {
                ++i;
                continue;
            }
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
                    separated = true;
                    ++end;
                } else {
                    break;
                }
            }
            const bool touches = end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]));
            bool insideUrl = false;
            for (const auto& [a, b] : urlSpans) {
                if (i < b && end > a) insideUrl = true;
            }
            const bool shaped = plus || digits[0] == '0' || digits[0] == '1' ||
                                digits.rfind("400", 0) == 0 || digits.rfind("800", 0) == 0 ||
                                (!separated && digits.size() <= 8);
            if (!touches && !insideUrl && shaped && digits.size() >= 7 && digits.size() <= 13) {
                const std::string found = s.substr(i, end - i);
                links.push_back({LinkType::PhoneNumber, found,
                                 "tel:" + std::string(plus ? "+" : "") + digits,
                                 utf16RangeOf(s, i, end)});
            }
            i = end > i ? end : i + 1;
        }
    }
    std::sort(links.begin(), links.end(), [](const DetectedLink& a, const DetectedLink& b) {
        return a.range.location < b.range.location;
    });
    return links;
}

void LinkLabel::redetect() {
    links_ = detect(text(), checking_);
}

void LinkLabel::setText(std::string text) {
    Label::setText(std::move(text));
    redetect();
}

void LinkLabel::setAttributedText(std::optional<AttributedString> text) {
    Label::setAttributedText(std::move(text));
    redetect();
}

void LinkLabel::setEnabledTextCheckingTypes(unsigned types) {
    checking_ = types;
    redetect();
}

Size LinkLabel::sizeThatFitsAttributedString(const AttributedString& text, Size constraints,
                                             int limitedToNumberOfLines) {
    const Size s = TextMetrics::sizeOfText(text, constraints, limitedToNumberOfLines);
    return {std::ceil(s.width), std::ceil(s.height)};
}

Size LinkLabel::sizeThatFits(Size size) const {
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
    const DetectedLink link = links_[index];
    auto keep = weak_from_this().lock();
    if (link.type == LinkType::URL) {
        d->didSelectLinkWithURL(this, link.url);
    } else {
        std::string number;
        for (char c : link.text) {
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '+') number += c;
        }
        d->didSelectLinkWithPhoneNumber(this, number);
    }
    return true;
}

bool LinkLabel::tapLink(const std::string& text) {
    for (size_t i = 0; i < links_.size(); ++i) {
        if (links_[i].text == text) return tapLink(i);
    }
    return false;
}

}  // namespace platform::ui
