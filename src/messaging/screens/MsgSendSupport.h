#pragma once

#include <cstdio>
#include <string>

#include "core/DateUtil.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Toast.h"

// Small helpers shared by the files of the conversation screen.
namespace msgsend {

inline const std::string kDateFormat = "yyyy-MM-dd HH:mm:ss";

// The text form of a record's value ("" when absent or null).
inline std::string textOf(const platform::Value& record, const char* key) {
    return StringUtil::textOf(record, key);
}

// A toast in the middle of the screen.
inline void centredToast(const std::string& text) {
    platform::ui::Toast::show(text, platform::ui::Toast::kDefaultDuration,
                              platform::ui::ToastPosition::Center);
}

inline int64_t numberOf(const platform::Value& record, const char* key) {
    return platform::leadingInteger(textOf(record, key));
}

// A value of the identity record ("" when absent).
inline std::string identity(const std::string& key) {
    return platform::UserDefaults::standard().string(key).value_or("");
}

inline std::string now() {
    return DateUtil::getDayString(kDateFormat);
}

// A click record of the conversation screen.
inline void click(const std::string& name, const std::string& source = "会话页面") {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(name, source, "msgSend.view", std::string());
}

// A new media file name: the seconds since 1 January 2001 with six decimals, and `extension`.
inline std::string mediaFileName(const std::string& extension) {
    constexpr double kReferenceDate = 978307200;  // 2001-01-01 in seconds since 1970
    const double seconds =
        std::chrono::duration<double>(platform::Clock::currentTime().time_since_epoch()).count() -
        kReferenceDate;
    char name[64];
    std::snprintf(name, sizeof name, "%f.", seconds);
    return name + extension;
}

}  // namespace msgsend
