#pragma once

#include <string>

namespace platform::net {
class HttpClient;
}

// Every request of the client names the client to the service with one header. The header is
// added while the HTTP client assembles a request's headers, so no caller has to remember it.
class RequestHeaderConvention {
  public:
    static inline const std::string kHeaderName = "Client-Type";
    static inline const std::string kClientType = "Zam-iOS-Client";

    // Adds the header hook to `client`: `Client-Type` "Zam-iOS-Client" unless the request already
    // has a `Client-Type` of its own. Installing twice keeps one hook.
    static void install(platform::net::HttpClient& client);
};
