#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::db {
class Statement;
}  // namespace platform::db

// One message of a group's listing held compactly: the stored columns as plain fields, for a
// conversation of thousands of messages that is read back after each load. `record` gives the
// message record (with the conversation screen's "createdateFlag" when set) where one leaves the
// screen; `fromRecord` reads a record back with the readers' rules (numbers by their leading
// integer, absent keys as 0 or "").
struct MsgRow {
    // The time header above the message: not decided (a list of one), shown ("0"), or not ("1").
    enum class Header : uint8_t { Unset, Shown, Hidden };
    // A send status that is not the decimal text of a number (shown as "").
    static constexpr int64_t kNoStatus = std::numeric_limits<int64_t>::min();

    int64_t msgId = 0;
    int64_t fileType = 0;
    int64_t fileId = 0;
    int64_t fileTimeLong = 0;
    int64_t msgFlag = 0;
    int64_t dataSource = 0;
    int64_t msgSendStatus = 0;
    std::string fileName;
    std::string filePath;
    std::string content;
    std::string createdate;
    std::string msgTemplateId;
    std::string msgTemplateContent;
    std::string fixedSendDate;
    Header header = Header::Unset;
    // The record had the kind, file, length, side and source as texts (a row the screen made
    // for a send), not as the store's numbers: its record keeps that form.
    bool numbersAsText = false;

    // The row of a listing statement over the message columns, in their stored order.
    static MsgRow fromColumns(const platform::db::Statement& st);
    static MsgRow fromRecord(const platform::Value& record);
    platform::Value record(const std::string& msgGroupId) const;
    // "msgSendStatus" as the record has it.
    std::string sendStatusText() const;
};
