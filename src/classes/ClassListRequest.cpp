/*
 * Builds the class-list POST, which has no fields, and reads the messaging host from the current
 * settings on each call, so nothing is cached.
 */
#include "classes/ClassListRequest.h"

#include <chrono>

#include "core/Settings.h"

std::string ClassListRequest::address() {
    return Settings::current().host("messaging") + kPath;
}

platform::net::Request ClassListRequest::request() {
    auto request =
        platform::net::Request::post(address(), {}, platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.deadline = std::chrono::seconds(5);
    request.useCookieStore = true;
    return request;
}
