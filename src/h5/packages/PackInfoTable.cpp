/*
 * Builds, binds and runs the statements for a table with one row per module, on top of StoreFrame.
 * A store supplies the SQL, the entry keys and the failure texts; values pass through textOf into
 * bindEntry, and the frame's result code is turned into a plain answer. Apart from table creation
 * nothing here takes a lock itself, so callers guard their own rows.
 */
#include "h5/packages/PackInfoTable.h"

#include "core/Database.h"
#include "platform/foundation/Bundle.h"

using platform::db::Connection;
using platform::db::Statement;
namespace db = platform::db;

PackInfoTable::PackInfoTable(const std::string& pageId, std::string tableName,
                             const Columns& columns, std::string transactionSeparator)
    : frame_(pageId, &Database::dataFilePath, StoreFrame::TransactionTexts::ExecCall,
             std::move(transactionSeparator)),
      tableName_(std::move(tableName)),
      columns_(columns) {}

// For table t with columns a integer and b text this gives "create table if not exists t (a
// integer, b text)". Names and types go in unquoted, and SQLite accepts no empty column list, so
// at least one column is needed.
std::string PackInfoTable::createStatement(const std::string& table, const Columns& columns) {
    std::string sql = "create table if not exists " + table + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += columns[i].first + " " + columns[i].second;
    }
    return sql + ")";
}

std::string PackInfoTable::textOf(const platform::Value& entry, const std::string& key) {
    return platform::describeKey(entry, key);
}

int PackInfoTable::bindEntry(Statement& st, const platform::Value& entry,
                             const std::vector<std::string>& keys) {
    int bound = db::kOk;
    for (size_t i = 0; i < keys.size(); ++i) {
        // SQLite numbers placeholders from 1, hence i + 1. Binding goes on after a failure, and
        // the first failing code is the one kept.
        const int rc = st.bindText(static_cast<int>(i + 1), textOf(entry, keys[i]));
        if (bound == db::kOk) bound = rc;
    }
    return bound;
}

std::optional<platform::Value> PackInfoTable::shippedList(const std::string& name) {
    auto list = platform::Bundle::main().jsonResource(name);
    // A missing resource and one that is not a list give the same answer, so callers need one
    // check.
    if (!list || !list->is_array()) return std::nullopt;
    return list;
}

bool PackInfoTable::createTable(const std::string& location) const {
    platform::RecursiveLockGuard guard(createLock_);
    return frame_.createTables({createStatement(tableName_, columns_)}, location);
}

bool PackInfoTable::write(Connection& db, const std::string& sql,
                          const std::vector<std::string>& keys, const platform::Value& entry,
                          const StoreFrame::Failure& prepareFailure,
                          const StoreFrame::Failure& stepFailure,
                          const std::string& location) const {
    return frame_.run(db, sql, prepareFailure, stepFailure, location,
                      [&](Statement& st) { return bindEntry(st, entry, keys); });
}

std::optional<platform::Value> PackInfoTable::readOne(Connection& db, const std::string& sql,
                                                      const platform::Value& moduleId,
                                                      const StoreFrame::Failure& prepareFailure,
                                                      const StoreFrame::Failure& stepFailure,
                                                      const RowReader& row,
                                                      const std::string& location) const {
    platform::Value record = platform::Value::object();
    const int code = frame_.readRows(
        db, sql, prepareFailure, stepFailure, location,
        [&](Statement& st) { return st.bindText(1, platform::describe(moduleId)); },
        [&](const Statement& st) {
            record = row(st);
            // One row is enough: false stops the reading, which leaves kRow as the code.
            return false;
        });
    // kRow means a row was taken, kDone that there was none and the record is still {}; another
    // code is a failure.
    if (code == db::kRow || code == db::kDone) return record;
    return std::nullopt;
}

bool PackInfoTable::readEach(Connection& db, const std::string& sql,
                             const StoreFrame::Failure& prepareFailure,
                             const StoreFrame::Failure& stepFailure,
                             const std::function<void(const Statement&)>& row,
                             const std::string& location) const {
    // Success needs kDone, the end of the rows. Rows read before a failing step have already been
    // passed to `row`, so false does not mean that it was not called.
    return frame_.readRows(
               db, sql, prepareFailure, stepFailure, location, [](Statement&) { return db::kOk; },
               row) == db::kDone;
}

bool PackInfoTable::deleteAll(Connection* database, const StoreFrame::Failure& prepareFailure,
                              const StoreFrame::Failure& stepFailure,
                              const std::string& location) const {
    StoreFrame::Session session(frame_, database, location);
    if (!session.ok()) return false;
    return frame_.run(session.db(), "delete from " + tableName_, prepareFailure, stepFailure,
                      location, [](Statement&) { return db::kOk; });
}
