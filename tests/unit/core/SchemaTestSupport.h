#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Database.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "support/LogCapture.h"

// Looks at the shared file the way a person with the sqlite3 shell would.
namespace schematest {

using Columns = std::vector<std::pair<std::string, std::string>>;  // name, declared type

// The columns of `table` in the shared file, in table order; empty when there is no such table.
inline Columns columnsOf(const std::string& table) {
    Columns columns;
    platform::db::Connection db;
    if (db.open(Database::dataFilePath(), SQLITE_OPEN_READONLY) != SQLITE_OK) return columns;
    auto [rc, st] = db.prepare("SELECT name, type FROM pragma_table_info(?)");
    if (rc != SQLITE_OK) return columns;
    if (st.bindText(1, table) != SQLITE_OK) return columns;
    while (st.step() == SQLITE_ROW) columns.emplace_back(st.columnText(0), st.columnText(1));
    return columns;
}

// The kind of the schema object named `name` ("table", "index", "view"), nothing when none.
inline std::optional<std::string> objectType(const std::string& name) {
    platform::db::Connection db;
    if (db.open(Database::dataFilePath(), SQLITE_OPEN_READONLY) != SQLITE_OK) return std::nullopt;
    auto [rc, st] = db.prepare("SELECT type FROM sqlite_master WHERE name=?");
    if (rc != SQLITE_OK) return std::nullopt;
    if (st.bindText(1, name) != SQLITE_OK) return std::nullopt;
    if (st.step() != SQLITE_ROW) return std::nullopt;
    return st.columnText(0);
}

inline bool hasTable(const std::string& name) {
    return objectType(name) == "table";
}

// Runs fixed SQL on the shared file (creating it); answers SQLite's result code.
inline int execShared(const std::string& sql) {
    platform::db::Connection db;
    const int rc = db.open(Database::dataFilePath());
    if (rc != SQLITE_OK) return rc;
    return db.exec(sql);
}

inline int64_t countRows(const std::string& table) {
    platform::db::Connection db;
    if (db.open(Database::dataFilePath(), SQLITE_OPEN_READONLY) != SQLITE_OK) return -1;
    auto [rc, st] = db.prepare("SELECT count(*) FROM " + table);
    if (rc != SQLITE_OK || st.step() != SQLITE_ROW) return -1;
    return st.columnInt64(0);
}

// Takes the table's name with an index on another table, so that creating the table fails even
// with IF NOT EXISTS.
inline void blockTableName(const std::string& table) {
    ASSERT_EQ(execShared("CREATE TABLE IF NOT EXISTS blocker_table (x integer);"
                         "CREATE INDEX \"" +
                         table + "\" ON blocker_table (x)"),
              SQLITE_OK);
}

inline void unblockTableName(const std::string& table) {
    ASSERT_EQ(execShared("DROP INDEX \"" + table + "\""), SQLITE_OK);
}

// One store's createTable with the tables it owns.
struct StoreCase {
    std::string store;
    std::function<bool()> createTable;
    std::string pageId;
    std::vector<std::pair<std::string, Columns>> tables;
};

}  // namespace schematest

namespace schematest {

// Declared types compared without regard to case (SQLite reports the common ones in upper case).
inline Columns upperTypes(Columns columns) {
    for (auto& column : columns) {
        for (auto& ch : column.second) ch = static_cast<char>(std::toupper(ch));
    }
    return columns;
}

// createTable makes exactly the store's tables, with their columns in order.
inline void expectCreatesTables(const StoreCase& c) {
    ASSERT_TRUE(c.createTable()) << c.store;
    for (const auto& [table, columns] : c.tables) {
        EXPECT_EQ(upperTypes(columnsOf(table)), upperTypes(columns)) << c.store << " " << table;
    }
}

// A second createTable returns true and keeps the rows.
inline void expectRepeatable(const StoreCase& c) {
    ASSERT_TRUE(c.createTable()) << c.store;
    for (const auto& entry : c.tables) {
        ASSERT_EQ(execShared("INSERT INTO " + entry.first + " DEFAULT VALUES"), SQLITE_OK);
    }
    EXPECT_TRUE(c.createTable()) << c.store;
    for (const auto& entry : c.tables) EXPECT_EQ(countRows(entry.first), 1) << entry.first;
}

// The one failure record a store wrote: its page id, the result word, level "WARNING", empty
// request name and URL, begin and end time alike; answers its content.
inline std::string expectOneFailureRecord(testsupport::LogCapture& log, const std::string& pageId,
                                          const std::string& result) {
    const auto records = log.runRecords(pageId);
    EXPECT_EQ(records.size(), 1u) << pageId;
    if (records.empty()) return std::string();
    const auto& record = records.front();
    EXPECT_EQ(record.text("re"), result);
    EXPECT_EQ(record.text("le"), "WARNING");
    EXPECT_EQ(record.text("rn"), "");
    EXPECT_EQ(record.text("ru"), "");
    EXPECT_EQ(record.text("bt"), record.text("et"));
    EXPECT_NE(record.text("li").value_or("").find("FUNCTION:createTable"), std::string::npos);
    return record.text("co").value_or("");
}

// A table that cannot be created makes createTable return false with a "Create Table Failed" record
// that names its statement; the store's other tables are still created.
inline void expectBlockedTableFails(const StoreCase& c, size_t index = 0) {
    const std::string& blocked = c.tables.at(index).first;
    blockTableName(blocked);
    testsupport::LogCapture log;
    EXPECT_FALSE(c.createTable()) << c.store;
    EXPECT_FALSE(hasTable(blocked));
    for (size_t i = 0; i < c.tables.size(); ++i) {
        if (i != index) {
            EXPECT_TRUE(hasTable(c.tables[i].first)) << c.tables[i].first;
        }
    }
    const std::string content = expectOneFailureRecord(log, c.pageId, "Create Table Failed");
    EXPECT_NE(content.find("create table failed, sql="), std::string::npos) << content;
    EXPECT_NE(content.find(blocked + " ("), std::string::npos) << content;
    EXPECT_NE(content.find("execCode=1, error=there is already an index named " + blocked),
              std::string::npos)
        << content;
}

// A shared file that cannot be opened makes createTable return false with an "Open Database Failed"
// record.
inline void expectUnopenableFileFails(const StoreCase& c) {
    std::filesystem::create_directories(Database::dataFilePath());
    testsupport::LogCapture log;
    EXPECT_FALSE(c.createTable()) << c.store;
    const std::string content = expectOneFailureRecord(log, c.pageId, "Open Database Failed");
    EXPECT_NE(content.find("open database failed, filepath=" + Database::dataFilePath() +
                           ",retCode=" + std::to_string(SQLITE_CANTOPEN)),
              std::string::npos)
        << content;
}

}  // namespace schematest
