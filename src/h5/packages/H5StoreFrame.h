#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::db {
class Connection;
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

    // "create table if not exists <table> (<column> <type>, ...)" in column order.
    static std::string createStatement(
        const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns);
    // Opens the shared file for a store operation ("Open Database Failed" record on failure).
    static bool open(platform::db::Connection& connection, const std::string& pageId,
                     const std::string& location);
    // The text form a value is bound with: a number as its decimal text, a key the entry lacks
    // (or an entry that is no dictionary) as "(null)".
    static std::string textOf(const platform::Value& entry, const std::string& key);
    // Binds textOf(entry, key) at `index`; answers SQLite's result code.
    static int bindText(platform::db::Statement& statement, int index, const platform::Value& entry,
                        const std::string& key);
};
