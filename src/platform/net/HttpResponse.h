#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::net {

inline const std::string kHttpErrorDomain = "HTTPClientErrorDomain";

enum class ErrorCode : int {
    ConnectionFailure = 1,
    TimedOut = 2,
    Cancelled = 4,
    UnableToCreateRequest = 5,
    FileManagement = 8,
    TooManyRedirects = 9,
    ResponseTooLarge = 12,  // the reply body went beyond the request's cap
    RedirectRefused = 13,   // a request with a body was sent to another host or down to http
};

// Why a request produced no reply. A reply with a non-2xx status is a reply, not an error.
struct Error {
    ErrorCode code = ErrorCode::ConnectionFailure;
    std::string domain = kHttpErrorDomain;
    std::string description;  // for people: "The request timed out"
    std::string detail;       // what the transport said, when it said anything

    // The text log records carry: Error Domain=... Code=2 "The request timed out" (detail).
    std::string describe() const;

    static Error make(ErrorCode code, std::string description, std::string detail = {});
    static Error timedOut();
    static Error cancelled();
    static Error connectionFailure(std::string detail = {});
    static Error unsupportedScheme();
    static Error invalidUrl();
    static Error responseTooLarge(std::string detail = {});
    static Error redirectRefused(std::string location);
};

struct Response {
    int statusCode = 0;
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;                                 // raw bytes
    std::string url;                                  // after redirects
    std::optional<Error> error;

    bool succeeded() const { return !error.has_value(); }
    // The first value of a header (any case).
    std::optional<std::string> header(std::string_view name) const;
    // The charset parameter of the content type, lower-cased.
    std::optional<std::string> charset() const;
    // The body as UTF-8: decoded by the content type's charset (GBK, GB2312 and GB18030 all as
    // GB 18030); without a charset as UTF-8 when the bytes are valid UTF-8, else ISO-8859-1.
    std::string text() const;
    // The text parsed as JSON; nothing when it is not JSON.
    std::optional<nlohmann::json> json() const;
};

// The text of `bytes` received with `contentType` (as Response::text()).
std::string decodeBody(std::string_view bytes, std::string_view contentType);
// The charset parameter of a content type, lower-cased and unquoted.
std::optional<std::string> charsetOf(std::string_view contentType);

}  // namespace platform::net
