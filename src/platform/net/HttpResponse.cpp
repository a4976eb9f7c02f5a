/*
 * Builds the client's errors and turns a reply's raw body into text or JSON. text() hands the body
 * and its Content-Type to decodeBody(), which picks a decoder by the charset named there or else
 * judges by the bytes, and json() parses the resulting text. Nothing is cached, so each call
 * decodes the body again.
 */
#include "platform/net/HttpResponse.h"

#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"

namespace platform::net {

std::string Error::describe() const {
    std::string text = "Error Domain=" + domain +
                       " Code=" + std::to_string(static_cast<int>(code)) + " \"" + description +
                       "\"";
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

Error Error::make(ErrorCode code, std::string description, std::string detail) {
    Error e;
    e.code = code;
    e.description = std::move(description);
    e.detail = std::move(detail);
    return e;
}

Error Error::timedOut() {
    return make(ErrorCode::TimedOut, "The request timed out");
}
Error Error::cancelled() {
    return make(ErrorCode::Cancelled, "The request was cancelled");
}
Error Error::connectionFailure(std::string detail) {
    return make(ErrorCode::ConnectionFailure, "A connection failure occurred", std::move(detail));
}
Error Error::unsupportedScheme() {
    return make(ErrorCode::UnableToCreateRequest,
                "Unable to start request: unsupported URL scheme");
}
Error Error::invalidUrl() {
    return make(ErrorCode::UnableToCreateRequest, "Unable to start request: invalid URL");
}
Error Error::responseTooLarge(std::string detail) {
    return make(ErrorCode::ResponseTooLarge, "The response is too large", std::move(detail));
}

// The refused target goes into the detail, so describe() shows it in parentheses after the
// description.
Error Error::redirectRefused(std::string location) {
    return make(ErrorCode::RedirectRefused,
                "A redirect to another host or from https to http was refused",
                std::move(location));
}

std::optional<std::string> Response::header(std::string_view name) const {
    // Lowercasing the name lets "Content-Type" and "content-type" find the same entry.
    auto it = headers.find(text::toLowerAscii(std::string(name)));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

// Walks the parameters after the first semicolon; the first one named charset decides, even when
// its value is empty. For example, text/html; Charset="GBK" gives gbk.
std::optional<std::string> charsetOf(std::string_view contentType) {
    size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = contentType.substr(pos + 1);
        const size_t next = rest.find(';');
        // For the last parameter next is npos, and substr then takes all that is left.
        std::string param = text::trimWhitespace(rest.substr(0, next));
        const size_t eq = param.find('=');
        if (eq != std::string::npos &&
            text::toLowerAscii(text::trimWhitespace(param.substr(0, eq))) == "charset") {
            std::string value = text::trimWhitespace(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (value.empty()) return std::nullopt;
            return text::toLowerAscii(value);
        }
        // next counts from the start of rest, which is pos + 1. In "a/b;x=1;charset=utf8" both pos
        // and next are 3, so the following semicolon is at 7.
        pos = next == std::string_view::npos ? next : pos + 1 + next;
    }
    return std::nullopt;
}

std::optional<std::string> Response::charset() const {
    auto type = header("content-type");
    return type ? charsetOf(*type) : std::nullopt;
}

std::string decodeBody(std::string_view bytes, std::string_view contentType) {
    if (auto charset = charsetOf(contentType)) {
        std::optional<std::string> decoded;
        // GB18030 extends GBK and GB2312, so one decoder serves all these labels.
        if (*charset == "gbk" || *charset == "gb2312" || *charset == "gb18030" ||
            *charset == "x-gbk" || *charset == "cp936") {
            decoded = text::decodeGb18030(bytes);
        } else if (*charset == "utf-8" || *charset == "utf8") {
            // A stray byte must not garble the rest (Chinese text read as ISO-8859-1): only the
            // bad bytes are replaced.
            decoded = text::replaceInvalidUtf8(bytes);
        } else {
            decoded = text::decodeCharset(bytes, *charset);
        }
        if (decoded) return *decoded;
        // A charset we cannot decode with: fall through to the byte-level rule.
    }
    if (text::isValidUtf8(bytes)) return std::string(bytes);
    // Latin-1 gives every byte a character, so bytes that are not valid UTF-8 still yield text.
    return text::decodeLatin1(bytes);
}

std::string Response::text() const {
    return decodeBody(body, header("content-type").value_or(""));
}

// Parses the decoded text rather than the raw body, so a GBK reply is converted before the parser
// sees it.
std::optional<nlohmann::json> Response::json() const {
    return parseJson(text());
}

}  // namespace platform::net
