#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RequestRunLog.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::net {
struct Response;
}
namespace platform::ui {
class Label;
}

// What the template and favourite pickers share: their form POST on the messaging host (UTF-8,
// 5 seconds, the cookie store) and the reading of a favourites reply. None of their replies is
// judged by "_rc": any JSON is an answer.
class MsgPickerRequest {
  public:
    static inline const std::string kTemplatePath = "/bekt/android/message/msgTemplate.action";
    static inline const std::string kFavoritesPath = "/bekt/android/message/msgFavorites.action";
    static inline const std::string kFavoriteSavePath =
        "/bekt/android/message/msgFavoritesSave.action";
    static inline const std::string kNetworkFailedToast = "加载失败，请检查网络连接并重试";
    static inline const std::string kUnreadableToast = "加载失败，获取数据异常";

    // One favourite: its text, the text form of its id, and its date.
    struct Favorite {
        std::string content;
        std::string msgId;
        std::string createdate;
    };

    // How a reply was read: no reply, not JSON, or JSON (its value).
    struct Answer {
        bool replied = false;
        std::optional<platform::Value> json;
    };

    // The messaging host's address of `path`.
    static std::string url(const std::string& path);
    // Posts the form; `done` runs on the main loop with the answer after the outcome record:
    // "Connect Server Failed" (the transport's error), "Response Data Format Error"
    // ("error=%@, responseStr=%@") or "SUCCESS".
    static void post(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& fields,
                     RequestRunLog runLog, std::function<void(const Answer&)> done);
    // The elements of `reply[key]` that are objects; an absent or other value counts as empty.
    static std::vector<platform::Value> listOf(const platform::Value& reply, const char* key);
    // A favourite's date: its "createdate"."time" in milliseconds shown as local
    // "yyyy-MM-dd HH:mm:ss" to the second; "" when that is not a number.
    static std::string favoriteDate(const platform::Value& element);

    // A row's text laid out `width` wide in the rows' 14-point font, 16 points taller.
    static platform::ui::Size textBox(const std::string& text, double width);
    // A row's number ("N.", from 1) and its bordered, wrapping text.
    static std::shared_ptr<platform::ui::Label> numberLabel(long row, double height);
    static std::shared_ptr<platform::ui::Label> contentLabel(const platform::ui::Rect& frame,
                                                             const std::string& text);
};
