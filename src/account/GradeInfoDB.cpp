#include "account/GradeInfoDB.h"

#include "core/Database.h"
#include "core/StoreFrame.h"
#include "logging/ZamLog.h"

namespace {

const StoreFrame& frame() {
    static const StoreFrame instance(GradeInfoDB::kPageId, &Database::dataFilePath);
    return instance;
}

}  // namespace

platform::RecursiveLock& GradeInfoDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

GradeInfoDB& GradeInfoDB::gradeInfoDBInstance() {
    static GradeInfoDB instance;
    return instance;
}

bool GradeInfoDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    return frame().createTables(
        {"CREATE TABLE IF NOT EXISTS " + kTableName +
         " (grade_id integer, grade_name text, book_version_id integer, book_version_name text)"},
        ZAM_LOCATION());
}
