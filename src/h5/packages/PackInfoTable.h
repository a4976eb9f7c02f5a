#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/StoreFrame.h"
#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

// What the module store and the two package stores share on top of StoreFrame: a table of the
// shared file with one row per module, statements built from fixed formats with the table and
// column names filled in, every value bound by its text form, and a shipped list of the bundle
// where the table knows nothing. The read and write bodies take the store's record texts, so
// each store keeps its own. The table's creation holds a lock of its own (the stores' instance
// locks guard their rows).
class PackInfoTable {
  public:
    using Columns = std::vector<std::pair<std::string, std::string>>;
    // Makes a record from the current row.
    using RowReader = std::function<platform::Value(const platform::db::Statement&)>;

    PackInfoTable(const std::string& pageId, std::string tableName, const Columns& columns,
                  std::string transactionSeparator);

    const StoreFrame& frame() const { return frame_; }

    // "create table if not exists <table> (<column> <type>, ...)" in column order.
    static std::string createStatement(const std::string& table, const Columns& columns);
    // The text form a value is bound with: a number as its decimal text, a key the entry lacks
    // (or an entry that is no dictionary) as "(null)".
    static std::string textOf(const platform::Value& entry, const std::string& key);
    // Binds textOf(entry, keys[i]) at i + 1; answers the first failing code, else kOk.
    static int bindEntry(platform::db::Statement& st, const platform::Value& entry,
                         const std::vector<std::string>& keys);
    // A shipped list of the bundle ("<name>.json"), when it is there and is a list.
    static std::optional<platform::Value> shippedList(const std::string& name);

    // Creates the table when it is missing; true when it exists afterwards.
    bool createTable(const std::string& location) const;
    // Runs `sql` with the entry's values of `keys` bound in order; true when it completed.
    bool write(platform::db::Connection& db, const std::string& sql,
               const std::vector<std::string>& keys, const platform::Value& entry,
               const StoreFrame::Failure& prepareFailure, const StoreFrame::Failure& stepFailure,
               const std::string& location) const;
    // The row of one module (`sql` takes the module id's text as its one value): the record,
    // {} when there is no row, nothing when the statement failed.
    std::optional<platform::Value> readOne(platform::db::Connection& db, const std::string& sql,
                                           const platform::Value& moduleId,
                                           const StoreFrame::Failure& prepareFailure,
                                           const StoreFrame::Failure& stepFailure,
                                           const RowReader& row, const std::string& location) const;
    // Calls `row` for every row of `sql` on `db`; false when the statement failed (recorded).
    bool readEach(platform::db::Connection& db, const std::string& sql,
                  const StoreFrame::Failure& prepareFailure, const StoreFrame::Failure& stepFailure,
                  const std::function<void(const platform::db::Statement&)>& row,
                  const std::string& location) const;
    // Deletes every row on `database` (left open), or on a connection of its own when null;
    // true when the delete completed.
    bool deleteAll(platform::db::Connection* database, const StoreFrame::Failure& prepareFailure,
                   const StoreFrame::Failure& stepFailure, const std::string& location) const;

    const std::string& tableName() const { return tableName_; }

  private:
    StoreFrame frame_;
    std::string tableName_;
    Columns columns_;
    mutable platform::RecursiveLock createLock_;
};
