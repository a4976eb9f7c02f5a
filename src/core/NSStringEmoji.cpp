/*
 * Finds and removes emoji by converting UTF-8 text to UTF-16, cutting it into sequences of a base
 * character with its combining marks, and giving each sequence one kind. Detection and filtering
 * share the cutting and the classification but act on different sets of kinds. A change to the
 * classification therefore affects both.
 */
#include "core/NSStringEmoji.h"

#include <unicode/uchar.h>

#include <vector>

#include "platform/foundation/Text.h"

namespace {

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

bool isCombining(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_NON_SPACING_MARK:  // the variation selectors belong here too
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
            return true;
        default:
            return false;
    }
}

// The code point that starts at `i` and the number of units it takes.
char32_t codePointAt(const std::u16string& s, size_t i, size_t* units) {
    const char16_t u = s[i];
    if (isHighSurrogate(u) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
        *units = 2;
        // Example: the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
        // surrogate takes the other path and is returned as it is, one unit long.
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
               (static_cast<char32_t>(s[i + 1]) - 0xDC00);
    }
    *units = 1;
    return u;
}

struct Sequence {
    size_t start;
    size_t length;
};

// The sequences cover the text in order without gaps or overlap, so appending them all would
// restore it. The first code point is taken without a test, so the loop advances even when the
// text begins with a combining mark.
std::vector<Sequence> composedSequences(const std::u16string& s) {
    std::vector<Sequence> sequences;
    size_t i = 0;
    while (i < s.size()) {
        const size_t start = i;
        size_t units = 0;
        codePointAt(s, i, &units);
        i += units;
        while (i < s.size()) {
            const char32_t next = codePointAt(s, i, &units);
            if (!isCombining(next)) break;
            i += units;
        }
        sequences.push_back({start, i - start});
    }
    return sequences;
}

enum class Kind { kPair, kKeycap, kPresentation, kSingle, kCircledDigit, kOther };

bool isSingleEmojiUnit(char16_t u) {
    if (u == 0x00A9 || u == 0x00AE || u == 0x231A) return true;
    // The circled digits 0x278B to 0x2792 are left out here so that classify can give them a kind
    // of their own.
    if (u >= 0x2100 && u <= 0x27FF) return u != 0x263B && !(u >= 0x278B && u <= 0x2792);
    if (u == 0x2934 || u == 0x2935) return true;
    if (u >= 0x2B05 && u <= 0x2B07) return true;
    if (u == 0x2B1B || u == 0x2B1C || u == 0x2B50 || u == 0x2B55) return true;
    if (u == 0x3030 || u == 0x303D) return true;
    return u >= 0x3297 && u <= 0x3299;
}

// The order of the tests matters, as the first match wins. A digit followed directly by 0x20E3 is
// a keycap, but with 0xFE0F in between the second unit decides and it becomes kPresentation.
// Likewise 0x00A9 alone is kSingle, while 0x00A9 0xFE0F is kPresentation, because the single-unit
// tests need a length of one.
Kind classify(const std::u16string& s, const Sequence& seq) {
    const char16_t u0 = s[seq.start];
    const bool hasU1 = seq.length > 1;
    const char16_t u1 = hasU1 ? s[seq.start + 1] : 0;
    if (isHighSurrogate(u0)) {
        if (hasU1) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u0) - 0xD800) << 10) +
                               (static_cast<char32_t>(u1) - 0xDC00);
            if (c >= 0x1D000 && c <= 0x1F77F) return Kind::kPair;
        }
    } else if (hasU1 && u1 == 0x20E3) {
        return Kind::kKeycap;
    }
    if (hasU1 && u1 == 0xFE0F) return Kind::kPresentation;
    if (seq.length == 1) {
        if (isSingleEmojiUnit(u0)) return Kind::kSingle;
        if (u0 >= 0x278B && u0 <= 0x2792) return Kind::kCircledDigit;
    }
    return Kind::kOther;
}

}  // namespace

bool NSStringEmoji::isContainEmoji(const std::string& text) {
    const std::u16string s = platform::text::toUtf16(text);
    bool answer = false;
    // The whole text is scanned without an early exit, because a circled digit clears what earlier
    // sequences set and a later emoji sets it again. The last sequence of a kind other than kOther
    // decides the answer.
    for (const auto& seq : composedSequences(s)) {
        switch (classify(s, seq)) {
            case Kind::kPair:
            case Kind::kKeycap:
            case Kind::kPresentation:
            case Kind::kSingle:
                answer = true;
                break;
            case Kind::kCircledDigit:
                answer = false;
                break;
            case Kind::kOther:
                break;
        }
    }
    return answer;
}

std::string NSStringEmoji::filterEmoji(const std::string& text) {
    const std::u16string s = platform::text::toUtf16(text);
    std::u16string kept;
    kept.reserve(s.size());
    for (const auto& seq : composedSequences(s)) {
        const Kind kind = classify(s, seq);
        // A dropped sequence goes with its combining marks. Presentation sequences and circled
        // digits are kept, along with kOther.
        if (kind == Kind::kPair || kind == Kind::kKeycap || kind == Kind::kSingle) continue;
        kept.append(s, seq.start, seq.length);
    }
    return platform::text::fromUtf16(kept);
}
