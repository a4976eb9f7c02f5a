/*
 * Builds a record's JSON line in the caller's buffer: add() puts each field after the comma from
 * continuation(), and finish() closes the object; serialise() makes the text from a whole record
 * instead.
 */
#include "logging/ZamLogLine.h"

#include "core/NSStringJSON.h"
#include "core/StringUtil.h"
#include "platform/foundation/Text.h"

bool ZamLogLine::appendString(std::string& out, std::string_view text) {
    if (!platform::text::isValidUtf8(text)) return false;
    NSStringJSON::appendQuoted(out, text);
    return true;
}

void ZamLogLine::add(std::string_view key, std::string_view value) {
    if (!valid_) return;
    std::string& out = continuation();
    // Measured after the comma, so a refused value takes its key with it; the comma left over is
    // removed by finish().
    const size_t before = out.size();
    out += '"';
    out.append(key);
    out += "\":";
    if (!appendString(out, value)) {
        out.resize(before);
        valid_ = false;
    }
}

std::string& ZamLogLine::continuation() {
    // A size of 1 is the opening brace alone, so the first field gets no comma.
    if (text_.size() > 1 && text_.back() != ',') text_ += ',';
    return text_;
}

void ZamLogLine::finish() {
    if (text_.size() > 1 && text_.back() == ',') text_.pop_back();
    text_ += "}\n";
}

std::string ZamLogLine::serialise(const platform::OrderedValue& record) {
    std::string line = StringUtil::dict2JSONString(record);
    if (!line.empty()) return line;
    try {
        return record.dump(-1, ' ', false, platform::OrderedValue::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::string();
    }
}
