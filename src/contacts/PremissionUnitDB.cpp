/*
 * Keeps one identity's contact directory in four SQLite tables and answers the choosers' list and
 * name queries from it. writeUnitData replaces the whole content in one transaction; getUnitData
 * rebuilds the list of units with their people, and dbIsEmpty and the name look-ups read single
 * facts. For user type "0", premission_unit_table ties a web id to its units, and people hang on
 * the unit id. For user type "2" only unit_tea_table is filled, with the web id in its unit_id
 * column, so writer and readers must agree on that double use. Each public operation opens its own
 * connection, and the helpers work on the one they are given.
 */
#include "contacts/PremissionUnitDB.h"

#include <cstdint>
#include <set>

#include "core/Database.h"
#include "core/StoreFrame.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace {

namespace db = platform::db;
using platform::Value;

const StoreFrame& frame() {
    static const StoreFrame instance(PremissionUnitDB::kPageId, &Database::dataFilePath);
    return instance;
}

const StoreFrame::Failure& queryFailure() {
    static const StoreFrame::Failure failure =
        StoreFrame::callFailure("sqlite3_prepare_v2", "Query Failed");
    return failure;
}

// The look-ups open with a record text of their own (", ret=").
bool openForLookUp(db::Connection& database, const std::string& location) {
    // On failure the record is already written when false comes back, so callers only have to
    // choose their fallback answer.
    const std::string path = frame().filePath();
    const int rc = database.open(path);
    if (rc == db::kOk) return true;
    frame().writeFailure("open database failed, filepath=" + path + ", ret=" + std::to_string(rc),
                         "Open Database Failed", location);
    return false;
}

std::string text(const Value& object, const char* key) {
    return platform::describeKey(object, key);
}

// Returns a reference into `element`, or to a static empty array when there is no usable list, so
// callers can loop without a check. The reference must not outlive the element.
const Value& members(const Value& element) {
    static const Value kNone = Value::array();
    if (!element.is_object()) return kNone;
    const auto it = element.find("unitPerson");
    return it != element.end() && it->is_array() ? *it : kNone;
}

// insertRow binds values purely by position, so the column order in each of these statements and
// the order of the value lists in writeUnitData have to change together.
const std::string kInsertPremissionUnit =
    "insert into premission_unit_table (web_id, user_type, unit_id) values (?,?,?)";
const std::string kInsertUnit =
    "insert into unit_table (unit_id, unit_name, unit_type, org_id, parent_id, layer, "
    "t_person_id,leaf,df_flag) values (?,?,?,?,?,?,?,?,?)";
// unit_id receives a unit id for user type "0" and the web id for user type "2".
const std::string kInsertTea =
    "insert into unit_tea_table (unit_id, tea_id, tea_name, tea_mobile) values (?,?,?,?)";
// The number comes before the name here, whereas getStu selects the name first; each side counts
// its own column positions.
const std::string kInsertStu =
    "insert into unit_stu_table (unit_id, stu_id, stu_num, stu_name, con_id, con_name, "
    "con_mobile,con_zam_flag, con2_id, con2_name, con2_mobile,con2_zam_flag) values "
    "(?,?,?,?,?,?,?,?,?,?,?,?)";

}  // namespace

// Table creation takes this class-wide lock, while reading and writing take the instance's lock_.
platform::RecursiveLock& PremissionUnitDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

PremissionUnitDB& PremissionUnitDB::premissionUnitDBInstance() {
    static PremissionUnitDB instance;
    return instance;
}

const std::vector<std::string>& PremissionUnitDB::createStatements() {
    // The id columns are integer, so SQLite stores a bound text such as "12" as the number 12 and
    // converts a bound text the same way when comparing. That is why ids can be passed as text
    // throughout. No table has a unique key, so repeated rows are possible and the readers have to
    // cope with them.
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

// --- writing -------------------------------------------------------------------------------------

bool PremissionUnitDB::writeUnitData(const std::string& webId, const std::string& userType,
                                     const Value& unitDataArray) {
    // The lock must be recursive: deleteTable and insertRow, called from inside the transaction,
    // take it again.
    platform::RecursiveLockGuard guard(lock_);
    // A failed COMMIT is recorded by the frame.
    return frame().transact(ZAM_LOCATION(), [&](db::Connection& database) {
        // The tables are emptied whatever identity their rows belonged to, so the store holds one
        // directory at a time. Deleting inside the same transaction as the inserts means that a
        // rollback brings the previous directory back. A user type other than "0" and "2" leaves
        // the tables empty.
        for (const char* table :
             {"premission_unit_table", "unit_table", "unit_stu_table", "unit_tea_table"}) {
            deleteTable(table, database);
        }
        const Value& list = unitDataArray.is_array() ? unitDataArray : Value::array();
        if (userType == "0") {
            for (const Value& element : list) {
                const std::string unitId = text(element, "unitId");
                const std::string unitType = text(element, "unitType");
                // This row is what makes the unit visible to the web id: getPremissionUnit reaches
                // unit_table only through it.
                insertRow(kInsertPremissionUnit, {webId, userType, unitId}, database);
                insertRow(
                    kInsertUnit,
                    {unitId, text(element, "unitName"), unitType, text(element, "orgId"),
                     text(element, "parentId"), text(element, "layer"), text(element, "tPersonId"),
                     text(element, "leaf"), text(element, "dfFlag")},
                    database);
                for (const Value& member : members(element)) {
                    if (unitType == "1") {
                        // The two empty texts fill con_mobile and con2_mobile, for which the
                        // elements carry no value; getStu reads them back as empty.
                        insertRow(kInsertStu,
                                  {unitId, text(member, "stuId"), text(member, "stuNum"),
                                   text(member, "stuName"), text(member, "conId"),
                                   text(member, "conName"), "", text(member, "conZamFlag"),
                                   text(member, "con2Id"), text(member, "con2Name"), "",
                                   text(member, "con2ZamFlag")},
                                  database);
                    } else if (unitType == "2") {
                        insertRow(kInsertTea,
                                  {unitId, text(member, "teaId"), text(member, "teaName"), ""},
                                  database);
                    }
                }
            }
        } else if (userType == "2") {
            // The teachers of every unit, each once: a teacher of two classes is one contact.
            std::set<std::string> stored;
            for (const Value& element : list) {
                for (const Value& member : members(element)) {
                    const std::string teaId = text(member, "teaId");
                    // insert reports false for an id already in the set. A teacher "7" listed
                    // under two classes is written at the first and skipped at the second, so the
                    // first name seen is the one kept.
                    if (!stored.insert(teaId).second) continue;
                    // The web id goes into unit_id, because teachers of this user type belong to
                    // the identity and not to a unit. getUnitData and dbIsEmpty search by it.
                    insertRow(kInsertTea, {webId, teaId, text(member, "teaName"), ""}, database);
                }
            }
        }
        return true;
    });
}

void PremissionUnitDB::deleteTable(const std::string& table, db::Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    // A table name cannot be a bound parameter, hence the concatenation; writeUnitData passes only
    // its own fixed names.
    const std::string sql = "delete from " + table;
    std::string error;
    const int rc = database.exec(sql, &error);
    if (rc == db::kOk) return;
    frame().writeFailure(
        "delete table failed, sql=" + sql + ", execCode=" + std::to_string(rc) + ", error=" + error,
        "Delete Failed", ZAM_LOCATION());
}

// `values` must have one entry per placeholder, in order; SQLite treats a placeholder that was not
// bound as NULL.
void PremissionUnitDB::insertRow(const std::string& sql, const std::vector<std::string>& values,
                                 db::Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    auto [rc, st] = frame().prepare(
        database, sql, StoreFrame::tableFailure(StoreFrame::Kind::Insert), ZAM_LOCATION());
    if (rc != db::kOk) return;
    int bound = db::kOk;
    for (size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1. `bound` keeps the
        // first error code, and a later success does not overwrite it.
        const int code = st.bindText(static_cast<int>(i) + 1, values[i]);
        if (bound == db::kOk) bound = code;
    }
    // A row whose step fails is left out without a record.
    if (bound == db::kOk) (void)st.step();
}

// --- reading -------------------------------------------------------------------------------------

std::optional<Value> PremissionUnitDB::getUnitData(const std::string& webId,
                                                   const std::string& userType) {
    platform::RecursiveLockGuard guard(lock_);
    // No value means an unsupported user type or a database that did not open; a directory without
    // matching units gives an empty array instead.
    if (userType != "0" && userType != "2") return std::nullopt;
    db::Connection database;
    if (!frame().open(database, ZAM_LOCATION())) return std::nullopt;
    if (userType == "2") {
        // User type "2" gets a single made-up unit that holds all teachers stored under the web
        // id. It is returned even when there are no teachers, unlike the units below, which are
        // dropped when empty.
        return Value::array({Value{{"unitId", "0"},
                                   {"unitName", kTeacherUnitName},
                                   {"unitType", "0"},
                                   {"orgId", "0"},
                                   {"parentId", "0"},
                                   {"lalyer", "0"},
                                   {"leaf", "0"},
                                   {"personId", "0"},
                                   {"dfFlag", "0"},
                                   {"unitPersonList", getTea(webId, database)}}});
    }
    Value list = Value::array();
    bool classHeader = false;
    bool groupHeader = false;
    // A header goes in just before the first unit of its type, and the units keep the order of the
    // query. Types 1, 1, 2 come out as student header, 1, 1, colleague header, 2. Units of other
    // types get no header.
    for (Value& unit : getPremissionUnit(webId, database)) {
        const int64_t type = platform::integerValue(unit["unitType"]);
        if (type == 1 && !classHeader) {
            classHeader = true;
            list.push_back({{"unitType", "1"}, {"unitName", kStudentHeader}, {"isHeader", "true"}});
        } else if (type == 2 && !groupHeader) {
            groupHeader = true;
            list.push_back(
                {{"unitType", "2"}, {"unitName", kColleagueHeader}, {"isHeader", "true"}});
        }
        list.push_back(std::move(unit));
    }
    // Members: a unit without any, or of a type that has none, leaves the list.
    Value result = Value::array();
    for (Value& element : list) {
        // Headers pass through without a look at the units behind them, so a header stays even
        // when all of its units are dropped.
        if (text(element, "isHeader") == "true") {
            result.push_back(std::move(element));
            continue;
        }
        const std::string type = text(element, "unitType");
        const std::string unitId = text(element, "unitId");
        // The unit type picks the table, matching the choice made in writeUnitData.
        Value people = type == "1"   ? getStu(unitId, database)
                       : type == "2" ? getTea(unitId, database)
                                     : Value::array();
        // A class in which getStu accepts nobody is dropped here, as is a unit of any type other
        // than "1" and "2".
        if (people.empty()) continue;
        // The read side uses "unitPersonList", while the elements given to writeUnitData use
        // "unitPerson"; the two shapes are not interchangeable.
        element["unitPersonList"] = std::move(people);
        result.push_back(std::move(element));
    }
    return result;
}

// Units of one web id, joined through premission_unit_table; a permission row without a matching
// unit row yields nothing. There is no ORDER BY, so SQLite does not guarantee the order.
Value PremissionUnitDB::getPremissionUnit(const std::string& webId, db::Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql =
        "select u.unit_id,u.unit_name,u.unit_type,u.org_id,u.parent_id,u.layer,u.leaf,"
        "u.t_person_id,u.df_flag from premission_unit_table p,unit_table u where "
        "p.unit_id=u.unit_id and p.web_id=?";
    Value units = Value::array();
    (void)frame().query(
        database, sql, queryFailure(), ZAM_LOCATION(),
        [&](const db::Statement& st) {
            // The column numbers follow the select list, where leaf (6) precedes t_person_id (7),
            // the reverse of the insert statement. The key "lalyer" is spelled the same way in
            // getUnitData's made-up unit, so both places must change together.
            units.push_back({{"unitId", st.columnText(0)},
                             {"unitName", st.columnText(1)},
                             {"unitType", st.columnText(2)},
                             {"orgId", st.columnText(3)},
                             {"parentId", st.columnText(4)},
                             {"lalyer", st.columnText(5)},
                             {"leaf", st.columnText(6)},
                             {"personId", st.columnText(7)},
                             {"dfFlag", st.columnText(8)}});
        },
        webId);
    return units;
}

// `unitId` is whatever was written to unit_id: a real unit for user type "0", the web id for "2".
// It is copied into every person, so in the second case their "unitId" holds the web id.
Value PremissionUnitDB::getTea(const std::string& unitId, db::Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql =
        "select tea_id, tea_name, tea_mobile from unit_tea_table where unit_id=?";
    Value people = Value::array();
    (void)frame().query(
        database, sql, queryFailure(), ZAM_LOCATION(),
        [&](const db::Statement& st) {
            people.push_back({{"unitId", unitId},
                              {"teaId", st.columnText(0)},
                              {"teaName", st.columnText(1)},
                              {"teaMobile", st.columnText(2)}});
        },
        unitId);
    return people;
}

Value PremissionUnitDB::getStu(const std::string& unitId, db::Connection& database) {
    platform::RecursiveLockGuard guard(lock_);
    const std::string sql =
        "select stu_id, stu_name, stu_num, con_id, con_name, con_mobile, con_zam_flag, con2_id, "
        "con2_name, con2_mobile, con2_zam_flag from unit_stu_table where unit_id=?";
    Value people = Value::array();
    (void)frame().query(
        database, sql, queryFailure(), ZAM_LOCATION(),
        [&](const db::Statement& st) {
            // Only students whose first contact has con_zam_flag 1 are listed. The second
            // contact's flag is passed on but not tested: flags 0 and 1 leave the student out, 1
            // and 0 keep the student.
            if (st.columnText(6) != "1") return;
            people.push_back({{"unitId", unitId},
                              {"stuId", st.columnText(0)},
                              {"stuName", st.columnText(1)},
                              {"stuNum", st.columnText(2)},
                              {"conId", st.columnText(3)},
                              {"conName", st.columnText(4)},
                              {"conMobile", st.columnText(5)},
                              {"conZamFlag", st.columnText(6)},
                              {"con2Id", st.columnText(7)},
                              {"con2Name", st.columnText(8)},
                              {"con2Mobile", st.columnText(9)},
                              {"con2ZamFlag", st.columnText(10)}});
        },
        unitId);
    return people;
}

// --- look-ups ------------------------------------------------------------------------------------

bool PremissionUnitDB::hasRow(const std::string& sql, const std::string& value,
                              db::Connection& database) {
    return frame().hasRow(database, sql, queryFailure(), ZAM_LOCATION(), value);
}

// Also answers true for an unsupported user type and for a database that does not open, so the
// caller sees these cases as nothing stored.
bool PremissionUnitDB::dbIsEmpty(const std::string& webId, const std::string& userType) {
    platform::RecursiveLockGuard guard(lock_);
    if (userType != "0" && userType != "2") return true;
    db::Connection database;
    if (!openForLookUp(database, ZAM_LOCATION())) return true;
    if (userType == "2") {
        // The web id is compared with unit_id because that is where writeUnitData puts it for this
        // user type.
        return !hasRow("select u.unit_id from unit_tea_table u where u.unit_id=?", webId, database);
    }
    // One permission row is enough to count as not empty, and the teacher query then does not run.
    return !hasRow("select p.web_id from premission_unit_table p where p.web_id=?", webId,
                   database) &&
           !hasRow(
               "select u.unit_id from unit_tea_table u, premission_unit_table p where "
               "p.unit_id=u.unit_id and p.web_id=?",
               webId, database);
}

// Every way of not finding a name ends in kNotInDirectory: an unsupported kind, a failed open, no
// row, or a NULL name. An absent destUserType compares unequal to both texts and so counts as
// unsupported unless msgType is "gg".
std::string PremissionUnitDB::getNameById(const std::string& id, const std::string& msgType,
                                          const std::optional<std::string>& destUserType) {
    platform::RecursiveLockGuard guard(lock_);
    std::string sql;
    if (msgType == "gg") {
        sql = " select unit_name from unit_table where unit_id=?";
    } else if (destUserType == "2") {
        // The id is that of a student's first contact, but the name returned is the student's;
        // con2_id is not searched.
        sql = " select stu_name from unit_stu_table where con_id=?";
    } else if (destUserType == "0") {
        sql = " select tea_name from unit_tea_table where tea_id=?";
    } else {
        return kNotInDirectory;
    }
    db::Connection database;
    if (!openForLookUp(database, ZAM_LOCATION())) return kNotInDirectory;
    std::string name = kNotInDirectory;
    (void)frame().query(
        database, sql, queryFailure(), ZAM_LOCATION(),
        [&](const db::Statement& st) {
            // Returning false ends the read after one row, so a contact with two children gets the
            // name from the first row found.
            if (!st.columnIsNull(0)) name = st.columnText(0);
            return false;
        },
        id);
    return name;
}

namespace {

// Where the names of one kind of recipient are: the table, its id column and its name column.
struct NameColumns {
    const char* table;
    const char* id;
    const char* name;
};

// The same choice as in getNameById, in the same order; the two must stay in step or single and
// bulk look-ups would give different names. The names are literals, which lets getNamesByIds put
// them into its SQL.
std::optional<NameColumns> nameColumns(const std::string& msgType,
                                       const std::optional<std::string>& destUserType) {
    if (msgType == "gg") return NameColumns{"unit_table", "unit_id", "unit_name"};
    if (destUserType == "2") return NameColumns{"unit_stu_table", "con_id", "stu_name"};
    if (destUserType == "0") return NameColumns{"unit_tea_table", "tea_id", "tea_name"};
    return std::nullopt;
}

// A temporary table is private to its connection and goes away with it, so nothing is left in the
// directory's file. `pos` is the index into the caller's list.
const std::string kCreateLookUpIds =
    "CREATE TEMP TABLE IF NOT EXISTS look_up_ids (pos integer PRIMARY KEY, id)";
const std::string kInsertLookUpId = "insert into temp.look_up_ids (pos, id) values (?,?)";

}  // namespace

std::vector<std::string> PremissionUnitDB::getNamesByIds(
    const std::vector<std::string>& ids, const std::string& msgType,
    const std::optional<std::string>& destUserType) {
    platform::RecursiveLockGuard guard(lock_);
    // The answer has one entry per id, in the caller's order. Starting with placeholders lets each
    // early return below hand back a complete list.
    std::vector<std::string> names(ids.size(), kNotInDirectory);
    const auto columns = nameColumns(msgType, destUserType);
    if (!columns || ids.empty()) return names;
    const std::string loc = ZAM_LOCATION();
    db::Connection database;
    if (!openForLookUp(database, loc)) return names;
    // The ids go into a table of this connection and meet the directory in one join: the
    // directory's rows are then read once for all of them instead of once per id. An id column
    // without a type compares with the directory's ids as a bound id does, so every id finds the
    // rows getNameById finds; the first of them (the lowest rowid) gives the name.
    std::string error;
    if (database.exec(kCreateLookUpIds, &error) != db::kOk) {
        frame().writeFailure("create table failed, sql=" + kCreateLookUpIds + ", error=" + error,
                             "Create Table Failed", loc);
        return names;
    }
    const bool filled = frame().transact(database, loc, [&](db::Connection& connection) {
        for (size_t pos = 0; pos < ids.size(); ++pos) {
            // Each id is stored under its own position, so an id given twice, at 0 and 2 say, gets
            // its name at both.
            if (!frame().write(connection, StoreFrame::Kind::Insert, kInsertLookUpId, loc,
                               static_cast<int64_t>(pos), ids[pos])) {
                return false;
            }
        }
        return true;
    });
    // With only some of the ids in place the join is not run; all names stay placeholders.
    if (!filled) return names;
    // The qualifiers main and temp pin each table to its own schema, so the directory is read from
    // the file and the ids from this connection.
    const std::string sql = std::string("select w.pos, t.") + columns->name + ", t.rowid from " +
                            "temp.look_up_ids w join main." + columns->table + " t on t." +
                            columns->id + "=w.id";
    // INT64_MAX stands for no row seen yet, so the first row found for a position replaces it.
    std::vector<int64_t> firstRow(ids.size(), INT64_MAX);
    (void)frame().query(database, sql, queryFailure(), loc, [&](const db::Statement& st) {
        const int64_t pos = st.columnInt64(0);
        const int64_t row = st.columnInt64(2);
        // The join may deliver rows in any order, so the lowest rowid is tracked by hand: with
        // rows 9, 4, 6 for one position, 9 is taken, 4 replaces it and 6 is passed over. The range
        // tests on `pos` come before it is used as an index.
        if (pos < 0 || static_cast<size_t>(pos) >= ids.size() || row >= firstRow[pos]) return;
        firstRow[pos] = row;
        // A NULL name in the lowest row gives the placeholder, even if a higher row has a name,
        // since getNameById also looks at one row only.
        names[pos] = st.columnIsNull(1) ? kNotInDirectory : st.columnText(1);
    });
    return names;
}
