#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// Translates the grade and textbook-edition codes of the login service into the ids the identity
// record keeps, the names shown to the user and the grade numbers of the home page and the
// online-test pages. Grades come from the bundle list "gradeInfoList" (read anew on every call),
// editions from a fixed table. Class operations only; no state.
class GradeUtil {
  public:
    GradeUtil() = delete;

    static inline const std::string kGradeInfoListName = "gradeInfoList";

    // The entries of the bundle list; nothing when the file is missing or holds no array.
    static std::optional<platform::Value> getGradeInfoArray();
    // `ubrixGrade` of the first entry whose `value` is the id; "九年级" when none.
    static std::string getGradeNameById(int64_t gradeId);
    // `value` of the first entry whose `ubrixGrade` is the name; 0 when none.
    static int64_t getGradeIdByName(const std::string& name);
    // `value` of the last entry whose `code` is the code; "100" when none.
    static std::string getValueByCode(const std::string& code);
    // `yulValue` (home page) of the first entry whose `value` is the id; 9 when none.
    static int64_t getVGradeIdByGradeId(int64_t gradeId);
    // `ubrixValue` (online tests) of the first entry whose `value` is the id; 9 when none.
    static int64_t getCGradeIdByGradeId(int64_t gradeId);

    // "RJ" 1, "BS" 2, "HS" 3, "LJ" 4, the empty text 14; any other code, or none, 0.
    static int64_t getBookVersionIdBybvCodeName(const std::optional<std::string>& code);
    // The edition's name; "通用版" for an id the table does not know.
    static std::string getBookVersionNameById(int64_t bookVersionId);
    // The edition's id by its name ("通用版" 0); 0 when none.
    static int64_t getBookVersionIdByName(const std::string& name);
};
