#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/Result.h"
#include "platform/db/Statement.h"

struct sqlite3;

namespace platform::db {

class StatementPool;

// What prepare hands back: SQLite's result code and, when it is kOk, the statement.
// `auto [rc, statement] = db.prepare("SELECT ... WHERE id=?");`
struct [[nodiscard]] Prepared {
    int code = kMisuse;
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
    static constexpr int kDefaultFlags = kOpenReadWrite | kOpenCreate;
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (and with kOpenCreate creates) the file and sets the busy time-out, so a
    // locked database is waited for instead of failing at once. Closes whatever was open
    // before. On failure the connection stays closed, and errorCode/errorMessage tell why.
    [[nodiscard]] int open(const std::filesystem::path& path, int flags = kDefaultFlags,
                           std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    // Closes the connection; statements still alive keep it until they are finalized. Nothing to
    // check for the callers: close_v2 only fails on a misuse, and the handle is let go anyway.
    int close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::filesystem::path& path() const { return path_; }

    int setBusyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds busyTimeout() const { return busyTimeout_; }

    // Runs fixed SQL (one or more statements, no values). `errorMessage`, when given, receives
    // SQLite's error text on failure and is cleared on success.
    [[nodiscard]] int exec(std::string_view sql, std::string* errorMessage = nullptr);
    // Compiles the first statement of `sql`. SQL without a statement (empty, only a comment)
    // answers kOk with an empty statement, whose step answers kMisuse.
    Prepared prepare(std::string_view sql);
    // The same, but the statement is kept by the connection when the caller is done with it
    // (reset, bindings cleared) and lent again for the same SQL text, so a statement run for
    // every row of an operation is compiled once per connection. Do not ask for the same text
    // while its earlier statement is still in use: that one is not shared, a second is made.
    Prepared prepareCached(std::string_view sql);
    // Idle statements the connection keeps for prepareCached.
    size_t cachedStatementCount() const;

    int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // The last error of this connection, also after a failed open.
    int errorCode() const;
    std::string errorMessage() const;
    // True while a transaction is open.
    bool inTransaction() const;
    // True while a Transaction guard still holds a transaction that SQLite ended by itself (a
    // full disk, an I/O error). Every statement would then commit on its own, outside the work
    // the guard stands for, so prepare and prepareCached answer kAbort until the guard ends.
    bool transactionLost() const { return guarded_ && !inTransaction(); }

  private:
    friend class Transaction;

    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    std::chrono::milliseconds busyTimeout_{kDefaultBusyTimeout};
    // Kept from a failed open, when there is no handle left to ask.
    int openErrorCode_ = kOk;
    std::string openErrorMessage_;
    // Made on the first prepareCached; dropped (finalizing its statements) on close.
    std::shared_ptr<StatementPool> pool_;
    // Set by the Transaction guard while its transaction is active.
    bool guarded_ = false;
};

}  // namespace platform::db
