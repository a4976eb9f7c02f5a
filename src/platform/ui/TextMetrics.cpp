#include "platform/ui/TextMetrics.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform::ui {

namespace {

struct Glyph {
    char32_t cp = 0;
    std::string bytes;
    double width = 0;
    double height = 0;  // line height of its font
};

// Decodes UTF-8 leniently: a malformed byte stands for itself as one narrow character.
std::vector<std::pair<char32_t, std::string>> codePoints(std::string_view s) {
    std::vector<std::pair<char32_t, std::string>> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len = 1;
        char32_t cp = b;
        if (b >= 0xF0 && b < 0xF8) {
            len = 4;
            cp = b & 0x07;
        } else if (b >= 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xC0) {
            len = 2;
            cp = b & 0x1F;
        }
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
                cp = b;
            } else {
                for (size_t k = 1; k < len; ++k) {
                    const auto c = static_cast<unsigned char>(s[i + k]);
                    if ((c & 0xC0) != 0x80) {
                        len = 1;
                        cp = b;
                        break;
                    }
                    cp = (cp << 6) | (c & 0x3F);
                }
            }
        }
        out.emplace_back(cp, std::string(s.substr(i, len)));
        i += len;
    }
    return out;
}

bool isZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || c == 0x200B || c == 0x200C || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0x00A0;
}

enum class UnitKind { Newline, Blank, Word, Wide };

struct Unit {
    UnitKind kind;
    size_t first;
    size_t count;
};

struct Line {
    std::vector<size_t> glyphs;
    double width = 0;         // without trailing blanks
    double trailing = 0;      // width of the trailing blanks
    double height = 0;        // the highest glyph's line height
    bool hasContent = false;  // holds something besides blanks
};

struct Layout {
    std::vector<Line> lines;
};

Layout layout(const std::vector<Glyph>& glyphs, double maxWidth, LineBreakMode mode,
              double defaultHeight) {
    const bool bounded = maxWidth > 0;
    std::vector<Unit> units;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const char32_t c = glyphs[i].cp;
        UnitKind kind = c == '\n'                         ? UnitKind::Newline
                        : isBlank(c)                      ? UnitKind::Blank
                        : TextMetrics::isWide(c)          ? UnitKind::Wide
                        : mode == LineBreakMode::CharWrap ? UnitKind::Wide
                                                          : UnitKind::Word;
        if (kind == UnitKind::Word && !units.empty() && units.back().kind == UnitKind::Word &&
            units.back().first + units.back().count == i) {
            ++units.back().count;
        } else if (isZeroWidth(c) && !units.empty()) {
            ++units.back().count;  // joins whatever it follows
        } else {
            units.push_back({kind, i, 1});
        }
    }
    Layout out;
    Line line;
    auto finish = [&] {
        if (line.height <= 0) line.height = defaultHeight;
        out.lines.push_back(std::move(line));
        line = Line{};
    };
    auto place = [&](size_t g) {
        line.glyphs.push_back(g);
        line.height = std::max(line.height, glyphs[g].height);
    };
    auto unitWidth = [&](const Unit& u) {
        double w = 0;
        for (size_t k = 0; k < u.count; ++k) w += glyphs[u.first + k].width;
        return w;
    };
    for (const Unit& u : units) {
        if (u.kind == UnitKind::Newline) {
            place(u.first);
            finish();
            continue;
        }
        if (u.kind == UnitKind::Blank) {
            for (size_t k = 0; k < u.count; ++k) place(u.first + k);
            line.trailing += unitWidth(u);
            continue;
        }
        const double w = unitWidth(u);
        if (!bounded || !line.hasContent || line.width + line.trailing + w <= maxWidth + 1e-9) {
            if (bounded && !line.hasContent && w > maxWidth + 1e-9 && u.count > 1) {
                // A word wider than the line: break it by characters.
                for (size_t k = 0; k < u.count; ++k) {
                    const Glyph& g = glyphs[u.first + k];
                    if (line.hasContent && line.width + line.trailing + g.width > maxWidth + 1e-9)
                        finish();
                    place(u.first + k);
                    line.width += line.trailing + g.width;
                    line.trailing = 0;
                    line.hasContent = true;
                }
                continue;
            }
            for (size_t k = 0; k < u.count; ++k) place(u.first + k);
            line.width += line.trailing + w;
            line.trailing = 0;
            line.hasContent = true;
            continue;
        }
        finish();
        if (w > maxWidth + 1e-9 && u.count > 1) {
            for (size_t k = 0; k < u.count; ++k) {
                const Glyph& g = glyphs[u.first + k];
                if (line.hasContent && line.width + g.width > maxWidth + 1e-9) finish();
                place(u.first + k);
                line.width += g.width;
                line.hasContent = true;
            }
            continue;
        }
        for (size_t k = 0; k < u.count; ++k) place(u.first + k);
        line.width = w;
        line.hasContent = true;
    }
    if (!line.glyphs.empty() || (!glyphs.empty() && glyphs.back().cp == '\n')) finish();
    return out;
}

double lineHeightOf(double fontSize, const ParagraphStyle* p) {
    double h = fontSize * 1.2;
    if (p) {
        if (p->lineHeightMultiple > 0) h *= p->lineHeightMultiple;
        if (p->minimumLineHeight > 0) h = std::max(h, p->minimumLineHeight);
        if (p->maximumLineHeight > 0) h = std::min(h, p->maximumLineHeight);
    }
    return h;
}

Size measure(const Layout& l, Size constraint, int numberOfLines, double lineSpacing) {
    double width = 0;
    double height = 0;
    int count = 0;
    for (const Line& line : l.lines) {
        if (numberOfLines > 0 && count >= numberOfLines) break;
        const double add = line.height + (count > 0 ? lineSpacing : 0);
        if (constraint.height > 0 && count > 0 && height + add > constraint.height + 1e-9) break;
        height += add;
        width = std::max(width, line.width);
        ++count;
    }
    if (constraint.width > 0) width = std::min(width, constraint.width);
    return {width, height};
}

std::vector<Glyph> glyphsOf(std::string_view text, const Font& font, const ParagraphStyle* p) {
    std::vector<Glyph> glyphs;
    const double h = lineHeightOf(font.pointSize, p);
    for (auto& [cp, bytes] : codePoints(text)) {
        glyphs.push_back(
            {cp, std::move(bytes), TextMetrics::characterWidth(cp, font.pointSize), h});
    }
    return glyphs;
}

}  // namespace

bool TextMetrics::isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD) ||
           // emoji and pictographs
           (c >= 0x1F000 && c <= 0x1FAFF && !(c >= 0x1F3FB && c <= 0x1F3FF)) ||
           (c >= 0x2600 && c <= 0x27BF) || c == 0x2B50 || c == 0x2B55;
}

double TextMetrics::characterWidth(char32_t c, double fontSize) {
    if (c == '\n' || isZeroWidth(c)) return 0;
    if (c == '\t') return fontSize * 2;
    return isWide(c) ? fontSize : fontSize * 0.5;
}

double TextMetrics::lineHeight(const Font& font, const ParagraphStyle* paragraph) {
    return lineHeightOf(font.pointSize, paragraph);
}

double TextMetrics::widthOfText(std::string_view text, const Font& font) {
    return sizeOfText(text, font, {0, 0}, 1).width;
}

std::vector<std::string> TextMetrics::lines(std::string_view text, const Font& font, double width,
                                            LineBreakMode mode, int maxLines) {
    const auto glyphs = glyphsOf(text, font, nullptr);
    const Layout l = layout(glyphs, width, mode, lineHeight(font));
    std::vector<std::string> out;
    for (const Line& line : l.lines) {
        if (maxLines > 0 && static_cast<int>(out.size()) >= maxLines) break;
        std::string s;
        for (size_t g : line.glyphs) {
            if (glyphs[g].cp != '\n') s += glyphs[g].bytes;
        }
        out.push_back(std::move(s));
    }
    return out;
}

Size TextMetrics::sizeOfText(std::string_view text, const Font& font, Size constraint,
                             int numberOfLines, LineBreakMode mode,
                             const ParagraphStyle* paragraph) {
    if (text.empty()) return {0, 0};
    if (paragraph && paragraph->lineBreakMode == LineBreakMode::CharWrap)
        mode = LineBreakMode::CharWrap;
    const auto glyphs = glyphsOf(text, font, paragraph);
    const Layout l =
        layout(glyphs, constraint.width, mode, lineHeightOf(font.pointSize, paragraph));
    return measure(l, constraint, numberOfLines, paragraph ? paragraph->lineSpacing : 0);
}

Size TextMetrics::sizeOfText(const AttributedString& text, Size constraint, int numberOfLines,
                             const Font& defaultFont) {
    if (text.empty()) return {0, 0};
    const ParagraphStyle* paragraph = nullptr;
    if (!text.runs().empty() && text.runs().front().attributes.paragraph)
        paragraph = &*text.runs().front().attributes.paragraph;
    std::vector<Glyph> glyphs;
    for (const auto& run : text.runs()) {
        const Font font = run.attributes.font.value_or(defaultFont);
        auto part = glyphsOf(run.text, font, paragraph);
        glyphs.insert(glyphs.end(), part.begin(), part.end());
    }
    const LineBreakMode mode = paragraph ? paragraph->lineBreakMode : LineBreakMode::WordWrap;
    const Font first = text.runs().front().attributes.font.value_or(defaultFont);
    const Layout l = layout(glyphs, constraint.width,
                            mode == LineBreakMode::CharWrap ? mode : LineBreakMode::WordWrap,
                            lineHeightOf(first.pointSize, paragraph));
    return measure(l, constraint, numberOfLines, paragraph ? paragraph->lineSpacing : 0);
}

}  // namespace platform::ui
