// The conversation-list endpoints: the group list of an identity on the group-message host and
// its recommended (pushed) messages on the messaging host. Both answer only a client whose
// cookie "JSESSIONID" names a login session, and only what changed since the cursor
// ("executeDate") the client sends.
//
// Model keys they read:
//   "loginSessions"        the sessions the login endpoints started, by cookie value
//   "groupLists"           webId -> array of groups as the service sends them: groupId,
//                          groupName, lastDate ("yyyy-MM-dd HH:mm:ss"), msgType, unreadNum,
//                          lastMsg. The cursor is the newest lastDate sent; a later request
//                          gets the groups whose lastDate is after it.
//   "recommendedMessages"  webId -> array of items: id, title, msgcontent, recType,
//                          attime {time: milliseconds since 1970} and one field per attribute
//                          of the kind. The cursor is the newest time sent, in decimal.
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"
#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/Session.h"

namespace standin {

namespace {

const nlohmann::json& listOf(const Model& model, const std::string& key, const std::string& webId) {
    static const nlohmann::json kNone = nlohmann::json::array();
    const auto lists = model.data.find(key);
    if (lists == model.data.end() || !lists->is_object()) return kNone;
    const auto list = lists->find(webId);
    return list != lists->end() && list->is_array() ? *list : kNone;
}

Reply groupList(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const std::string webId = request.field("webId").value_or("");
    const std::string cursor = request.field("executeDate").value_or("");
    // The list is written straight into the reply, group by group: a list of 100,000 groups
    // is not copied twice before it is written.
    std::string groups;
    std::string newest = cursor;
    for (const auto& group : listOf(model, "groupLists", webId)) {
        const auto date = group.is_object() ? group.find("lastDate") : group.end();
        const std::string lastDate =
            date != group.end() && date->is_string() ? date->get<std::string>() : std::string();
        if (!cursor.empty() && lastDate <= cursor) continue;
        groups += groups.empty() ? '[' : ',';
        groups += group.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (lastDate > newest) newest = lastDate;
    }
    groups += groups.empty() ? "[]" : "]";
    // The keys in the order the JSON writer gives them.
    Reply reply;
    reply.body =
        R"({"_rc":"success","executeDate":)" +
        nlohmann::json(newest).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        R"(,"groupList":)" + groups + "}";
    return reply;
}

int64_t itemTime(const nlohmann::json& item) {
    if (!item.is_object()) return 0;
    const auto attime = item.find("attime");
    if (attime == item.end() || !attime->is_object()) return 0;
    const auto time = attime->find("time");
    return time != attime->end() ? platform::integerValue(*time) : 0;
}

Reply recommendedList(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const std::string webId = request.field("webId").value_or("");
    const auto cursorText = request.field("executeDate");
    const int64_t cursor = cursorText ? platform::leadingInteger(*cursorText) : -1;
    nlohmann::json items = nlohmann::json::array();
    int64_t newest = cursor;
    for (const auto& item : listOf(model, "recommendedMessages", webId)) {
        const int64_t time = itemTime(item);
        if (time <= cursor) continue;
        items.push_back(item);
        if (time > newest) newest = time;
    }
    return Reply::json({{"_rc", "success"},
                        {"executeDate", newest < 0 ? std::string() : std::to_string(newest)},
                        {"recSmsList", items}});
}

}  // namespace

void installMessagingEndpoints(Server& server) {
    server.handle("POST", "/client/getgrouplist.do", groupList);
    server.handle("POST", "/bekt/android/nointer/getsmspushlist.action", recommendedList);
}

}  // namespace standin
