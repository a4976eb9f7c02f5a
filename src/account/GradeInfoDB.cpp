/*
 * Keeps the grade and edition catalogue in one SQLite table, one row per grade and edition pair,
 * and translates between names and ids. A new list replaces the old rows in a single transaction.
 * Look-ups go through textColumn or firstText and, when the table gives no usable answer, fall
 * back to the built-in lists or to GradeUtil, so callers need not handle an empty catalogue.
 * Operations on rows take lock_ and open a connection of their own; the helpers above write the
 * failure records through one shared StoreFrame.
 */
#include "account/GradeInfoDB.h"

#include <array>

#include "account/GradeUtil.h"
#include "core/Database.h"
#include "core/StoreFrame.h"
#include "logging/ZamLog.h"

using platform::Value;
namespace db = platform::db;

namespace {

const StoreFrame& frame() {
    static const StoreFrame instance(GradeInfoDB::kPageId, &Database::dataFilePath);
    return instance;
}

// Serves both preparing and stepping, in textColumn as well as in firstText.
const StoreFrame::Failure& queryFailure() {
    static const StoreFrame::Failure text =
        StoreFrame::callFailure("sqlite3_prepare_v2", "Query Failed");
    return text;
}

const StoreFrame::Failure& insertFailure() {
    static const StoreFrame::Failure text{"insert table failed,sql=", "Insert Failed"};
    return text;
}

// A statement that did not run to its end names no code.
const StoreFrame::Failure& insertNotDoneFailure() {
    static const StoreFrame::Failure text{"insert table failed,sql=", "Insert Failed", ""};
    return text;
}

// The column order has to match kEntryKeys, since insertRow binds the texts by position. Values
// are bound and not joined into the SQL, so a quote in a name cannot change the statement.
const std::string& insertSql() {
    static const std::string sql =
        "insert into " + GradeInfoDB::kTableName +
        " (grade_id,grade_name,book_version_id,book_version_name) values (?,?,?,?)";
    return sql;
}

// The four keys of a reply entry, in column order.
constexpr std::array<const char*, 4> kEntryKeys = {"gradeId", "gradeName", "bookVersion",
                                                   "bookVersionName"};

// The texts of an entry's four keys; nothing when a key is missing or holds no text or number.
std::optional<std::array<std::string, 4>> entryTexts(const Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    std::array<std::string, 4> texts;
    // An entry is taken whole or not at all. If "bookVersion" is null, the loop returns at i = 2
    // and the two texts already read are dropped. Ids may come as text or as numbers.
    for (size_t i = 0; i < kEntryKeys.size(); ++i) {
        const auto it = entry.find(kEntryKeys[i]);
        if (it == entry.end() || !(it->is_string() || it->is_number())) return std::nullopt;
        texts[i] = platform::describe(*it);
    }
    return texts;
}

// Opens the shared file for an operation other than createTable (its own record text).
bool openFile(db::Connection& connection, const std::string& location) {
    const std::string path = frame().filePath();
    const int rc = connection.open(path);
    if (rc == db::kOk) return true;
    frame().writeFailure("open database failed, filepath=" + path + ", ret=" + std::to_string(rc),
                         "Open Database Failed", location);
    return false;
}

// Removes every row but opens no transaction itself: saveGradeList calls it inside one,
// cleanGradeInfoTable on its own.
bool deleteRows(db::Connection& connection, const std::string& location) {
    const std::string sql = "delete from " + GradeInfoDB::kTableName;
    std::string error;
    const int rc = connection.exec(sql, &error);
    if (rc == db::kOk) return true;
    frame().writeFailure(
        "delete table failed, sql=" + sql + ", execCode=" + std::to_string(rc) + ", error=" + error,
        "Delete Failed", location);
    return false;
}

bool insertRow(db::Connection& connection, const std::array<std::string, 4>& texts,
               const std::string& location) {
    // The ids are handed over as texts, and the integer columns make SQLite store "7" as the
    // number 7, so the later comparisons with a bound integer match.
    return frame().run(connection, insertSql(), insertFailure(), insertNotDoneFailure(), location,
                       [&](db::Statement& st) {
                           return StoreFrame::bindAll(st, texts[0], texts[1], texts[2], texts[3]);
                       });
}

}  // namespace

const std::vector<std::string>& GradeInfoDB::builtInGradeNames() {
    static const std::vector<std::string> names = {"三年级", "四年级", "五年级", "六年级",
                                                   "七年级", "八年级", "九年级", "高一"};
    return names;
}

const std::vector<std::string>& GradeInfoDB::builtInBookVersionNames() {
    static const std::vector<std::string> names = {"通用版", "人教版", "北师版"};
    return names;
}

// Has three entries, like builtInBookVersionNames. The two per-grade look-ups fall back to these
// lists, so a grade without rows gets as many ids as names.
const std::vector<std::string>& GradeInfoDB::builtInBookVersionIds() {
    static const std::vector<std::string> ids = {"0", "1", "2"};
    return ids;
}

platform::RecursiveLock& GradeInfoDB::classLock() {
    static platform::RecursiveLock lock;
    return lock;
}

GradeInfoDB& GradeInfoDB::gradeInfoDBInstance() {
    static GradeInfoDB instance;
    return instance;
}

// IF NOT EXISTS lets this run repeatedly without touching stored rows. The table has no unique
// key, so the same pair can be stored twice; the list look-ups group such repeats away.
bool GradeInfoDB::createTable() {
    platform::RecursiveLockGuard guard(classLock());
    return frame().createTables(
        {"CREATE TABLE IF NOT EXISTS " + kTableName +
         " (grade_id integer, grade_name text, book_version_id integer, book_version_name text)"},
        ZAM_LOCATION());
}

GradeInfoDB::SaveResult GradeInfoDB::saveGradeList(const Value& list) {
    platform::RecursiveLockGuard guard(lock_);
    if (!list.is_array()) return SaveResult::Unchanged;
    // Entries are sorted out before the file is opened. Of three entries with one lacking
    // "gradeName", two rows remain, and those two replace the whole catalogue.
    std::vector<std::array<std::string, 4>> rows;
    for (const Value& entry : list) {
        if (auto texts = entryTexts(entry)) rows.push_back(std::move(*texts));
    }
    // A list of nothing usable must not empty the catalogue.
    if (rows.empty()) return SaveResult::Unchanged;

    db::Connection connection;
    if (!openFile(connection, ZAM_LOCATION())) return SaveResult::Failed;
    const std::string loc = ZAM_LOCATION();
    // The previous rows stay when any of it fails: nothing of this list reaches the file.
    const bool saved = frame().transact(
        connection, loc,
        [&](db::Connection& db) {
            // The flag stops the work at the first failure: if the delete fails, no insert is
            // tried, and if rows[1] of three fails, rows[2] is skipped. The false result then
            // reaches transact.
            bool stored = deleteRows(db, loc);
            for (size_t i = 0; stored && i < rows.size(); ++i) stored = insertRow(db, rows[i], loc);
            return stored;
        },
        StoreFrame::AfterFailedCommit::RollbackIfOpen);
    return saved ? SaveResult::Saved : SaveResult::Failed;
}

// Once the rows are gone, hasRecord returns false and the list look-ups answer with the built-in
// values.
bool GradeInfoDB::cleanGradeInfoTable() {
    platform::RecursiveLockGuard guard(lock_);
    db::Connection connection;
    if (!openFile(connection, ZAM_LOCATION())) return false;
    return deleteRows(connection, ZAM_LOCATION());
}

// Adds one row without deleting others, so a new name comes last in the list look-ups. False means
// either an unusable entry or a failed store.
bool GradeInfoDB::insertWithGradeDict(const Value& dict) {
    platform::RecursiveLockGuard guard(lock_);
    const auto texts = entryTexts(dict);
    if (!texts) return false;
    db::Connection connection;
    if (!openFile(connection, ZAM_LOCATION())) return false;
    return insertRow(connection, *texts, ZAM_LOCATION());
}

// Returns the first column of each row. Pass a null id only for SQL without a placeholder. A
// failed open or prepare gives an empty list, which callers treat like a table without matches; an
// error while stepping ends the loop and keeps the rows read so far.
std::vector<std::string> GradeInfoDB::textColumn(const std::string& sql, const int64_t* id,
                                                 const std::string& location) const {
    platform::RecursiveLockGuard guard(lock_);
    std::vector<std::string> texts;
    db::Connection connection;
    if (!openFile(connection, location)) return texts;
    auto [rc, statement] = frame().prepare(connection, sql, queryFailure(), location);
    if (rc != db::kOk) return texts;
    const int bound = id ? statement.bindInt64(1, *id) : db::kOk;
    while (frame().nextRow(statement, queryFailure(), location, bound) == db::kRow) {
        texts.push_back(statement.columnText(0));
    }
    return texts;
}

// Exactly one of id and text should be given: id wins when set, and text is dereferenced when id
// is null. No result covers both a missing row and a failure.
std::optional<std::string> GradeInfoDB::firstText(const std::string& sql, const int64_t* id,
                                                  const std::string* text,
                                                  const std::string& location) const {
    platform::RecursiveLockGuard guard(lock_);
    db::Connection connection;
    if (!openFile(connection, location)) return std::nullopt;
    auto [rc, statement] = frame().prepare(connection, sql, queryFailure(), location);
    if (rc != db::kOk) return std::nullopt;
    const int bound = id ? statement.bindInt64(1, *id) : statement.bindText(1, *text);
    if (frame().nextRow(statement, queryFailure(), location, bound) != db::kRow) {
        return std::nullopt;
    }
    return statement.columnText(0);
}

// The list look-ups keep the order of the stored list: each value where it first occurs.
std::vector<std::string> GradeInfoDB::getGradeNameArray() const {
    // Grouping removes repeats, and min(rowid) restores the stored order. Rows 1 七年级, 2 八年级, 3 七年级
    // give 七年级 (1), then 八年级 (2).
    auto names = textColumn(
        "select grade_name from " + kTableName + " group by grade_name order by min(rowid)",
        nullptr, ZAM_LOCATION());
    return names.empty() ? builtInGradeNames() : names;
}

std::vector<std::string> GradeInfoDB::getBVNameListByGradeId(int64_t gradeId) const {
    auto names = textColumn("select book_version_name from " + kTableName +
                                " where grade_id=? group by book_version_name order by min(rowid)",
                            &gradeId, ZAM_LOCATION());
    return names.empty() ? builtInBookVersionNames() : names;
}

std::vector<std::string> GradeInfoDB::getBVIdListByGradeId(int64_t gradeId) const {
    auto ids = textColumn("select book_version_id from " + kTableName +
                              " where grade_id=? group by book_version_id order by min(rowid)",
                          &gradeId, ZAM_LOCATION());
    return ids.empty() ? builtInBookVersionIds() : ids;
}

// Asks the table directly, because the list look-ups return built-in values even when it is empty.
// A file that cannot be opened or queried also counts as no record.
bool GradeInfoDB::hasRecord() const {
    return !textColumn("select grade_id from " + kTableName + " limit 1", nullptr, ZAM_LOCATION())
                .empty();
}

int64_t GradeInfoDB::getGradeIdByName(const std::string& name) const {
    const auto id = firstText("select grade_id from " + kTableName + " where grade_name=?", nullptr,
                              &name, ZAM_LOCATION());
    // Zero stands for "not found": a stored 7 is returned as it is, while a missing row, a failed
    // query or a stored 0 goes on to GradeUtil.
    const int64_t value = id ? platform::leadingInteger(*id) : 0;
    return value != 0 ? value : GradeUtil::getGradeIdByName(name);
}

std::string GradeInfoDB::getGradeNameById(int64_t gradeId) const {
    const auto name = firstText("select grade_name from " + kTableName + " where grade_id=?",
                                &gradeId, nullptr, ZAM_LOCATION());
    // An empty stored name is treated like a missing row, so GradeUtil supplies the text in both
    // cases.
    return name && !name->empty() ? *name : GradeUtil::getGradeNameById(gradeId);
}

int64_t GradeInfoDB::getBookVersionIdByName(const std::string& name) const {
    const auto id =
        firstText("select book_version_id from " + kTableName + " where book_version_name=?",
                  nullptr, &name, ZAM_LOCATION());
    // Zero again means no answer here, so an edition stored with id 0 gets its id from GradeUtil.
    const int64_t value = id ? platform::leadingInteger(*id) : 0;
    return value != 0 ? value : GradeUtil::getBookVersionIdByName(name);
}

// Searches by edition id alone, across all grades. An edition usually has a row for each grade
// that offers it, and the first row returned supplies the name.
std::string GradeInfoDB::getBookVersionNameById(int64_t bookVersionId) const {
    const auto name =
        firstText("select book_version_name from " + kTableName + " where book_version_id=?",
                  &bookVersionId, nullptr, ZAM_LOCATION());
    return name && !name->empty() ? *name : GradeUtil::getBookVersionNameById(bookVersionId);
}
