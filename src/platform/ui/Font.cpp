#include "platform/ui/Font.h"

#include <cctype>
#include <cstdint>
#include <map>

#include "platform/foundation/Text.h"

namespace platform::ui {

AttributedString::AttributedString(std::string text, TextAttributes attributes) {
    append(std::move(text), std::move(attributes));
}

void AttributedString::append(std::string text, TextAttributes attributes) {
    if (text.empty()) return;
    runs_.push_back({std::move(text), std::move(attributes)});
    normalize();
}

void AttributedString::append(const AttributedString& other) {
    for (const auto& run : other.runs_) runs_.push_back(run);
    normalize();
}

void AttributedString::normalize() {
    std::vector<TextRun> merged;
    for (auto& run : runs_) {
        if (run.text.empty()) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().text += run.text;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

std::string AttributedString::string() const {
    std::string out;
    for (const auto& run : runs_) out += run.text;
    return out;
}

size_t AttributedString::length() const {
    size_t n = 0;
    for (const auto& run : runs_) n += text::utf16Length(run.text);
    return n;
}

TextAttributes AttributedString::attributesAtIndex(size_t index) const {
    size_t at = 0;
    for (const auto& run : runs_) {
        const size_t len = text::utf16Length(run.text);
        if (index < at + len) return run.attributes;
        at += len;
    }
    return {};
}

void AttributedString::addAttributes(const TextAttributes& attributes, Range range) {
    std::vector<TextRun> out;
    size_t at = 0;
    const size_t start = range.location;
    const size_t end = range.location + range.length;
    auto merge = [&](TextAttributes a) {
        if (attributes.color) a.color = attributes.color;
        if (attributes.font) a.font = attributes.font;
        if (attributes.paragraph) a.paragraph = attributes.paragraph;
        if (attributes.backgroundColor) a.backgroundColor = attributes.backgroundColor;
        if (attributes.link) a.link = attributes.link;
        return a;
    };
    for (const auto& run : runs_) {
        const size_t len = text::utf16Length(run.text);
        const size_t runStart = at;
        const size_t runEnd = at + len;
        at = runEnd;
        if (runEnd <= start || runStart >= end) {
            out.push_back(run);
            continue;
        }
        const size_t a = std::max(start, runStart) - runStart;
        const size_t b = std::min(end, runEnd) - runStart;
        if (a > 0) out.push_back({text::utf16Substring(run.text, 0, a), run.attributes});
        out.push_back({text::utf16Substring(run.text, a, b - a), merge(run.attributes)});
        if (b < len) out.push_back({text::utf16Substring(run.text, b, len - b), run.attributes});
    }
    runs_ = std::move(out);
    normalize();
}

// ---- HTML ----

namespace {

std::optional<Color> parseCssColor(std::string value) {
    value = text::toLowerAscii(text::trimWhitespaceAndNewlines(value));
    static const std::map<std::string, Color> named = {
        {"red", Color::redColor()},      {"green", Color{0, 0.5, 0, 1}},
        {"blue", Color::blueColor()},    {"black", Color::blackColor()},
        {"white", Color::whiteColor()},  {"gray", Color::grayColor()},
        {"grey", Color::grayColor()},    {"orange", Color{1, 0.647, 0, 1}},
        {"yellow", Color::yellowColor()}};
    if (auto it = named.find(value); it != named.end()) return it->second;
    if (!value.empty() && value[0] == '#') {
        std::string hex = value.substr(1);
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if (hex.size() != 6) return std::nullopt;
        for (char c : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
        const unsigned long v = std::stoul(hex, nullptr, 16);
        return Color::rgb255((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    return std::nullopt;
}

// The value of attribute `name` in the inside of a tag ("font color='red' size=2").
std::optional<std::string> attributeValue(const std::string& tag, const std::string& name) {
    const std::string lower = text::toLowerAscii(tag);
    size_t pos = 0;
    while ((pos = lower.find(name, pos)) != std::string::npos) {
        const bool startOk = pos > 0 && std::isspace(static_cast<unsigned char>(lower[pos - 1]));
        size_t i = pos + name.size();
        while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
        if (!startOk || i >= lower.size() || lower[i] != '=') {
            pos += name.size();
            continue;
        }
        ++i;
        while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
        if (i >= tag.size()) return std::string();
        if (tag[i] == '"' || tag[i] == '\'') {
            const char quote = tag[i];
            const size_t close = tag.find(quote, i + 1);
            return tag.substr(i + 1,
                              close == std::string::npos ? std::string::npos : close - i - 1);
        }
        size_t j = i;
        while (j < tag.size() && !std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
        return tag.substr(i, j - i);
    }
    return std::nullopt;
}

std::string decodeEntity(const std::string& name) {
    static const std::map<std::string, std::string> named = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00A0"}};
    if (auto it = named.find(name); it != named.end()) return it->second;
    if (name.size() > 1 && name[0] == '#') {
        try {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const uint32_t cp =
                static_cast<uint32_t>(std::stoul(name.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10));
            std::string out;
            text::appendUtf8(out, cp);
            return out;
        } catch (...) {
            return "&" + name + ";";
        }
    }
    return "&" + name + ";";
}

}  // namespace

AttributedString AttributedString::fromHtml(std::string_view html) {
    AttributedString result;
    std::vector<std::pair<std::string, TextAttributes>> stack;  // open tag name, attributes
    TextAttributes current;
    std::string pending;
    bool lastWasSpace = true;  // folds leading white space away
    auto flush = [&] {
        if (!pending.empty()) result.append(pending, current);
        pending.clear();
    };
    auto lineBreak = [&] {
        pending += "\n";
        lastWasSpace = true;
    };
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            const size_t close = html.find('>', i);
            if (close == std::string_view::npos) break;
            std::string tag(html.substr(i + 1, close - i - 1));
            i = close + 1;
            if (tag.rfind("!--", 0) == 0) continue;
            const bool closing = !tag.empty() && tag[0] == '/';
            std::string body = closing ? tag.substr(1) : tag;
            size_t nameEnd = 0;
            while (nameEnd < body.size() && std::isalnum(static_cast<unsigned char>(body[nameEnd])))
                ++nameEnd;
            const std::string name = text::toLowerAscii(body.substr(0, nameEnd));
            if (name == "br") {
                flush();
                lineBreak();
                continue;
            }
            if (name == "p" || name == "div") {
                if (closing || !result.empty() || !pending.empty()) {
                    flush();
                    if (closing) lineBreak();
                }
                continue;
            }
            if (name != "font" && name != "span" && name != "b" && name != "strong") continue;
            flush();
            if (closing) {
                for (size_t k = stack.size(); k-- > 0;) {
                    if (stack[k].first == name) {
                        current = stack[k].second;
                        stack.resize(k);
                        break;
                    }
                }
                continue;
            }
            stack.emplace_back(name, current);
            if (name == "b" || name == "strong") {
                Font f = current.font.value_or(Font::systemFontOfSize(12));
                f.weight = FontWeight::Bold;
                current.font = f;
            } else if (name == "font") {
                if (auto v = attributeValue(" " + body, "color")) {
                    if (auto col = parseCssColor(*v)) current.color = col;
                }
            } else if (auto style = attributeValue(" " + body, "style")) {
                const std::string lower = text::toLowerAscii(*style);
                const size_t at = lower.find("color");
                if (at != std::string::npos && (at == 0 || lower[at - 1] != '-')) {
                    const size_t colon = lower.find(':', at);
                    if (colon != std::string::npos) {
                        const size_t semi = lower.find(';', colon);
                        if (auto col = parseCssColor(style->substr(
                                colon + 1,
                                semi == std::string::npos ? std::string::npos : semi - colon - 1)))
                            current.color = col;
                    }
                }
            }
            continue;
        }
        if (c == '&') {
            const size_t semi = html.find(';', i);
            if (semi != std::string_view::npos && semi - i <= 10) {
                pending += decodeEntity(std::string(html.substr(i + 1, semi - i - 1)));
                lastWasSpace = false;
                i = semi + 1;
                continue;
            }
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!lastWasSpace) pending += ' ';
            lastWasSpace = true;
            ++i;
            continue;
        }
        pending += c;
        lastWasSpace = false;
        ++i;
    }
    flush();
    // Trailing blanks and breaks of the document are not part of the text.
    while (!result.runs_.empty()) {
        auto& last = result.runs_.back().text;
        while (!last.empty() && (last.back() == ' ' || last.back() == '\n')) last.pop_back();
        if (!last.empty()) break;
        result.runs_.pop_back();
    }
    return result;
}

}  // namespace platform::ui
