/*
 * Checks the SQLite wrapper against real database files: opening and errors, binding and reading
 * values, transaction guards, waiting for locks, and the pool of prepared statements. Each test
 * gets its own temporary folder with one open connection; tests about visibility or locks open a
 * second connection on the same file. The wrapper answers SQLite result codes, so tests compare
 * codes and messages: SQLITE_DONE or SQLITE_ROW for a step, SQLITE_OK for most other calls. The
 * fixtures build on each other, from the bare file over a table to a busy-wait probe.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/StatementPool.h"
#include "platform/db/Transaction.h"

using namespace std::chrono_literals;
using platform::db::Connection;
using platform::db::Statement;
using platform::db::Transaction;

namespace {

namespace fs = std::filesystem;

// Owns a fresh folder for one test and deletes it with everything inside when the test ends.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "sqlite-test-XXXXXX").string();
        // mkdtemp() writes the name it chose over the X's, so it needs a writable buffer that ends
        // in NUL; the path member then takes a copy before the buffer goes.
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        path_ = ::mkdtemp(name.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters inside a destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class SqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = dir_.path() / "test.db";
        ASSERT_EQ(db_.open(file_), SQLITE_OK) << db_.errorMessage();
    }

    // One statement that must run to completion.
    void run(Connection& db, const std::string& sql) {
        std::string error;
        // A failed ASSERT leaves only this helper. The test is marked as failed but goes on with
        // its next line.
        ASSERT_EQ(db.exec(sql, &error), SQLITE_OK) << sql << ": " << error;
    }

    // The name is joined into the SQL because a table cannot be a bound parameter; pass only fixed
    // names.
    int64_t countRows(Connection& db, const std::string& table) {
        auto [rc, st] = db.prepare("SELECT count(*) FROM " + table);
        EXPECT_EQ(rc, SQLITE_OK) << db.errorMessage();
        EXPECT_EQ(st.step(), SQLITE_ROW);
        return st.columnInt64(0);
    }

    // Members are destroyed from the last to the first, so the connection closes before its folder
    // is deleted. Keep this order.
    TempDir dir_;
    fs::path file_;
    Connection db_;
};

// ---- connection ---------------------------------------------------------------------------------

TEST_F(SqliteTest, OpenCreatesTheFileAndSetsTheDefaultBusyTimeout) {
    EXPECT_TRUE(db_.isOpen());
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_EQ(db_.busyTimeout(), 5000ms);

    // Asks SQLite itself, since busyTimeout() could repeat a stored number that never reached the
    // database.
    auto [rc, st] = db_.prepare("PRAGMA busy_timeout");
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.columnInt(0), 5000);
}

TEST_F(SqliteTest, BusyTimeoutIsConfigurablePerConnection) {
    Connection other;
    // The same file is already open in the fixture with 5000 ms; each connection has its own
    // limit.
    ASSERT_EQ(other.open(file_, Connection::kDefaultFlags, 250ms), SQLITE_OK);
    auto [rc, st] = other.prepare("PRAGMA busy_timeout");
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.columnInt(0), 250);
    EXPECT_EQ(other.busyTimeout(), 250ms);
}

TEST_F(SqliteTest, OpenFailuresAnswerTheCodeAndLeaveTheConnectionClosed) {
    struct Case {
        const char* what;
        fs::path path;
        int flags;
    };
    // Three different causes that SQLite reports with one code. The default flags create a missing
    // file but not a missing folder, and read-only mode creates neither.
    const Case cases[] = {
        {"file in a missing folder", dir_.path() / "missing" / "x.db", Connection::kDefaultFlags},
        {"a folder", dir_.path(), Connection::kDefaultFlags},
        {"absent file opened read-only", dir_.path() / "absent.db", SQLITE_OPEN_READONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection db;
        EXPECT_EQ(db.open(c.path, c.flags), SQLITE_CANTOPEN);
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(db.errorCode(), SQLITE_CANTOPEN);
        EXPECT_EQ(db.errorMessage(), "unable to open database file");
        // The path is kept after a failure, so a caller can still say which file was meant.
        EXPECT_EQ(db.path(), c.path);
        // Everything after a failed open answers a code, nothing crashes.
        EXPECT_EQ(db.prepare("SELECT 1").code, SQLITE_MISUSE);
        EXPECT_EQ(db.exec("SELECT 1"), SQLITE_MISUSE);
        EXPECT_EQ(db.close(), SQLITE_OK);
    }
    // The read-only attempt must not leave a new file behind.
    EXPECT_FALSE(fs::exists(dir_.path() / "absent.db"));
}

TEST_F(SqliteTest, ReopeningAfterAFailedOpenClearsTheError) {
    Connection db;
    ASSERT_EQ(db.open(dir_.path() / "missing" / "x.db"), SQLITE_CANTOPEN);
    // The same object may be opened again after a failure without closing it first.
    ASSERT_EQ(db.open(file_), SQLITE_OK);
    EXPECT_EQ(db.errorCode(), SQLITE_OK);
}

TEST_F(SqliteTest, PrepareOfBadSqlAnswersTheCodeAndSqlitesMessage) {
    struct Case {
        const char* sql;
        const char* message;
    };
    const Case cases[] = {
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT * FROM no_such_table", "no such table: no_such_table"},
        {"INSERT INTO t(a) VALUES(?", "incomplete input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto [rc, st] = db_.prepare(c.sql);
        EXPECT_EQ(rc, SQLITE_ERROR);
        EXPECT_FALSE(st.valid());
        EXPECT_EQ(db_.errorCode(), SQLITE_ERROR);
        EXPECT_EQ(db_.errorMessage(), c.message);
        // Stepping a statement that never compiled answers a code and does not reach SQLite with a
        // null handle as if it were usable.
        EXPECT_EQ(st.step(), SQLITE_MISUSE);
    }
}

TEST_F(SqliteTest, ExecReportsTheErrorTextAndClearsItOnSuccess) {
    // Starts with leftover text to show that a successful call clears the string and does not
    // merely leave it alone.
    std::string error = "stale";
    EXPECT_EQ(db_.exec("CREATE TABLE t(a)", &error), SQLITE_OK);
    EXPECT_EQ(error, "");
    EXPECT_EQ(db_.exec("CREATE TABLE t(a)", &error), SQLITE_ERROR);
    EXPECT_EQ(error, "table t already exists");
}

TEST_F(SqliteTest, LastInsertRowIdAndChangesFollowTheLastWrite) {
    run(db_, "CREATE TABLE t(a)");
    run(db_, "INSERT INTO t VALUES(1)");
    run(db_, "INSERT INTO t VALUES(2)");
    EXPECT_EQ(db_.lastInsertRowId(), 2);
    // No WHERE clause, so both rows change, and changes() counts the rows of this last write only.
    run(db_, "UPDATE t SET a = a + 1");
    EXPECT_EQ(db_.changes(), 2);
}

TEST_F(SqliteTest, AStatementMayOutliveItsConnection) {
    Statement st;
    {
        Connection db;
        ASSERT_EQ(db.open(file_), SQLITE_OK);
        // The statement is moved out of the temporary result, so it is the only part that survives
        // the block.
        st = std::move(db.prepare("SELECT 42").statement);
        // Plain sqlite3_close() would answer SQLITE_BUSY with a statement still open. OK here, and
        // a working step afterwards, mean that the database handle lives on until the statement is
        // finalized.
        EXPECT_EQ(db.close(), SQLITE_OK);
    }
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.columnInt(0), 42);
}

// ---- statements ---------------------------------------------------------------------------------

class SqliteStatementTest : public SqliteTest {
  protected:
    void SetUp() override {
        SqliteTest::SetUp();
        // No declared type: values come back as bound, without affinity conversions.
        run(db_, "CREATE TABLE v(x)");
    }

    // Stores one value bound by `bind` and reads it back.
    template <typename Bind>
    Statement storeAndRead(Bind bind) {
        // Leaves the new value as the only row, so the SELECT needs no condition and the helper
        // can be called repeatedly in one test.
        run(db_, "DELETE FROM v");
        auto insert = db_.prepare("INSERT INTO v(x) VALUES(?)");
        EXPECT_EQ(insert.code, SQLITE_OK);
        EXPECT_EQ(bind(insert.statement), SQLITE_OK);
        EXPECT_EQ(insert.statement.step(), SQLITE_DONE) << db_.errorMessage();
        auto select = db_.prepare("SELECT x FROM v");
        EXPECT_EQ(select.code, SQLITE_OK);
        EXPECT_EQ(select.statement.step(), SQLITE_ROW);
        // The statement is returned while it stands on its row, so the caller reads columns
        // without stepping. The explicit move is needed because a member of a local is not moved
        // by itself on return.
        return std::move(select.statement);
    }
};

TEST_F(SqliteStatementTest, TextRoundTrips) {
    struct Case {
        const char* what;
        std::optional<std::string> value;
        int type;
    };
    const Case cases[] = {
        {"Chinese", std::string("家校通讯：你好，老师！"), SQLITE_TEXT},
        {"empty text is not NULL", std::string(), SQLITE_TEXT},
        {"embedded NUL", std::string("a\0b", 3), SQLITE_TEXT},
        {"absent binds NULL", std::nullopt, SQLITE_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Statement st = storeAndRead([&](Statement& s) { return s.bindText(1, c.value); });
        EXPECT_EQ(st.columnType(0), c.type);
        EXPECT_EQ(st.columnIsNull(0), !c.value.has_value());
        // The two readers differ on NULL: the optional one keeps it apart as "no value",
        // columnText() turns it into empty text. Code that has to tell them apart needs the first.
        EXPECT_EQ(st.columnOptionalText(0), c.value);
        EXPECT_EQ(st.columnText(0), c.value.value_or(""));
    }
}

TEST_F(SqliteStatementTest, EveryTextOverloadBindsTheSameValue) {
    const std::string text = "班级";
    // Each lambda has its own type; std::function puts them in one list so that one loop can try
    // string, view, C text and optional.
    std::vector<std::function<int(Statement&)>> binds = {
        [&](Statement& s) { return s.bindText(1, text); },
        [&](Statement& s) { return s.bindText(1, std::string_view(text)); },
        [&](Statement& s) { return s.bindText(1, text.c_str()); },
        [&](Statement& s) { return s.bindText(1, std::optional<std::string>(text)); },
    };
    for (auto& bind : binds) EXPECT_EQ(storeAndRead(bind).columnText(0), text);

    // An empty view without storage and a null C text differ: "" and NULL.
    EXPECT_EQ(
        storeAndRead([](Statement& s) { return s.bindText(1, std::string_view()); }).columnType(0),
        SQLITE_TEXT);
    EXPECT_EQ(storeAndRead([](Statement& s) {
                  return s.bindText(1, static_cast<const char*>(nullptr));
              }).columnType(0),
              SQLITE_NULL);
}

TEST_F(SqliteStatementTest, IntegerExtremesRoundTripAsNumbersAndAsText) {
    // The 64-bit limits would be damaged by a detour through int or double, which is what the
    // exact comparison would show.
    const int64_t values[] = {std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min(), 0, -1, 999998};
    for (int64_t value : values) {
        SCOPED_TRACE(value);
        Statement st = storeAndRead([&](Statement& s) { return s.bindInt64(1, value); });
        EXPECT_EQ(st.columnType(0), SQLITE_INTEGER);
        EXPECT_EQ(st.columnInt64(0), value);
        EXPECT_EQ(st.columnText(0), std::to_string(value));
    }
    Statement st = storeAndRead([](Statement& s) { return s.bindInt(1, INT_MIN); });
    EXPECT_EQ(st.columnInt(0), INT_MIN);
}

TEST_F(SqliteStatementTest, DoublesNullsAndBlobsRoundTrip) {
    Statement real = storeAndRead([](Statement& s) { return s.bindDouble(1, 2.5); });
    EXPECT_EQ(real.columnType(0), SQLITE_FLOAT);
    EXPECT_DOUBLE_EQ(real.columnDouble(0), 2.5);
    EXPECT_EQ(real.columnText(0), "2.5");

    // NULL can be read through any getter: it gives empty text or 0, so columnIsNull() is the way
    // to tell it from a stored zero.
    Statement null = storeAndRead([](Statement& s) { return s.bindNull(1); });
    EXPECT_TRUE(null.columnIsNull(0));
    EXPECT_EQ(null.columnText(0), "");
    EXPECT_EQ(null.columnInt64(0), 0);

    // Begins and ends with a zero byte; without the explicit length the string would be empty.
    const std::string bytes("\x00\xff\x10\x00", 4);
    Statement blob = storeAndRead([&](Statement& s) { return s.bindBlob(1, bytes); });
    EXPECT_EQ(blob.columnType(0), SQLITE_BLOB);
    EXPECT_EQ(blob.columnBlob(0), bytes);

    // A view without storage has a null data pointer, and sqlite3_bind_blob() alone would store
    // NULL for it. The wrapper has to keep it a blob of length zero.
    Statement empty = storeAndRead([](Statement& s) { return s.bindBlob(1, std::string_view()); });
    EXPECT_EQ(empty.columnType(0), SQLITE_BLOB);
    EXPECT_EQ(empty.columnBlob(0), "");
}

TEST_F(SqliteStatementTest, NamedParametersBindWithOrWithoutTheirPrefix) {
    // SQLite treats the prefix as part of a parameter's name. The wrapper also accepts the bare
    // name, so "c" has to find $c and "d" has to find :d.
    auto [rc, st] = db_.prepare("SELECT :a, @b, $c, :d");
    ASSERT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(st.parameterCount(), 4);
    EXPECT_EQ(st.bindText(":a", "一"), SQLITE_OK);
    EXPECT_EQ(st.bindInt64("@b", 7), SQLITE_OK);
    EXPECT_EQ(st.bindText("c", std::string("三")), SQLITE_OK);
    EXPECT_EQ(st.bindNull("d"), SQLITE_OK);
    // Unknown names and indexes outside 1 to 4 answer the same code. They leave the bindings
    // already made untouched, as the row read below shows.
    EXPECT_EQ(st.bindText("missing", "x"), SQLITE_RANGE);
    EXPECT_EQ(st.bindInt(":missing", 1), SQLITE_RANGE);
    EXPECT_EQ(st.bindInt(5, 1), SQLITE_RANGE);
    EXPECT_EQ(st.bindInt(0, 1), SQLITE_RANGE);
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.columnText(0), "一");
    EXPECT_EQ(st.columnInt64(1), 7);
    EXPECT_EQ(st.columnText(2), "三");
    EXPECT_TRUE(st.columnIsNull(3));
}

TEST_F(SqliteStatementTest, ResetRunsAgainAndClearBindingsBindsNull) {
    auto [rc, insert] = db_.prepare("INSERT INTO v(x) VALUES(?)");
    ASSERT_EQ(rc, SQLITE_OK);
    for (const char* text : {"a", "b"}) {
        ASSERT_EQ(insert.bindText(1, text), SQLITE_OK);
        ASSERT_EQ(insert.step(), SQLITE_DONE);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the next round's bind.
        ASSERT_EQ(insert.reset(), SQLITE_OK);
    }
    // reset() keeps the bound values: without this call the third row would be a second "b" and
    // not NULL.
    ASSERT_EQ(insert.clearBindings(), SQLITE_OK);
    ASSERT_EQ(insert.step(), SQLITE_DONE);

    auto [rc2, select] = db_.prepare("SELECT x FROM v ORDER BY rowid");
    ASSERT_EQ(rc2, SQLITE_OK);
    std::vector<std::optional<std::string>> rows;
    int step;
    while ((step = select.step()) == SQLITE_ROW) rows.push_back(select.columnOptionalText(0));
    EXPECT_EQ(step, SQLITE_DONE);
    EXPECT_EQ(rows, (std::vector<std::optional<std::string>>{"a", "b", std::nullopt}));
}

TEST_F(SqliteStatementTest, ColumnsAndRowObjectKeepTheSelectOrder) {
    // The names are deliberately not in alphabetical order; an object that sorted its keys would
    // put alpha before zeta and fail the text comparison below.
    auto [rc, st] = db_.prepare("SELECT 'z' AS zeta, 12 AS alpha, NULL AS mid, 1.5 AS beta");
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.columnCount(), 4);
    EXPECT_EQ(st.columnName(1), "alpha");
    EXPECT_EQ(st.columnType(0), SQLITE_TEXT);
    EXPECT_EQ(st.columnType(1), SQLITE_INTEGER);
    EXPECT_EQ(st.columnType(2), SQLITE_NULL);
    EXPECT_EQ(st.columnType(3), SQLITE_FLOAT);

    using NullAs = Statement::NullAs;
    // By default a NULL column is left out altogether; the two other modes keep the key and write
    // null or empty text. Numbers come out as text in each mode, 12 as "12".
    EXPECT_EQ(st.rowObject().dump(), R"({"zeta":"z","alpha":"12","beta":"1.5"})");
    EXPECT_EQ(st.rowObject(NullAs::Null).dump(),
              R"({"zeta":"z","alpha":"12","mid":null,"beta":"1.5"})");
    EXPECT_EQ(st.rowObject(NullAs::Empty).dump(),
              R"({"zeta":"z","alpha":"12","mid":"","beta":"1.5"})");
}

TEST_F(SqliteStatementTest, StepReportsConstraintViolations) {
    run(db_,
        "CREATE TABLE g(id INTEGER, web_id INTEGER, name TEXT NOT NULL, PRIMARY KEY(id, web_id))");
    run(db_, "INSERT INTO g VALUES(1, 2, 'a')");
    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> name;
        const char* message;
    };
    // The first case repeats the key (1, 2) of the stored row; its text "1" becomes a number
    // through the column's type. The second has the free key (3, 2) and fails only for its missing
    // name.
    const Case cases[] = {
        {"1", "b", "UNIQUE constraint failed: g.id, g.web_id"},
        {"3", std::nullopt, "NOT NULL constraint failed: g.name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto [rc, st] = db_.prepare("INSERT INTO g(id, web_id, name) VALUES(?, ?, ?)");
        ASSERT_EQ(rc, SQLITE_OK);
        ASSERT_EQ(st.bindText(1, c.id), SQLITE_OK);
        ASSERT_EQ(st.bindText(2, "2"), SQLITE_OK);
        ASSERT_EQ(st.bindText(3, c.name), SQLITE_OK);
        // Preparing and binding succeed; constraints are checked when the statement runs, so this
        // is the code a caller has to look at.
        EXPECT_EQ(st.step(), SQLITE_CONSTRAINT);
        EXPECT_EQ(st.errorMessage(), c.message);
        EXPECT_EQ(db_.errorCode(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(countRows(db_, "g"), 1);
}

TEST_F(SqliteStatementTest, AnEmptyStatementAnswersMisuse) {
    Statement none;
    // Without a handle each call answers a fixed result: a misuse code, a count of 0, no value.
    EXPECT_EQ(none.bindText(1, "x"), SQLITE_MISUSE);
    EXPECT_EQ(none.bindInt64("a", 1), SQLITE_MISUSE);
    EXPECT_EQ(none.step(), SQLITE_MISUSE);
    EXPECT_EQ(none.reset(), SQLITE_MISUSE);
    EXPECT_EQ(none.columnCount(), 0);
    EXPECT_EQ(none.columnOptionalText(0), std::nullopt);
    EXPECT_EQ(none.sql(), "");

    // SQL without a statement compiles to nothing.
    auto [rc, st] = db_.prepare("  -- nothing here");
    // Success without a statement: a caller that looks at the code alone would go on with nothing
    // to run, so valid() matters as well.
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_FALSE(st.valid());
    EXPECT_EQ(st.step(), SQLITE_MISUSE);
}

// ---- transactions -------------------------------------------------------------------------------

class SqliteTransactionTest : public SqliteTest {
  protected:
    void SetUp() override {
        SqliteTest::SetUp();
        run(db_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    }

    // Answers the first code that went wrong, or the result of the step. Success is therefore
    // SQLITE_DONE, not SQLITE_OK, and a failed prepare can be told apart by its own code.
    int insert(Connection& db, int id, const std::string& name) {
        auto [rc, st] = db.prepare("INSERT INTO t(id, name) VALUES(?, ?)");
        if (rc != SQLITE_OK) return rc;
        if (int bound = st.bindInt(1, id); bound != SQLITE_OK) return bound;
        if (int bound = st.bindText(2, name); bound != SQLITE_OK) return bound;
        return st.step();
    }
};

TEST_F(SqliteTransactionTest, CommitMakesTheWritesVisibleToOtherConnections) {
    {
        Transaction tx(db_);
        ASSERT_EQ(tx.beginCode(), SQLITE_OK);
        EXPECT_TRUE(tx.active());
        EXPECT_TRUE(db_.inTransaction());
        ASSERT_EQ(insert(db_, 1, "一"), SQLITE_DONE);
        ASSERT_EQ(insert(db_, 2, "二"), SQLITE_DONE);
        EXPECT_EQ(tx.commit(), SQLITE_OK);
        EXPECT_FALSE(tx.active());
        // The guard has already ended, so a second commit is refused by the guard and starts
        // nothing new.
        EXPECT_EQ(tx.commit(), SQLITE_MISUSE);
    }
    Connection other;
    // Opened after the commit and separate from the writer, so it sees only what has reached the
    // file.
    ASSERT_EQ(other.open(file_), SQLITE_OK);
    EXPECT_EQ(countRows(other, "t"), 2);
}

TEST_F(SqliteTransactionTest, DestructionWithoutCommitRollsBack) {
    {
        // Immediate mode takes the write lock at BEGIN and not at the first write; the rollback at
        // the end of the block works the same way.
        Transaction tx(db_, Transaction::Mode::Immediate);
        ASSERT_EQ(tx.beginCode(), SQLITE_OK);
        ASSERT_EQ(insert(db_, 1, "a"), SQLITE_DONE);
    }
    EXPECT_FALSE(db_.inTransaction());
    EXPECT_EQ(countRows(db_, "t"), 0);
}

TEST_F(SqliteTransactionTest, ExplicitRollbackEndsTheGuard) {
    Transaction tx(db_);
    ASSERT_EQ(insert(db_, 1, "a"), SQLITE_DONE);
    EXPECT_EQ(tx.rollback(), SQLITE_OK);
    EXPECT_FALSE(tx.active());
    // After an explicit rollback the guard refuses both ways of ending it again, and its
    // destructor has nothing left to undo.
    EXPECT_EQ(tx.commit(), SQLITE_MISUSE);
    EXPECT_EQ(tx.rollback(), SQLITE_MISUSE);
    EXPECT_EQ(countRows(db_, "t"), 0);
}

TEST_F(SqliteTransactionTest, AFailedStepInsideStillCommitsWhenTheCallerCommits) {
    Transaction tx(db_);
    ASSERT_EQ(insert(db_, 1, "kept"), SQLITE_DONE);
    // A constraint failure undoes only the statement that caused it; the transaction stays open.
    // Giving up the whole work is the caller's decision: here rows 1 and 2 are stored.
    EXPECT_EQ(insert(db_, 1, "duplicate"), SQLITE_CONSTRAINT);
    ASSERT_EQ(insert(db_, 2, "also kept"), SQLITE_DONE);
    EXPECT_EQ(tx.commit(), SQLITE_OK);
    EXPECT_FALSE(db_.inTransaction());
    EXPECT_EQ(countRows(db_, "t"), 2);
}

// A full disk makes SQLite roll the whole transaction back. The rest of the work must not then
// commit statement by statement: that would leave what came before undone and what came after
// stored. Both prepare paths refuse until the guard ends; then the connection works again.
TEST_F(SqliteTransactionTest, AFailureThatEndsTheTransactionStopsTheRestOfTheWork) {
    ASSERT_EQ(insert(db_, 1, "before"), SQLITE_DONE);
    {
        auto [rc, st] = db_.prepare("PRAGMA page_count");
        ASSERT_EQ(rc, SQLITE_OK);
        ASSERT_EQ(st.step(), SQLITE_ROW);
        // Allows two pages more than the file has now, so a handful of 500-character rows is
        // enough to fill the "disk".
        run(db_, "PRAGMA max_page_count = " + std::to_string(st.columnInt64(0) + 2));
    }
    {
        Transaction tx(db_);
        ASSERT_EQ(tx.beginCode(), SQLITE_OK);
        // Done first so that the rollback has something visible to undo: row "before" must be back
        // at the end.
        run(db_, "DELETE FROM t");
        // Starts at 2 and counts up, so no insert can fail on a duplicate key; the bound of 10000
        // ends the loop if the limit never takes effect.
        int id = 2;
        int rc = SQLITE_DONE;
        while (rc == SQLITE_DONE && id < 10000) rc = insert(db_, id++, std::string(500, 'x'));
        ASSERT_EQ(rc, SQLITE_FULL);
        EXPECT_FALSE(db_.inTransaction()) << "SQLite ended the transaction";
        EXPECT_TRUE(db_.transactionLost());
        // The code comes from prepare, before anything runs. Without the refusal this insert would
        // be outside any transaction and would be stored by itself.
        EXPECT_EQ(insert(db_, id, "after"), SQLITE_ABORT);
        EXPECT_EQ(db_.prepareCached("SELECT 1").code, SQLITE_ABORT);
        // Reports to the caller that the work was not stored, and ends the guard, which also lifts
        // the block on new statements.
        EXPECT_NE(tx.commit(), SQLITE_OK);
        EXPECT_FALSE(tx.active());
        EXPECT_FALSE(db_.transactionLost());
    }
    EXPECT_EQ(countRows(db_, "t"), 1) << "the delete was undone and nothing after it stored";
    // Id 2 is free again, because the rows inserted during the failed transaction went with it.
    EXPECT_EQ(insert(db_, 2, "later"), SQLITE_DONE);
}

TEST_F(SqliteTransactionTest, AFailedBeginNeverTouchesTheTransactionAlreadyOpen) {
    Transaction outer(db_);
    ASSERT_EQ(insert(db_, 1, "a"), SQLITE_DONE);
    {
        Transaction inner(db_);
        // SQLite does not nest BEGIN. The inner guard stays inactive, so neither its commit nor
        // its destructor may end the outer transaction.
        EXPECT_EQ(inner.beginCode(), SQLITE_ERROR);
        EXPECT_EQ(inner.errorMessage(), "cannot start a transaction within a transaction");
        EXPECT_FALSE(inner.active());
        EXPECT_EQ(inner.commit(), SQLITE_MISUSE);
    }
    EXPECT_TRUE(db_.inTransaction());
    EXPECT_EQ(outer.commit(), SQLITE_OK);
    EXPECT_EQ(countRows(db_, "t"), 1);
}

TEST_F(SqliteTransactionTest, ACommitFailingOnADeferredConstraintIsRolledBackByTheGuard) {
    // Foreign keys are normally not enforced until a connection asks for it, and the setting has
    // no effect inside a transaction, so it comes before the guard.
    run(db_, "PRAGMA foreign_keys = ON");
    run(db_, "CREATE TABLE child(parent INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED)");
    {
        Transaction tx(db_);
        ASSERT_EQ(insert(db_, 1, "a"), SQLITE_DONE);
        run(db_, "INSERT INTO child VALUES(99)");  // no parent 99: checked at COMMIT
        EXPECT_EQ(tx.commit(), SQLITE_CONSTRAINT);
        EXPECT_EQ(tx.errorMessage(), "FOREIGN KEY constraint failed");
        // A COMMIT that fails this way leaves the transaction open. The guard has to stay active,
        // or its destructor would not roll back and the connection would remain inside the
        // transaction.
        EXPECT_TRUE(tx.active());
        EXPECT_TRUE(db_.inTransaction());
    }
    EXPECT_FALSE(db_.inTransaction());
    EXPECT_EQ(countRows(db_, "t"), 0);
    EXPECT_EQ(countRows(db_, "child"), 0);
}

TEST_F(SqliteTransactionTest, ACommitBlockedByAReaderFailsBusyAndMayBeRetried) {
    ASSERT_EQ(insert(db_, 1, "a"), SQLITE_DONE);
    Connection reader;
    ASSERT_EQ(reader.open(file_), SQLITE_OK);
    auto [rc, reading] = reader.prepare("SELECT id FROM t");
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(reading.step(), SQLITE_ROW);  // holds a shared lock while the row is current

    // Otherwise the commit would wait out the default five seconds, and the reader, being on this
    // same thread, could not finish meanwhile.
    ASSERT_EQ(db_.setBusyTimeout(0ms), SQLITE_OK);
    Transaction tx(db_);
    // Writing beside a reader is allowed with a rollback journal; it is the commit that needs the
    // file for itself.
    ASSERT_EQ(insert(db_, 2, "b"), SQLITE_DONE);
    EXPECT_EQ(tx.commit(), SQLITE_BUSY);
    EXPECT_TRUE(tx.active());

    // Ends the read and with it the shared lock. The guard was still active after the busy answer,
    // so the same commit can simply be repeated.
    reading.finalize();
    EXPECT_EQ(tx.commit(), SQLITE_OK);
    EXPECT_EQ(countRows(reader, "t"), 2);
}

// ---- busy time-out ------------------------------------------------------------------------------

// A VFS that is the default one except that it reports each sleep, so a test knows for certain
// that a connection is waiting in its busy handler (SQLite sleeps through the VFS there).
struct SleepProbe {
    // Guards the counter, which is raised on the waiting thread and read on the test's thread.
    std::mutex mutex;
    std::condition_variable slept;
    int sleeps = 0;

    // SQLite calls the sleep function through a plain function pointer, so the probe has to be
    // reachable without an object.
    static SleepProbe& instance() {
        static SleepProbe probe;
        return probe;
    }
    // A null name asks for the default VFS. The probe is never registered as the default; if it
    // were, its sleep would call itself without end.
    static sqlite3_vfs* base() { return sqlite3_vfs_find(nullptr); }

    static int sleep(sqlite3_vfs*, int microseconds) {
        SleepProbe& probe = instance();
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            ++probe.sleeps;
        }
        // Tells the test before the real sleep starts, so the test can release the lock while this
        // connection is still waiting.
        probe.slept.notify_all();
        return base()->xSleep(base(), microseconds);
    }

    // Registers the probe once, under the name "sleep-probe".
    static void install() {
        // Static because SQLite keeps the pointer it is given: the structure has to live as long
        // as the process. All other functions are those of the default VFS.
        static sqlite3_vfs vfs = [] {
            sqlite3_vfs copy = *base();
            copy.zName = "sleep-probe";
            copy.xSleep = &SleepProbe::sleep;
            // The link to the next VFS belongs to SQLite's list; the copied value is cleared
            // before SQLite sets its own.
            copy.pNext = nullptr;
            return copy;
        }();
        static bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
        ASSERT_TRUE(registered);
    }

    void resetCount() {
        std::lock_guard<std::mutex> lock(mutex);
        sleeps = 0;
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return sleeps;
    }
    bool waitForSleep(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition also covers a sleep that happened before this call, so an early
        // notification is not missed. False means that the limit ran out.
        return slept.wait_for(lock, limit, [&] { return sleeps > 0; });
    }
};

class SqliteBusyTest : public SqliteTransactionTest {
  protected:
    void SetUp() override {
        SqliteTransactionTest::SetUp();
        SleepProbe::install();
        // The probe is shared by all tests in the process, so the count of an earlier one has to
        // go.
        SleepProbe::instance().resetCount();
    }

    // A second connection whose busy waits the probe sees.
    int openWaiter(Connection& db, std::chrono::milliseconds timeout) {
        // The VFS is chosen in the file's URI, which SQLite reads as such only with the
        // SQLITE_OPEN_URI flag added below.
        std::string uri = "file:" + file_.string() + "?vfs=sleep-probe";
        return db.open(uri, Connection::kDefaultFlags | SQLITE_OPEN_URI, timeout);
    }
};

TEST_F(SqliteBusyTest, WithoutATimeoutALockedDatabaseFailsAtOnce) {
    // Holds the write lock from BEGIN on without having written anything.
    Transaction holder(db_, Transaction::Mode::Immediate);
    ASSERT_EQ(holder.beginCode(), SQLITE_OK);

    Connection waiter;
    ASSERT_EQ(openWaiter(waiter, 0ms), SQLITE_OK);
    EXPECT_EQ(insert(waiter, 1, "a"), SQLITE_BUSY);
    // A limit of zero means no busy handler at all: the insert fails without a single sleep.
    EXPECT_EQ(SleepProbe::instance().count(), 0);
}

TEST_F(SqliteBusyTest, ATimeoutThatRunsOutWaitsThenFailsBusy) {
    Transaction holder(db_, Transaction::Mode::Immediate);
    ASSERT_EQ(holder.beginCode(), SQLITE_OK);

    Connection waiter;
    ASSERT_EQ(openWaiter(waiter, 20ms), SQLITE_OK);
    EXPECT_EQ(insert(waiter, 1, "a"), SQLITE_BUSY);
    // Same code as without a limit; only the recorded sleeps show that the connection did wait
    // first.
    EXPECT_GT(SleepProbe::instance().count(), 0);
}

TEST_F(SqliteBusyTest, AWriterWaitsForTheLockAndSucceedsOnceTheHolderCommits) {
    Transaction holder(db_, Transaction::Mode::Immediate);
    ASSERT_EQ(holder.beginCode(), SQLITE_OK);
    ASSERT_EQ(insert(db_, 1, "holder"), SQLITE_DONE);

    Connection waiter;
    ASSERT_EQ(openWaiter(waiter, Connection::kDefaultBusyTimeout), SQLITE_OK);
    // Written by the other thread and read only after the join, so a plain int is enough. -1 is no
    // code that the insert would answer.
    int waiterResult = -1;
    // The thread uses only its own connection, while the test's thread keeps to the holder's.
    std::thread writer([&] { waiterResult = insert(waiter, 2, "waiter"); });

    // The writer is now inside its busy handler; let the holder finish.
    bool waited = SleepProbe::instance().waitForSleep(60s);
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_TRUE(waited);
    EXPECT_EQ(holder.commit(), SQLITE_OK);
    writer.join();

    EXPECT_EQ(waiterResult, SQLITE_DONE);
    EXPECT_EQ(countRows(db_, "t"), 2);
}

}  // namespace

namespace {

// The pool keeps at most one idle statement per SQL text and at most kCapacity in all; a
// statement that outlives its connection's pool is still finalized.
TEST_F(SqliteTest, StatementPoolKeepsOneIdleStatementPerTextWithinItsCapacity) {
    constexpr size_t kCapacity = platform::db::StatementPool::kCapacity;
    {
        auto first = db_.prepareCached("SELECT 1");
        // The first statement is still lent out, so the same text needs a second one. Both come
        // back at the end of the block and only one of them is kept.
        auto second = db_.prepareCached("SELECT 1");
        ASSERT_EQ(first.code, SQLITE_OK);
        ASSERT_EQ(second.code, SQLITE_OK);
        EXPECT_NE(first.statement.handle(), second.statement.handle());
    }
    EXPECT_EQ(db_.cachedStatementCount(), 1u);
    {
        std::vector<platform::db::Prepared> lent;
        for (size_t i = 0; i < kCapacity + 5; ++i) {
            // Texts start at "SELECT 2", so none of them takes the idle "SELECT 1". Keeping them
            // all lent forces a new statement each time.
            lent.push_back(db_.prepareCached("SELECT " + std::to_string(i + 2)));
            ASSERT_EQ(lent.back().code, SQLITE_OK);
        }
        EXPECT_EQ(db_.cachedStatementCount(), 1u);  // "SELECT 1", not asked for
    }
    // All kCapacity + 5 statements have come back, one idle statement was there before, and the
    // pool still stops at its capacity; the surplus is not kept.
    EXPECT_EQ(db_.cachedStatementCount(), kCapacity);
    // A text asked for again gets its idle statement back, ready to run.
    auto again = db_.prepareCached("SELECT 1");
    ASSERT_EQ(again.code, SQLITE_OK);
    // One fewer than before shows that the statement came out of the pool: it was not pushed out
    // by the later ones. A newly compiled one would have left the count unchanged.
    EXPECT_EQ(db_.cachedStatementCount(), kCapacity - 1);
    ASSERT_EQ(again.statement.step(), SQLITE_ROW);
    EXPECT_EQ(again.statement.columnInt64(0), 1);
    // Closing the connection with a statement still lent: the statement finalizes itself.
    EXPECT_EQ(db_.close(), SQLITE_OK);
}

}  // namespace
