#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "platform/db/Statement.h"

namespace platform::db {

// What prepare hands back: SQLite's result code and, when it is SQLITE_OK, the statement.
// `auto [rc, statement] = db.prepare("SELECT ... WHERE id=?");`
struct Prepared {
    int code = SQLITE_MISUSE;
    Statement statement;
};

// One SQLite connection (RAII over sqlite3*, closed on destruction). Nothing throws: every call
// answers SQLite's primary result code for the caller's log texts ("retCode=%ld"). Values go in
// only as bound parameters of prepared statements; exec is for fixed SQL ("BEGIN", DDL).
//
// A connection is used by one thread at a time; the stores serialise it under their own lock.
// Move it only while no Transaction refers to it.
class Connection {
public:
    static constexpr int kDefaultFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (and with SQLITE_OPEN_CREATE creates) the file and sets the busy time-out, so a
    // locked database is waited for instead of failing at once. Closes whatever was open
    // before. On failure the connection stays closed, and errorCode/errorMessage tell why.
    int open(const std::filesystem::path& path, int flags = kDefaultFlags,
             std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    // Closes the connection; statements still alive keep it until they are finalized.
    int close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::filesystem::path& path() const { return path_; }

    int setBusyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds busyTimeout() const { return busyTimeout_; }

    // Runs fixed SQL (one or more statements, no values). `errorMessage`, when given, receives
    // SQLite's error text on failure and is cleared on success.
    int exec(std::string_view sql, std::string* errorMessage = nullptr);
    // Compiles the first statement of `sql`. SQL without a statement (empty, only a comment)
    // answers SQLITE_OK with an empty statement, whose step answers SQLITE_MISUSE.
    Prepared prepare(std::string_view sql);

    int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // The last error of this connection, also after a failed open.
    int errorCode() const;
    std::string errorMessage() const;
    // True while a transaction is open.
    bool inTransaction() const;

private:
    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    std::chrono::milliseconds busyTimeout_{kDefaultBusyTimeout};
    // Kept from a failed open, when there is no handle left to ask.
    int openErrorCode_ = SQLITE_OK;
    std::string openErrorMessage_;
};

}  // namespace platform::db
