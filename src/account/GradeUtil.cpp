/*
 * Answers grade look-ups from the bundle's JSON list and edition look-ups from a fixed table. A
 * grade look-up loads the list again, compares one key of the entries as text and takes another
 * key from the match. A list that cannot be read counts as no match, so the caller gets the
 * look-up's fixed default. Edition look-ups scan the table in order and fall back to its last row.
 */
#include "account/GradeUtil.h"

#include <array>

#include "platform/foundation/Bundle.h"

namespace {

struct BookVersion {
    std::optional<std::string> code;
    int64_t id;
    std::string name;
};

// The edition table. The service sends an empty code for the A edition of 人教版; the row without
// a code is the fallback of every look-up.
const std::array<BookVersion, 6>& bookVersions() {
    // The row without a code must stay last, because fallbackBookVersion() takes the last row.
    static const std::array<BookVersion, 6> table = {{
        {std::string("RJ"), 1, "人教版"},
        {std::string("BS"), 2, "北师版"},
        {std::string("HS"), 3, "华师版"},
        {std::string("LJ"), 4, "鲁教版"},
        {std::string(""), 14, "人教A版"},
        {std::nullopt, 0, "通用版"},
    }};
    return table;
}

const BookVersion& fallbackBookVersion() {
    return bookVersions().back();
}

// An entry's key as text; nothing when the entry lacks it (so that no look-up matches it).
std::optional<std::string> fieldText(const platform::Value& entry, const std::string& key) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find(key);
    // A null counts as missing, and a missing field compares unequal to every text, the empty one
    // included.
    if (it == entry.end() || it->is_null()) return std::nullopt;
    return platform::describe(*it);
}

int64_t integerOf(const std::optional<std::string>& text) {
    // A matched entry that lacks the wanted number therefore gives 0, not the 9 that two of the
    // callers return when no entry matches.
    return text ? platform::leadingInteger(*text) : 0;
}

// The first entry whose `key` is `text`, nullptr when none.
const platform::Value* firstEntry(const platform::Value& list, const std::string& key,
                                  const std::string& text) {
    // The result points into `list`, so the caller has to keep the list alive while it uses the
    // entry.
    for (const auto& entry : list) {
        if (fieldText(entry, key) == text) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<platform::Value> GradeUtil::getGradeInfoArray() {
    auto list = platform::Bundle::main().jsonResource(kGradeInfoListName);
    if (!list || !list->is_array()) return std::nullopt;
    return list;
}

std::string GradeUtil::getGradeNameById(int64_t gradeId) {
    const auto list = getGradeInfoArray();
    if (list) {
        if (const auto* entry = firstEntry(*list, "value", std::to_string(gradeId))) {
            // The default name covers only a missing entry: a matched one without `ubrixGrade`
            // gives the empty text.
            return fieldText(*entry, "ubrixGrade").value_or("");
        }
    }
    return "九年级";
}

int64_t GradeUtil::getGradeIdByName(const std::string& name) {
    const auto list = getGradeInfoArray();
    if (list) {
        if (const auto* entry = firstEntry(*list, "ubrixGrade", name)) {
            return integerOf(fieldText(*entry, "value"));
        }
    }
    return 0;
}

std::string GradeUtil::getValueByCode(const std::string& code) {
    std::string value = "100";
    const auto list = getGradeInfoArray();
    if (!list) return value;
    for (const auto& entry : *list) {
        // The loop runs on after a match, so a later entry with the same code replaces the earlier
        // value. A match without `value` gives the empty text in place of "100".
        if (fieldText(entry, "code") == code) value = fieldText(entry, "value").value_or("");
    }
    return value;
}

int64_t GradeUtil::getVGradeIdByGradeId(int64_t gradeId) {
    const auto list = getGradeInfoArray();
    if (list) {
        if (const auto* entry = firstEntry(*list, "value", std::to_string(gradeId))) {
            return integerOf(fieldText(*entry, "yulValue"));
        }
    }
    return 9;
}

int64_t GradeUtil::getCGradeIdByGradeId(int64_t gradeId) {
    const auto list = getGradeInfoArray();
    if (list) {
        if (const auto* entry = firstEntry(*list, "value", std::to_string(gradeId))) {
            return integerOf(fieldText(*entry, "ubrixValue"));
        }
    }
    return 9;
}

int64_t GradeUtil::getBookVersionIdBybvCodeName(const std::optional<std::string>& code) {
    if (!code) return fallbackBookVersion().id;
    for (const auto& version : bookVersions()) {
        // An empty code is still a code and matches the row with id 14, while an absent one has
        // already returned 0 above. "RJ" gives 1; "XX" matches no row and ends at the fallback, 0.
        if (version.code == code) return version.id;
    }
    return fallbackBookVersion().id;
}

std::string GradeUtil::getBookVersionNameById(int64_t bookVersionId) {
    for (const auto& version : bookVersions()) {
        if (version.id == bookVersionId) return version.name;
    }
    return fallbackBookVersion().name;
}

int64_t GradeUtil::getBookVersionIdByName(const std::string& name) {
    for (const auto& version : bookVersions()) {
        if (version.name == name) return version.id;
    }
    return fallbackBookVersion().id;
}
