#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

// The grade and textbook-edition catalogue in grade_info_table of the shared file: one row per
// pair of grade and edition, as the content service last sent the list. One shared instance;
// every instance operation holds the instance's lock for its whole run, createTable the class's.
// Every look-up answers: when the table has nothing (or cannot be read) it falls back to the
// bundle's grade list and the edition table of GradeUtil, or to the built-in lists.
class GradeInfoDB {
  public:
    static inline const std::string kPageId = "grade_db_info.view";
    static inline const std::string kTableName = "grade_info_table";

    // What a save did.
    enum class SaveResult {
        Saved,      // the table holds the usable entries of the list (committed)
        Unchanged,  // the list held no usable entry: the table was left as it was
        Failed,     // the store failed (recorded): the table was left as it was
    };

    // The answers of the list look-ups when the table has no row.
    static const std::vector<std::string>& builtInGradeNames();
    static const std::vector<std::string>& builtInBookVersionNames();
    static const std::vector<std::string>& builtInBookVersionIds();

    // Creates grade_info_table when it is missing; true when the table exists afterwards (so the
    // schema upgrade can run the step again after a failed start).
    static bool createTable();
    // The shared instance, made on first use.
    static GradeInfoDB& gradeInfoDBInstance();

    // Replaces the table's rows by the list's entries in one transaction: either the whole new
    // list is stored or the old rows stay. An entry is used only when it is an object whose
    // "gradeId", "gradeName", "bookVersion" and "bookVersionName" are texts or numbers; others
    // are skipped.
    [[nodiscard]] SaveResult saveGradeList(const platform::Value& list);
    // Deletes every row; false (recorded) when that failed.
    bool cleanGradeInfoTable();
    // Inserts one entry (skipped, false, when it lacks a key); false (recorded) when that failed.
    bool insertWithGradeDict(const platform::Value& dict);

    // Distinct grade names in the order of the stored list.
    std::vector<std::string> getGradeNameArray() const;
    // Distinct edition names / ids (as texts) of a grade, in the order of the stored list; the
    // two lists of one grade are parallel.
    std::vector<std::string> getBVNameListByGradeId(int64_t gradeId) const;
    std::vector<std::string> getBVIdListByGradeId(int64_t gradeId) const;
    // True when the table has a row.
    bool hasRecord() const;
    int64_t getGradeIdByName(const std::string& name) const;
    std::string getGradeNameById(int64_t gradeId) const;
    int64_t getBookVersionIdByName(const std::string& name) const;
    std::string getBookVersionNameById(int64_t bookVersionId) const;

    GradeInfoDB(const GradeInfoDB&) = delete;
    GradeInfoDB& operator=(const GradeInfoDB&) = delete;

  private:
    GradeInfoDB() = default;
    static platform::RecursiveLock& classLock();

    // Column 0 of every row of `sql` (with the integer `id` bound when given) as texts;
    // nothing when the table cannot be read.
    std::vector<std::string> textColumn(const std::string& sql, const int64_t* id,
                                        const std::string& location) const;
    // Column 0 of the first row of `sql` bound to `text` / `id`; nothing when no row.
    std::optional<std::string> firstText(const std::string& sql, const int64_t* id,
                                         const std::string* text,
                                         const std::string& location) const;

    mutable platform::RecursiveLock lock_;
};
