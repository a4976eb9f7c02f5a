#pragma once
// The messages of a long conversation as the service sends them, shared by the conversation
// benchmark and the memory probe: short and long texts, three minutes apart, every text
// different (so no measure of one serves another).
#include <cstdio>
#include <string>

#include "platform/foundation/Value.h"

namespace benchpairs {

inline platform::Value storedMessages(int count) {
    platform::Value list = platform::Value::array();
    for (int i = 0; i < count; ++i) {
        char date[32];
        const int minutes = i * 3;
        const int day = minutes / 1440;
        std::snprintf(date, sizeof date, "2024-%02d-%02d %02d:%02d:00", 1 + day / 28 % 12,
                      1 + day % 28, minutes / 60 % 24, minutes % 60);
        std::string text =
            i % 3 == 0 ? "好的，收到 " + std::to_string(i)
                       : "今天的作业是练习册第" + std::to_string(i) + "页，请家长检查后签字。";
        if (i % 7 == 0) text += "明天上午九点在学校礼堂召开家长会，请各位家长准时参加，谢谢配合！";
        list.push_back({{"msgId", 7000000 + i},
                        {"fileType", 0},
                        {"fileId", 0},
                        {"file_duration", 0},
                        {"fileName", ""},
                        {"filePath", ""},
                        {"msgContent", text},
                        {"sendFlag", i % 2 + 1},
                        {"dataSource", "1"},
                        {"sendStatus", "0"},
                        {"sendDate", date}});
    }
    return list;
}

}  // namespace benchpairs
