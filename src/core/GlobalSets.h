#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// Small answers every part of the client asks for: the current time as text, the client entry
// name, the device model, the device kind, date texts from seconds, dictionaries as JSON text,
// and the clearing of the identity record. Class operations only; stateless and thread-safe.
class GlobalSets {
  public:
    GlobalSets() = delete;

    // Now as whole milliseconds since 1970, rounded to the nearest integer ("%0.f").
    static std::string getCurrentTime();
    // The client entry name sent to the login service and with each message.
    static std::string getEntryName();
    // The marketing name of the device model; unknown machine identifiers come back with "_" and
    // "," turned into "-".
    static std::string getDeviceType();
    static bool whetherDeviceIsIpad();
    static bool whetherDeviceIsIphone();
    // Whole seconds since 1970 as a local-time text in the given pattern.
    static std::string getDateStringWithInterval(int64_t seconds, const std::string& andDateFormat);
    // Compact JSON text of a dictionary or array; nothing for null, for any other kind of
    // top-level value, and when the value cannot be written (text that is not UTF-8).
    static std::optional<std::string> dictToString(const platform::Value& dict);
    static std::optional<std::string> dictToStringSingle(const platform::Value& dict);
    // Removes the 17 keys of the identity record from the standard user defaults; webId,
    // username, areaCode, deviceToken, refreshAES, the key material and the grade keys stay.
    static void clearUserInfo();

    static bool isSubjectiveQuestionType(int64_t type);
    static std::string getQuestionTypeDescriptionByKey(int64_t type);
    // "一" to "八" for 1 to 8, else "".
    static std::string getStringOfNumber(uint64_t number);
};
