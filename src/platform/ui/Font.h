#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class FontWeight { Regular, Medium, Bold };

// A font is a point size and a weight; the system font is the only family the text model knows.
struct Font {
    double pointSize = 17;
    FontWeight weight = FontWeight::Regular;

    static Font systemFontOfSize(double size) { return {size, FontWeight::Regular}; }
    static Font boldSystemFontOfSize(double size) { return {size, FontWeight::Bold}; }
    friend bool operator==(const Font&, const Font&) = default;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// Paragraph settings that change the height of lines (0 means "not set").
struct ParagraphStyle {
    double lineHeightMultiple = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double lineSpacing = 0;
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

struct TextAttributes {
    std::optional<Color> color;
    std::optional<Font> font;
    std::optional<ParagraphStyle> paragraph;
    std::optional<Color> backgroundColor;
    std::optional<std::string> link;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct TextRun {
    std::string text;  // UTF-8
    TextAttributes attributes;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Text made of runs that each carry their own colour, font, paragraph style and link.
class AttributedString {
  public:
    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    // The platform's reading of an HTML document, reduced to what the client's texts hold:
    // <font color>, <span style="color:...">, <b>/<strong>, <br>, <p>/<div> as line breaks and the
    // usual character entities; other tags are dropped and runs of white space fold into one blank.
    static AttributedString fromHtml(std::string_view html);

    void append(std::string text, TextAttributes attributes = {});
    void append(const AttributedString& other);
    // Merges `attributes` (the ones that are set) into the text in `range` (UTF-16 units).
    void addAttributes(const TextAttributes& attributes, Range range);

    std::string string() const;
    // The first `bytes` UTF-8 bytes with their attributes (a cut inside a character moves back
    // to its start).
    AttributedString prefix(size_t bytes) const;
    size_t length() const;  // UTF-16 code units
    bool empty() const { return runs_.empty(); }
    const std::vector<TextRun>& runs() const { return runs_; }
    // The attributes at a UTF-16 index (empty past the end).
    TextAttributes attributesAtIndex(size_t index) const;

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

  private:
    void normalize();
    std::vector<TextRun> runs_;
};

}  // namespace platform::ui
