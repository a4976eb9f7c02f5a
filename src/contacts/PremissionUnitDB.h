#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

namespace platform::db {
class Connection;
}

// The contact directory in four tables of the shared file: the units a teacher-side identity may
// message, the units, the teachers of each unit and the students of each class with their parent
// contacts. One directory for the whole device. One shared instance; every operation holds the
// store's recursive lock for its whole run (createTable a class-wide one) and opens the file for
// itself.
//
// Readers hand out contact unit records: a header {unitType, unitName, isHeader "true"}, a
// teacher-side unit {unitId, unitName, unitType, orgId, parentId, lalyer, leaf, personId, dfFlag,
// unitPersonList} or the parent-side pseudo-unit "联系老师" with the identity's teachers. Every
// value is text, as stored (whole numbers in plain decimal form).
class PremissionUnitDB {
  public:
    static inline const std::string kPageId = "premission_unit_db.view";
    static inline const std::string kNotInDirectory = "不在通讯录中";
    static inline const std::string kStudentHeader = "学生联系录";
    static inline const std::string kColleagueHeader = "同事联系录";
    static inline const std::string kTeacherUnitName = "联系老师";

    // The four creation statements, in the order they run.
    static const std::vector<std::string>& createStatements();

    // Creates the four tables when they are missing. Every statement runs, also after one failed;
    // True when all four succeeded.
    static bool createTable();
    // The shared instance, made once on first use.
    static PremissionUnitDB& premissionUnitDBInstance();

    // Replaces the whole directory, in one transaction, with `unitDataArray` (unit data elements
    // of the download) for `webId` of `userType` ("0" units with their members, "2" the teachers
    // of every element once each under `webId`, anything else nothing). True when it committed;
    // a failed COMMIT keeps the previous directory.
    [[nodiscard]] bool writeUnitData(const std::string& webId, const std::string& userType,
                                     const platform::Value& unitDataArray);
    // The directory of that identity as contact unit records; nothing when the file cannot be
    // opened or the user type is neither "0" nor "2". Units without members, and units of a type
    // other than "1" and "2", are left out.
    std::optional<platform::Value> getUnitData(const std::string& webId,
                                               const std::string& userType);
    // True when the store holds no directory for that identity (also after a failure).
    bool dbIsEmpty(const std::string& webId, const std::string& userType);
    // The display name of one recipient id of a conversation; "不在通讯录中" when there is none.
    std::string getNameById(const std::string& id, const std::string& msgType,
                            const std::optional<std::string>& destUserType);
    // getNameById of each id, in order, on one connection with one read of the directory.
    std::vector<std::string> getNamesByIds(const std::vector<std::string>& ids,
                                           const std::string& msgType,
                                           const std::optional<std::string>& destUserType);

    PremissionUnitDB(const PremissionUnitDB&) = delete;
    PremissionUnitDB& operator=(const PremissionUnitDB&) = delete;

  private:
    PremissionUnitDB() = default;
    static platform::RecursiveLock& classLock();

    // Steps of the writer and the reader on the operation's connection.
    void deleteTable(const std::string& table, platform::db::Connection& database);
    void insertRow(const std::string& sql, const std::vector<std::string>& values,
                   platform::db::Connection& database);
    platform::Value getPremissionUnit(const std::string& webId, platform::db::Connection& database);
    platform::Value getTea(const std::string& unitId, platform::db::Connection& database);
    platform::Value getStu(const std::string& unitId, platform::db::Connection& database);
    bool hasRow(const std::string& sql, const std::string& value,
                platform::db::Connection& database);

    mutable platform::RecursiveLock lock_;
};
