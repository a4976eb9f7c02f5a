/*
 * Carries out a store's SQLite operations and turns each failing result code into a log record
 * under the store's page id. An operation opens or borrows a connection, prepares, binds and steps
 * its statements, and may run inside a transaction; failures on these paths end in writeFailure,
 * which hands them to ClientLog. Schema work has one extra path: a thread-local chain of schema
 * sessions lets createTables find a connection that is already open on the same file and join its
 * transaction. A session must therefore be destroyed on the thread that made it, innermost first.
 */
#include "core/StoreFrame.h"

#include <cctype>
#include <utility>

#include "core/ClientLog.h"
#include "core/GlobalSets.h"

using platform::db::Connection;
using platform::db::Prepared;
using platform::db::Statement;

std::string StoreFrame::Failure::content(const std::string& sql, int rc) const {
    // An empty codeLabel drops the code altogether. With the default label, an insert on SQL "X"
    // that fails with 5 reads "insert table failed,sql=X, ret=5".
    if (codeLabel.empty()) return head + sql;
    return head + sql + codeLabel + std::to_string(rc);
}

std::string StoreFrame::resultWord(Kind kind) {
    switch (kind) {
        case Kind::Query:
            return "Query Failed";
        case Kind::Insert:
            return "Insert Failed";
        case Kind::Update:
            return "Update Failed";
        case Kind::Delete:
            return "Delete Failed";
    }
    // Reached only by a value outside the enumerators, which then reads as a query, just as the
    // initial verb in tableFailure does.
    return "Query Failed";
}

StoreFrame::Failure StoreFrame::tableFailure(Kind kind) {
    const char* verb = "query";
    switch (kind) {
        case Kind::Query:
            verb = "query";
            break;
        case Kind::Insert:
            verb = "insert";
            break;
        case Kind::Update:
            verb = "update";
            break;
        case Kind::Delete:
            verb = "delete";
            break;
    }
    return Failure{std::string(verb) + " table failed,sql=", resultWord(kind)};
}

StoreFrame::Failure StoreFrame::callFailure(const std::string& call, const std::string& result,
                                            const std::string& codeLabel) {
    return Failure{call + " failed, sql=", result, codeLabel};
}

StoreFrame::StoreFrame(std::string pageId, std::string (*filePath)(),
                       TransactionTexts transactionTexts, std::string transactionSeparator)
    : pageId_(std::move(pageId)),
      filePath_(filePath),
      transactionTexts_(transactionTexts),
      transactionSeparator_(std::move(transactionSeparator)) {}

// --- records -------------------------------------------------------------------------------

void StoreFrame::writeFailure(const std::string& content, const std::string& result,
                              const std::string& location, const std::string& level) const {
    const std::string now = GlobalSets::getCurrentTime();
    // A warning marks a moment, so both times come from one reading of the clock; other levels
    // read it again.
    const std::string endTime = level == "WARNING" ? now : GlobalSets::getCurrentTime();
    ClientLog::shared().ZamWriteRunLog(pageId_, content, std::string(), std::string(), location,
                                       now, endTime, result, level);
}

void StoreFrame::writeFailure(const Failure& failure, const std::string& sql, int rc,
                              const std::string& location) const {
    writeFailure(failure.content(sql, rc), failure.result, location);
}

void StoreFrame::statementFailure(Kind kind, const std::string& sql, int rc,
                                  const std::string& location) const {
    writeFailure(tableFailure(kind), sql, rc, location);
}

std::string StoreFrame::start(const std::string& content, const std::string& requestName,
                              const std::string& location) const {
    const std::string beginTime = GlobalSets::getCurrentTime();
    ClientLog::shared().ZamWriteRunLog(pageId_, content, requestName, std::string(), location,
                                       beginTime, std::string(), std::string(),
                                       std::string("INFO"));
    // The caller passes this value on to end(), so that the start and end records of one operation
    // carry the same begin time.
    return beginTime;
}

void StoreFrame::end(const std::string& content, const std::string& requestName,
                     const std::string& location, const std::string& beginTime,
                     const std::string& result) const {
    ClientLog::shared().ZamWriteRunLog(pageId_, content, requestName, std::string(), location,
                                       beginTime, GlobalSets::getCurrentTime(), result,
                                       std::string("INFO"));
}

// --- the file ------------------------------------------------------------------------------

bool StoreFrame::open(Connection& db, const std::string& location) const {
    // Asked once, so that the record names the very path that was tried.
    const std::string path = filePath();
    const int rc = db.open(path);
    if (rc == platform::db::kOk) return true;
    writeFailure("open database failed, filepath=" + path + ",retCode=" + std::to_string(rc),
                 "Open Database Failed", location);
    return false;
}

namespace {
// The open schema session of this thread, innermost first.
thread_local StoreFrame::SchemaSession* t_schemaSession = nullptr;
}  // namespace

bool StoreFrame::inSchemaTransaction(Connection& db, const std::string& location,
                                     const std::function<bool()>& work) const {
    // SQLite refuses a BEGIN inside a transaction, so the work joins the open one, and its COMMIT
    // or ROLLBACK stays with whoever began it.
    if (db.inTransaction()) return work();
    platform::db::Transaction transaction(db);
    // Without a transaction each statement commits on its own: slower, still correct.
    if (transaction.beginCode() != platform::db::kOk) return work();
    // A false answer does not roll back: the COMMIT below still runs, so the tables that could be
    // created stay, and the caller gets false.
    const bool done = work();
    // A failure of the kind that ends a transaction (full disk, I/O) left nothing to commit.
    if (!db.inTransaction()) return false;
    const int rc = transaction.commit();
    if (rc == platform::db::kOk) return done;
    writeFailure("create table failed, sql=COMMIT, execCode=" + std::to_string(rc) +
                     ", error=" + transaction.errorMessage(),
                 "Create Table Failed", location);
    return false;
}

bool StoreFrame::createTables(Connection& db, const std::vector<std::string>& statements,
                              const std::string& location, bool firstFailureOnly) const {
    return inSchemaTransaction(db, location, [&] {
        bool all = true;
        for (const auto& sql : statements) {
            std::string error;
            const int rc = db.exec(sql, &error);
            if (rc == platform::db::kOk) continue;
            // `all` is still true only before the first failure, so it must be cleared after this
            // test. If the second and third of three statements fail, firstFailureOnly writes one
            // record, otherwise two are written.
            if (all || !firstFailureOnly) {
                writeFailure("create table failed, sql=" + sql +
                                 ", execCode=" + std::to_string(rc) + ", error=" + error,
                             "Create Table Failed", location);
            }
            all = false;
        }
        return all;
    });
}

Connection* StoreFrame::schemaConnection() const {
    // Searches from the innermost session outward, passing over inactive ones. Paths are compared
    // as plain text, so two spellings of one file do not match.
    for (SchemaSession* session = t_schemaSession; session; session = session->outer_) {
        if (session->active() && session->path_ == filePath()) return &session->db_;
    }
    return nullptr;
}

bool StoreFrame::createTables(const std::vector<std::string>& statements,
                              const std::string& location) const {
    // On a session's connection the statements last only once the session commits; true here does
    // not yet mean they are stored.
    if (Connection* shared = schemaConnection()) return createTables(*shared, statements, location);
    Connection db;
    if (!open(db, location)) return false;
    return createTables(db, statements, location);
}

StoreFrame::SchemaSession::SchemaSession(const std::string& filePath)
    : path_(filePath), outer_(t_schemaSession) {
    // Registered even when the open below fails, because the destructor restores the outer session
    // unconditionally. An inactive session is skipped by schemaConnection.
    t_schemaSession = this;
    if (db_.open(path_) != platform::db::kOk) return;
    transaction_ = std::make_unique<platform::db::Transaction>(db_);
}

StoreFrame::SchemaSession::~SchemaSession() {
    // Ends the transaction while db_ is still open; an uncommitted one is rolled back here.
    transaction_.reset();
    t_schemaSession = outer_;
}

bool StoreFrame::SchemaSession::commit() {
    if (!transaction_ || transaction_->beginCode() != platform::db::kOk) return true;
    if (!active()) return false;
    // The outcome is taken before the reset. After it active() is false, so later createTables
    // calls open their own connections although this session is still in the chain.
    const bool committed = transaction_->commit() == platform::db::kOk;
    // Not committed: rolled back when the guard goes.
    transaction_.reset();
    return committed;
}

// When no connection is given and the open fails, use_ stays null; callers must check ok() before
// db(), which dereferences it.
StoreFrame::Session::Session(const StoreFrame& frame, Connection* given,
                             const std::string& location) {
    if (given) {
        use_ = given;
    } else if (frame.open(own_, location)) {
        use_ = &own_;
    }
}

// --- statements ----------------------------------------------------------------------------

Prepared StoreFrame::prepare(Connection& db, const std::string& sql, const Failure& failure,
                             const std::string& location) const {
    Prepared prepared = db.prepareCached(sql);
    // After SQLite ended the transaction, every later statement of the work is refused: the
    // failure that ended it and the COMMIT are recorded, one record per refused row would not say
    // more.
    if (prepared.code != platform::db::kOk && !db.transactionLost()) {
        writeFailure(failure, sql, prepared.code, location);
    }
    // The code is answered even when no record was written, so callers still stop on it.
    return prepared;
}

int StoreFrame::firstFailure(std::initializer_list<int> codes) {
    // The binds ran while the list was being built, so stopping early here skips none of them.
    // {kOk, 25, 21} gives 25.
    for (const int code : codes) {
        if (code != platform::db::kOk) return code;
    }
    return platform::db::kOk;
}

bool StoreFrame::execute(Statement& st, int bound, const Failure& failure,
                         const std::string& location) const {
    // After a failed bind the statement is not stepped, since it would run with a value missing;
    // the bind's code is reported instead.
    const int rc = bound == platform::db::kOk ? st.step() : bound;
    // Only kDone counts as success, so a statement that yields a row is recorded as failed; reads
    // go through nextRow.
    if (rc == platform::db::kDone) return true;
    writeFailure(failure, st.sql(), rc, location);
    return false;
}

int StoreFrame::nextRow(Statement& st, const Failure& failure, const std::string& location,
                        int bound) const {
    const int rc = bound == platform::db::kOk ? st.step() : bound;
    if (rc != platform::db::kRow && rc != platform::db::kDone) {
        writeFailure(failure, st.sql(), rc, location);
    }
    return rc;
}

// --- transactions --------------------------------------------------------------------------

StoreFrame::Transaction::Transaction(const StoreFrame& frame, Connection& db,
                                     const std::string& location)
    : frame_(frame), location_(location), transaction_(db) {
    // A failed BEGIN shows in began() only; lastCode_ keeps kOk, as it follows just commit and
    // rollback.
    began_ = transaction_.beginCode() == platform::db::kOk;
    if (!began_) record("start", transaction_.beginCode());
}

bool StoreFrame::Transaction::commit() {
    lastCode_ = transaction_.commit();
    if (lastCode_ == platform::db::kOk) return true;
    // Nothing is rolled back here: transact chooses what follows by its AfterFailedCommit, and
    // otherwise the guard does it on destruction.
    record("commit", lastCode_);
    return false;
}

bool StoreFrame::Transaction::rollback() {
    // Replaces the code of an earlier failed commit, so read lastCode() before rolling back if
    // that code matters.
    lastCode_ = transaction_.rollback();
    if (lastCode_ == platform::db::kOk) return true;
    record("rollback", lastCode_);
    return false;
}

void StoreFrame::Transaction::record(const char* step, int rc) {
    std::string result = step;
    // toupper is undefined for negative values other than EOF, hence the cast. `step` must not be
    // empty.
    result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    const std::string error = transaction_.errorMessage();
    if (frame_.transactionTexts_ == TransactionTexts::Named) {
        // Only the content says "begin"; the result is still built from "start". A BEGIN failing
        // with 5 gives "begin transaction failed, execCode=5, error=..." under "Start Transation
        // Failed".
        const std::string verb = std::string(step) == "start" ? "begin" : step;
        frame_.writeFailure(
            verb + " transaction failed, execCode=" + std::to_string(rc) + ", error=" + error,
            result + " Transation Failed", location_);
        return;
    }
    // With the default separator a COMMIT failing with 5 reads "sqlite3_exec:commit transation
    // failed, ret=5,errorMsg=..."; the separator brings its own spacing.
    frame_.writeFailure("sqlite3_exec:" + std::string(step) + " transation failed, ret=" +
                            std::to_string(rc) + frame_.transactionSeparator_ + "errorMsg=" + error,
                        result + " Transation Failed", location_);
}
