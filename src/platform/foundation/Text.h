#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Texts are UTF-8 std::string; the platform counted in UTF-16 code units, and so do these.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// The end of the run of ASCII bytes (below 0x80) that starts at `from`.
size_t asciiRunEnd(std::string_view bytes, size_t from);
// `bytes` with each ill-formed UTF-8 sequence replaced by U+FFFD, the well-formed text kept.
std::string replaceInvalidUtf8(std::string_view bytes);
size_t utf16Length(std::string_view utf8);
// Code units [start, start+length) of the text, clamped to its end.
std::string utf16Substring(std::string_view utf8, size_t start, size_t length);
// Appends the UTF-8 bytes of `cp` to `out`; nothing for a value past U+10FFFF.
void appendUtf8(std::string& out, char32_t cp);

// GB 18030 through ICU. Encoding fails (nothing) on invalid UTF-8; decoding fails on bytes that
// are not GB 18030.
std::optional<std::string> encodeGb18030(std::string_view utf8);
std::optional<std::string> decodeGb18030(std::string_view bytes);
// Any charset ICU knows (name as in a content type: "GBK", "gb2312", "ISO-8859-1", "utf-8"),
// case-insensitive; nothing for an unknown charset or bytes invalid in it. The GB 2312 and GBK
// labels are read as GB 18030, their superset, since servers use them for GBK text.
std::optional<std::string> decodeCharset(std::string_view bytes, std::string_view charset);
std::string decodeLatin1(std::string_view bytes);

// Percent-encoding of a form or query component: unreserved characters (A-Z a-z 0-9 - . _ ~)
// stay, every other byte becomes %XX (upper-case hex). Decoding turns "+" into a blank when
// `plusIsSpace`.
std::string percentEncode(std::string_view bytes);
std::string percentDecode(std::string_view text, bool plusIsSpace = true);

// Escaping of a whole address for a request, as the platform escapes a text into an address:
// the RFC 2396 unreserved (A-Z a-z 0-9 - _ . ! ~ * ' ( )) and reserved (; / ? : @ & = + $ ,)
// characters stay, and so does an existing escape ("%" and two hex digits); every other byte of
// the text in `charset` (a blank, a quote, "#", a lone "%", non-ASCII) becomes %XX (upper-case
// hex). Nothing when the text is not UTF-8 or cannot be written in the charset.
enum class AddressCharset { Utf8, Gb18030 };
std::optional<std::string> escapeAddress(std::string_view address,
                                         AddressCharset charset = AddressCharset::Utf8);

// Trimming of blanks and line breaks (ASCII white space and U+3000/U+00A0 are not special).
std::string trimWhitespace(std::string_view text);
std::string trimWhitespaceAndNewlines(std::string_view text);

std::string replaceAll(std::string text, std::string_view from, std::string_view to);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string toLowerAscii(std::string text);
std::string toUpperAscii(std::string text);

}  // namespace platform::text
