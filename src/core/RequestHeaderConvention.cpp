/*
 * Registers a hook that fills in the client type where a request has none.
 */
#include "core/RequestHeaderConvention.h"

#include "platform/net/HttpClient.h"

void RequestHeaderConvention::install(platform::net::HttpClient& client) {
    client.setHeaderHook(kHeaderName, [](platform::net::Request& request) {
        if (!request.headers.contains(kHeaderName)) request.headers.set(kHeaderName, kClientType);
    });
}
