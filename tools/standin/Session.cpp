/*
 * Ties a request to a login by looking up its cookie's value among the model's sessions.
 */
#include "standin/Session.h"

namespace standin::session {

// The pointer leads into the model itself, so use it only under the server's lock and while that
// session stays in place.
nlohmann::json* of(const RecordedRequest& request, Model& model) {
    const auto cookie = request.cookies.find(kCookie);
    if (cookie == request.cookies.end()) return nullptr;
    const auto sessions = model.data.find("loginSessions");
    if (sessions == model.data.end() || !sessions->is_object()) return nullptr;
    const auto it = sessions->find(cookie->second);
    return it == sessions->end() ? nullptr : &*it;
}

bool loggedIn(const RecordedRequest& request, const Model& model) {
    // The cast changes nothing, since of() only searches.
    return of(request, const_cast<Model&>(model)) != nullptr;
}

Reply notLoggedIn() {
    return Reply::json({{"_rc", "nologin"}, {"msg", "未登录或登录已过期"}});
}

}  // namespace standin::session
