#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/foundation/Value.h"

namespace platform::db {
class Statement;
}  // namespace platform::db

// What the module store and the two package stores do alike: each operation holds its store's
// recursive lock, opens the shared file on a connection of its own and closes it on every path;
// statements are built from fixed formats with the table and column names filled in; every value
// is bound as text; a failure writes one run record at "WARNING" under the store's page id and the
// operation answers NO or its empty value.
class H5StoreFrame {
  public:
    H5StoreFrame() = delete;

    // The connection one operation works on: the caller's when given (left open), else one of its
    // own, opened here on the shared file ("Open Database Failed" record on failure) and closed
    // when this goes.
    class Session {
      public:
        Session(platform::db::Connection* given, const std::string& pageId,
                const std::string& location);
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        bool ok() const { return use_ != nullptr; }
        platform::db::Connection& db() { return *use_; }

      private:
        platform::db::Connection own_;
        platform::db::Connection* use_ = nullptr;
    };

    // "create table if not exists <table> (<column> <type>, ...)" in column order.
    static std::string createStatement(
        const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns);
    // Opens the shared file for a store operation ("Open Database Failed" record on failure).
    static bool open(platform::db::Connection& connection, const std::string& pageId,
                     const std::string& location);
    // A store's failure record: empty request name and URL, begin and end time now, "WARNING".
    static void writeFailure(const std::string& pageId, const std::string& content,
                             const std::string& result, const std::string& location);
    // A failed "BEGIN", "COMMIT" or "ROLLBACK" (`step` "start", "commit" or "rollback"):
    // "sqlite3_exec:<step> transation failed, ret=<rc><separator>errorMsg=<text>" with the result
    // "<Step> Transation Failed". The stores differ only in the separator.
    static void writeTransactionFailure(const std::string& pageId, const std::string& step, int rc,
                                        const std::string& errorMessage,
                                        const std::string& separator, const std::string& location);
    // The text form a value is bound with: a number as its decimal text, a key the entry lacks
    // (or an entry that is no dictionary) as "(null)".
    static std::string textOf(const platform::Value& entry, const std::string& key);
    // Binds textOf(entry, key) at `index`; answers SQLite's result code.
    static int bindText(platform::db::Statement& statement, int index, const platform::Value& entry,
                        const std::string& key);
    // A shipped list of the bundle ("<name>.json"), when it is there and is a list.
    static std::optional<platform::Value> shippedList(const std::string& name);
};
