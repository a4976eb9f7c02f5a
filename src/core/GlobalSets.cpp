/*
 * Answers small questions for the rest of the client, mostly by looking a value up in a fixed
 * table or in the current device settings. The functions hold no state of their own; the device
 * answers read Settings afresh on each call, and clearUserInfo changes the standard user defaults.
 * Unknown input gets a fallback rather than an error: a general entry name, a rewritten machine
 * identifier, "未知", an empty text or no value.
 */
#include "core/GlobalSets.h"

#include <array>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>

#include "core/Settings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// One line of the device table. The views point at string literals, so they stay valid for the
// whole run.
struct ModelRow {
    std::string_view machine;
    std::string_view model;
};

// Exact machine identifiers; spacing and case of the names are those the log service expects.
constexpr ModelRow kModels[] = {
    {"iPhone1,1", "iPhone 1G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "Verizon iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5C"},
    {"iPhone5,4", "iPhone 5C"},
    {"iPhone6,1", "iPhone 5S"},
    {"iPhone6,2", "iPhone 5S"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},
    {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,4", "iPad 2 (32nm)"},
    {"iPad2,5", "iPad mini (WiFi)"},
    {"iPad2,6", "iPad mini (GSM)"},
    {"iPad2,7", "iPad mini (CDMA)"},
    {"iPad3,1", "iPad 3(WiFi)"},
    {"iPad3,2", "iPad 3(CDMA)"},
    {"iPad3,3", "iPad 3(4G)"},
    {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4 (4G)"},
    {"iPad3,6", "iPad 4 (CDMA)"},
    {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad4,4", "iPad mini 2"},
    {"iPad4,5", "iPad mini 2"},
    {"iPad4,6", "iPad mini 2"},
    {"iPad4,7", "iPad mini 3"},
    {"iPad4,8", "iPad mini 3"},
    {"iPad4,9", "iPad mini 3"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
};

// The identity record's keys, removed in this order.
constexpr std::array<std::string_view, 17> kIdentityKeys = {"nickname",
                                                            "bektUserType",
                                                            "uid",
                                                            "image",
                                                            "orgId",
                                                            "userId",
                                                            "province",
                                                            "info",
                                                            "personName",
                                                            "refreshContact",
                                                            "verifyUnitDataManagePower",
                                                            "cancleVerifyUnitDataManagePower",
                                                            "unitDataManagePower",
                                                            "accountList",
                                                            "refreshMyHeader",
                                                            "refreshGradeInfo",
                                                            "refreshUserModule"};

// Shared by dictToString and dictToStringSingle. Scalars and null are turned away before writing,
// while an empty dictionary or array is still written, as "{}" or "[]".
std::optional<std::string> writeJson(const platform::Value& value) {
    if (!value.is_object() && !value.is_array()) return std::nullopt;
    // The writer throws on text it cannot encode; catching it here turns that into the same empty
    // result as a wrong kind of value, so callers have one case to check.
    try {
        return value.dump();
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be written.
        return std::nullopt;
    }
}

}  // namespace

std::string GlobalSets::getCurrentTime() {
    // Milliseconds of present-day times are far below 2^53, so the double still holds whole
    // milliseconds exactly.
    const double millis = platform::secondsSince1970(platform::Clock::currentTime()) * 1000.0;
    // The same digits as printf's "%.0f", without its formatting machinery (every record
    // takes this time).
    char buffer[400];
    // A double written in fixed form without decimals has at most 309 digits and a sign, so 400
    // bytes cannot run out and the error code needs no check.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, millis, std::chars_format::fixed, 0);
    // to_chars writes no terminating zero, so the end pointer has to bound the text.
    return std::string(buffer, result.ptr);
}

std::string GlobalSets::getEntryName() {
    // The tests are case-sensitive searches within the model text, so a longer model name that
    // contains one of the words matches too. A model with none of them gets the general "ios_qum".
    const std::string model = Settings::current().device.model;
    if (model.find("iPhone") != std::string::npos) return "ios_pho_qum";
    if (model.find("iPad") != std::string::npos) return "ios_pad_qum";
    if (model.find("iPod touch") != std::string::npos) return "ios_tou_qum";
    return "ios_qum";
}

std::string GlobalSets::getDeviceType() {
    // A copy, because the fallback below rewrites the characters in place.
    std::string machine = Settings::current().device.machine;
    // Whole identifiers are compared, never prefixes: "iPhone8,1" gives "iPhone 6s", but
    // "iPhone8,4" is not in the table and falls through.
    for (const auto& row : kModels) {
        if (row.machine == machine) return std::string(row.model);
    }
    // Reached only for identifiers the table lacks: "iPhone8,4" becomes "iPhone8-4", and "arm64"
    // has nothing to replace and comes back as it is.
    for (char& c : machine) {
        if (c == '_' || c == ',') c = '-';
    }
    return machine;
}

bool GlobalSets::whetherDeviceIsIpad() {
    // Relies on the settings' own isPad, whereas getEntryName and whetherDeviceIsIphone search the
    // model text.
    return Settings::current().device.isPad();
}

bool GlobalSets::whetherDeviceIsIphone() {
    return Settings::current().device.model.find("iPhone") != std::string::npos;
}

std::string GlobalSets::getDateStringWithInterval(int64_t seconds,
                                                  const std::string& andDateFormat) {
    // Keep the microsecond count of the time point from overflowing.
    constexpr int64_t kLimit = std::numeric_limits<platform::Duration::rep>::max() / 1'000'000;
    // A value beyond either end is moved to that end instead of being refused, so the caller still
    // gets a date text.
    if (seconds > kLimit) seconds = kLimit;
    if (seconds < -kLimit) seconds = -kLimit;
    const platform::TimePoint t{
        std::chrono::duration_cast<platform::Duration>(std::chrono::seconds(seconds))};
    // The text depends on the device's zone: 90000 with "yyyy-MM-dd HH:mm" gives "1970-01-02
    // 09:00" eight hours ahead of UTC.
    return platform::dates::format(t, andDateFormat);
}

std::optional<std::string> GlobalSets::dictToString(const platform::Value& dict) {
    // writeJson would turn null away as well, so this function and dictToStringSingle give equal
    // results for equal input.
    if (dict.is_null()) return std::nullopt;
    return writeJson(dict);
}

std::optional<std::string> GlobalSets::dictToStringSingle(const platform::Value& dict) {
    return writeJson(dict);
}

void GlobalSets::clearUserInfo() {
    auto& defaults = platform::UserDefaults::standard();
    // Works from the list alone: a new default that belongs to the signed-in identity outlives the
    // clearing until its key is added to kIdentityKeys.
    for (const auto key : kIdentityKeys) defaults.remove(std::string(key));
}

bool GlobalSets::isSubjectiveQuestionType(int64_t type) {
    // Only single choice (1) and true-or-false (3) count as objective. Any other number is
    // subjective, including those that getQuestionTypeDescriptionByKey does not know, such as 2.
    return type != 1 && type != 3;
}

std::string GlobalSets::getQuestionTypeDescriptionByKey(int64_t type) {
    switch (type) {
        case 1:
            return "单选题";
        case 3:
            return "判断题";
        case 4:
            return "填空题";
        case 5:
            return "计算题";
        case 6:
            return "解答题";
        case 7:
            return "证明题";
        case 8:
            return "探究题";
        case 9:
            return "作图题";
        // Numbers without a name, such as 0 and 2, end here, so the caller always has something to
        // show.
        default:
            return "未知";
    }
}

std::string GlobalSets::getStringOfNumber(uint64_t number) {
    static constexpr std::array<std::string_view, 8> kNumerals = {"一", "二", "三", "四",
                                                                  "五", "六", "七", "八"};
    // Checked before the subtraction, since 0 - 1 would wrap round in an unsigned number. A
    // negative argument arrives as a huge value and gives "" as well; 3 reads index 2, "三".
    if (number < 1 || number > kNumerals.size()) return "";
    return std::string(kNumerals[number - 1]);
}
