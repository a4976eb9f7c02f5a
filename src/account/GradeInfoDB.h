#pragma once

#include <string>

#include "platform/foundation/Lock.h"

// The grade and textbook-edition catalogue in grade_info_table of the shared file: one row per
// pair of grade and edition, as the content service last sent the list. One shared instance;
// every instance operation holds the instance's lock for its whole run, createTable the class's.
class GradeInfoDB {
  public:
    static inline const std::string kPageId = "grade_db_info.view";
    static inline const std::string kTableName = "grade_info_table";

    // Creates grade_info_table when it is missing; YES when the table exists afterwards (so the
    // schema upgrade can run the step again after a failed start).
    static bool createTable();
    // The shared instance, made on first use.
    static GradeInfoDB& gradeInfoDBInstance();

    GradeInfoDB(const GradeInfoDB&) = delete;
    GradeInfoDB& operator=(const GradeInfoDB&) = delete;

  private:
    GradeInfoDB() = default;
    static platform::RecursiveLock& classLock();

    mutable platform::RecursiveLock lock_;
};
