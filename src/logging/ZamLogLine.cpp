#include "logging/ZamLogLine.h"

#include "core/StringUtil.h"
#include "platform/foundation/Text.h"

bool ZamLogLine::appendString(std::string& out, std::string_view text) {
    if (!platform::text::isValidUtf8(text)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
                break;
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
    return true;
}

void ZamLogLine::add(std::string_view key, std::string_view value) {
    if (!valid_) return;
    std::string& out = continuation();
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
    if (text_.size() > 1 && text_.back() != ',') text_ += ',';
    return text_;
}

std::string ZamLogLine::finish() && {
    if (text_.size() > 1 && text_.back() == ',') text_.pop_back();
    text_ += "}\n";
    return std::move(text_);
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
