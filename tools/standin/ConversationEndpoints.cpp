// The endpoints of an open conversation: its recipients and its history on the group-message
// host, the text send, the media upload and the favourites on the messaging host, and the
// pictures that history items name. All but the pictures answer only a logged-in client
// (session::loggedIn).
//
// Model keys they read and change:
//   "groupSendees"   groupId -> {objectUserType, destCount, objectIds} as getgroupsendee.do
//                    sends it under "groupSendee"
//   "groupMessages"  groupId -> array of history items as the service sends them: msgId,
//                    fileType, fileId, file_duration, fileName, filePath, msgContent, sendFlag,
//                    sendDate ("yyyy-MM-dd HH:mm:ss"). A filePath starting with "/" is sent as an
//                    address on the host the request came to.
//   "pictures"       fileId -> {width, height, color: [r, g, b]}: served as PNG by showpic.action
//   "sentMessages"   every accepted send: its decoded fields and, for an upload, the file's
//                    name, content type and size
//   "nextMsgId"      the id the next accepted send gets (880001 when absent)
//   "favorites"      every favourited message: {msgId, receiveNum}, in the order they came
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/Session.h"

namespace standin {

namespace {

using nlohmann::json;

// A page of older messages holds at most this many items.
constexpr size_t kPageSize = 10;

const json& entryOf(const Model& model, const std::string& key, const std::string& id) {
    static const json kNone;
    const auto table = model.data.find(key);
    if (table == model.data.end() || !table->is_object()) return kNone;
    const auto entry = table->find(id);
    return entry == table->end() ? kNone : *entry;
}

std::string textOf(const json& object, const char* key) {
    if (!object.is_object()) return "";
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

Reply groupSendee(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const json& sendee = entryOf(model, "groupSendees", request.field("groupId").value_or(""));
    if (!sendee.is_object()) return Reply::json({{"_rc", "fail"}, {"msg", "会话不存在"}});
    return Reply::json({{"_rc", "success"}, {"groupSendee", sendee}});
}

// The item as sent: a file address on this host when the fixture names a path.
json sentItem(const json& item, const RecordedRequest& request) {
    json copy = item;
    const std::string path = textOf(item, "filePath");
    if (!path.empty() && path.front() == '/') {
        copy["filePath"] = "http://" + request.header("host").value_or("127.0.0.1") + path;
    }
    return copy;
}

Reply groupMessageList(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const json& all = entryOf(model, "groupMessages", request.field("groupId").value_or(""));
    json items = json::array();
    if (all.is_array()) {
        if (const auto lastDate = request.field("lastDate")) {
            // Everything newer than the client's newest.
            for (const json& item : all) {
                if (textOf(item, "sendDate") > *lastDate) items.push_back(sentItem(item, request));
            }
        } else if (const auto prevDate = request.field("prevDate")) {
            // The newest page older than the client's oldest, oldest first.
            std::vector<json> older;
            for (const json& item : all) {
                if (textOf(item, "sendDate") < *prevDate) older.push_back(item);
            }
            std::stable_sort(older.begin(), older.end(), [](const json& a, const json& b) {
                return textOf(a, "sendDate") < textOf(b, "sendDate");
            });
            const size_t from = older.size() > kPageSize ? older.size() - kPageSize : 0;
            for (size_t i = from; i < older.size(); ++i)
                items.push_back(sentItem(older[i], request));
        }
    }
    return Reply::json({{"_rc", "success"}, {"groupMsgList", items}});
}

int64_t takeMsgId(Model& model) {
    json& next = model.data["nextMsgId"];
    const int64_t id = next.is_number_integer() ? next.get<int64_t>() : 880001;
    next = id + 1;
    return id;
}

json decodedFields(const RecordedRequest& request) {
    json fields = json::object();
    for (const auto& [name, value] : request.form) fields[name] = value;
    return fields;
}

Reply accept(const RecordedRequest& request, Model& model, json sent) {
    const int64_t msgId = takeMsgId(model);
    sent["msgId"] = msgId;
    json& list = model.data["sentMessages"];
    if (!list.is_array()) list = json::array();
    list.push_back(std::move(sent));
    (void)request;
    return Reply::json({{"_rc", "success"}, {"msgId", msgId}, {"alertMessage", ""}});
}

Reply msgSave(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    if (request.field("msgContent").value_or("").empty()) {
        return Reply::json({{"_rc", "fail"}, {"alertMessage", "信息内容不能为空"}});
    }
    return accept(request, model, {{"path", request.path}, {"fields", decodedFields(request)}});
}

Reply uploadMsgFile(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const auto part = std::find_if(request.parts.begin(), request.parts.end(), [](const Part& p) {
        return p.name == "mediaFile" && !p.filename.empty();
    });
    if (part == request.parts.end() || part->content.empty()) {
        return Reply::json({{"_rc", "fail"}, {"alertMessage", "文件上传失败"}});
    }
    return accept(request, model,
                  {{"path", request.path},
                   {"fields", decodedFields(request)},
                   {"file",
                    {{"filename", part->filename},
                     {"contentType", part->contentType},
                     {"size", part->content.size()}}}});
}

// A message kept in the favourites: a positive id, once.
Reply favoriteSave(const RecordedRequest& request, Model& model) {
    if (!session::loggedIn(request, model)) return session::notLoggedIn();
    const std::string msgId = request.field("msgIds").value_or("");
    const bool digits =
        !msgId.empty() && msgId.size() <= 18 &&
        std::all_of(msgId.begin(), msgId.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoll(msgId) <= 0) {
        return Reply::json({{"_rc", "input"}, {"alertMessage", "收藏的信息不存在"}});
    }
    json& list = model.data["favorites"];
    if (!list.is_array()) list = json::array();
    for (const json& kept : list) {
        if (textOf(kept, "msgId") == msgId) {
            return Reply::json({{"_rc", "input"}, {"alertMessage", "该信息已收藏"}});
        }
    }
    list.push_back({{"msgId", msgId}, {"receiveNum", request.field("receiveNum").value_or("")}});
    return Reply::json({{"_rc", "success"}, {"alertMessage", ""}});
}

Reply notFound() {
    Reply reply = Reply::text("not found", "text/plain");
    reply.status = 404;
    return reply;
}

uint8_t channel(const json& color, size_t index) {
    if (!color.is_array() || color.size() <= index || !color[index].is_number_integer()) return 128;
    return static_cast<uint8_t>(std::clamp<int64_t>(color[index].get<int64_t>(), 0, 255));
}

Reply showPicture(const RecordedRequest& request, Model& model) {
    const json& picture = entryOf(model, "pictures", request.field("fileId").value_or(""));
    if (!picture.is_object()) return notFound();
    const auto side = [&](const char* key) {
        const int64_t value = platform::integerValue(picture.value(key, json(64)));
        return static_cast<double>(std::clamp<int64_t>(value, 1, 2048));
    };
    const json color = picture.value("color", json());
    const auto image = platform::media::Image::withSize(
        side("width"), side("height"),
        platform::media::Rgba{channel(color, 0), channel(color, 1), channel(color, 2), 255});
    const auto png = image ? image->pngData() : std::nullopt;
    if (!png) return notFound();
    return Reply::text(*png, "image/png");
}

}  // namespace

void installConversationEndpoints(Server& server) {
    server.handle("POST", "/client/getgroupsendee.do", groupSendee);
    server.handle("POST", "/client/getgroupmsglist.do", groupMessageList);
    server.handle("POST", "/bekt/android/message/msgSave.action", msgSave);
    server.handle("POST", "/bekt/android/message/uploadmsgfile.action", uploadMsgFile);
    server.handle("POST", "/bekt/android/message/msgFavoritesSave2.action", favoriteSave);
    server.handle("GET", "/bekt/android/message/showpic.action", showPicture);
}

}  // namespace standin
