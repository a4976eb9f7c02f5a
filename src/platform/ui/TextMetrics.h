#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// A text measured within a constraint, and what the measure cost. A layout reads the text a
// character at a time and keeps one line at a time; a measure stops at the first line that does
// not fit, so a long text costs what its shown lines cost.
struct TextFit {
    Size size;                // as `sizeOfText` gives it
    size_t bytes = 0;         // UTF-8 bytes of the text on the lines that fit, without the
                              // line break that ends the last of them (unless that line is
                              // a break alone); in one font, where every character is
                              // narrower than the line, the text up to there lays out as
                              // those lines
    size_t glyphsRead = 0;    // characters read (a word is read to measure it, then to place it)
    size_t linesLaidOut = 0;  // including the first line that did not fit
};

// The deterministic text model of the headless platform. A CJK, full-width or emoji character is
// as wide as the font size, any other character half as wide, combining marks and joiners take no
// room. A line is 1.2 × the font size high, changed by a paragraph style's line-height multiple,
// then held between its minimum and maximum line height. Text wraps at blanks (a word longer than
// the width is broken by characters; a CJK character may break anywhere), or by characters with
// `LineBreakMode::CharWrap`; "\n" always breaks. Blanks at the end of a line take no room.
class TextMetrics {
  public:
    static bool isWide(char32_t c);
    static double characterWidth(char32_t c, double fontSize);
    static double lineHeight(const Font& font, const ParagraphStyle* paragraph = nullptr);
    // The width of the text on one line.
    static double widthOfText(std::string_view text, const Font& font);

    // The lines of `text` laid out in `width` (no limit when width <= 0); at most `maxLines`
    // lines when it is above 0.
    static std::vector<std::string> lines(std::string_view text, const Font& font, double width,
                                          LineBreakMode mode = LineBreakMode::WordWrap,
                                          int maxLines = 0);

    // The size that the text needs within `constraint` (a side <= 0 is unbounded): the widest
    // line and the height of the lines that fit. Not rounded. Empty text is 0 × 0.
    static Size sizeOfText(std::string_view text, const Font& font, Size constraint,
                           int numberOfLines = 0, LineBreakMode mode = LineBreakMode::WordWrap,
                           const ParagraphStyle* paragraph = nullptr);
    // The same for attributed text: every run measured in its own font (else `defaultFont`),
    // lines as high as their highest run, the paragraph style of the first run.
    static Size sizeOfText(const AttributedString& text, Size constraint, int numberOfLines = 0,
                           const Font& defaultFont = Font::systemFontOfSize(12));
    // The same, with how much of the text the lines that fit hold.
    static TextFit fitText(const AttributedString& text, Size constraint, int numberOfLines = 0,
                           const Font& defaultFont = Font::systemFontOfSize(12));
};

}  // namespace platform::ui
