/*
 * Checks the layer through which stores open an SQLite file, run statements and transactions on
 * it, and log what fails. A typical test opens a connection through a frame, runs a prepare,
 * write, query or transaction that is made to go wrong, and compares the captured log with the
 * exact record text. The failures come from SQLite itself: deferred foreign keys that break at
 * COMMIT, triggers that roll back, a nested BEGIN, or a bind past the last parameter. Where it
 * matters what was really committed, the file is read on a separate connection. Some tests drive
 * real stores instead, to see that they record such failures too.
 */
#include "core/StoreFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Database.h"
#include "logging/ConfigLogDB.h"
#include "messaging/store/MsgFileDB.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

namespace db = platform::db;
using msgstoretest::contents;
using platform::Value;

// The page id that the fixture's frames log under; contents() is given it to pick their records
// out of the captured log.
const std::string kPage = "frame_test.view";

std::string sharedFile() {
    // The frames receive the address of this function, not a path.
    return Database::dataFilePath();
}

// A frame on the shared file, with the message stores' and the settings store's record texts.
class StoreFrameTest : public msgstoretest::MsgStoreTest {
  protected:
    StoreFrame frame_{kPage, &sharedFile};
    // Same page and file as frame_, so only the wording of transaction records differs:
    // "ret=19,errorMsg=..." from frame_ and "execCode=19, error=..." from this one.
    StoreFrame named_{kPage, &sharedFile, StoreFrame::TransactionTexts::Named};

    // For statements that must succeed. ASSERT_EQ needs a void function and leaves only this
    // helper, so after a failure the calling test is marked failed but its body goes on.
    void run(db::Connection& connection, const std::string& sql) {
        std::string error;
        ASSERT_EQ(connection.exec(sql, &error), db::kOk) << sql << ": " << error;
    }
};

// One style of transaction records: which frame to use and the full text expected for a failed
// start, commit and rollback.
struct TransactionCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool named;
    std::string start, commit, rollback;
};

// Adds the parameter to the fixture, so that the same failing steps run once on frame_ and once on
// named_.
class StoreFrameTransactionTest : public StoreFrameTest,
                                  public ::testing::WithParamInterface<TransactionCase> {};

TEST_P(StoreFrameTransactionTest, FailedStepsWriteTheStoresRecords) {
    const TransactionCase& c = GetParam();
    const StoreFrame& frame = c.named ? named_ : frame_;
    db::Connection connection;
    ASSERT_TRUE(frame.open(connection, "here"));
    // A deferred foreign key is checked at COMMIT, which then fails and keeps the transaction.
    run(connection, "PRAGMA foreign_keys=ON");
    run(connection, "CREATE TABLE parent (id integer primary key)");
    run(connection,
        "CREATE TABLE child (pid integer REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    // Capture starts after the tables exist, so only the steps under test can add records.
    testsupport::LogCapture log;
    {
        StoreFrame::Transaction transaction(frame, connection, "here");
        ASSERT_TRUE(transaction.began());
        // No parent 7 exists, yet the INSERT succeeds because the check is deferred; the violation
        // surfaces at COMMIT.
        run(connection, "INSERT INTO child VALUES (7)");
        EXPECT_FALSE(transaction.commit());
        EXPECT_EQ(transaction.lastCode(), db::kConstraint);
        EXPECT_TRUE(transaction.active());
        // The failed COMMIT left the transaction open, so an explicit rollback is still possible
        // and succeeds. Without it the plain BEGIN further down would fail.
        EXPECT_TRUE(transaction.rollback());
    }
    // BEGIN inside an open transaction fails; the guard then neither commits nor rolls back
    // (the record of its refused ROLLBACK carries the last error, the BEGIN's).
    run(connection, "BEGIN");
    {
        StoreFrame::Transaction transaction(frame, connection, "here");
        EXPECT_FALSE(transaction.began());
        // A guard that did not begin a transaction refuses to roll back and reports kMisuse.
        // Otherwise it would discard the work of whoever opened the outer transaction.
        EXPECT_FALSE(transaction.rollback());
        EXPECT_EQ(transaction.lastCode(), db::kMisuse);
    }
    // Checked after the guard's destructor has run: the outer transaction has to survive that as
    // well.
    EXPECT_TRUE(connection.inTransaction());
    run(connection, "ROLLBACK");

    // Comparing whole vectors fixes the number of records too: exactly one for each failed step,
    // with nothing added by the guards' destructors.
    EXPECT_EQ(contents(log, kPage, "Commit Transation Failed"), std::vector<std::string>{c.commit});
    EXPECT_EQ(contents(log, kPage, "Start Transation Failed"), std::vector<std::string>{c.start});
    EXPECT_EQ(contents(log, kPage, "Rollback Transation Failed"),
              std::vector<std::string>{c.rollback});
    for (const auto& record : log.runRecords(kPage)) EXPECT_EQ(record.text("le"), "WARNING");
}

// Both cases expect the same SQLite codes, 1 for the nested BEGIN, 19 for the foreign key and 21
// for the refused rollback, with the same messages. Only the words around them change.
INSTANTIATE_TEST_SUITE_P(
    Texts, StoreFrameTransactionTest,
    ::testing::Values(
        TransactionCase{"ExecCall", false,
                        "sqlite3_exec:start transation failed, ret=1,errorMsg=cannot start a "
                        "transaction within a transaction",
                        "sqlite3_exec:commit transation failed, ret=19,errorMsg=FOREIGN KEY "
                        "constraint failed",
                        "sqlite3_exec:rollback transation failed, ret=21,errorMsg=cannot start a "
                        "transaction within a transaction"},
        TransactionCase{"Named", true,
                        "begin transaction failed, execCode=1, error=cannot start a transaction "
                        "within a transaction",
                        "commit transaction failed, execCode=19, error=FOREIGN KEY constraint "
                        "failed",
                        "rollback transaction failed, execCode=21, error=cannot start a "
                        "transaction within a transaction"}),
    [](const ::testing::TestParamInfo<TransactionCase>& info) { return info.param.name; });

TEST_F(StoreFrameTest, StatementPreparedOncePerOperationIsReusedAcrossRows) {
    db::Connection connection;
    ASSERT_TRUE(frame_.open(connection, "here"));
    run(connection, "CREATE TABLE t (id integer)");
    const std::string insert = "INSERT INTO t VALUES (?)";
    const db::Statement* first = nullptr;
    for (int id = 1; id <= 3; ++id) {
        // The statement is handed out for one pass of the loop. When st goes out of scope it
        // returns to the connection's cache, where the next pass finds it by its SQL text.
        auto [rc, st] = frame_.prepare(connection, insert, StoreFrame::tableFailure({}), "here");
        ASSERT_EQ(rc, db::kOk);
        if (!first) first = &st;
        // Bindings of the earlier row are cleared: an unbound value would insert NULL.
        EXPECT_EQ(st.parameterCount(), 1);
        // The bind is an argument, so it runs before execute is entered, and execute receives its
        // result code along with the statement.
        EXPECT_TRUE(frame_.execute(st, st.bindInt(1, id), StoreFrame::tableFailure({}), "here"));
        // A statement in use is out of the cache, hence 0 here and 1 once the loop has ended.
        // Three separately prepared statements would have shown up in that later count.
        EXPECT_EQ(connection.cachedStatementCount(), 0u);
    }
    EXPECT_EQ(connection.cachedStatementCount(), 1u);
    // Prepared outside the cache. group_concat skips NULLs, so a binding that got lost would
    // shorten the expected "1,2,3".
    auto [rc, st] = connection.prepare("SELECT group_concat(id) FROM t");
    ASSERT_EQ(rc, db::kOk);
    ASSERT_EQ(st.step(), db::kRow);
    EXPECT_EQ(st.columnText(0), "1,2,3");
}

TEST_F(StoreFrameTest, SameStatementAskedForWhileInUseGetsASecondOne) {
    db::Connection connection;
    ASSERT_TRUE(frame_.open(connection, "here"));
    const std::string sql = "SELECT 1 UNION ALL SELECT 2";
    // Held open on its first row while the same text is asked for again below.
    auto outer = connection.prepareCached(sql);
    ASSERT_EQ(outer.code, db::kOk);
    ASSERT_EQ(outer.statement.step(), db::kRow);
    {
        auto inner = connection.prepareCached(sql);
        ASSERT_EQ(inner.code, db::kOk);
        // With one shared handle, the inner step would move the outer read on, and resetting it
        // would send the outer read back to its first row.
        EXPECT_NE(inner.statement.handle(), outer.statement.handle());
        ASSERT_EQ(inner.statement.step(), db::kRow);
    }
    // The outer read goes on where it was.
    ASSERT_EQ(outer.statement.step(), db::kRow);
    // The second value, not the first again, shows that the inner statement's use and release did
    // not disturb this read.
    EXPECT_EQ(outer.statement.columnText(0), "2");
}

TEST_F(StoreFrameTest, ReadThatEndsOnAnErrorIsRecordedNotTakenForTheEnd) {
    db::Connection connection;
    ASSERT_TRUE(frame_.open(connection, "here"));
    run(connection, "CREATE TABLE n (v integer)");
    // abs() of the smallest integer fails at run time: the second row is an error.
    run(connection, "INSERT INTO n VALUES (1), (-9223372036854775807 - 1)");
    testsupport::LogCapture log;
    // This failure description supplies both the title "Query Failed" and the opening words "query
    // table failed,sql=". The SQL and the code are added when something fails.
    const auto failure = StoreFrame::tableFailure(StoreFrame::Kind::Query);
    auto [rc, st] = frame_.prepare(connection, "select abs(v) from n", failure, "here");
    ASSERT_EQ(rc, db::kOk);
    // The first row gives abs(1); the second overflows. A loop that tests only for kRow stops the
    // same way on kError as on kDone, so the record is what reveals that rows are missing.
    EXPECT_EQ(frame_.nextRow(st, failure, "here"), db::kRow);
    EXPECT_EQ(frame_.nextRow(st, failure, "here"), db::kError);
    EXPECT_EQ(contents(log, kPage, "Query Failed"),
              std::vector<std::string>{"query table failed,sql=select abs(v) from n, ret=1"});
}

TEST_F(StoreFrameTest, FailedBindIsAFailureOfTheStatement) {
    db::Connection connection;
    ASSERT_TRUE(frame_.open(connection, "here"));
    run(connection, "CREATE TABLE t (id integer)");
    testsupport::LogCapture log;
    // Unlike tableFailure, this form names the call that failed and takes the record's title from
    // the caller.
    const auto failure = StoreFrame::callFailure("sqlite3_step", "Insert Failed");
    auto [rc, st] = frame_.prepare(connection, "INSERT INTO t VALUES (?)", failure, "here");
    ASSERT_EQ(rc, db::kOk);
    // Index 2 does not exist: nothing is inserted with a missing value.
    const int bound = StoreFrame::firstFailure({st.bindInt(1, 5), st.bindInt(2, 6)});
    // Index 1 binds and index 2 gives 25, so the pair as a whole counts as failed.
    EXPECT_EQ(bound, db::kRange);
    // Given a failed bind code, execute does not run the statement and records that code, although
    // the text names sqlite3_step.
    EXPECT_FALSE(frame_.execute(st, bound, failure, "here"));
    EXPECT_EQ(
        contents(log, kPage, "Insert Failed"),
        std::vector<std::string>{"sqlite3_step failed, sql=INSERT INTO t VALUES (?), ret=25"});
    auto [countRc, count] = connection.prepare("SELECT count(*) FROM t");
    ASSERT_EQ(countRc, db::kOk);
    ASSERT_EQ(count.step(), db::kRow);
    // Zero rows: the value 5, which did bind, was not inserted either.
    EXPECT_EQ(count.columnInt(0), 0);
}

// The stores' own read loops: a row that cannot be read is recorded, not taken for the end.
TEST_F(StoreFrameTest, StoreReadLoopsRecordAnErrorPartWay) {
    // The table is created so that the drop has something to remove; then a view takes its name.
    // The store's own select runs unchanged over rows chosen here: the first is readable, while
    // the second overflows in abs() and gives code 1.
    ASSERT_TRUE(MsgFileDB::createTable());
    ASSERT_EQ(msgstoretest::exec(sharedFile(), "drop table msg_file_table"), db::kOk);
    ASSERT_EQ(msgstoretest::exec(sharedFile(),
                                 "create view msg_file_table (fid, file_path, create_date) as "
                                 "select 1, '/nowhere/a', '2000-01-01 00:00:00' union all "
                                 "select abs(-9223372036854775807 - 1), '/nowhere/b', "
                                 "'2000-01-01 00:00:01'"),
              db::kOk);
    testsupport::LogCapture log;
    EXPECT_TRUE(MsgFileDB::msgFileDBInstance().getMsgFileBeforeDate("2001-01-01").empty());
    const auto fileFailures = contents(log, MsgFileDB::kPageId, "Query Failed");
    ASSERT_EQ(fileFailures.size(), 1u);
    // rfind with position 0 is a test for a prefix. The rest of the store's select stays open, so
    // rewording its later part does not break this check.
    EXPECT_EQ(fileFailures[0].rfind("sqlite3_step failed, sql=select fid", 0), 0u);
    EXPECT_NE(fileFailures[0].find(", ret=1"), std::string::npos);
}

// How many rows table t of the shared file holds, read on a connection of its own.
int rowsOfT() {
    db::Connection connection;
    // Any failure answers -1, which equals no expected count, so a broken read cannot pass for an
    // empty table.
    if (connection.open(sharedFile()) != db::kOk) return -1;
    auto [rc, st] = connection.prepare("select count(*) from t");
    if (rc != db::kOk || st.step() != db::kRow) return -1;
    return st.columnInt(0);
}

// One way for the work inside transact to end, with the answer, the rows of t and the records it
// must leave behind.
struct TransactCase {
    const char* name;
    // 'c' work commits, 'r' work rolls back, 't' work throws, 'k' a trigger ends the
    // transaction inside work (its COMMIT then fails).
    char work;
    // Matters only when COMMIT fails: leave the clean-up to the guard, roll back if a transaction
    // is still open, or roll back without asking.
    StoreFrame::AfterFailedCommit after;
    bool answer;
    int rows;
    std::vector<std::string> commitRecords, rollbackRecords;
};

TEST_F(StoreFrameTest, TransactCommitsOnlyWhatItsWorkKeeps) {
    const std::string noActive = "cannot commit - no transaction is active";
    // In the 'k' cases the trigger has already ended the transaction, so COMMIT fails with code 1
    // under each policy. Only Rollback adds a second record, with code 21, because it tries even
    // though nothing is open. Work that refuses or throws is undone without a record, since
    // neither is a database failure.
    const std::vector<TransactCase> cases = {
        {"kept", 'c', StoreFrame::AfterFailedCommit::Guard, true, 1, {}, {}},
        {"refused", 'r', StoreFrame::AfterFailedCommit::Guard, false, 0, {}, {}},
        {"thrown", 't', StoreFrame::AfterFailedCommit::Guard, false, 0, {}, {}},
        {"failed commit left to the guard",
         'k',
         StoreFrame::AfterFailedCommit::Guard,
         false,
         0,
         {"sqlite3_exec:commit transation failed, ret=1,errorMsg=" + noActive},
         {}},
        {"failed commit that left nothing open",
         'k',
         StoreFrame::AfterFailedCommit::RollbackIfOpen,
         false,
         0,
         {"sqlite3_exec:commit transation failed, ret=1,errorMsg=" + noActive},
         {}},
        {"failed commit rolled back at once",
         'k',
         StoreFrame::AfterFailedCommit::Rollback,
         false,
         0,
         {"sqlite3_exec:commit transation failed, ret=1,errorMsg=" + noActive},
         {"sqlite3_exec:rollback transation failed, ret=21,errorMsg=" + noActive}},
    };
    {
        // The set-up connection lives in its own block, so it is closed before the cases open
        // theirs.
        db::Connection connection;
        ASSERT_TRUE(frame_.open(connection, "here"));
        run(connection, "CREATE TABLE t (id integer)");
        run(connection, "CREATE TABLE refused (id integer)");
        run(connection,
            "CREATE TRIGGER refuse BEFORE INSERT ON refused BEGIN SELECT raise(rollback, "
            "'refused'); END");
    }
    for (const TransactCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            db::Connection connection;
            ASSERT_TRUE(frame_.open(connection, "here"));
            // The "kept" case leaves a row behind; without this the later cases would count it.
            run(connection, "DELETE FROM t");
        }
        testsupport::LogCapture log;
        // transact opens the connection itself and passes it to the work, so the work must use
        // that one for its writes to belong to the transaction.
        const bool answer = frame_.transact(
            "here",
            [&](db::Connection& connection) {
                // This insert succeeds in every case, so a final count of 0 means that it was
                // undone, not that it never happened.
                EXPECT_TRUE(frame_.write(connection, StoreFrame::Kind::Insert,
                                         "INSERT INTO t VALUES (?)", "here", 1));
                // The exception does not leave transact: it becomes the answer false, and the row
                // is rolled back.
                if (c.work == 't') throw std::runtime_error("work failed");
                if (c.work == 'k') {
                    // raise(rollback) ends the whole transaction, taking the earlier insert into t
                    // with it. The work still answers true afterwards, which is what sends
                    // transact on to the failing COMMIT.
                    EXPECT_FALSE(frame_.write(connection, StoreFrame::Kind::Insert,
                                              "INSERT INTO refused VALUES (1)", "here"));
                }
                return c.work != 'r';
            },
            c.after);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(rowsOfT(), c.rows);
        EXPECT_EQ(contents(log, kPage, "Commit Transation Failed"), c.commitRecords);
        EXPECT_EQ(contents(log, kPage, "Rollback Transation Failed"), c.rollbackRecords);
        EXPECT_TRUE(contents(log, kPage, "Start Transation Failed").empty());
    }
}

TEST_F(StoreFrameTest, WriteAndQueryBindTheirValuesInOrder) {
    db::Connection connection;
    ASSERT_TRUE(frame_.open(connection, "here"));
    run(connection, "CREATE TABLE t (a text, b integer, c integer)");
    testsupport::LogCapture log;
    const std::string insert = "INSERT INTO t VALUES (?, ?, ?)";
    // The last value is 1099511627776, too large for 32 bits, so a bind or read narrowed to int
    // would show in the rows below.
    EXPECT_TRUE(frame_.write(connection, StoreFrame::Kind::Insert, insert, "here",
                             std::string("one"), 2, int64_t{1} << 40));
    EXPECT_TRUE(frame_.write(connection, StoreFrame::Kind::Insert, insert, "here",
                             std::string("two"), 3, int64_t{4}));
    // One value too many: nothing runs, and the bind's code is the failure's.
    EXPECT_FALSE(frame_.write(connection, StoreFrame::Kind::Insert, insert, "here",
                              std::string("three"), 4, int64_t{5}, 6));
    // Code 25 is the out-of-range bind. The values "three", 4 and 5 did have places, but the row
    // must not appear in the select that follows.
    EXPECT_EQ(contents(log, kPage, "Insert Failed"),
              std::vector<std::string>{"insert table failed,sql=" + insert + ", ret=25"});

    const std::string select = "SELECT a, b, c FROM t WHERE b >= ? ORDER BY b";
    std::vector<std::string> rows;
    // This reader returns nothing, which lets the query run to its end; the later one returns a
    // bool and can stop it.
    const auto every = [&](const db::Statement& st) {
        rows.push_back(st.columnText(0) + "," + std::to_string(st.columnInt(1)) + "," +
                       std::to_string(st.columnInt64(2)));
    };
    // The 2 after the reader is bound to the query's parameter. kDone says that all matching rows
    // were read.
    EXPECT_EQ(frame_.query(connection, select, "here", every, 2), db::kDone);
    EXPECT_EQ(rows, (std::vector<std::string>{"one,2,1099511627776", "two,3,4"}));
    rows.clear();
    // A row reader that answers false stops the read after its row.
    const auto first = [&](const db::Statement& st) {
        every(st);
        return false;
    };
    // kRow instead of kDone tells the caller that the read was cut short by its own reader.
    EXPECT_EQ(frame_.query(connection, select, "here", first, 2), db::kRow);
    EXPECT_EQ(rows, std::vector<std::string>{"one,2,1099511627776"});
    // A query that does not prepare answers the prepare's code, recorded as a failed query.
    EXPECT_EQ(frame_.query(connection, "SELECT nothing FROM nowhere", "here", every), db::kError);
    EXPECT_EQ(
        contents(log, kPage, "Query Failed"),
        std::vector<std::string>{"query table failed,sql=SELECT nothing FROM nowhere, ret=1"});
}

TEST_F(StoreFrameTest, HasRowAnswersWhetherTheBoundQueryFindsARow) {
    db::Connection connection;
    ASSERT_TRUE(frame_.open(connection, "here"));
    run(connection, "CREATE TABLE t (a text, b integer)");
    run(connection, "INSERT INTO t VALUES ('one', 1), ('one', 2)");
    // A failure description built by hand: first the opening words of the record, then its title.
    // The frame adds the SQL and the code, as in "look-up failed, sql=..., ret=1".
    const StoreFrame::Failure own{"look-up failed, sql=", "Look-up Failed"};
    // ownTexts selects the hasRow overload that takes a failure description; each of the two
    // vectors collects the records under one title.
    struct Case {
        const char* name;
        std::string sql;
        std::string a;
        int64_t b;
        bool ownTexts;
        bool answer;
        std::vector<std::string> queryRecords, ownRecords;
    };
    const std::string match = "SELECT 1 FROM t WHERE a=? AND b>=?";
    const std::string broken = "SELECT 1 FROM nowhere WHERE a=? AND b>=?";
    // A query that finds nothing and one that cannot be prepared both answer false; only the
    // record tells them apart. With b at most 2 in the table, asking for b>=3 finds no row and
    // must stay silent.
    const std::vector<Case> cases = {
        {"rows found", match, "one", 1, false, true, {}, {}},
        {"no row", match, "one", 3, false, false, {}, {}},
        {"no row under other texts", match, "two", 1, true, false, {}, {}},
        {"row found under other texts", match, "one", 2, true, true, {}, {}},
        {"no prepare",
         broken,
         "one",
         1,
         false,
         false,
         {"query table failed,sql=" + broken + ", ret=1"},
         {}},
        {"no prepare under other texts",
         broken,
         "one",
         1,
         true,
         false,
         {},
         {"look-up failed, sql=" + broken + ", ret=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        const bool answer = c.ownTexts ? frame_.hasRow(connection, c.sql, own, "here", c.a, c.b)
                                       : frame_.hasRow(connection, c.sql, "here", c.a, c.b);
        EXPECT_EQ(answer, c.answer);
        // Both titles are checked for each case, so a failure recorded under the wrong description
        // is noticed as well.
        EXPECT_EQ(contents(log, kPage, "Query Failed"), c.queryRecords);
        EXPECT_EQ(contents(log, kPage, "Look-up Failed"), c.ownRecords);
    }
}

// How many tables of these names the shared file holds, read on a connection of its own.
int tablesNamed(const std::string& a, const std::string& b) {
    db::Connection connection;
    if (connection.open(sharedFile()) != db::kOk) return -1;
    auto [rc, st] = connection.prepare(
        "select count(*) from sqlite_master where type='table' and name in (?, ?)");
    // The order matters: || stops at the first failure, so nothing is bound to a statement that
    // did not prepare, and nothing is stepped with a missing name. The answer -1 matches no
    // expected count.
    if (rc != db::kOk || st.bindText(1, a) != db::kOk || st.bindText(2, b) != db::kOk ||
        st.step() != db::kRow) {
        return -1;
    }
    return st.columnInt(0);
}

TEST_F(StoreFrameTest, ASchemaIsOneTransactionAndAFailedCommitKeepsNothingOfIt) {
    db::Connection connection;
    ASSERT_TRUE(frame_.open(connection, "here"));
    run(connection, "PRAGMA foreign_keys=ON");
    testsupport::LogCapture log;
    // A deferred foreign key makes the COMMIT fail after every statement succeeded.
    EXPECT_FALSE(frame_.createTables(
        connection,
        {"CREATE TABLE parent (id integer primary key)",
         "CREATE TABLE child (pid integer REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)",
         "INSERT INTO child VALUES (7)"},
        "here"));
    // The record names COMMIT as the failing SQL, because the three statements before it all
    // succeeded.
    EXPECT_EQ(contents(log, kPage, "Create Table Failed"),
              std::vector<std::string>{"create table failed, sql=COMMIT, execCode=19, "
                                       "error=FOREIGN KEY constraint failed"});
    // createTables cleans up after its failed COMMIT, so the caller gets the connection back
    // outside any transaction. Table creation is transactional in SQLite, so both tables are gone
    // as well.
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_EQ(tablesNamed("parent", "child"), 0);
}

TEST_F(StoreFrameTest, StoresOfOneFileShareTheOpenSchemaSession) {
    // A second store on the same file, differing from frame_ only in its page id.
    const StoreFrame other{"other_test.view", &sharedFile};
    {
        // The session is not handed to the frames. They find it through their file path for as
        // long as it is open.
        StoreFrame::SchemaSession session(sharedFile());
        ASSERT_TRUE(session.active());
        ASSERT_NE(frame_.schemaConnection(), nullptr);
        EXPECT_EQ(other.schemaConnection(), frame_.schemaConnection());
        // Without a connection argument, createTables works on the open session's connection, so
        // both tables belong to one transaction.
        EXPECT_TRUE(frame_.createTables({"CREATE TABLE first_t (a)"}, "here"));
        EXPECT_TRUE(other.createTables({"CREATE TABLE second_t (b)"}, "here"));
        // Nothing is there for other connections before the COMMIT.
        EXPECT_EQ(tablesNamed("first_t", "second_t"), 0);
        EXPECT_TRUE(session.commit());
    }
    // The session's connection is gone with its block, so a pointer from schemaConnection must not
    // be kept beyond it.
    EXPECT_EQ(frame_.schemaConnection(), nullptr);
    EXPECT_EQ(tablesNamed("first_t", "second_t"), 2);

    // A session never committed leaves nothing; a frame on another file does not use it.
    const StoreFrame elsewhere{"elsewhere_test.view", &BektMsgGroupDB::filePath};
    {
        StoreFrame::SchemaSession session(sharedFile());
        EXPECT_EQ(elsewhere.schemaConnection(), nullptr);
        // True means only that the statement ran. Inside a session the table lasts only if the
        // session commits, and this one ends without doing so.
        EXPECT_TRUE(frame_.createTables({"CREATE TABLE third_t (c)"}, "here"));
    }
    // "none" merely fills the second placeholder.
    EXPECT_EQ(tablesNamed("third_t", "none"), 0);
}

TEST_F(StoreFrameTest, StoresRecordACommitThatFails) {
    // The trigger ends the store's transaction in the middle of its insert, so the COMMIT that
    // follows has nothing to commit.
    ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(),
                                 "create trigger refuse before insert on msg_group_table begin "
                                 "select raise(rollback, 'refused'); end"),
              db::kOk);
    testsupport::LogCapture log;
    EXPECT_FALSE(store().saveMsgList(
        Value::array({Value{{"groupId", "501"}, {"webId", "20001"}, {"newMsgCount", "1"}}})));
    EXPECT_EQ(contents(log, BektMsgGroupDB::kPageId, "Commit Transation Failed"),
              std::vector<std::string>{"sqlite3_exec:commit transation failed, ret=1,errorMsg="
                                       "cannot commit - no transaction is active"});
    // The insert's own failure is recorded too, so the log shows the cause beside the failed
    // COMMIT.
    EXPECT_EQ(contents(log, BektMsgGroupDB::kPageId, "Insert Failed").size(), 1u);

    // The same kind of trigger on a second store, which reacts to the failed insert with a
    // ROLLBACK instead of a COMMIT and words its records in the named style.
    ASSERT_TRUE(ConfigLogDB::createTable());
    ASSERT_EQ(msgstoretest::exec(sharedFile(),
                                 "create trigger refuse_config before insert on config_log_table "
                                 "begin select raise(rollback, 'refused'); end"),
              db::kOk);
    ConfigLogDB::configLogDBInstance().saveConfigList(Value::array({Value::object()}));
    // The capture is the one begun above; asking by page id keeps the two stores' records apart.
    EXPECT_EQ(contents(log, ConfigLogDB::kPageId, "Insert Failed").size(), 1u);
    // The failed insert already ended the transaction: the ROLLBACK that keeps the old row
    // finds nothing to roll back, and says so.
    EXPECT_EQ(contents(log, ConfigLogDB::kPageId, "Rollback Transation Failed"),
              std::vector<std::string>{"rollback transaction failed, execCode=1, error=cannot "
                                       "rollback - no transaction is active"});
    // The 0 is only a fallback for a missing key, so the 2 has to come from the configuration that
    // the store still returns after the refused save.
    EXPECT_EQ(ConfigLogDB::configLogDBInstance().getConfigList().value("fileSize", 0), 2);
}

}  // namespace
