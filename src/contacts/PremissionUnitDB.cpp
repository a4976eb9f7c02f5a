#include "contacts/PremissionUnitDB.h"

#include "core/Database.h"
#include "core/StoreFrame.h"
#include "logging/ZamLog.h"

namespace {

const StoreFrame& frame() {
    static const StoreFrame instance(PremissionUnitDB::kPageId, &Database::dataFilePath);
    return instance;
}

}  // namespace

platform::RecursiveLock& PremissionUnitDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

PremissionUnitDB& PremissionUnitDB::premissionUnitDBInstance() {
    static PremissionUnitDB instance;
    return instance;
}

const std::vector<std::string>& PremissionUnitDB::createStatements() {
    static const std::vector<std::string> statements = {
        "CREATE TABLE IF NOT EXISTS premission_unit_table (web_id integer,unit_id integer,"
        "user_type integer,msg_premission integer,unit_poisition integer)",
        "CREATE TABLE IF NOT EXISTS unit_table (unit_id integer,unit_name text,unit_type integer,"
        "org_id integer,parent_id integer,layer integer,t_person_id integer,leaf integer,"
        "df_flag integer)",
        "CREATE TABLE IF NOT EXISTS unit_tea_table (unit_id integer,tea_id integer,tea_name text,"
        "tea_mobile text)",
        "CREATE TABLE IF NOT EXISTS unit_stu_table (unit_id integer,stu_id integer,"
        "stu_num integer,stu_name text,con_id integer,con_name text,con_mobile text,"
        "con_zam_flag integer,con2_id integer,con2_name text,con2_mobile text,"
        "con2_zam_flag integer)",
    };
    return statements;
}

bool PremissionUnitDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    return frame().createTables(createStatements(), ZAM_LOCATION());
}
