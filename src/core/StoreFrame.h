#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Result.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

// How every store works with its SQLite file: it opens the file for one operation (one
// connection per operation, closed when the operation ends), prepares its statements through
// the connection's pool (a statement run for each row of an operation is compiled once), runs
// its transactions through Transaction, and writes its own failure records under its page id
// (request name and URL empty, begin and end time now, "WARNING"). The record texts are the
// store's: the frame only fills in the SQL and the result code.
//
// A frame is a constant value of its store; it holds no connection and no lock (each store
// holds its own).
class StoreFrame {
  public:
    enum class Kind { Query, Insert, Update, Delete };

    // The record texts of a failed "BEGIN", "COMMIT" or "ROLLBACK"; the results are "Start
    // Transation Failed", "Commit Transation Failed" and "Rollback Transation Failed".
    enum class TransactionTexts {
        // "sqlite3_exec:<start|commit|rollback> transation failed,
        // ret=<rc><separator>errorMsg=<text>"
        ExecCall,
        // "<begin|commit|rollback> transaction failed, execCode=<rc>, error=<text>"
        Named,
    };

    // The texts of one kind of statement failure: the record reads head + SQL + codeLabel + code
    // (without the code when codeLabel is empty), with `result` as its result.
    struct Failure {
        std::string head;
        std::string result;
        std::string codeLabel = ", ret=";

        std::string content(const std::string& sql, int rc) const;
    };
    // "<verb> table failed,sql=%@, ret=%ld" with "Query Failed", "Insert Failed" ...
    static Failure tableFailure(Kind kind);
    // "<call> failed, sql=%@, ret=%ld" (call "sqlite3_prepare_v2", "sqlite3_step").
    static Failure callFailure(const std::string& call, const std::string& result,
                               const std::string& codeLabel = ", ret=");
    static std::string resultWord(Kind kind);

    // `filePath` is asked anew for every operation (the sandbox may move between runs).
    StoreFrame(std::string pageId, std::string (*filePath)(),
               TransactionTexts transactionTexts = TransactionTexts::ExecCall,
               std::string transactionSeparator = ",");

    const std::string& pageId() const { return pageId_; }
    std::string filePath() const { return filePath_(); }

    // --- records ---------------------------------------------------------------------------
    void writeFailure(const std::string& content, const std::string& result,
                      const std::string& location, const std::string& level = "WARNING") const;
    void writeFailure(const Failure& failure, const std::string& sql, int rc,
                      const std::string& location) const;
    // writeFailure(tableFailure(kind), sql, rc, location).
    void statementFailure(Kind kind, const std::string& sql, int rc,
                          const std::string& location) const;
    // The INFO start record of an operation (end time and result empty); answers its begin time.
    std::string start(const std::string& content, const std::string& requestName,
                      const std::string& location) const;
    // The INFO end record after work that succeeded.
    void end(const std::string& content, const std::string& requestName,
             const std::string& location, const std::string& beginTime,
             const std::string& result) const;

    // --- the file --------------------------------------------------------------------------
    // Opens (creating when missing) the store's file; when that fails, writes "open database
    // failed, filepath=%@,retCode=%ld" / "Open Database Failed" and answers false.
    bool open(platform::db::Connection& db, const std::string& location) const;
    // Runs every statement on `db`, also after one failed; a failure writes "create table failed,
    // sql=%@, execCode=%ld, error=%s" / "Create Table Failed" (only the first one when
    // `firstFailureOnly`). True when every statement succeeded. Outside a transaction the
    // statements run in one (one disk sync for the whole schema); a failed COMMIT is recorded
    // with the same texts and answers false.
    bool createTables(platform::db::Connection& db, const std::vector<std::string>& statements,
                      const std::string& location, bool firstFailureOnly = false) const;
    // The same on the store's file, opened for it (or on the open SchemaSession of that file).
    bool createTables(const std::vector<std::string>& statements,
                      const std::string& location) const;
    // Runs `work` on `db` inside one transaction when none is open, so a schema and its indexes
    // cost one disk sync; a failed COMMIT is recorded as createTables records it. True when
    // `work` and the COMMIT succeeded.
    bool inSchemaTransaction(platform::db::Connection& db, const std::string& location,
                             const std::function<bool()>& work) const;
    // The connection of the open SchemaSession on the store's file, for a schema step that
    // also writes rows; null when there is none.
    platform::db::Connection* schemaConnection() const;

    // The schemas of several stores on one file in one transaction. While a session is open on
    // this thread, createTables(statements, location) of a frame on the session's file runs on
    // the session's connection, inside its transaction. A session that cannot open the file or
    // begin is inactive, and the stores work as without it.
    class SchemaSession {
      public:
        explicit SchemaSession(const std::string& filePath);
        // Rolls back what was not committed.
        ~SchemaSession();
        SchemaSession(const SchemaSession&) = delete;
        SchemaSession& operator=(const SchemaSession&) = delete;

        bool active() const { return transaction_ && transaction_->active(); }
        // Runs "COMMIT" and closes the session; false when it failed (nothing of the session
        // stays: the caller creates the schemas again without it). True when the session never
        // began: the stores then worked on their own connections.
        [[nodiscard]] bool commit();

      private:
        friend class StoreFrame;
        std::string path_;
        platform::db::Connection db_;
        std::unique_ptr<platform::db::Transaction> transaction_;
        SchemaSession* outer_ = nullptr;
    };

    // The connection of one operation: the caller's when given (left open), else one of its
    // own, opened on the store's file (open failure recorded) and closed when this goes.
    class Session {
      public:
        Session(const StoreFrame& frame, platform::db::Connection* given,
                const std::string& location);
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        bool ok() const { return use_ != nullptr; }
        platform::db::Connection& db() { return *use_; }

      private:
        platform::db::Connection own_;
        platform::db::Connection* use_ = nullptr;
    };

    // --- statements ------------------------------------------------------------------------
    // The statement of `sql` on `db`, reused when the operation ran it before; on failure writes
    // failure.content(sql, rc) and answers the code with an empty statement.
    platform::db::Prepared prepare(platform::db::Connection& db, const std::string& sql,
                                   const Failure& failure, const std::string& location) const;
    // The first code of `codes` that is not kOk, else kOk. Every bind of a list runs (left to
    // right): `firstFailure({st.bindText(1, a), st.bindInt(2, b)})`.
    static int firstFailure(std::initializer_list<int> codes);
    // Runs a write whose values are bound (`bound` from firstFailure): true when it reached
    // kDone; else writes failure.content(sql, code) with the bind's or the step's code.
    bool execute(platform::db::Statement& st, int bound, const Failure& failure,
                 const std::string& location) const;
    // One step of a read: kRow for a row, kDone at the end. Any other code is an error, not the
    // end of the rows: it writes failure.content(sql, code) and is answered as it is. A failed
    // bind (`bound` from firstFailure) is such an error, and the statement is not run.
    int nextRow(platform::db::Statement& st, const Failure& failure, const std::string& location,
                int bound = platform::db::kOk) const;

    // --- one statement, one transaction -------------------------------------------------------
    // Binds `values` at 1, 2, ... (a text, an int or an int64_t each); every bind runs. Answers
    // the first failing bind's code, else kOk.
    template <class... Values>
    static int bindAll(platform::db::Statement& st, const Values&... values) {
        [[maybe_unused]] int index = 0;
        return firstFailure({bindOne(st, ++index, values)...});
    }
    // Prepares `sql` on `db` (a failure writes prepareFailure), binds it with `bind(statement)`
    // (which answers a code as bindAll does) and runs it to its end: true when it completed;
    // else stepFailure is written with the bind's or the step's code.
    template <class Bind>
    bool run(platform::db::Connection& db, const std::string& sql, const Failure& prepareFailure,
             const Failure& stepFailure, const std::string& location, Bind&& bind) const {
        auto [rc, st] = prepare(db, sql, prepareFailure, location);
        if (rc != platform::db::kOk) return false;
        return execute(st, bind(st), stepFailure, location);
    }
    // run with `values` bound in order and the texts of `kind` for both failures.
    template <class... Values>
    bool write(platform::db::Connection& db, Kind kind, const std::string& sql,
               const std::string& location, const Values&... values) const {
        const Failure failure = tableFailure(kind);
        return run(db, sql, failure, failure, location,
                   [&](platform::db::Statement& st) { return bindAll(st, values...); });
    }
    // Prepares `sql` on `db`, binds it with `bind(statement)` and hands every row to
    // `row(statement)` until `row` answers false (a `row` that answers nothing sees every row).
    // Answers the code the read ended on: kDone after the last row, kRow when `row` stopped, else
    // the failing code of the prepare (prepareFailure written), the bind or a step (stepFailure
    // written).
    template <class Bind, class Row>
    int readRows(platform::db::Connection& db, const std::string& sql,
                 const Failure& prepareFailure, const Failure& stepFailure,
                 const std::string& location, Bind&& bind, Row&& row) const {
        auto [rc, st] = prepare(db, sql, prepareFailure, location);
        if (rc != platform::db::kOk) return rc;
        const int bound = bind(st);
        int step = platform::db::kRow;
        while ((step = nextRow(st, stepFailure, location, bound)) == platform::db::kRow) {
            if constexpr (std::is_void_v<
                              std::invoke_result_t<Row&, const platform::db::Statement&>>) {
                row(std::as_const(st));
            } else if (!row(std::as_const(st))) {
                return platform::db::kRow;
            }
        }
        return step;
    }
    // readRows with `values` bound in order and `failure` for both failures.
    template <class Row, class... Values>
    int query(platform::db::Connection& db, const std::string& sql, const Failure& failure,
              const std::string& location, Row&& row, const Values&... values) const {
        return readRows(
            db, sql, failure, failure, location,
            [&](platform::db::Statement& st) { return bindAll(st, values...); }, row);
    }
    // The same with the query texts of tableFailure(Kind::Query).
    template <class Row, class... Values>
    int query(platform::db::Connection& db, const std::string& sql, const std::string& location,
              Row&& row, const Values&... values) const {
        return query(db, sql, tableFailure(Kind::Query), location, row, values...);
    }
    // True when `sql` with `values` bound in order has a row; a failure is written as query
    // writes it (with `failure`, or the query texts of tableFailure(Kind::Query)).
    template <class... Values>
    bool hasRow(platform::db::Connection& db, const std::string& sql, const Failure& failure,
                const std::string& location, const Values&... values) const {
        const auto first = [](const platform::db::Statement&) { return false; };
        return query(db, sql, failure, location, first, values...) == platform::db::kRow;
    }
    template <class... Values>
    bool hasRow(platform::db::Connection& db, const std::string& sql, const std::string& location,
                const Values&... values) const {
        return hasRow(db, sql, tableFailure(Kind::Query), location, values...);
    }

    // What follows a failed COMMIT: the transaction is rolled back without a record when it goes
    // (Guard); a ROLLBACK runs at once and writes its record when it fails, also when the failed
    // COMMIT left nothing open (Rollback), or only when the COMMIT left the transaction open
    // (RollbackIfOpen).
    enum class AfterFailedCommit { Guard, Rollback, RollbackIfOpen };
    // Runs `work(db)` inside one transaction on `db`. `work` answers true to commit and false to
    // roll back; an exception from it rolls back as well (a failed ROLLBACK is recorded). True
    // when BEGIN, `work` and COMMIT succeeded; a failed BEGIN or COMMIT is recorded.
    template <class Work>
    [[nodiscard]] bool transact(platform::db::Connection& db, const std::string& location,
                                Work&& work,
                                AfterFailedCommit after = AfterFailedCommit::Guard) const {
        Transaction transaction(*this, db, location);
        if (!transaction.began()) return false;
        bool keep = false;
        try {
            keep = work(db);
        } catch (...) {
            keep = false;
        }
        if (!keep) {
            transaction.rollback();
            return false;
        }
        if (transaction.commit()) return true;
        if (after == AfterFailedCommit::Rollback ||
            (after == AfterFailedCommit::RollbackIfOpen && transaction.active())) {
            transaction.rollback();
        }
        return false;
    }
    // The same on the store's file, opened for the transaction (a failed open is recorded).
    template <class Work>
    [[nodiscard]] bool transact(const std::string& location, Work&& work,
                                AfterFailedCommit after = AfterFailedCommit::Guard) const {
        platform::db::Connection db;
        if (!open(db, location)) return false;
        return transact(db, location, work, after);
    }

    // A transaction of one operation (platform::db::Transaction) that writes the store's
    // record when its BEGIN, COMMIT or ROLLBACK fails. Still open when it goes, it is rolled
    // back without a record.
    class Transaction {
      public:
        Transaction(const StoreFrame& frame, platform::db::Connection& db,
                    const std::string& location);
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // True when BEGIN succeeded.
        bool began() const { return began_; }
        // True from a successful BEGIN until a successful COMMIT or a ROLLBACK.
        bool active() const { return transaction_.active(); }
        // Runs "COMMIT"; false (and the record) when it fails. The code is in lastCode().
        [[nodiscard]] bool commit();
        // Runs "ROLLBACK"; false (and the record) when it fails, also when nothing was open.
        bool rollback();
        int lastCode() const { return lastCode_; }

      private:
        void record(const char* step, int rc);

        const StoreFrame& frame_;
        std::string location_;
        platform::db::Transaction transaction_;
        bool began_ = false;
        int lastCode_ = platform::db::kOk;
    };

  private:
    static int bindOne(platform::db::Statement& st, int index, const std::string& text) {
        return st.bindText(index, text);
    }
    static int bindOne(platform::db::Statement& st, int index, int value) {
        return st.bindInt(index, value);
    }
    static int bindOne(platform::db::Statement& st, int index, int64_t value) {
        return st.bindInt64(index, value);
    }

    std::string pageId_;
    std::string (*filePath_)();
    TransactionTexts transactionTexts_;
    std::string transactionSeparator_;
};
