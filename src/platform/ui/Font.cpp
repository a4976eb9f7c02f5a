/*
 * Builds styled text as a list of UTF-8 runs and reads HTML into it. append and addAttributes end
 * in normalize, which keeps the list free of empty runs and of equal neighbours; empty() and
 * comparison depend on that. prefix counts bytes, while length, attributesAtIndex and
 * addAttributes count UTF-16 units. fromHtml parses the page with gumbo, walks the tree and feeds
 * its text to HtmlRuns, which is flushed into the result before the attributes change.
 */
#include "platform/ui/Font.h"

#include <cctype>
#include <cstdint>
#include <map>

#include <gumbo.h>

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

// Rebuilds the list in one pass: empty runs are dropped, and a run whose attributes equal those of
// the run before it is joined to it. A red "a" followed by a red "b" becomes one red "ab", so
// equal text compares equal however it was put together.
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

// Whole runs are copied while they fit; the first that does not fit is cut, stepping back over
// UTF-8 continuation bytes (10xxxxxx). For "aé", three bytes long, prefix(2) lands inside the é,
// steps back to 1 and gives "a".
AttributedString AttributedString::prefix(size_t bytes) const {
    AttributedString out;
    for (const auto& run : runs_) {
        if (bytes == 0) break;
        if (run.text.size() <= bytes) {
            out.runs_.push_back(run);
            bytes -= run.text.size();
            continue;
        }
        while (bytes > 0 && (static_cast<unsigned char>(run.text[bytes]) & 0xC0) == 0x80) --bytes;
        // Zero here means the cut fell inside the run's first character; skipping it keeps empty
        // runs out, since normalize is not called.
        if (bytes > 0) out.runs_.push_back({run.text.substr(0, bytes), run.attributes});
        break;
    }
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
    // Each set attribute replaces the old one whole: a new paragraph style is not blended field by
    // field, and an unset attribute leaves the old one instead of clearing it.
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
        // a and b are the cut points counted from the start of this run. With runs "abcd" and
        // "efgh" and the range {2, 3}, the first gives a = 2, b = 4 ("ab" kept, "cd" changed) and
        // the second a = 0, b = 1 ("e" changed, "fgh" kept).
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
    // CSS green is #008000 and orange is #ffa500, hence the 0.5 and the 0.647 (165 / 255) written
    // out here.
    static const std::map<std::string, Color> named = {
        {"red", Color::redColor()},      {"green", Color{0, 0.5, 0, 1}},
        {"blue", Color::blueColor()},    {"black", Color::blackColor()},
        {"white", Color::whiteColor()},  {"gray", Color::grayColor()},
        {"grey", Color::grayColor()},    {"orange", Color{1, 0.647, 0, 1}},
        {"yellow", Color::yellowColor()}};
    if (auto it = named.find(value); it != named.end()) return it->second;
    if (!value.empty() && value[0] == '#') {
        std::string hex = value.substr(1);
        // The short form doubles each digit: #f80 becomes ff8800, which is 255, 136, 0 below.
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if (hex.size() != 6) return std::nullopt;
        // stoul would throw on a first character that is no digit and stop quietly at a later one,
        // so the digits are checked first.
        for (char c : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
        const unsigned long v = std::stoul(hex, nullptr, 16);
        return Color::rgb255((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    return std::nullopt;
}

// The colour a style attribute sets ("color: red; font-size: 12px"), if any.
std::optional<Color> styleColor(const std::string& style) {
    const std::string lower = text::toLowerAscii(style);
    // Passes over property names that end in "-color": in "background-color: blue; color: red" the
    // first hit is skipped and the second gives red.
    size_t at = lower.find("color");
    while (at != std::string::npos && at > 0 && lower[at - 1] == '-')
        at = lower.find("color", at + 1);
    if (at == std::string::npos) return std::nullopt;
    const size_t colon = lower.find(':', at);
    if (colon == std::string::npos) return std::nullopt;
    const size_t semi = lower.find(';', colon);
    return parseCssColor(
        style.substr(colon + 1, semi == std::string::npos ? std::string::npos : semi - colon - 1));
}

}  // namespace

namespace {

bool foldsAway(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
}

// Collects the runs of a parsed document: text with its white space folded, in the attributes of
// the styling elements around it.
struct HtmlRuns {
    AttributedString& result;
    TextAttributes current;
    std::string pending;
    bool lastWasSpace = true;  // folds leading white space away

    void flush() {
        if (!pending.empty()) result.append(pending, current);
        pending.clear();
    }
    void lineBreak() {
        flush();
        // The break waits in pending and takes the attributes current at the next flush; blanks
        // right after it fold away.
        pending += "\n";
        lastWasSpace = true;
    }
    // lastWasSpace outlives a flush, so blanks fold across element borders: "a " followed by a
    // bold " b" gives "a " and a bold "b". Only ASCII blanks fold, so a no-break space stays.
    void characters(const char* bytes) {
        for (const char* p = bytes; *p; ++p) {
            if (foldsAway(*p)) {
                if (!lastWasSpace) pending += ' ';
                lastWasSpace = true;
            } else {
                pending += *p;
                lastWasSpace = false;
            }
        }
    }
    void applyStyle(const GumboElement& element) {
        switch (element.tag) {
            case GUMBO_TAG_B:
            case GUMBO_TAG_STRONG: {
                Font f = current.font.value_or(Font::systemFontOfSize(12));
                f.weight = FontWeight::Bold;
                current.font = f;
                break;
            }
            case GUMBO_TAG_FONT:
                if (const GumboAttribute* attr = gumbo_get_attribute(&element.attributes, "color"))
                    if (auto parsed = parseCssColor(attr->value)) current.color = parsed;
                break;
            case GUMBO_TAG_SPAN:
                if (const GumboAttribute* attr = gumbo_get_attribute(&element.attributes, "style"))
                    if (auto parsed = styleColor(attr->value)) current.color = parsed;
                break;
            default:
                break;
        }
    }
};

bool styles(GumboTag tag) {
    return tag == GUMBO_TAG_FONT || tag == GUMBO_TAG_SPAN || tag == GUMBO_TAG_B ||
           tag == GUMBO_TAG_STRONG;
}

bool breaksLines(GumboTag tag) {
    return tag == GUMBO_TAG_P || tag == GUMBO_TAG_DIV;
}

}  // namespace

AttributedString AttributedString::fromHtml(std::string_view html) {
    AttributedString result;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    if (!output) return result;
    HtmlRuns runs{result};
    // An element being read: its children, the next one, and the attributes outside it. The
    // walk keeps its own stack, so deep nesting costs no call depth.
    struct Open {
        const GumboVector* children;
        unsigned next;
        GumboTag tag;
        TextAttributes outside;
    };
    std::vector<Open> open;
    auto enter = [&](const GumboNode* node) {
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                runs.characters(node->v.text.text);
                return;
            case GUMBO_NODE_DOCUMENT:
                open.push_back({&node->v.document.children, 0, GUMBO_TAG_UNKNOWN, runs.current});
                return;
            case GUMBO_NODE_ELEMENT:
                break;
            default:  // comments, templates
                return;
        }
        const GumboElement& element = node->v.element;
        switch (element.tag) {
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_STYLE:
            case GUMBO_TAG_NOSCRIPT:
                return;
            case GUMBO_TAG_BR:
                runs.lineBreak();
                return;
            default:
                break;
        }
        // Text read so far belongs to the outer attributes and must go out before applyStyle
        // changes them.
        if (styles(element.tag)) runs.flush();
        if (breaksLines(element.tag) && (!result.empty() || !runs.pending.empty())) runs.flush();
        // Pushed before applyStyle so that outside holds the attributes to restore when the
        // element closes.
        open.push_back({&element.children, 0, element.tag, runs.current});
        runs.applyStyle(element);
    };
    enter(output->document);
    while (!open.empty()) {
        // enter may push onto open and leave this reference dangling, so next is advanced within
        // the call's argument and top is not touched afterwards.
        Open& top = open.back();
        if (top.next < top.children->length) {
            enter(static_cast<const GumboNode*>(top.children->data[top.next++]));
            continue;
        }
        const Open done = top;
        open.pop_back();
        if (styles(done.tag)) {
            runs.flush();
            runs.current = done.outside;
        } else if (breaksLines(done.tag)) {
            // A block breaks the line when it closes, not when it opens: two paragraphs "a" and
            // "b" read as a, break, b, break, and the trailing break is cut below.
            runs.lineBreak();
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    runs.flush();
    // Trailing blanks and breaks of the document are not part of the text.
    while (!result.runs_.empty()) {
        // Trimming may cross runs: with "a" followed by a bold blank, the bold run goes entirely
        // and the loop stops at the "a".
        auto& last = result.runs_.back().text;
        while (!last.empty() && (last.back() == ' ' || last.back() == '\n')) last.pop_back();
        if (!last.empty()) break;
        result.runs_.pop_back();
    }
    return result;
}

}  // namespace platform::ui
