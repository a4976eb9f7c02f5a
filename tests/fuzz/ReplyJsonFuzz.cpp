// Reply JSON: what the service answers, read as every request reads it.
#include <string>

#include "core/RequestRunLog.h"
#include "fuzz/Fuzz.h"
#include "platform/foundation/Value.h"

namespace fuzz {

void replyJson(std::string_view input) {
    std::string error;
    const auto parsed = platform::parseJson(input, &error);
    std::string logError;
    const auto logged = RequestRunLog::parseJson(std::string(input), &logError);
    FUZZ_CHECK(parsed.has_value() == logged.has_value());
    if (!parsed) {
        FUZZ_CHECK(!error.empty() && error == logError);
        return;
    }
    FUZZ_CHECK(*logged == *parsed);
    FUZZ_CHECK(platform::depthOf(*parsed) <= platform::kMaxJsonDepth);

    // Written compactly, a value parses back to itself, and that text is what "%@" shows.
    const std::string compact = platform::compactJson(*parsed);
    const auto again = platform::parseJson(compact);
    FUZZ_CHECK(again.has_value() && *again == *parsed);
    if (parsed->is_structured()) FUZZ_CHECK(platform::describe(*parsed) == compact);
    if (parsed->is_string()) FUZZ_CHECK(platform::describe(*parsed) == parsed->get<std::string>());

    // The limit sits at kMaxJsonDepth exactly: inside as many arrays as take it to the limit the
    // value still parses, inside one more it is refused.
    const size_t room = platform::kMaxJsonDepth - platform::depthOf(*parsed);
    const auto wrapped = [&compact](size_t levels) {
        return std::string(levels, '[') + compact + std::string(levels, ']');
    };
    FUZZ_CHECK(platform::parseJson(wrapped(room)).has_value());
    FUZZ_CHECK(!platform::parseJson(wrapped(room + 1)).has_value());

    // What the readers take from a reply: the outcome word and the coerced fields.
    (void)platform::describeKey(*parsed, "_rc");
    if (parsed->is_object()) {
        for (const auto& [key, value] : parsed->items()) {
            (void)platform::describe(value);
            (void)platform::intValue(value);
            (void)platform::integerValue(value);
            (void)platform::boolValue(value);
            (void)platform::doubleValue(value);
        }
    }
}

}  // namespace fuzz
