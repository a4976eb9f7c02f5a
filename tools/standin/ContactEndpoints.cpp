// The contact directory on the messaging host and the conversation id of a recipient set on the
// group-message host. Both answer only a logged-in client (session::loggedIn).
//
// Model keys they read and change:
//   "directories"  webId -> the identity's unit list as getUnitList.action sends it under
//                  "unitList" (an identity without an entry gets an empty list)
//   "groupIds"     "<objectType>:<objectIds>" -> the conversation id named for that set before
//   "nextGroupId"  the id the next new set gets (990001 when absent); a new set also gets its
//                  "groupSendees" entry, so that the conversation screen can ask for it
#include <cstdint>
#include <string>

#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/Session.h"

namespace standin {

namespace {

using nlohmann::json;

Reply unitList(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const std::string webId = request.field("webId").value_or("");
    const json& directories = model.data["directories"];
    json list = json::array();
    if (directories.is_object() && directories.contains(webId)) list = directories[webId];
    return Reply::json({{"_rc", "success"}, {"unitList", list}});
}

// The recipients' kind as the conversation screen's recipient request names it.
std::string objectUserType(const std::string& objectType) {
    return objectType == "JS" ? "0" : "2";
}

Reply groupId(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const std::string ids = request.field("objectIds").value_or("");
    const std::string type = request.field("objectType").value_or("");
    if (ids.empty() || type.empty()) return Reply::json({{"_rc", "fail"}, {"msg", "参数错误"}});
    json& known = model.data["groupIds"];
    if (!known.is_object()) known = json::object();
    const std::string key = type + ":" + ids;
    if (!known.contains(key)) {
        json& next = model.data["nextGroupId"];
        const int64_t id = next.is_number_integer() ? next.get<int64_t>() : 990001;
        next = id + 1;
        known[key] = id;
        int64_t count = 1;
        for (char c : ids) count += c == ',' ? 1 : 0;
        json& sendees = model.data["groupSendees"];
        if (!sendees.is_object()) sendees = json::object();
        sendees[std::to_string(id)] = {{"objectUserType", objectUserType(type)},
                                       {"destCount", count},
                                       {"objectIds", ids + ","}};
    }
    return Reply::json({{"_rc", "success"}, {"groupId", known[key]}});
}

}  // namespace

void installContactEndpoints(Server& server) {
    server.handle("POST", "/bekt/android/message/getUnitList.action", unitList);
    server.handle("POST", "/client/getgroupid.do", groupId);
}

}  // namespace standin
