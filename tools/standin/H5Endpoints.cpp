// The endpoints H5 pages reach through the client's bridge, and the class list of the messaging
// host:
//   POST ".../showClassList.action"   the logged-in identity's classes (model "classLists":
//                                     webId -> [{"id", "name"}]); answers only a logged-in client
//   GET/POST "/h5api/echo.do"         a JSON target for the page's HTTP proxy: it answers the
//                                     method, the form's charset and the decoded query and form
//   POST "/h5api/upload.do"           the photo upload: a multipart body whose part "doc" holds
//                                     the picture; answers its size and the other fields and keeps
//                                     them under the model's "uploadedPhotos"
//   GET "/h5/hostile/nested.html"     a page of `depth` (40,000 unless the query says, at most
//                                     1,000,000) nested <div> around one line of text
#include <algorithm>
#include <exception>
#include <string>

#include "platform/foundation/Text.h"
#include "standin/Decoding.h"
#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/Session.h"

namespace standin {

namespace {

using nlohmann::json;

json fieldsOf(const std::multimap<std::string, std::string>& fields) {
    json out = json::object();
    for (const auto& [name, value] : fields) out[name] = value;
    return out;
}

Reply classList(const RecordedRequest& request, Model& model) {
    const json* session = session::of(request, model);
    if (!session) return session::notLoggedIn();
    const std::string webId = session->value("webId", "");
    json classes = json::array();
    const auto lists = model.data.find("classLists");
    if (lists != model.data.end() && lists->is_object()) {
        const auto it = lists->find(webId);
        if (it != lists->end() && it->is_array()) classes = *it;
    }
    return Reply::json({{"_rc", "success"}, {"classList", classes}});
}

// The query as the page meant it: escapes of UTF-8 text, else of GB 18030 text.
json decodedQuery(const std::string& rawQuery) {
    const bool utf8 = platform::text::isValidUtf8(platform::text::percentDecode(rawQuery));
    return fieldsOf(decodeForm(rawQuery, utf8 ? "UTF-8" : "GB18030"));
}

Reply echo(const RecordedRequest& request, Model&) {
    return Reply::json({{"_rc", "success"},
                        {"method", request.method},
                        {"charset", request.formCharset},
                        {"query", decodedQuery(request.rawQuery)},
                        {"fields", fieldsOf(request.form)}});
}

Reply upload(const RecordedRequest& request, Model& model) {
    json fields = json::object();
    json doc = nullptr;
    for (const Part& part : request.parts) {
        if (part.name == "doc" && !part.filename.empty()) {
            doc = {{"filename", part.filename},
                   {"contentType", part.contentType},
                   {"size", part.content.size()}};
        } else if (part.filename.empty()) {
            fields[part.name] = part.content;
        }
    }
    if (doc.is_null()) return Reply::json({{"_rc", "error"}, {"msg", "no doc part"}});
    model.data["uploadedPhotos"].push_back({{"doc", doc}, {"fields", fields}});
    return Reply::json({{"_rc", "success"}, {"doc", doc}, {"fields", fields}});
}

Reply nestedPage(const RecordedRequest& request, Model&) {
    size_t depth = 40000;
    if (const auto asked = request.field("depth")) {
        try {
            depth = std::min<size_t>(std::stoul(*asked), 1000000);
        } catch (const std::exception&) {
        }
    }
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>" +
                       std::to_string(depth) + " 层</title></head><body>";
    html.reserve(html.size() + depth * 5 + 64);
    for (size_t i = 0; i < depth; ++i) html += "<div>";
    html += "最深处</body></html>";
    return Reply::text(std::move(html), "text/html; charset=UTF-8");
}

}  // namespace

void installH5Endpoints(Server& server) {
    server.handle("GET", "/h5/hostile/nested.html", nestedPage);
    server.handle("POST", "/bekt/android/person/showClassList.action", classList);
    server.handle("GET", "/h5api/echo.do", echo);
    server.handle("POST", "/h5api/echo.do", echo);
    server.handle("POST", "/h5api/upload.do", upload);
}

}  // namespace standin
