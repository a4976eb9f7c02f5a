#include "platform/db/Transaction.h"

#include <sqlite3.h>

namespace platform::db {

namespace {

const char* beginSql(Transaction::Mode mode) {
    switch (mode) {
        case Transaction::Mode::Immediate:
            return "BEGIN IMMEDIATE";
        case Transaction::Mode::Exclusive:
            return "BEGIN EXCLUSIVE";
        case Transaction::Mode::Deferred:
            break;
    }
    return "BEGIN";
}

}  // namespace

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
    beginCode_ = connection_.exec(beginSql(mode), &errorMessage_);
    // A failed BEGIN leaves the connection's flag to the guard already open, if any.
    if (beginCode_ == SQLITE_OK) setActive(true);
}

Transaction::~Transaction() {
    // A destructor has nobody to tell; SQLite ends the transaction when the connection closes.
    if (active_ && connection_.inTransaction()) (void)rollback();
    if (active_) setActive(false);
}

void Transaction::setActive(bool active) {
    active_ = active;
    connection_.guarded_ = active;
}

int Transaction::commit() {
    if (!active_) return SQLITE_MISUSE;
    int rc = connection_.exec("COMMIT", &errorMessage_);
    // Some failures end the transaction by themselves; only an open one is still ours.
    setActive(rc != SQLITE_OK && connection_.inTransaction());
    return rc;
}

int Transaction::rollback() {
    if (!active_) return SQLITE_MISUSE;
    setActive(false);
    return connection_.exec("ROLLBACK", &errorMessage_);
}

}  // namespace platform::db
