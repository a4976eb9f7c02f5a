// GB 18030 forms: fields posted in GB 18030 as the HTTP client prepares them, read back as the
// stand-in reads a form; and raw bytes decoded by charset, as reply bodies are.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/Fuzz.h"
#include "platform/foundation/Gb18030Encoder.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpTransfer.h"
#include "standin/Server.h"

namespace fuzz {

namespace {

namespace net = platform::net;
namespace text = platform::text;

// The input's lines, taken as name, value, name, value...
std::vector<std::pair<std::string, std::string>> fieldsOf(std::string_view input) {
    auto lines = splitInput(input, '\n');
    if (lines.size() % 2) lines.emplace_back();
    std::vector<std::pair<std::string, std::string>> fields;
    for (size_t i = 0; i < lines.size(); i += 2)
        fields.emplace_back(std::move(lines[i]), std::move(lines[i + 1]));
    return fields;
}

}  // namespace

void gb18030Form(std::string_view input) {
    const auto fields = fieldsOf(input);
    bool allUtf8 = true;
    text::Gb18030Encoder encoder;
    for (const auto& [name, value] : fields) {
        for (const std::string* field : {&name, &value}) {
            // The writer's encoder and the form's give the same bytes, or both refuse.
            std::string written = "kept";
            size_t units = 0;
            const bool appended = encoder.append(*field, written, units);
            const auto encoded = net::detail::encodeText(*field, net::FormEncoding::GB18030);
            FUZZ_CHECK(appended == encoded.has_value());
            FUZZ_CHECK(appended == text::isValidUtf8(*field));
            if (appended) {
                FUZZ_CHECK(written == "kept" + *encoded);
                FUZZ_CHECK(units == text::utf16Length(*field));
            } else {
                FUZZ_CHECK(written == "kept");
            }
            allUtf8 = allUtf8 && appended;
        }
    }

    net::detail::Transfer transfer;
    transfer.request =
        net::Request::post("http://form.invalid/post", fields, net::FormEncoding::GB18030);
    const auto error = net::detail::prepare(transfer);
    if (!allUtf8) {
        FUZZ_CHECK(error.has_value() && error->code == net::ErrorCode::UnableToCreateRequest);
    } else {
        FUZZ_CHECK(!error.has_value());
        const std::multimap<std::string, std::string> sent(fields.begin(), fields.end());
        FUZZ_CHECK(standin::decodeForm(transfer.body, "GB18030") == sent);
    }

    // Reply bodies in any charset a server names: UTF-8 text or nothing.
    for (const char* charset : {"GB18030", "GBK", "gb2312", "utf-8", "ISO-8859-1", "Big5"}) {
        const auto decoded = text::decodeCharset(input, charset);
        FUZZ_CHECK(!decoded || text::isValidUtf8(*decoded));
    }
}

}  // namespace fuzz
