// The message templates and favourites of the messaging host (UTF-8 forms, as the client sends
// them), and the mobile pages that recommended messages open. The template and favourite
// endpoints answer only a logged-in client (session::loggedIn); they carry no "_rc" the client
// would read.
//
// Model keys they read and change:
//   "msgTemplates"      "1" (recommended) and "2" (usage ranking) -> arrays of {content,
//                       mt_msg_id} as msgTemplate.action sends them under "mtList"
//   "msgFavorites"      array of {content, msgid, createdate {time}} as msgFavorites.action
//                       sends it under "rs_list"
//   "templateFavorites" every template added by msgFavoritesSave.action: its decoded fields
#include <string>

#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/Session.h"

namespace standin {

namespace {

using nlohmann::json;

Reply templateList(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const std::string flag = request.field("mtFlag").value_or("");
    json list = json::array();
    const auto all = model.data.find("msgTemplates");
    if (all != model.data.end() && all->is_object()) {
        const auto found = all->find(flag);
        if (found != all->end() && found->is_array()) list = *found;
    }
    return Reply::json({{"mtList", list}});
}

Reply favoriteList(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const auto list = model.data.find("msgFavorites");
    return Reply::json(
        {{"rs_list", list != model.data.end() && list->is_array() ? *list : json::array()}});
}

Reply favoriteTemplate(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    json fields = json::object();
    for (const auto& [name, value] : request.form) fields[name] = value;
    json& kept = model.data["templateFavorites"];
    if (!kept.is_array()) kept = json::array();
    kept.push_back(fields);
    return Reply::json({{"alertMessage", "已添加到收藏夹"}});
}

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A page whose title and text show the query it was asked with.
Handler pageShowingQuery(std::string name) {
    return [name](const RecordedRequest& request, Model&) {
        const std::string query = escaped(request.rawQuery);
        return Reply::text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
                               " " + query + "</title></head><body><p>" + name + "</p><p>" + query +
                               "</p></body></html>",
                           "text/html; charset=utf-8");
    };
}

}  // namespace

void installTemplateEndpoints(Server& server) {
    server.handle("POST", "/bekt/android/message/msgTemplate.action", templateList);
    server.handle("POST", "/bekt/android/message/msgFavorites.action", favoriteList);
    server.handle("POST", "/bekt/android/message/msgFavoritesSave.action", favoriteTemplate);
    server.handle("GET", "/ubrix/index.htm", pageShowingQuery("同步练习"));
    server.handle("GET", "/ubrix/zokquestionanswer.htm", pageShowingQuery("答疑"));
    server.handle("GET", "/blog/art.htm", pageShowingQuery("文章"));
}

}  // namespace standin
