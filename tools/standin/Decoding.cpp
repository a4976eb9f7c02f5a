/*
 * Turns raw request bytes into text and named fields (media types, multipart bodies, cookies,
 * forms) and packs data as gzip. Header values go through one chain: split at semicolons outside
 * quotes, trim, unquote, lower-case the names. Multipart content stays as raw bytes beside its
 * declared charset, while form fields are converted to UTF-8 at once. Malformed pieces are skipped
 * or end the parse with what was found so far. No function keeps state between calls.
 */
#include "standin/Decoding.h"

#include <climits>

#include <zlib.h>

#include "platform/foundation/Text.h"

namespace standin {

namespace decoding {

namespace {

// CR and LF do not count as blank: parseMultipart skips blanks after a delimiter and must stop at
// the line end.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's buffer and lives no longer than it; text of blanks alone
// becomes empty.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Splits "a; b=\"x;y\"; c" at the semicolons that are not inside quotes.
std::vector<std::string_view> splitParams(std::string_view value) {
    // There is at least one piece even for an empty value, which parseMediaType relies on when it
    // takes front().
    std::vector<std::string_view> pieces;
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // Steps over the escaped character, so \" does not end the quotes. The backslash stays in
        // the piece until unquote removes it.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last semicolon is a piece too: "a;" gives "a" and "".
    pieces.push_back(value.substr(std::min(start, value.size())));
    return pieces;
}

std::string unquote(std::string_view value) {
    value = trimBlanks(value);
    // Without a quote at both ends the trimmed text is returned as it is, backslashes included.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        // An escape counts only if its character lies before the closing quote: "a\"b" in quotes
        // gives a"b, but a backslash right before the closing quote is kept.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

// Parameters after the first piece of a header value: name=value pairs, names lower-cased.
std::map<std::string, std::string> parseParams(const std::vector<std::string_view>& pieces) {
    std::map<std::string, std::string> params;
    // Piece 0 is the type or disposition itself, so parameters start at 1.
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view piece = trimBlanks(pieces[i]);
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name =
            platform::text::toLowerAscii(std::string(trimBlanks(piece.substr(0, eq))));
        // emplace keeps the first value when a name is repeated.
        if (!name.empty()) params.emplace(name, unquote(piece.substr(eq + 1)));
    }
    return params;
}

}  // namespace

// Lower-cases the type and the parameter names but not the values: Text/HTML; Charset="GBK" gives
// type text/html and charset GBK.
MediaType parseMediaType(std::string_view value) {
    std::vector<std::string_view> pieces = splitParams(value);
    MediaType media;
    media.type = platform::text::toLowerAscii(std::string(trimBlanks(pieces.front())));
    media.params = parseParams(pieces);
    return media;
}

// No charset counts as UTF-8. A name outside both groups comes back upper-cased for decodeCharset
// to try.
std::string canonicalCharset(std::string_view name) {
    std::string lower = platform::text::toLowerAscii(std::string(trimBlanks(name)));
    if (lower.empty() || lower == "utf-8" || lower == "utf8") return "UTF-8";
    // Clients label GB 18030 forms by any of the GB names; GB 18030 reads them all.
    static const char* const kGbLabels[] = {"gb18030",  "gbk",        "gb2312",
                                            "x-gbk",    "cp936",      "windows-936",
                                            "csgb2312", "gb_2312-80", "euc-cn"};
    for (const char* label : kGbLabels) {
        if (lower == label) return "GB18030";
    }
    return platform::text::toUpperAscii(lower);
}

// Bytes labelled UTF-8 pass through unchecked, and bytes that cannot be decoded come back
// unchanged, so the result is not guaranteed to be valid UTF-8.
std::string toUtf8(std::string_view bytes, std::string_view charset) {
    std::string canonical = canonicalCharset(charset);
    if (canonical == "UTF-8") return std::string(bytes);
    std::optional<std::string> decoded = canonical == "GB18030"
                                             ? platform::text::decodeGb18030(bytes)
                                             : platform::text::decodeCharset(bytes, canonical);
    return decoded ? *decoded : std::string(bytes);
}

// Returns the complete parts in body order. Text before the first delimiter is ignored, and the
// first malformed or cut-off part ends the parse while earlier parts are kept.
std::vector<ParsedPart> parseMultipart(std::string_view body, std::string_view boundary) {
    std::vector<ParsedPart> parts;
    if (boundary.empty()) return parts;
    const std::string delimiter = "--" + std::string(boundary);
    const std::string nextDelimiter = "\r\n" + delimiter;
    // The first delimiter may open the body, so it is searched for without the line break that
    // later ones need.
    size_t pos = body.find(delimiter);
    if (pos == std::string_view::npos) return parts;
    pos += delimiter.size();
    while (pos < body.size()) {
        if (body.substr(pos, 2) == "--") break;  // the closing delimiter
        while (pos < body.size() && isBlank(body[pos])) ++pos;
        if (body.substr(pos, 2) != "\r\n") break;
        pos += 2;

        std::string_view headerBlock;
        size_t contentStart = 0;
        // Has to be tested first: with no headers, the search for an empty line could run on into
        // the content or a later part.
        if (body.substr(pos, 2) == "\r\n") {
            contentStart = pos + 2;  // a part without headers
        } else {
            size_t headersEnd = body.find("\r\n\r\n", pos);
            if (headersEnd == std::string_view::npos) break;
            headerBlock = body.substr(pos, headersEnd - pos);
            contentStart = headersEnd + 4;
        }
        // The line break before a delimiter belongs to the delimiter, so content keeps its own
        // line breaks but not that last one.
        size_t contentEnd = body.find(nextDelimiter, contentStart);
        if (contentEnd == std::string_view::npos) break;  // cut short: not a part

        ParsedPart parsed;
        parsed.part.content = std::string(body.substr(contentStart, contentEnd - contentStart));
        size_t lineStart = 0;
        // The "<=" lets the last header line through, which has no line break of its own; an empty
        // block makes one harmless pass.
        while (lineStart <= headerBlock.size()) {
            size_t lineEnd = headerBlock.find("\r\n", lineStart);
            if (lineEnd == std::string_view::npos) lineEnd = headerBlock.size();
            std::string_view line = headerBlock.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string name =
                platform::text::toLowerAscii(std::string(trimBlanks(line.substr(0, colon))));
            std::string_view value = trimBlanks(line.substr(colon + 1));
            if (name == "content-disposition") {
                std::map<std::string, std::string> params = parseParams(splitParams(value));
                if (auto it = params.find("name"); it != params.end()) {
                    parsed.part.name = it->second;
                }
                if (auto it = params.find("filename"); it != params.end()) {
                    parsed.part.filename = it->second;
                    // Tells an empty filename="" from a part that has no filename at all.
                    parsed.hasFilename = true;
                }
            } else if (name == "content-type") {
                parsed.part.contentType = std::string(value);
                MediaType media = parseMediaType(value);
                if (auto it = media.params.find("charset"); it != media.params.end()) {
                    parsed.charset = it->second;
                }
            }
        }
        parts.push_back(std::move(parsed));
        // Leaves pos right behind the delimiter, where the loop expects "--" or a line end.
        pos = contentEnd + nextDelimiter.size();
    }
    return parts;
}

// Adds to the given map without overwriting: the first value of a name wins, also across several
// calls. Quotes around a value are kept.
void parseCookieHeader(std::string_view value, std::map<std::string, std::string>& cookies) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view pair = trimBlanks(value.substr(start, end - start));
        start = end + 1;
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = trimBlanks(pair.substr(0, eq));
        if (name.empty()) continue;
        cookies.emplace(std::string(name), std::string(trimBlanks(pair.substr(eq + 1))));
    }
}

}  // namespace decoding

// Splits before percent-decoding, so an encoded & or = stays inside its value, and converts the
// charset last because decoding yields the raw bytes. "a=1&b&&a=2" gives a twice, in order, and b
// with an empty value.
std::multimap<std::string, std::string> decodeForm(const std::string& body,
                                                   const std::string& charset) {
    std::multimap<std::string, std::string> fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string_view pair = std::string_view(body).substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        fields.emplace(decoding::toUtf8(platform::text::percentDecode(name, true), charset),
                       decoding::toUtf8(platform::text::percentDecode(value, true), charset));
    }
    return fields;
}

std::string gzipCompress(const std::string& data) {
    // zlib counts its input in a uInt, so longer data is refused. An empty result means failure,
    // since even empty input gives a gzip header and trailer.
    if (data.size() > UINT_MAX) return {};
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer instead of the zlib wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    // Z_OK under Z_FINISH means the output was full, so the buffer grows and deflate goes on. The
    // output pointer is set anew each time because resize may move the buffer.
    while (rc == Z_OK) {
        if (stream.total_out >= out.size()) out.resize(out.size() * 2 + 64);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        rc = deflate(&stream, Z_FINISH);
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace standin
