#pragma once

#include <nlohmann/json.hpp>

#include "standin/Server.h"

// The login check every endpoint of the stand-in shares: a request is logged in when its cookie
// "JSESSIONID" names a session that the login endpoints started (the model's "loginSessions").
namespace standin::session {

inline constexpr const char* kCookie = "JSESSIONID";

// The request's session; nullptr when it carries no cookie or an unknown one.
nlohmann::json* of(const RecordedRequest& request, Model& model);
bool loggedIn(const RecordedRequest& request, const Model& model);
// The service's answer to a request that is not logged in.
Reply notLoggedIn();

}  // namespace standin::session
