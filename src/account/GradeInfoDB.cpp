#include "account/GradeInfoDB.h"

#include "core/StoreSupport.h"
#include "logging/ZamLog.h"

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
    return StoreSupport::createTables(
        {"CREATE TABLE IF NOT EXISTS " + kTableName +
         " (grade_id integer, grade_name text, book_version_id integer, book_version_name text)"},
        kPageId, ZAM_LOCATION());
}
