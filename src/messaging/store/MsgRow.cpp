/*
 * Converts a message between three forms: a row of the listing statement, the compact struct, and
 * the keyed record. Rows come in through fromColumns or fromRecord and go out through record. The
 * number form and the header state read by fromRecord are kept in the struct, so record can write
 * them back the same way.
 */
#include "messaging/store/MsgRow.h"

#include "core/StringUtil.h"
#include "platform/db/Statement.h"

using platform::Value;

namespace {

int64_t numberOf(const Value& record, const char* key) {
    return platform::leadingInteger(StringUtil::textOf(record, key));
}

}  // namespace

// The indexes are positions in the listing's select list, so a column added or moved there must be
// moved here too. The header stays Unset and numbersAsText false, so record gives numbers and no
// "createdateFlag".
MsgRow MsgRow::fromColumns(const platform::db::Statement& st) {
    MsgRow row;
    row.msgId = st.columnInt64(0);
    row.fileType = st.columnInt64(1);
    row.fileId = st.columnInt64(2);
    row.fileName = st.columnText(3);
    row.filePath = st.columnText(4);
    row.fileTimeLong = st.columnInt64(5);
    row.content = st.columnText(6);
    row.msgFlag = st.columnInt64(7);
    row.dataSource = st.columnInt64(8);
    row.createdate = st.columnText(9);
    row.msgSendStatus = st.columnInt64(10);
    row.msgTemplateId = std::to_string(st.columnInt64(11));
    row.msgTemplateContent = st.columnText(12);
    row.fixedSendDate = st.columnText(13);
    return row;
}

MsgRow MsgRow::fromRecord(const Value& record) {
    MsgRow row;
    row.msgId = numberOf(record, "msgId");
    row.fileType = numberOf(record, "fileType");
    row.fileId = numberOf(record, "fileId");
    row.fileTimeLong = numberOf(record, "fileTimeLong");
    row.msgFlag = numberOf(record, "msgFlag");
    row.dataSource = numberOf(record, "dataSource");
    const std::string status = StringUtil::textOf(record, "msgSendStatus");
    const int64_t code = platform::leadingInteger(status);
    // Only a status that survives the round trip counts as a number: "2" gives 2 and "2" again,
    // while "02" or an empty text does not match and becomes kNoStatus.
    row.msgSendStatus = std::to_string(code) == status ? code : kNoStatus;
    row.fileName = StringUtil::textOf(record, "fileName");
    row.filePath = StringUtil::textOf(record, "filePath");
    row.content = StringUtil::textOf(record, "content");
    row.createdate = StringUtil::textOf(record, "createdate");
    row.msgTemplateId = StringUtil::textOf(record, "msgTemplateId");
    row.msgTemplateContent = StringUtil::textOf(record, "msgTemplateContent");
    row.fixedSendDate = StringUtil::textOf(record, "fixedSendDate");
    // Without the key the header stays Unset, and record leaves the key out again; a present flag
    // other than "1" counts as Shown.
    if (record.is_object() && record.contains("createdateFlag")) {
        row.header =
            StringUtil::textOf(record, "createdateFlag") == "1" ? Header::Hidden : Header::Shown;
    }
    // The form of "fileType" alone decides for all the fields that record passes through number; a
    // record without it counts as numeric.
    const auto kind = record.is_object() ? record.find("fileType") : record.end();
    row.numbersAsText = record.is_object() && kind != record.end() && kind->is_string();
    return row;
}

std::string MsgRow::sendStatusText() const {
    return msgSendStatus == kNoStatus ? std::string() : std::to_string(msgSendStatus);
}

Value MsgRow::record(const std::string& msgGroupId) const {
    const auto number = [this](int64_t n) {
        return numbersAsText ? Value(std::to_string(n)) : Value(n);
    };
    // "msgId" stays a number and "msgSendStatus" a text whatever numbersAsText says. The group id
    // is not held in the row, so the caller supplies it.
    Value out{{"msgId", msgId},
              {"fileType", number(fileType)},
              {"fileId", number(fileId)},
              {"fileName", fileName},
              {"filePath", filePath},
              {"fileTimeLong", number(fileTimeLong)},
              {"content", content},
              {"msgFlag", number(msgFlag)},
              {"dataSource", number(dataSource)},
              {"createdate", createdate},
              {"msgGroupId", msgGroupId},
              {"msgSendStatus", sendStatusText()},
              {"msgTemplateId", msgTemplateId},
              {"msgTemplateContent", msgTemplateContent},
              {"fixedSendDate", fixedSendDate}};
    if (header != Header::Unset) out["createdateFlag"] = header == Header::Hidden ? "1" : "0";
    return out;
}
