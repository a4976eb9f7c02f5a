// Writing the directory, what follows the directory's reply: 50 units of 60 members each (half
// classes of students with two contacts, half groups of teachers) read from the parsed reply
// (DealContact::unitDataElements) and written in one transaction over the old directory
// (PremissionUnitDB::writeUnitData), the log set up and writing. The reference reads the same
// parsed reply once and does the same deletes and inserts with the sqlite3 library alone.
#include <sqlite3.h>

#include <string>

#include "BenchPairs.h"
#include "contacts/DealContact.h"
#include "contacts/PremissionUnitDB.h"
#include "core/Database.h"
#include "logging/ConfigLogDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using benchpairs::bindText;
using benchpairs::FreshFolder;
using benchpairs::Pair;
using benchpairs::RawDb;
using platform::Value;

// The even-numbered units hold students and the odd ones teachers, so the 3,000 members split into
// 1,500 of each. The reference therefore inserts 50 rows into premission_unit_table, 50 into
// unit_table and 1,500 into each member table.
constexpr int kUnits = 50;
constexpr int kMembers = 60;
const std::string kWebId = "20001";

Value unitList() {
    Value units = Value::array();
    for (int u = 0; u < kUnits; ++u) {
        const bool students = u % 2 == 0;
        Value people = Value::array();
        for (int m = 0; m < kMembers; ++m) {
            // Numbers run on across units, so no two members share an id: the last member of unit
            // 0 is 100059, the first of unit 1 is 100060 and the last of all is 102999.
            const std::string id = std::to_string(100000 + u * kMembers + m);
            if (students) {
                people.push_back({{"stu_id", id},
                                  {"stu_name", "学生" + id},
                                  {"stu_num", std::to_string(m + 1)},
                                  {"con_id", "8" + id},
                                  {"con_name", "家长" + id},
                                  {"con_zamflag", "1"},
                                  {"con2_id", "9" + id},
                                  {"con2_name", "家长二" + id},
                                  {"con2_zamflag", "0"}});
            } else {
                people.push_back({{"tea_id", id}, {"teaname", "老师" + id}});
            }
        }
        units.push_back({{"unit_type", students ? "1" : "2"},
                         {"org_id", "3001"},
                         {"t_person_id", "20001"},
                         {"df_flag", "0"},
                         {"unitname", "三年级" + std::to_string(u) + "班"},
                         {"unitid", std::to_string(5000 + u)},
                         {"layer", "3"},
                         {"leaf", "1"},
                         {"parent_id", "3001"},
                         {"unitpersonlist", people}});
    }
    return units;
}

// Gives a reference into the parsed reply, not a copy, so the text can be bound in place for as
// long as the reply lives. A missing key or a value that is not a string gives kNone, which is
// static so that the reference outlives the call.
const std::string& field(const Value& object, const char* key) {
    static const std::string kNone;
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ref<const std::string&>() : kNone;
}

void referenceWrite(const std::string& file, const Value& units) {
    RawDb db(file);
    // One transaction holds the four deletes and all the inserts; without it SQLite would commit
    // every statement on its own, and the time would measure thousands of commits.
    db.exec("BEGIN");
    for (const char* sql : {"delete from premission_unit_table", "delete from unit_table",
                            "delete from unit_stu_table", "delete from unit_tea_table"}) {
        db.exec(sql);
    }
    sqlite3_stmt* premission =
        db.prepare("insert into premission_unit_table (web_id, user_type, unit_id) values (?,?,?)");
    sqlite3_stmt* unit = db.prepare(
        "insert into unit_table (unit_id, unit_name, unit_type, org_id, parent_id, layer, "
        "t_person_id,leaf,df_flag) values (?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* teacher = db.prepare(
        "insert into unit_tea_table (unit_id, tea_id, tea_name, tea_mobile) values (?,?,?,?)");
    sqlite3_stmt* student = db.prepare(
        "insert into unit_stu_table (unit_id, stu_id, stu_num, stu_name, con_id, con_name, "
        "con_mobile,con_zam_flag, con2_id, con2_name, con2_mobile,con2_zam_flag) values "
        "(?,?,?,?,?,?,?,?,?,?,?,?)");
    // A stepped statement has to be reset before new values can be bound to it. Reset keeps the
    // old bindings, so each row below binds every parameter again.
    const auto step = [](sqlite3_stmt* st) {
        sqlite3_step(st);
        sqlite3_reset(st);
    };
    for (const Value& u : units) {
        const std::string& unitId = field(u, "unitid");
        const std::string& unitType = field(u, "unit_type");
        bindText(premission, 1, kWebId);
        sqlite3_bind_text(premission, 2, "0", 1, SQLITE_STATIC);
        bindText(premission, 3, unitId);
        step(premission);
        // The key order is the column order of the insert into unit_table: unitid goes to
        // parameter 1, unitname to 2, and so on to df_flag at 9. A change to one list needs the
        // same change in the other.
        int column = 1;
        for (const char* key : {"unitid", "unitname", "unit_type", "org_id", "parent_id", "layer",
                                "t_person_id", "leaf", "df_flag"}) {
            bindText(unit, column++, field(u, key));
        }
        step(unit);
        for (const Value& p : u["unitpersonlist"]) {
            if (unitType == "1") {
                bindText(student, 1, unitId);
                column = 2;
                for (const char* key :
                     {"stu_id", "stu_num", "stu_name", "con_id", "con_name", "", "con_zamflag",
                      "con2_id", "con2_name", "", "con2_zamflag"}) {
                    bindText(student, column++, field(p, key));
                }
                step(student);
            } else {
                bindText(teacher, 1, unitId);
                bindText(teacher, 2, field(p, "tea_id"));
                bindText(teacher, 3, field(p, "teaname"));
                sqlite3_bind_text(teacher, 4, "", 0, SQLITE_STATIC);
                step(teacher);
            }
        }
    }
    for (sqlite3_stmt* st : {premission, unit, teacher, student}) sqlite3_finalize(st);
    db.exec("COMMIT");
}

void BM_DirectoryWrite(benchmark::State& state) {
    const Value units = unitList();
    Pair pair;
    for (auto _ : state) {
        // Declared first in the iteration, so it is destroyed last, after the log has been reset.
        // It holds reference.db too, so the reference starts each time from a file without rows.
        FreshFolder folder("tivola-dirbench-");
        platform::Sandbox::setRoot(folder.path());
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        platform::UserDefaults::standard().setString("webId", kWebId);
        ZamLog::resetForTesting();
        (void)ConfigLogDB::createTable();
        ZamLog::LogGetLogEntity().LogInitRes();
        (void)PremissionUnitDB::createTable();
        const std::string referenceFile = (folder.path() / "reference.db").string();
        // The copy has to wait until createTable has run: the reference's tables come from the
        // client's own data file, and without them its inserts could not be prepared.
        benchpairs::copySchema(Database::dataFilePath(), referenceFile);
        auto& queue = platform::SerialQueue::named(ZamLog::kWriteQueueLabel);
        // Log work queued while setting up is finished here, so that it is not charged to
        // whichever side runs first.
        queue.waitUntilIdle();
        pair.run(
            state,
            [&] {
                const auto elements = DealContact::unitDataElements(units, "0");
                if (elements && !PremissionUnitDB::premissionUnitDBInstance().writeUnitData(
                                    kWebId, "0", *elements)) {
                    state.SkipWithError("the client did not store the directory");
                }
                // Waiting inside the client's job counts its queued log work in its time, and
                // keeps that work from running during the reference's turn.
                queue.waitUntilIdle();
            },
            [&] { referenceWrite(referenceFile, units); });
        ZamLog::resetForTesting();
    }
    pair.report(state);
    state.counters["members"] = kUnits * kMembers;
}

}  // namespace

// Seven iterations put the client first in four (0, 2, 4 and 6) and the reference first in three.
// Manual time makes the library use the client's seconds set by Pair::run.
BENCHMARK(BM_DirectoryWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
