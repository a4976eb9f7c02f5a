#pragma once

#include <string>

namespace platform::net {
class HttpClient;
struct Error;
struct Request;
}  // namespace platform::net

// Every reply refused at its cap writes one run record of its own, next to whatever the
// request's own records say, so a deployment can tell a too-small limit from a dead network:
//
//   content  "the reply of http://host/path went beyond the cap of 16777216 bytes; the setting
//            limits.replyBytes raises it"   ("...; the cap is fixed" when no setting does)
//   result   "Response Too Large", level "WARNING", page "network", request name "reply cap"
//
// The address is written without its query, which may carry a caller's fields.
class ReplyCapRecord {
  public:
    static inline const std::string kPageId = "network";
    static inline const std::string kRequestName = "reply cap";
    static inline const std::string kResult = "Response Too Large";

    // Installs the refusal hook on `client` (installing again replaces it).
    static void install(platform::net::HttpClient& client);

    // The record's content for a refused request.
    static std::string content(const platform::net::Request& request);
    // Writes the record.
    static void write(const platform::net::Request& request, const platform::net::Error& error);
};
