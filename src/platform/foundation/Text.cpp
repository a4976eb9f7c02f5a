/*
 * Converts and checks text: UTF-8 to and from UTF-16, other charsets through ICU, percent escapes,
 * trimming and ASCII case. decodeUtf8 is the one decoder behind validation, repair, UTF-16
 * conversion and counting, so they agree on where an ill-formed sequence ends. Charset conversions
 * pass through UTF-16: icuDecode and icuEncode open a strict converter, run it with convertAll,
 * and return nothing when a character does not fit. The functions keep no changing state between
 * calls.
 */
#include "platform/foundation/Text.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform::text {

namespace {

// U+FFFD can also occur legitimately in the input, so callers that must tell bad bytes from a real
// U+FFFD look at the valid flag of decodeUtf8, not at the code point.
constexpr char32_t kReplacement = 0xFFFD;

bool inRange(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

// Decodes one code point at `i`; an ill-formed sequence yields U+FFFD for its maximal valid
// prefix (at least one byte), as ICU and the web do.
char32_t decodeUtf8(std::string_view s, size_t& i, bool* valid = nullptr) {
    // Requires i to be below s.size(). i moves forward by at least one byte on every path, which
    // is what lets the callers' loops end.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        if (valid) *valid = true;
        return b0;
    }
    int need;
    // Bounds for the next continuation byte. Some lead bytes narrow them for the first one, which
    // rules out overlong forms, surrogates and values that are too large before any bits are
    // combined.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (inRange(b0, 0xC2, 0xDF)) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (inRange(b0, 0xE0, 0xEF)) {
        need = 2;
        cp = b0 & 0x0F;
        // With E0, a second byte below A0 would encode a value under U+0800, which belongs in two
        // bytes. F0 below 90 is the same case for values under U+10000.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (inRange(b0, 0xF0, 0xF4)) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a character, so
        // just this byte is consumed.
        ++i;
        if (valid) *valid = false;
        return kReplacement;
    }
    size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= s.size() || !inRange(static_cast<unsigned char>(s[j]), lo, hi)) {
            // The offending byte is not consumed, since it may start the next character. For E4 BD
            // 41, i ends on 41: the first two bytes become one U+FFFD and "A" is read normally
            // afterwards.
            i = j;
            if (valid) *valid = false;
            return kReplacement;
        }
        // Each continuation byte adds six bits. E4 BD A0 starts with 4, becomes 0x13D after BD and
        // 0x4F60 after A0.
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
        // The narrowed bounds apply to the first continuation byte alone; later ones use the full
        // range 80 to BF.
        lo = 0x80;
        hi = 0xBF;
    }
    i = j;
    if (valid) *valid = true;
    return cp;
}

// Lets unique_ptr release the converter on every return path, including the failing ones in
// openStrict.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte or character it cannot convert.
Converter openStrict(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open(name, &status));
    if (U_FAILURE(status) || !conv) return nullptr;
    // By default ICU substitutes a replacement for what it cannot convert and goes on. The stop
    // callbacks, one for each direction, turn that into an error status, which convertAll reports
    // as nothing.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) return nullptr;
    return conv;
}

// Runs an ICU conversion `step` over the whole input into `out`, doubling `out` while ICU reports
// it full; nothing when the input does not convert.
template <typename Out, typename In, typename Step>
std::optional<Out> convertAll(Out out, const In* source, const In* sourceEnd, const Step& step) {
    size_t used = 0;
    UErrorCode status;
    for (;;) {
        // Fetched again on every round because resize may move the buffer. The position is
        // therefore kept as the offset used, not as a pointer.
        auto* base = out.data();
        auto* target = base + used;
        // ICU calls return at once when they are handed a failing status, so the overflow from the
        // previous round has to be cleared.
        status = U_ZERO_ERROR;
        // ICU advances source as well as target, so the next round continues after the input
        // already taken instead of starting over.
        step(&target, base + out.size(), &source, sourceEnd, &status);
        used = static_cast<size_t>(target - base);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        out.resize(out.size() * 2);
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(used);
    return out;
}

std::optional<std::string> icuDecode(std::string_view bytes, const char* charset) {
    Converter conv = openStrict(charset);
    if (!conv) return std::nullopt;
    const std::optional<std::u16string> units = convertAll(
        std::u16string(bytes.size() + 16, u'\0'), bytes.data(), bytes.data() + bytes.size(),
        [&](UChar** target, const UChar* limit, const char** source, const char* end,
            UErrorCode* status) {
            // The flush argument is true because the whole input is present. A multi-byte
            // character cut off at the end is then an error, not something to wait for.
            ucnv_toUnicode(conv.get(), target, limit, source, end, nullptr, true, status);
        });
    if (!units) return std::nullopt;
    return fromUtf16(*units);
}

std::optional<std::string> icuEncode(std::string_view utf8, const char* charset) {
    // toUtf16 would quietly turn bad bytes into U+FFFD, and that would then be encoded as if it
    // were part of the text. Checking first makes such input fail.
    if (!isValidUtf8(utf8)) return std::nullopt;
    Converter conv = openStrict(charset);
    if (!conv) return std::nullopt;
    const std::u16string units = toUtf16(utf8);
    return convertAll(
        std::string(units.size() * 4 + 16, '\0'), units.data(), units.data() + units.size(),
        [&](char** target, const char* limit, const UChar** source, const UChar* end,
            UErrorCode* status) {
            ucnv_fromUnicode(conv.get(), target, limit, source, end, nullptr, true, status);
        });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isBlankOrNewline(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Works byte by byte, so pred should accept ASCII bytes only; otherwise a multi-byte character
// could be cut. A text made wholly of matching bytes gives an empty string.
template <typename Pred>
std::string trim(std::string_view text, Pred pred) {
    size_t begin = 0, end = text.size();
    while (begin < end && pred(text[begin])) ++begin;
    while (end > begin && pred(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// Returns -1 for anything that is not a hex digit; callers test for that before using the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Surrogate values are not filtered here and would come out as three bytes. fromUtf16 replaces
// unpaired ones before calling, and decodeUtf8 never yields one.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // One unit per byte is always enough: a four-byte character takes two units, and shorter
    // sequences take one.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = decodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // A code point above U+FFFF is split into two ten-bit halves. For U+1F600 the
            // remainder is 0xF600, whose upper half 0x3D gives D83D and lower half 0x200 gives
            // DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // The reverse of the split in toUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i skips the low half, which has been used.
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);  // an unpaired surrogate
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

size_t asciiRunEnd(std::string_view bytes, size_t from) {
    size_t i = from;
    // Eight bytes at a time: any high bit set means a byte of 0x80 or more.
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        // memcpy reads the word without requiring bytes.data() + i to be aligned.
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (const uint64_t high = word & 0x8080808080808080ULL) {
            // The first byte in memory is the lowest on little-endian machines and the highest on
            // big-endian ones. If byte 2 is the first non-ASCII one, the count is 23 or 16, and
            // dividing by 8 gives 2 either way.
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                       : std::countl_zero(high);
            return i + static_cast<size_t>(bit / 8);
        }
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        // ASCII runs are skipped in bulk, so the slower decoder starts only at a byte of 0x80 or
        // more.
        i = asciiRunEnd(bytes, i);
        if (i == bytes.size()) break;
        bool valid;
        decodeUtf8(bytes, i, &valid);
        if (!valid) return false;
    }
    return true;
}

std::string replaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        bool valid = true;
        const char32_t cp = decodeUtf8(bytes, i, &valid);
        if (valid) {
            // Valid sequences are copied as they stand. For "A", C3, "B" the result is "A",
            // U+FFFD, "B", because the C3 lacks its second byte.
            out.append(bytes.substr(start, i - start));
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}

size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const size_t ascii = asciiRunEnd(utf8, i);
        units += ascii - i;
        i = ascii;
        // Counts exactly what toUtf16 would produce, without building it: two units from U+10000
        // up, one otherwise, and one for each ill-formed sequence.
        if (i < utf8.size()) units += decodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string utf16Substring(std::string_view utf8, size_t start, size_t length) {
    const std::u16string units = toUtf16(utf8);
    // substr throws when start lies past the end, so that case is answered here. length needs no
    // check because substr clamps it. A cut through the middle of a surrogate pair leaves a lone
    // half, which becomes U+FFFD.
    if (start >= units.size()) return {};
    return fromUtf16(std::u16string_view(units).substr(start, length));
}

std::optional<std::string> encodeGb18030(std::string_view utf8) {
    return icuEncode(utf8, "GB18030");
}

std::optional<std::string> decodeGb18030(std::string_view bytes) {
    return icuDecode(bytes, "GB18030");
}

std::optional<std::string> decodeCharset(std::string_view bytes, std::string_view charset) {
    // Quotes are trimmed along with white space, since a content type may carry them: "GBK" in
    // quotes becomes gbk. Lower case is needed for the exact comparisons below.
    std::string name = toLowerAscii(
        trim(charset, [](char c) { return isBlankOrNewline(c) || c == '"' || c == '\''; }));
    if (name.empty()) return std::nullopt;
    // Servers label GBK (and GB 18030) text as gb2312; GB 18030 reads all of them.
    static const char* const kGbLabels[] = {"gb2312",      "gbk",        "x-gbk",    "cp936",
                                            "windows-936", "gb_2312-80", "csgb2312", "euc-cn",
                                            "gb18030",     "chinese"};
    if (std::find(std::begin(kGbLabels), std::end(kGbLabels), name) != std::end(kGbLabels)) {
        return decodeGb18030(bytes);
    }
    if (name == "utf-8" || name == "utf8") {
        // UTF-8 needs no conversion, only the check; valid bytes are returned unchanged, including
        // a leading byte order mark.
        if (!isValidUtf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    return icuDecode(bytes, name.c_str());
}

std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each Latin-1 byte equals its code point, so E9 becomes C3 A9. Without the unsigned cast a
    // negative char would turn into a huge value, which appendUtf8 drops.
    for (char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// A blank becomes %20 and "+" becomes %2B, so percentDecode restores the input with either setting
// of plusIsSpace.
std::string percentEncode(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> escapeAddress(std::string_view address, AddressCharset charset) {
    static const char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kKept = "-_.!~*'();/?:@&=+$,";
    if (!isValidUtf8(address)) return std::nullopt;
    std::string out;
    out.reserve(address.size());
    auto escapeBytes = [&](std::string_view bytes) {
        for (char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    };
    for (size_t i = 0; i < address.size();) {
        const char ch = address[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            // Only the "%" is decided here; the two digits after it stay on later rounds as
            // ordinary alphanumerics. "%41" is thus unchanged, while "50%" becomes "50%25".
            const bool existingEscape = ch == '%' && i + 2 < address.size() &&
                                        hexValue(address[i + 1]) >= 0 &&
                                        hexValue(address[i + 2]) >= 0;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                kKept.find(ch) != std::string_view::npos || existingEscape) {
                out += ch;
            } else {
                escapeBytes(address.substr(i, 1));
            }
            ++i;
            continue;
        }
        // A non-ASCII character: all of its bytes in the charset are escaped (a GB 18030 trail
        // byte may be an ASCII letter, which must not stay bare).
        size_t next = i;
        decodeUtf8(address, next);
        const std::string_view character = address.substr(i, next - i);
        if (charset == AddressCharset::Gb18030) {
            const auto encoded = encodeGb18030(character);
            // One character that the charset cannot express fails the whole address; no partial
            // result is returned.
            if (!encoded) return std::nullopt;
            escapeBytes(*encoded);
        } else {
            escapeBytes(character);
        }
        i = next;
    }
    return out;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must exist and be hex. "%41" gives 4 * 16 + 1 = 65, the letter "A". Decoded
        // bytes are not checked, so the result need not be valid UTF-8.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;  // a stray "%" stays as it is
        }
    }
    return out;
}

std::string trimWhitespace(std::string_view text) {
    return trim(text, isBlank);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isBlankOrNewline);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop below would not end.
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues after the inserted text, so replacing "a" with "aa" ends and does not match
        // its own output.
        pos += to.size();
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix. startsWith needs none, as substr clamps there.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Changes bytes in the ASCII letter range only, whatever the locale, so multi-byte UTF-8
// characters pass through intact. toUpperAscii keeps the same rule.
std::string toLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string toUpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace platform::text
