#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

// The send wire of the conversation screen: which endpoint a sent row goes to and the form
// fields, in the order the service expects them. Pure functions of the row and the conversation.
class MsgSendWire {
  public:
    static inline const std::string kTextPath = "/bekt/android/message/msgSave.action";
    static inline const std::string kUploadPath = "/bekt/android/message/uploadmsgfile.action";
    static inline const std::string kVoiceNotice = "您有一条语音信息，";
    static inline const std::string kPictureNotice = "您有一条图片信息，";
    static inline const std::string kNoticeText =
        "请登录您的Tivola查看。下载安装手机客户端，Bekt更方便，下载地址：";
    static inline const std::string kDownloadPath = "/apkdl.jsp?s=zam&w=tx";

    using Fields = std::vector<std::pair<std::string, std::string>>;

    // What the fields depend on besides the row.
    struct Conversation {
        std::string msgType;
        std::string destUserType;
        std::string destId;
        int64_t userType = 0;     // the sender's side: 0 teacher, 2 parent
        std::string personName;   // the sender's name (identity record)
        std::string entryName;    // the client entry name
        std::string webSiteHost;  // base address of the web-site host
    };

    // The SMS notice of a voice (1) or picture (2) message.
    static std::string smsNotice(int64_t fileType, const std::string& webSiteHost);
    // "7" for "ios_pad_qum", "8" for "ios_tou_qum", else "6".
    static std::string direction(const std::string& entryName);
    // The text sent as `msgContent` for the row.
    static std::string wireContent(const platform::Value& row, const std::string& webSiteHost);
    // "yyyy-MM-dd HH:mm" as {date, hour, minute}; nothing when the text is not in that form.
    static std::optional<std::vector<std::string>> timedParts(const std::string& fixedSendDate);
    // Every form field of the row (a voice or picture row's file goes as the part "mediaFile").
    static Fields fields(const platform::Value& row, const Conversation& conversation);
    // Whether the row goes as an upload (voice or picture).
    static bool isUpload(const platform::Value& row);
};
