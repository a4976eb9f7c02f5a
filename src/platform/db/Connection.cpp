/*
 * Owns one SQLite handle and turns calls on it into result codes, with every path prepared for a
 * closed connection. open sets up the handle and its busy time-out together, and keeps the error
 * itself when either fails. prepare compiles afresh, while prepareCached first asks a pool shared
 * with the lent statements, which hold it weakly and return to it when done. Both refuse to work
 * once a guarded transaction has been lost.
 */
#include "platform/db/Connection.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "platform/db/StatementPool.h"

namespace platform::db {

Connection::~Connection() {
    close();
}

// The source is left without handle, pool or guard mark, so its destructor has nothing to close.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      busyTimeout_(other.busyTimeout_),
      openErrorCode_(other.openErrorCode_),
      openErrorMessage_(std::move(other.openErrorMessage_)),
      pool_(std::move(other.pool_)),
      guarded_(std::exchange(other.guarded_, false)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The handle held so far must be closed before it is overwritten, or it would leak.
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        busyTimeout_ = other.busyTimeout_;
        openErrorCode_ = other.openErrorCode_;
        openErrorMessage_ = std::move(other.openErrorMessage_);
        pool_ = std::move(other.pool_);
        guarded_ = std::exchange(other.guarded_, false);
    }
    return *this;
}

int Connection::open(const std::filesystem::path& path, int flags,
                     std::chrono::milliseconds busyTimeout) {
    close();
    path_ = path;
    openErrorCode_ = SQLITE_OK;
    openErrorMessage_.clear();

    sqlite3* db = nullptr;
    // A connection is used by one thread at a time, so SQLite's lock around every call of it
    // would only cost.
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // setBusyTimeout works on db_, so the handle is stored first. If that call fails, it is
        // taken out again and the connection counts as closed.
        db_ = db;
        rc = setBusyTimeout(busyTimeout);
        if (rc == SQLITE_OK) return SQLITE_OK;
        db = std::exchange(db_, nullptr);
    }
    // SQLite usually hands back a handle even when the open fails; it only carries the error.
    openErrorCode_ = rc;
    // The text is copied before the close because SQLite's message belongs to the handle. Closing
    // a null handle does nothing.
    openErrorMessage_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return rc;
}

int Connection::close() {
    // The idle statements go first; lent ones finalize themselves once the pool is gone.
    pool_.reset();
    if (!db_) return SQLITE_OK;
    // close_v2 defers the release while statements are alive, so they never dangle.
    int rc = sqlite3_close_v2(db_);
    db_ = nullptr;
    return rc;
}

int Connection::setBusyTimeout(std::chrono::milliseconds timeout) {
    if (!db_) return SQLITE_MISUSE;
    auto ms = timeout.count();
    // SQLite takes an int, so the value is clamped: -1 becomes 0, which means no waiting.
    // busyTimeout_ then keeps the clamped value, not the one asked for.
    int value = ms < 0 ? 0 : (ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    int rc = sqlite3_busy_timeout(db_, value);
    if (rc == SQLITE_OK) busyTimeout_ = std::chrono::milliseconds(value);
    return rc;
}

int Connection::exec(std::string_view sql, std::string* errorMessage) {
    if (errorMessage) errorMessage->clear();
    if (!db_) {
        if (errorMessage) *errorMessage = sqlite3_errstr(SQLITE_MISUSE);
        return SQLITE_MISUSE;
    }
    std::string text(sql);  // sqlite3_exec needs a terminated text
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && errorMessage) {
        *errorMessage = message ? message : sqlite3_errmsg(db_);
    }
    // SQLite allocated the message, so SQLite must free it; a null pointer is accepted.
    sqlite3_free(message);
    return rc;
}

Prepared Connection::prepare(std::string_view sql) {
    Prepared result;
    if (!db_) return result;
    if (transactionLost()) {
        result.code = SQLITE_ABORT;
        return result;
    }
    if (sql.size() > static_cast<size_t>(INT_MAX)) {
        result.code = SQLITE_TOOBIG;
        return result;
    }
    sqlite3_stmt* stmt = nullptr;
    // The length is passed along, so the view needs no terminator. A default-made view has a null
    // pointer and is replaced by "".
    result.code = sqlite3_prepare_v2(db_, sql.data() ? sql.data() : "",
                                     static_cast<int>(sql.size()), &stmt, nullptr);
    if (result.code == SQLITE_OK) {
        result.statement = Statement(stmt);
    } else {
        sqlite3_finalize(stmt);
    }
    return result;
}

Prepared Connection::prepareCached(std::string_view sql) {
    if (!db_) return Prepared{};
    if (transactionLost()) return Prepared{SQLITE_ABORT, Statement()};
    if (!pool_) pool_ = std::make_shared<StatementPool>();
    if (sqlite3_stmt* idle = pool_->take(sql)) return Prepared{SQLITE_OK, Statement(idle, pool_)};
    Prepared fresh = prepare(sql);
    // SQL without a statement compiles with kOk but has no handle, so there is nothing to lend and
    // it bypasses the pool.
    if (fresh.code != SQLITE_OK || !fresh.statement) return fresh;
    sqlite3_stmt* stmt = fresh.statement.handle();
    // The statement changes hands: from now on the pool decides when it is finalized.
    Statement released = std::move(fresh.statement);
    // The pool must know the statement before a Statement that points home to it exists, as that
    // one gives it back when it ends.
    pool_->lend(stmt, sql);
    return Prepared{SQLITE_OK, Statement(released.release(), pool_)};
}

size_t Connection::cachedStatementCount() const {
    return pool_ ? pool_->idleCount() : 0;
}

int64_t Connection::lastInsertRowId() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int Connection::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

int Connection::errorCode() const {
    if (db_) return sqlite3_errcode(db_);
    return openErrorCode_;
}

// The live handle is asked first, then the error saved by a failed open. A connection with neither
// answers the misuse text.
std::string Connection::errorMessage() const {
    if (db_) return sqlite3_errmsg(db_);
    if (openErrorCode_ != SQLITE_OK) return openErrorMessage_;
    return sqlite3_errstr(SQLITE_MISUSE);
}

// SQLite turns autocommit back on when it rolls back by itself, which is how transactionLost
// notices it.
bool Connection::inTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

}  // namespace platform::db
