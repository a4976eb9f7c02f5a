#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Lock.h"

// The contact directory in four tables of the shared file: the units a teacher-side identity may
// message, the units, the teachers of each unit and the students of each class with their parent
// contacts. One directory for the whole device. One shared instance; every operation holds the
// store's recursive lock for its whole run (createTable a class-wide one).
class PremissionUnitDB {
  public:
    static inline const std::string kPageId = "premission_unit_db.view";

    // The four creation statements, in the order they run.
    static const std::vector<std::string>& createStatements();

    // Creates the four tables when they are missing. Every statement runs, also after one failed;
    // YES when all four succeeded.
    static bool createTable();
    // The shared instance, made once on first use.
    static PremissionUnitDB& premissionUnitDBInstance();

    PremissionUnitDB(const PremissionUnitDB&) = delete;
    PremissionUnitDB& operator=(const PremissionUnitDB&) = delete;

  private:
    PremissionUnitDB() = default;
    static platform::RecursiveLock& classLock();

    mutable platform::RecursiveLock lock_;
};
