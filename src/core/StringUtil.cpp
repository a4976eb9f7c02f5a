/*
 * Escapes, compares, shortens, decodes and trims the client's texts, which come in as UTF-8.
 * Shortening goes through UTF-16 so that lengths count code units, while trimming walks code
 * points with ICU. The longest path is replaceUnicode: it rewrites the text as a quoted
 * property-list string, readQuotedPlistString parses that, and Utf8Builder joins surrogate pairs
 * on the way out. Nothing is kept between calls, and bad input is answered with an empty text, an
 * empty optional or the input itself rather than an exception raised here.
 */
#include "core/StringUtil.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "core/NSStringEmoji.h"
#include "platform/foundation/Text.h"

namespace {

// Keeps empty components: "1..2" gives "1", "" and "2", and an empty text gives one empty
// component. Only an absent text therefore counts as having no components in compareVersion.
std::vector<std::string> splitOnDots(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

int32_t componentValue(const std::string& component) {
    // Clamped before narrowing, because a plain cast would wrap: 4294967297 would turn into 1,
    // while here it becomes 2147483647. Two components beyond the limit compare as equal.
    const int64_t v = platform::leadingInteger(component);
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The first `count` units, without a high surrogate whose partner would be cut off.
std::u16string head(const std::u16string& s, size_t count) {
    // With one letter followed by a surrogate pair (3 units), a count of 2 would end between the
    // halves, so only the letter is kept.
    if (count > 0 && count < s.size() && isHighSurrogate(s[count - 1]) &&
        isLowSurrogate(s[count])) {
        --count;
    }
    return s.substr(0, count);
}

// The last `count` units, without a low surrogate whose partner would be cut off.
std::u16string tail(const std::u16string& s, size_t count) {
    // The count must not exceed the size, or this unsigned subtraction wraps. getStringSubSuffix
    // keeps to that, since it only cuts texts longer than what it keeps.
    size_t start = s.size() - count;
    if (start > 0 && start < s.size() && isLowSurrogate(s[start]) &&
        isHighSurrogate(s[start - 1])) {
        ++start;
    }
    return s.substr(start);
}

bool isTypedSpace(UChar32 c) {
    // Tab to carriage return and U+0085 are control characters in Unicode, not separators, so the
    // category switch below would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    switch (u_charType(c)) {
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

template <typename Json>
std::string writeJson(const Json& value) {
    // A bare string, number or null is refused here although it could be written as JSON. The
    // caller gets the same "" as for a failed dump and cannot tell the two apart.
    if (!value.is_object() && !value.is_array()) return "";
    try {
        return value.dump();
    } catch (const std::exception&) {
        return "";
    }
}

// Collects UTF-16 units and plain UTF-8 bytes into UTF-8; a surrogate without its partner
// becomes U+FFFD.
class Utf8Builder {
  public:
    // A high surrogate is held back until the next call shows whether its partner follows. For
    // D83D then DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as one
    // character. Callers pass values of at most 16 bits, so the narrowing casts lose nothing.
    void appendUnit(char32_t unit) {
        if (isHighSurrogate(static_cast<char16_t>(unit))) {
            // Two high surrogates in a row: the first has lost its chance of a partner and is
            // written as U+FFFD before the second is held.
            flushPending();
            pendingHigh_ = unit;
            return;
        }
        if (isLowSurrogate(static_cast<char16_t>(unit))) {
            if (pendingHigh_ != 0) {
                platform::text::appendUtf8(
                    out_, 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (unit - 0xDC00));
                pendingHigh_ = 0;
            } else {
                platform::text::appendUtf8(out_, 0xFFFD);
            }
            return;
        }
        flushPending();
        platform::text::appendUtf8(out_, unit);
    }
    void appendBytes(std::string_view bytes) {
        // Plain bytes end a waiting pair. Flushing first puts the U+FFFD before these bytes, where
        // the lone surrogate stood.
        flushPending();
        out_.append(bytes);
    }
    std::string finish() {
        // A text may end on a high surrogate, which would vanish without this flush. The buffer is
        // then moved out, so this is the last call on a builder.
        flushPending();
        return std::move(out_);
    }

  private:
    void flushPending() {
        if (pendingHigh_ != 0) platform::text::appendUtf8(out_, 0xFFFD);
        pendingHigh_ = 0;
    }
    std::string out_;
    char32_t pendingHigh_ = 0;
};

// Judges by the lead byte alone and checks nothing: a stray continuation byte such as 0x80 would
// count as 4. This is why replaceUnicode rejects ill-formed UTF-8 first and why callers cap the
// length at the bytes left.
size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The negative value is what ends the digit loop of the "\U" escape.
    return -1;
}

bool isPlistWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads `text` as one quoted string of an old-style property list: the whole text must be that
// string, with nothing but white space around it.
std::optional<std::string> readQuotedPlistString(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isPlistWhitespace(text[i])) ++i;
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    ++i;
    Utf8Builder out;
    // Tells a real closing quote from simply running out of text, since both leave the loop below.
    bool closed = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            closed = true;
            ++i;
            break;
        }
        if (c != '\\') {
            // Takes a character's bytes together. In UTF-8 the bytes of a multi-byte character are
            // all 0x80 or above, so none can be mistaken for a quote or a backslash.
            const size_t n =
                std::min(utf8SequenceLength(static_cast<unsigned char>(c)), text.size() - i);
            out.appendBytes(text.substr(i, n));
            i += n;
            continue;
        }
        ++i;
        if (i >= text.size()) return std::nullopt;
        const char e = text[i];
        switch (e) {
            case 'a':
                out.appendUnit(0x07);
                ++i;
                break;
            case 'b':
                out.appendUnit(0x08);
                ++i;
                break;
            case 'f':
                out.appendUnit(0x0C);
                ++i;
                break;
            case 'n':
                out.appendUnit(0x0A);
                ++i;
                break;
            case 'r':
                out.appendUnit(0x0D);
                ++i;
                break;
            case 't':
                out.appendUnit(0x09);
                ++i;
                break;
            case 'v':
                out.appendUnit(0x0B);
                ++i;
                break;
            case 'U': {
                ++i;
                char32_t unit = 0;
                int digits = 0;
                // Takes up to four hexadecimal digits, so a fifth is ordinary text: "\U00410"
                // gives "A" followed by "0". Fewer are accepted too, and with none the escape
                // yields a plain "U".
                while (digits < 4 && i < text.size() && hexDigit(text[i]) >= 0) {
                    unit = unit * 16 + static_cast<char32_t>(hexDigit(text[i]));
                    ++digits;
                    ++i;
                }
                if (digits == 0) {
                    out.appendUnit('U');
                } else {
                    // One escape is one UTF-16 unit, so a character beyond U+FFFF arrives as two
                    // escapes that the builder joins.
                    out.appendUnit(unit);
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    char32_t value = 0;
                    int digits = 0;
                    // Up to three octal digits: "\101" is 1*64 + 0*8 + 1 = 65, the letter "A".
                    // Three digits can reach 511, so the mask below keeps the low eight bits, and
                    // "\777" becomes 255.
                    while (digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
                        value = value * 8 + static_cast<char32_t>(text[i] - '0');
                        ++digits;
                        ++i;
                    }
                    out.appendUnit(value & 0xFF);
                } else {
                    // Any other escaped character stands for itself.
                    const size_t n = std::min(utf8SequenceLength(static_cast<unsigned char>(e)),
                                              text.size() - i);
                    out.appendBytes(text.substr(i, n));
                    i += n;
                }
        }
    }
    if (!closed) return std::nullopt;
    while (i < text.size() && isPlistWhitespace(text[i])) ++i;
    // Anything but white space after the closing quote means the quote came too early, so the
    // whole text is refused rather than cut short.
    if (i != text.size()) return std::nullopt;
    return out.finish();
}

}  // namespace

std::string StringUtil::transSymbol(const std::optional<std::string>& text) {
    if (!text) return "";
    // The two passes can run in either order, because neither inserts a character the other looks
    // for. For example, a:"b" becomes a\:\"b\".
    std::string out = platform::text::replaceAll(*text, ":", "\\:");
    return platform::text::replaceAll(std::move(out), "\"", "\\\"");
}

std::string StringUtil::transSymbol(const platform::Value* value) {
    if (value == nullptr || value->is_null()) return "";
    // A string is escaped directly; other kinds are described first, so colons and quotes within
    // that description are escaped as well.
    if (value->is_string()) return transSymbol(value->get<std::string>());
    return transSymbol(platform::describe(*value));
}

std::string StringUtil::textOf(const platform::Value& object, const char* key) {
    if (!object.is_object()) return "";
    const auto it = object.find(key);
    // A missing key becomes nullptr and so takes the same path as a null value.
    return checkStringisNull(it == object.end() ? nullptr : &*it);
}

std::string StringUtil::textOf(const platform::Value& object, const std::string& key) {
    return textOf(object, key.c_str());
}

std::string StringUtil::stringOf(const platform::Value& object, const char* key) {
    if (!object.is_object()) return "";
    const auto it = object.find(key);
    // Stricter than textOf: a number or an object under the key gives "" here, not its
    // description.
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string StringUtil::checkStringisNull(const platform::Value* value) {
    if (value == nullptr || value->is_null()) return "";
    return platform::describe(*value);
}

std::string StringUtil::checkStringisNull(const std::optional<platform::Value>& value) {
    return checkStringisNull(value ? &*value : nullptr);
}

int32_t StringUtil::compareVersion(const std::optional<std::string>& a,
                                   const std::optional<std::string>& b) {
    // Has to come first, since the code below has no way to answer 0. Two absent texts do not pass
    // this test and end as -1.
    if (a && b && *a == *b) return 0;
    const std::vector<std::string> pa = a ? splitOnDots(*a) : std::vector<std::string>{};
    const std::vector<std::string> pb = b ? splitOnDots(*b) : std::vector<std::string>{};
    const size_t n = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as numbers, not as text, so "1.10" is greater than "1.9".
        const int32_t x = componentValue(pa[i]);
        const int32_t y = componentValue(pb[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    // Reached when all shared components are equal: "1.2" against "1.2.0" gives -1, and the other
    // way round 1. Equal counts also give -1, so swapping the arguments does not always flip the
    // sign.
    return pa.size() <= pb.size() ? -1 : 1;
}

int32_t StringUtil::compareVersion(const platform::Value* a, const platform::Value* b) {
    // A JSON null is not a string and gives 0 here, whereas nullptr goes on as an absent text. A 0
    // from this overload therefore does not prove that the versions are equal.
    if ((a != nullptr && !a->is_string()) || (b != nullptr && !b->is_string())) return 0;
    const auto text = [](const platform::Value* v) -> std::optional<std::string> {
        if (v == nullptr) return std::nullopt;
        return v->get<std::string>();
    };
    return compareVersion(text(a), text(b));
}

bool StringUtil::isMobileNumber(const std::string& text) {
    // The size test also guards the access to text[0] on an empty text.
    if (text.size() != 11 || text[0] != '1') return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string StringUtil::getStringSubSuffix(const std::string& text, int64_t maxLength,
                                           const std::string& suffix, int64_t position) {
    const std::u16string s = platform::text::toUtf16(text);
    const auto length = static_cast<int64_t>(s.size());
    if (length <= maxLength) return text;
    // A maximum below 1 leaves nothing of the text but the suffix.
    const int64_t keep = std::max<int64_t>(maxLength - 1, 0);
    // With "abcdefgh", a maximum of 6 and the suffix "*", keep is 5. Position 1 gives "ab*fgh" (2
    // units of head, 3 of tail), position 0 gives "*defgh" and the rest give "abcde*". The suffix
    // is not measured: only one unit is reserved for it, so a longer one takes the result past the
    // maximum.
    switch (position) {
        case 1: {
            const int64_t h = keep / 2;
            return platform::text::fromUtf16(head(s, static_cast<size_t>(h))) + suffix +
                   platform::text::fromUtf16(tail(s, static_cast<size_t>(keep - h)));
        }
        case 0:
            return suffix + platform::text::fromUtf16(tail(s, static_cast<size_t>(keep)));
        default:
            return platform::text::fromUtf16(head(s, static_cast<size_t>(keep))) + suffix;
    }
}

bool StringUtil::isStr(const std::string& text, const std::string& containSubStr) {
    // std::string::find reports an empty search text at position 0, which would count as a match
    // in every text.
    if (containSubStr.empty()) return false;
    return text.find(containSubStr) != std::string::npos;
}

bool StringUtil::isContainEmoji(const std::string& text) {
    return NSStringEmoji::isContainEmoji(text);
}

std::string StringUtil::filterEmoji(const std::string& text) {
    return NSStringEmoji::filterEmoji(text);
}

std::string StringUtil::dict2JSONString(const platform::Value& dict) {
    return writeJson(dict);
}

std::string StringUtil::dict2JSONString(const platform::OrderedValue& dict) {
    return writeJson(dict);
}

std::optional<std::string> StringUtil::replaceUnicode(const std::string& text) {
    // The reader below steps by lead bytes without validating them, so ill-formed text has to be
    // turned away here.
    if (!platform::text::isValidUtf8(text)) return std::nullopt;
    std::string quoted = platform::text::replaceAll(text, "\\u", "\\U");
    // Keeps quotes in the text from closing the string. Where a backslash already stood before the
    // quote, the two backslashes form one escape, the quote closes the string early and the reader
    // refuses the rest. A backslash at the very end swallows the closing quote added below, with
    // the same result.
    quoted = platform::text::replaceAll(std::move(quoted), "\"", "\\\"");
    quoted = "\"" + quoted + "\"";
    auto decoded = readQuotedPlistString(quoted);
    if (!decoded) return std::nullopt;
    // Runs after decoding, so it meets only sequences whose backslashes were doubled in the input.
    // A single "\r\n" escape has already become a real carriage return and line feed and stays
    // that way.
    return platform::text::replaceAll(std::move(*decoded), "\\r\\n", "\n");
}

std::string StringUtil::flattenHTML(const std::string& html) {
    std::string out;
    size_t i = 0;
    while (i < html.size()) {
        const size_t open = html.find('<', i);
        if (open == std::string::npos) break;
        const size_t close = html.find('>', open);
        if (close == std::string::npos) break;  // an unclosed tag stays as it is
        // Each tag leaves one space, even at the start: "<b>Hi</b>!" becomes " Hi !". Neighbouring
        // tags leave several, which are not merged.
        out.append(html, i, open - i);
        out += ' ';
        i = close + 1;
    }
    out.append(html, i, std::string::npos);
    return out;
}

std::string StringUtil::replaceChineseCharatorToEnglish(const std::string& text) {
    std::string out = platform::text::replaceAll(text, "（", "(");
    out = platform::text::replaceAll(std::move(out), "）", ")");
    out = platform::text::replaceAll(std::move(out), "【", "[");
    return platform::text::replaceAll(std::move(out), "】", "]");
}

bool StringUtil::isAllMeaninglessChar(const std::optional<std::string>& text) {
    // An absent text counts as meaningless, like an empty one.
    return !text || platform::text::trimWhitespaceAndNewlines(*text).empty();
}

std::string StringUtil::trimTypedText(std::string_view text) {
    // ICU walks UTF-8 with 32-bit offsets; no field holds more.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return std::string(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        // Advances next past one code point and gives a negative value for ill-formed bytes, which
        // ends the trimming. start follows only once the character proves to be a space, so the
        // character that stops the loop is kept.
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTypedSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t before = end;
        UChar32 c = 0;
        // Steps backwards but not below start, so the two loops cannot overlap. For a text of
        // nothing but spaces start already equals length, this loop does not run and the result is
        // empty.
        U8_PREV(bytes, start, before, c);
        if (c < 0 || !isTypedSpace(c)) break;
        end = before;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}
