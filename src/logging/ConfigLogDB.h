#pragma once

#include <array>
#include <string>

#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

namespace platform::db {
class Connection;
}

// The logging configuration that the service sends, kept as the one row of config_log_table in
// the shared file "sqlite.data". One shared instance; every instance operation holds the
// instance's recursive lock, createTable the class's. Failures go to the run log under
// "ConfigLogDB.view" and are otherwise ignored.
class ConfigLogDB {
  public:
    static inline const std::string kPageId = "ConfigLogDB.view";
    static inline const std::string kTableName = "config_log_table";

    // One column of the table: its name, whether it holds an integer, the reply key of the
    // service's logList, the key of getConfigList's dictionary and the default row's value.
    struct Column {
        const char* name;
        bool integer;
        const char* replyKey;
        const char* dictKey;
        const char* defaultValue;
    };
    static const std::array<Column, 19> kColumns;

    static ConfigLogDB& configLogDBInstance();

    // Creates the table when it is missing and puts the default row into it when it is empty;
    // False only when the file does not open or the table cannot be created.
    static bool createTable();

    // Inserts the default row, unless the table already holds a row.
    void initConfigLogTable();
    // Replaces the table's content by the configurations of `list` (dictionaries in the reply's
    // keys) in one transaction: when any of them cannot be stored, the previous row stays. An
    // empty list (or one that is not a list) changes nothing.
    void saveConfigList(const platform::Value& list);
    // Deletes every row.
    void cleanConfigLogTable();
    // Inserts one row from a dictionary in the reply's keys; a key that is missing (or null, or
    // not a text or number) stores the default row's value.
    void insertWithConDict(const platform::Value& dict);
    // The stored configuration in getConfigList's keys (integers as numbers, texts as texts);
    // with several rows the last wins; empty when there is no row or the table cannot be read.
    platform::Value getConfigList();

    ConfigLogDB(const ConfigLogDB&) = delete;
    ConfigLogDB& operator=(const ConfigLogDB&) = delete;

  private:
    ConfigLogDB() = default;
    static platform::RecursiveLock& classLock();
    static std::string insertSql();
    // The insert of one row on an open connection; answers whether it was stored.
    static bool insertRow(platform::db::Connection& db, const platform::Value& dict, bool defaults);
    static bool tableIsEmpty(platform::db::Connection& db);

    mutable platform::RecursiveLock lock_;
};
