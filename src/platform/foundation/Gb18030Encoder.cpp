/*
 * Encodes UTF-8 as GB 18030 by copying ASCII runs directly and sending the rest through an ICU
 * converter. Other runs are first checked and decoded to UTF-16, the form ICU takes, in a buffer
 * reused between calls. Any failure cuts the output back to its starting length.
 */
#include "platform/foundation/Gb18030Encoder.h"

#include <unicode/ucnv.h>

#include <cstdint>

#include "platform/foundation/Text.h"

namespace platform::text {

void Gb18030Encoder::Closer::operator()(UConverter* converter) const {
    ucnv_close(converter);
}

Gb18030Encoder::Gb18030Encoder() {
    UErrorCode status = U_ZERO_ERROR;
    // If opening fails, converter_ stays null: ASCII text still encodes, while append() answers
    // false for anything else.
    converter_.reset(ucnv_open("GB18030", &status));
    if (U_FAILURE(status)) {
        converter_.reset();
        return;
    }
    // By default ICU writes a substitute for a character it cannot convert; stopping turns that
    // into an error append() can report.
    ucnv_setFromUCallBack(converter_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) converter_.reset();
}

Gb18030Encoder::~Gb18030Encoder() = default;

namespace {

// Decodes the well-formed UTF-8 sequence at `i` (a lead byte of 0x80 or more) into UTF-16 units;
// false for an ill-formed one.
bool appendCodePoint(std::string_view s, size_t& i, std::u16string& units) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int need;
    // Bounds for the next trailing byte. The lead byte may narrow them for the first one, which
    // rejects overlong forms; they then return to 80..BF. E4 B8 AD gives 4, then 0x138, then
    // U+4E2D.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return false;
    }
    if (s.size() - i <= static_cast<size_t>(need)) return false;
    for (int k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if (b < lo || b > hi) return false;
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    i += static_cast<size_t>(need) + 1;
    if (cp >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D, the lower ten bits 0x200
        // give DE00.
        units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        units += static_cast<char16_t>(cp);
    }
    return true;
}

}  // namespace

bool isAscii(std::string_view bytes) {
    return asciiRunEnd(bytes, 0) == bytes.size();
}

bool Gb18030Encoder::append(std::string_view utf8, std::string& out, size_t& utf16Units) {
    // ASCII is the same in both and is copied; each run of other characters goes through the
    // converter on its own (GB 18030 keeps no state between characters).
    const size_t start = out.size();
    size_t units = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t ascii = asciiRunEnd(utf8, i);
        out.append(utf8.data() + i, ascii - i);
        units += ascii - i;
        i = ascii;
        if (i == utf8.size()) break;
        units_.clear();
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) >= 0x80) {
            if (!appendCodePoint(utf8, i, units_)) {
                out.resize(start);
                return false;
            }
        }
        if (!converter_) {
            out.resize(start);
            return false;
        }
        const size_t at = out.size();
        // GB 18030 takes at most four bytes per UTF-16 unit.
        out.resize(at + units_.size() * 4);
        // The converter is kept between calls, so anything left by an earlier run, above all a
        // failed one, must be cleared.
        ucnv_resetFromUnicode(converter_.get());
        const UChar* source = reinterpret_cast<const UChar*>(units_.data());
        char* target = out.data() + at;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter_.get(), &target, out.data() + out.size(), &source,
                         source + units_.size(), nullptr, true, &status);
        if (U_FAILURE(status)) {
            out.resize(start);
            return false;
        }
        // Trims the worst-case space to what was written; `target` now points just past the last
        // byte.
        out.resize(static_cast<size_t>(target - out.data()));
        units += units_.size();
    }
    // Set only on success; after a failure the caller's value is untouched.
    utf16Units = units;
    return true;
}

}  // namespace platform::text
