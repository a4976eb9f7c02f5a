/*
 * Turns a message row and its conversation into the form fields of a send request. The row's file
 * type decides first: voice and picture rows get file fields and an SMS notice in place of, or
 * behind, their text. The resulting text is then used twice, as the message content and to tell
 * whether a template was edited. Timing, template and recipient fields follow only where the row
 * or the conversation calls for them. No state is kept between calls.
 */
#include "messaging/screens/MsgSendWire.h"

#include <cctype>

#include "core/StringUtil.h"

using platform::Value;

namespace {

int64_t fileTypeOf(const Value& row) {
    return platform::leadingInteger(StringUtil::textOf(row, "fileType"));
}

// Running past the end counts as a mismatch. The cast is needed because isdigit is undefined for
// negative char values, which bytes of Chinese text can be.
bool digits(const std::string& text, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace

// Any type other than 1 gets the picture wording, so callers check the type first.
std::string MsgSendWire::smsNotice(int64_t fileType, const std::string& webSiteHost) {
    return (fileType == 1 ? kVoiceNotice : kPictureNotice) + kNoticeText + webSiteHost +
           kDownloadPath;
}

std::string MsgSendWire::direction(const std::string& entryName) {
    if (entryName == "ios_pad_qum") return "7";
    if (entryName == "ios_tou_qum") return "8";
    return "6";
}

bool MsgSendWire::isUpload(const Value& row) {
    const int64_t type = fileTypeOf(row);
    return type == 1 || type == 2;
}

// A voice row's own text is dropped. A picture row with the text "Hi" becomes "Hi(notice)", and
// without text just the notice.
std::string MsgSendWire::wireContent(const Value& row, const std::string& webSiteHost) {
    const int64_t type = fileTypeOf(row);
    const std::string content = StringUtil::textOf(row, "content");
    if (type == 1) return smsNotice(1, webSiteHost);
    if (type == 2) {
        const std::string notice = smsNotice(2, webSiteHost);
        return content.empty() ? notice : content + "(" + notice + ")";
    }
    return content;
}

std::optional<std::vector<std::string>> MsgSendWire::timedParts(const std::string& fixedSendDate) {
    // yyyy-MM-dd HH:mm
    const std::string& t = fixedSendDate;
    // Checks length, digits and separators, not calendar ranges. "2024-03-05 14:30" yields
    // "2024-03-05", "14" and "30".
    if (t.size() != 16 || !digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' ||
        !digits(t, 8, 2) || t[10] != ' ' || !digits(t, 11, 2) || t[13] != ':' ||
        !digits(t, 14, 2)) {
        return std::nullopt;
    }
    return std::vector<std::string>{t.substr(0, 10), t.substr(11, 2), t.substr(14, 2)};
}

// Fields are appended in wire order, so moving a block changes the request.
MsgSendWire::Fields MsgSendWire::fields(const Value& row, const Conversation& c) {
    Fields fields;
    const int64_t type = fileTypeOf(row);
    if (type == 1 || type == 2) {
        fields.emplace_back("fileType", type == 1 ? "1" : "2");
        fields.emplace_back("fileName", "");
        fields.emplace_back(
            "fileTimeLong",
            type == 1
                ? std::to_string(platform::leadingInteger(StringUtil::textOf(row, "fileTimeLong")))
                : "0");
    }
    const std::string content = wireContent(row, c.webSiteHost);
    fields.emplace_back("msgContent", content);
    fields.emplace_back("direction", direction(c.entryName));
    fields.emplace_back("destUserType", c.destUserType);
    fields.emplace_back("msgType", c.msgType);
    // Without a well-formed date all three timing fields are left out together.
    if (const auto timed = timedParts(StringUtil::textOf(row, "fixedSendDate"))) {
        fields.emplace_back("send_date", (*timed)[0]);
        fields.emplace_back("send_hour", (*timed)[1]);
        fields.emplace_back("send_minute", (*timed)[2]);
    }
    const std::string templateId = StringUtil::textOf(row, "msgTemplateId");
    if (!templateId.empty()) {
        fields.emplace_back("msgTemplateId", templateId);
        fields.emplace_back("newflag", "1");
        // "0" means the template text goes out unchanged, "2" that it differs. The comparison uses
        // the wire text, so a picture's added notice also counts as a difference.
        fields.emplace_back("scource_type",
                            content == StringUtil::textOf(row, "msgTemplateContent") ? "0" : "2");
    }
    // With destination type "0", a user type other than 0 or 2 adds no name field at all.
    if (c.msgType == "cc") {
        fields.emplace_back("dest_id", c.destId);
        if (c.destUserType != "0") {
            fields.emplace_back("name", "老师");
        } else if (c.userType == 0) {
            fields.emplace_back("name", "");
        } else if (c.userType == 2) {
            fields.emplace_back("name", "家长");
        }
    } else if (c.msgType == "gg") {
        fields.emplace_back("dest_unitId", c.destId);
        fields.emplace_back("ggName", c.destUserType == "0" ? c.personName : c.personName + "老师");
    }
    return fields;
}
