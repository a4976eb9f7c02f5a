#pragma once

#include <string>

#include "platform/db/Connection.h"

namespace platform::db {

// A transaction guard: "BEGIN" on construction, "COMMIT" when the caller says so, "ROLLBACK" on
// destruction when the transaction is still open (not committed, or its COMMIT failed and left
// it open). A failed statement inside the transaction does not end it: the caller decides
// whether to commit or roll back. A failure that SQLite answers by ending the transaction itself
// (a full disk, an I/O error) leaves the guard active with nothing open: until the guard ends,
// the connection prepares no statement (Connection::transactionLost), so the rest of the work
// cannot commit piece by piece, and commit fails.
//
// Once the transaction has ended (committed, rolled back, or BEGIN failed), commit and rollback
// answer kMisuse without running anything, so a guard whose BEGIN failed can never commit
// or roll back a transaction somebody else opened.
class Transaction {
  public:
    enum class Mode { Deferred, Immediate, Exclusive };

    explicit Transaction(Connection& connection, Mode mode = Mode::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The result of "BEGIN"; kOk when the transaction started.
    int beginCode() const { return beginCode_; }
    // True from a successful BEGIN until a successful COMMIT or a ROLLBACK.
    bool active() const { return active_; }

    // Runs "COMMIT". When it fails and SQLite keeps the transaction open (kBusy, a deferred
    // constraint), the guard stays active: commit may be tried again, else it rolls back.
    [[nodiscard]] int commit();
    // Runs "ROLLBACK"; the guard is done whatever the result.
    int rollback();

    // SQLite's error text of the last BEGIN, COMMIT or ROLLBACK that failed; "" after success.
    const std::string& errorMessage() const { return errorMessage_; }

  private:
    void setActive(bool active);

    Connection& connection_;
    int beginCode_ = kMisuse;
    bool active_ = false;
    std::string errorMessage_;
};

}  // namespace platform::db
