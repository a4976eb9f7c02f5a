/*
 * Measures and wraps text by a fixed width model, without real font data. GlyphReader decodes the
 * pieces into glyphs, readUnit groups glyphs that stay together, and layOut packs these units into
 * lines and hands each one to a callback. The callback decides whether layout goes on: fit adds up
 * sizes and stops at the first line that does not fit, while TextMetrics::lines cuts out strings.
 * Readers only point at the caller's pieces, so the pieces and the text behind them must outlive
 * the layout.
 */
#include "platform/ui/TextMetrics.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform::ui {

namespace {

// Combining marks, joiners, variation selectors and emoji skin tones. They attach to the unit
// before them, so an accent is measured together with its letter.
bool isZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || c == 0x200B || c == 0x200C || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0x00A0;
}

// A stretch of the text in one font.
struct Piece {
    std::string_view text;
    double fontSize;
    double lineHeight;
};

struct Glyph {
    char32_t cp = 0;
    size_t begin = 0;  // bytes within the whole text
    size_t end = 0;
    double width = 0;
    double height = 0;  // line height of its font
};

// Reads the characters of the pieces one at a time, decoding UTF-8 leniently: a malformed byte
// stands for itself as one narrow character. A copy reads the same characters again, so a
// layout holds no record per character.
class GlyphReader {
  public:
    // Copies share the counter behind `reads`, so lookahead and second passes are counted as well.
    GlyphReader(const std::vector<Piece>& pieces, size_t& reads)
        : pieces_(&pieces), reads_(&reads) {}

    bool next(Glyph& g) {
        // Skips used-up and empty pieces, adding their lengths to base_ so that offsets count from
        // the start of the whole text.
        while (piece_ < pieces_->size() && at_ >= (*pieces_)[piece_].text.size()) {
            base_ += (*pieces_)[piece_].text.size();
            ++piece_;
            at_ = 0;
        }
        if (piece_ >= pieces_->size()) return false;
        const Piece& p = (*pieces_)[piece_];
        const std::string_view s = p.text;
        const auto b = static_cast<unsigned char>(s[at_]);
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
            // A sequence has to end within its own piece. When it is cut short or a continuation
            // byte is wrong, only the lead byte is consumed and the next call resumes right after
            // it.
            if (at_ + len > s.size()) {
                len = 1;
                cp = b;
            } else {
                for (size_t k = 1; k < len; ++k) {
                    const auto c = static_cast<unsigned char>(s[at_ + k]);
                    if ((c & 0xC0) != 0x80) {
                        len = 1;
                        cp = b;
                        break;
                    }
                    // Each continuation byte adds six bits: E4 B8 AD starts as 4, becomes 0x138,
                    // then 0x4E2D.
                    cp = (cp << 6) | (c & 0x3F);
                }
            }
        }
        g = {cp, base_ + at_, base_ + at_ + len, TextMetrics::characterWidth(cp, p.fontSize),
             p.lineHeight};
        at_ += len;
        ++*reads_;
        return true;
    }

  private:
    const std::vector<Piece>* pieces_;
    size_t* reads_;
    size_t piece_ = 0;
    size_t at_ = 0;    // within the piece
    size_t base_ = 0;  // bytes of the pieces before it
};

enum class UnitKind { Newline, Blank, Word, Wide };

// The order of the tests matters. U+3000 also lies in the isWide ranges but has to count as a
// blank, and CharWrap makes each remaining character a unit of its own by calling it Wide.
UnitKind kindOf(char32_t c, LineBreakMode mode) {
    return c == '\n'                         ? UnitKind::Newline
           : isBlank(c)                      ? UnitKind::Blank
           : TextMetrics::isWide(c)          ? UnitKind::Wide
           : mode == LineBreakMode::CharWrap ? UnitKind::Wide
                                             : UnitKind::Word;
}

// What breaks no further: a line break, one blank, one wide character or a word; the last three
// with the zero-width characters that follow them.
struct Unit {
    UnitKind kind;
    GlyphReader start;  // reads the unit's characters again
    Glyph head;
    size_t count = 0;
    size_t end = 0;
    double width = 0;
    double height = 0;
    char32_t last = 0;
};

// Reads one unit and leaves `reader` just after it; false at the end of the text. At font size 10,
// "ab c" gives a word 10 wide, a blank 5 wide and a word 5 wide.
bool readUnit(GlyphReader& reader, LineBreakMode mode, Unit& u) {
    u.start = reader;
    if (!reader.next(u.head)) return false;
    u.kind = kindOf(u.head.cp, mode);
    u.count = 1;
    u.end = u.head.end;
    u.width = u.head.width;
    u.height = u.head.height;
    u.last = u.head.cp;
    for (;;) {
        // Peeks with a copy and moves the real reader only when the character joins, so the one
        // that ends this unit is read again as the head of the next.
        GlyphReader ahead = reader;
        Glyph g;
        if (!ahead.next(g)) break;
        // A zero-width character after a line break starts the next line.
        const bool joins = (isZeroWidth(g.cp) && u.kind != UnitKind::Newline) ||
                           (u.kind == UnitKind::Word && kindOf(g.cp, mode) == UnitKind::Word);
        if (!joins) break;
        reader = ahead;
        ++u.count;
        u.end = g.end;
        u.width += g.width;
        u.height = std::max(u.height, g.height);
        u.last = g.cp;
    }
    return true;
}

// One laid-out line: the bytes of the characters placed on it.
struct LineBox {
    size_t begin = 0;
    size_t end = 0;
    double width = 0;   // without trailing blanks
    double height = 0;  // the highest character's line height
    bool endsWithBreak = false;
};

// Lays the text out line by line, handing each line to `emit` as it is finished, until `emit`
// returns false or the text ends. Holds one line at a time.
template <class Emit>
void layOut(GlyphReader reader, double maxWidth, LineBreakMode mode, double defaultHeight,
            Emit&& emit) {
    const bool bounded = maxWidth > 0;
    LineBox line;
    // Held apart from line.width until more content follows, so blanks between words count in full
    // and blanks at the line's end cost nothing.
    double trailing = 0;      // width of the trailing blanks
    bool hasContent = false;  // holds something besides blanks
    bool placed = false;      // holds any character
    bool stopped = false;
    // Emits the line, notes whether the callback wants more, and starts an empty line at the byte
    // where this one ended. A line without height, such as the empty one after a final newline,
    // takes defaultHeight.
    auto finish = [&] {
        if (line.height <= 0) line.height = defaultHeight;
        if (!placed) line.begin = line.end;
        stopped = !emit(line);
        const size_t at = line.end;
        line = LineBox{};
        line.begin = line.end = at;
        trailing = 0;
        hasContent = false;
        placed = false;
    };
    auto place = [&](size_t begin, size_t end, double height) {
        if (!placed) line.begin = begin;
        line.end = end;
        line.height = std::max(line.height, height);
        placed = true;
    };
    // The unit's characters one by one, a line broken before any that does not fit.
    auto breakByCharacters = [&](const Unit& u, bool withTrailing) {
        GlyphReader again = u.start;
        Glyph g;
        for (size_t k = 0; k < u.count && !stopped && again.next(g); ++k) {
            const double before = withTrailing ? trailing : 0;
            // The first character is placed even if it is too wide, so no empty line is emitted
            // ahead of it. At font size 10 and width 12, "abcde" gives "ab", "cd" and "e", since a
            // third character would reach 15.
            if (hasContent && line.width + before + g.width > maxWidth + 1e-9) finish();
            if (stopped) break;
            place(g.begin, g.end, g.height);
            line.width += (withTrailing ? trailing : 0) + g.width;
            trailing = 0;
            hasContent = true;
        }
    };
    char32_t last = 0;
    bool any = false;
    Unit u{UnitKind::Word, reader, {}, 0, 0, 0, 0, 0};
    while (!stopped && readUnit(reader, mode, u)) {
        any = true;
        last = u.last;
        if (u.kind == UnitKind::Newline) {
            place(u.head.begin, u.head.end, u.head.height);
            line.endsWithBreak = true;
            finish();
            continue;
        }
        if (u.kind == UnitKind::Blank) {
            place(u.head.begin, u.end, u.height);
            trailing += u.width;
            continue;
        }
        const double w = u.width;
        // The small tolerance keeps rounding in summed widths from wrapping a line that fits
        // exactly. At font size 10 and width 20, "ab cd" needs 10 + 5 + 10 = 25, so "cd" moves
        // down and the first line is "ab " with width 10.
        if (!bounded || !hasContent || line.width + trailing + w <= maxWidth + 1e-9) {
            if (bounded && !hasContent && w > maxWidth + 1e-9 && u.count > 1) {
                // A word wider than the line: break it by characters.
                breakByCharacters(u, true);
                continue;
            }
            place(u.head.begin, u.end, u.height);
            line.width += trailing + w;
            trailing = 0;
            hasContent = true;
            continue;
        }
        finish();
        if (stopped) break;
        if (w > maxWidth + 1e-9 && u.count > 1) {
            breakByCharacters(u, false);
            continue;
        }
        place(u.head.begin, u.end, u.height);
        line.width = w;
        hasContent = true;
    }
    // Emits what is left over. A text that ends in a newline has one more, empty line, so "a" and
    // a newline give two lines, while an empty text gives none.
    if (!stopped && (placed || (any && last == '\n'))) finish();
}

// The maximum is applied last and so wins over a larger minimum. Font size 10 gives 12; a multiple
// of 1.5 makes it 18, a minimum of 20 lifts it to 20, and a maximum of 16 brings it down to 16.
double lineHeightOf(double fontSize, const ParagraphStyle* p) {
    double h = fontSize * 1.2;
    if (p) {
        if (p->lineHeightMultiple > 0) h *= p->lineHeightMultiple;
        if (p->minimumLineHeight > 0) h = std::max(h, p->minimumLineHeight);
        if (p->maximumLineHeight > 0) h = std::min(h, p->maximumLineHeight);
    }
    return h;
}

// Lays out only as far as the lines that fit.
TextFit fit(const std::vector<Piece>& pieces, Size constraint, int numberOfLines,
            LineBreakMode mode, double defaultHeight, double lineSpacing) {
    TextFit out;
    double width = 0;
    double height = 0;
    int count = 0;
    layOut(GlyphReader(pieces, out.glyphsRead), constraint.width, mode, defaultHeight,
           [&](const LineBox& line) {
               ++out.linesLaidOut;
               if (numberOfLines > 0 && count >= numberOfLines) return false;
               const double add = line.height + (count > 0 ? lineSpacing : 0);
               if (constraint.height > 0 && count > 0 && height + add > constraint.height + 1e-9)
                   return false;
               height += add;
               width = std::max(width, line.width);
               ++count;
               // A line of a break alone keeps its break, so that the text up to `bytes`
               // lays out as these lines.
               out.bytes =
                   line.endsWithBreak && line.end - line.begin > 1 ? line.end - 1 : line.end;
               return true;
           });
    // A single character can be wider than its line: at font size 10 in a width of 6, a wide
    // character measures 10 and 6 is reported.
    if (constraint.width > 0) width = std::min(width, constraint.width);
    out.size = {width, height};
    return out;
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

// Measures the first line only: text after a newline adds nothing, and "ab " at font size 10 is 10
// wide.
double TextMetrics::widthOfText(std::string_view text, const Font& font) {
    return sizeOfText(text, font, {0, 0}, 1).width;
}

std::vector<std::string> TextMetrics::lines(std::string_view text, const Font& font, double width,
                                            LineBreakMode mode, int maxLines) {
    const std::vector<Piece> pieces{{text, font.pointSize, lineHeight(font)}};
    size_t reads = 0;
    std::vector<std::string> out;
    layOut(GlyphReader(pieces, reads), width, mode, lineHeight(font), [&](const LineBox& line) {
        if (maxLines > 0 && static_cast<int>(out.size()) >= maxLines) return false;
        // Drops the newline but keeps trailing blanks, so a wrapped "ab cd" comes back as "ab "
        // and "cd".
        const size_t end = line.endsWithBreak ? line.end - 1 : line.end;
        out.emplace_back(text.substr(line.begin, end - line.begin));
        return true;
    });
    return out;
}

Size TextMetrics::sizeOfText(std::string_view text, const Font& font, Size constraint,
                             int numberOfLines, LineBreakMode mode,
                             const ParagraphStyle* paragraph) {
    if (text.empty()) return {0, 0};
    // Only CharWrap is taken over from the style; with another style mode the argument stands.
    if (paragraph && paragraph->lineBreakMode == LineBreakMode::CharWrap)
        mode = LineBreakMode::CharWrap;
    const double height = lineHeightOf(font.pointSize, paragraph);
    return fit({{text, font.pointSize, height}}, constraint, numberOfLines, mode, height,
               paragraph ? paragraph->lineSpacing : 0)
        .size;
}

Size TextMetrics::sizeOfText(const AttributedString& text, Size constraint, int numberOfLines,
                             const Font& defaultFont) {
    return fitText(text, constraint, numberOfLines, defaultFont).size;
}

TextFit TextMetrics::fitText(const AttributedString& text, Size constraint, int numberOfLines,
                             const Font& defaultFont) {
    if (text.empty()) return {};
    const ParagraphStyle* paragraph = nullptr;
    if (text.runs().front().attributes.paragraph)
        paragraph = &*text.runs().front().attributes.paragraph;
    std::vector<Piece> pieces;
    for (const auto& run : text.runs()) {
        const double size = run.attributes.font.value_or(defaultFont).pointSize;
        pieces.push_back({run.text, size, lineHeightOf(size, paragraph)});
    }
    const LineBreakMode mode = paragraph ? paragraph->lineBreakMode : LineBreakMode::WordWrap;
    const Font first = text.runs().front().attributes.font.value_or(defaultFont);
    // Modes other than CharWrap lay out as WordWrap. The first run's line height serves for lines
    // that hold no character.
    return fit(pieces, constraint, numberOfLines,
               mode == LineBreakMode::CharWrap ? mode : LineBreakMode::WordWrap,
               lineHeightOf(first.pointSize, paragraph), paragraph ? paragraph->lineSpacing : 0);
}

}  // namespace platform::ui
