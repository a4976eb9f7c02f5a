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
        const int rc = st.bindText(static_cast<int>(i + 1), textOf(entry, keys[i]));
        if (bound == db::kOk) bound = rc;
    }
    return bound;
}

std::optional<platform::Value> PackInfoTable::shippedList(const std::string& name) {
    auto list = platform::Bundle::main().jsonResource(name);
    if (!list || !list->is_array()) return std::nullopt;
    return list;
}

bool PackInfoTable::createTable(const std::string& location) const {
    return frame_.createTables({createStatement(tableName_, columns_)}, location);
}

bool PackInfoTable::write(Connection& db, const std::string& sql,
                          const std::vector<std::string>& keys, const platform::Value& entry,
                          const StoreFrame::Failure& prepareFailure,
                          const StoreFrame::Failure& stepFailure,
                          const std::string& location) const {
    auto [rc, st] = frame_.prepare(db, sql, prepareFailure, location);
    if (rc != db::kOk) return false;
    return frame_.execute(st, bindEntry(st, entry, keys), stepFailure, location);
}

std::optional<platform::Value> PackInfoTable::readOne(Connection& db, const std::string& sql,
                                                      const platform::Value& moduleId,
                                                      const StoreFrame::Failure& prepareFailure,
                                                      const StoreFrame::Failure& stepFailure,
                                                      const RowReader& row,
                                                      const std::string& location) const {
    auto [rc, st] = frame_.prepare(db, sql, prepareFailure, location);
    if (rc != db::kOk) return std::nullopt;
    const int bound = st.bindText(1, platform::describe(moduleId));
    if (bound != db::kOk) {
        frame_.writeFailure(stepFailure, sql, bound, location);
        return std::nullopt;
    }
    const int step = frame_.nextRow(st, stepFailure, location);
    if (step == db::kRow) return row(st);
    if (step == db::kDone) return platform::Value::object();
    return std::nullopt;
}

bool PackInfoTable::readEach(Connection& db, const std::string& sql,
                             const StoreFrame::Failure& prepareFailure,
                             const StoreFrame::Failure& stepFailure,
                             const std::function<void(const Statement&)>& row,
                             const std::string& location) const {
    auto [rc, st] = frame_.prepare(db, sql, prepareFailure, location);
    if (rc != db::kOk) return false;
    int step = db::kRow;
    while ((step = frame_.nextRow(st, stepFailure, location)) == db::kRow) row(st);
    return step == db::kDone;
}

bool PackInfoTable::deleteAll(const StoreFrame::Failure& prepareFailure,
                              const StoreFrame::Failure& stepFailure,
                              const std::string& location) const {
    Connection db;
    if (!frame_.open(db, location)) return false;
    auto [rc, st] = frame_.prepare(db, "delete from " + tableName_, prepareFailure, location);
    if (rc != db::kOk) return false;
    return frame_.execute(st, db::kOk, stepFailure, location);
}
