#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Text operations shared by every part of the client. Lengths and positions count UTF-16 code
// units, as the platform's texts did. Stateless and thread-safe.
class StringUtil {
  public:
    StringUtil() = delete;

    // The text escaped for a log record: ":" becomes "\:" and a double quote "\"". Nothing
    // (null) gives "".
    static std::string transSymbol(const std::optional<std::string>& text);
    // The same for a reply value: absent or null give "", another kind its description text.
    static std::string transSymbol(const platform::Value* value);

    // "" for an absent or null value, else its description text ("%@").
    static std::string checkStringisNull(const platform::Value* value);
    static std::string checkStringisNull(const std::optional<platform::Value>& value);
    // The same for the member `key` of `object`: "" also when it is missing or `object` is no
    // object.
    static std::string textOf(const platform::Value& object, const char* key);
    static std::string textOf(const platform::Value& object, const std::string& key);
    // The member `key` of `object` when it is a JSON string, else "".
    static std::string stringOf(const platform::Value& object, const char* key);

    // -1, 0 or 1: equal texts give 0; otherwise the first differing dotted component decides by
    // its leading integer, and with all shared components equal the text with more components
    // is the greater (so "1.0" against "1.00" is -1 both ways). An absent text has no
    // components.
    static int32_t compareVersion(const std::optional<std::string>& a,
                                  const std::optional<std::string>& b);
    // For reply values: nullptr is an absent text; a value that is not a text gives 0.
    static int32_t compareVersion(const platform::Value* a, const platform::Value* b);

    // Text a user typed without the white space and line ends at either end, as the platform's
    // input understands them: the Unicode separators (among them U+3000 and U+00A0, which
    // Chinese input methods type), U+0009 to U+000D and U+0085. Ill-formed UTF-8 is kept as it
    // is. platform::text::trimWhitespaceAndNewlines stays ASCII-only for protocol texts.
    static std::string trimTypedText(std::string_view text);

    // "1" followed by exactly ten ASCII digits, nothing else.
    static bool isMobileNumber(const std::string& text);

    // The text shortened to maxLength - 1 units plus the suffix when it is longer than
    // maxLength: position 1 keeps head and tail around the suffix, 0 puts the suffix first, any
    // other value last. A cut never splits a surrogate pair: the pair is dropped, so the kept
    // part is never longer than maxLength - 1 units.
    static std::string getStringSubSuffix(const std::string& text, int64_t maxLength,
                                          const std::string& suffix, int64_t position);

    // Literal, case-sensitive search; an empty search text never occurs.
    static bool isStr(const std::string& text, const std::string& containSubStr);

    // The row text for the search results, without any colour applied: the result is the text
    // itself whatever the search text and the colour are.
    template <typename Color>
    static std::string highlightSubStr(const std::string& subStr, const std::string& inString,
                                       const Color& useColor) {
        (void)subStr;
        (void)useColor;
        return inString;
    }

    static bool isContainEmoji(const std::string& text);
    static std::string filterEmoji(const std::string& text);

    // Compact JSON text of a dictionary (or array); "" when it cannot be written.
    static std::string dict2JSONString(const platform::Value& dict);
    static std::string dict2JSONString(const platform::OrderedValue& dict);

    // Decodes the "\u" escapes of a reply text as an old-style property-list string would
    // (other backslash escapes are decoded too), then turns each literal "\r\n" (four
    // characters) into a line feed. Nothing when the text does not read as such a string, as
    // happens for a backslash before a double quote or at the end.
    static std::optional<std::string> replaceUnicode(const std::string& text);

    // Cheap operations without a caller, kept for completeness.
    static std::string flattenHTML(const std::string& html);
    static std::string replaceChineseCharatorToEnglish(const std::string& text);
    static bool isAllMeaninglessChar(const std::optional<std::string>& text);
};
