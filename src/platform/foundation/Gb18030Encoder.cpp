#include "platform/foundation/Gb18030Encoder.h"

#include <unicode/ucnv.h>

#include <cstdint>
#include <cstring>

#include "platform/foundation/Text.h"

namespace platform::text {

void Gb18030Encoder::Closer::operator()(UConverter* converter) const {
    ucnv_close(converter);
}

Gb18030Encoder::Gb18030Encoder() {
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open("GB18030", &status));
    if (U_FAILURE(status)) {
        converter_.reset();
        return;
    }
    ucnv_setFromUCallBack(converter_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) converter_.reset();
}

Gb18030Encoder::~Gb18030Encoder() = default;

bool isAscii(std::string_view bytes) {
    // Eight bytes at a time: any high bit set means a byte of 0x80 or more.
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

bool Gb18030Encoder::append(std::string_view utf8, std::string& out, size_t& utf16Units) {
    if (isAscii(utf8)) {
        out.append(utf8);
        utf16Units = utf8.size();
        return true;
    }
    if (!converter_ || !isValidUtf8(utf8)) return false;
    units_ = toUtf16(utf8);
    const size_t start = out.size();
    // GB 18030 takes at most four bytes per UTF-16 unit.
    out.resize(start + units_.size() * 4 + 16);
    ucnv_resetFromUnicode(converter_.get());
    const UChar* source = reinterpret_cast<const UChar*>(units_.data());
    char* target = out.data() + start;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter_.get(), &target, out.data() + out.size(), &source,
                     source + units_.size(), nullptr, true, &status);
    if (U_FAILURE(status)) {
        out.resize(start);
        return false;
    }
    out.resize(static_cast<size_t>(target - out.data()));
    utf16Units = units_.size();
    return true;
}

}  // namespace platform::text
