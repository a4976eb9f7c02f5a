/*
 * Checks the table that MsgFileDB::createTable makes, what its columns enforce and how creation
 * fails. msgFile describes the store once, and the shared schematest checks run against that
 * description; the test of key and date writes its own SQL over a separate connection.
 */
#include "messaging/store/MsgFileDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/ClientTest.h"
#include "unit/core/SchemaTestSupport.h"

namespace {

schematest::StoreCase msgFile() {
    return {"MsgFileDB",
            &MsgFileDB::createTable,
            MsgFileDB::kPageId,
            {{"msg_file_table",
              {{"fid", "integer"}, {"file_path", "text"}, {"create_date", "TimeStamp"}}}}};
}

class MsgFileDBTest : public testsupport::ClientTest {};

TEST_F(MsgFileDBTest, CreateTableMakesTheIndexTable) {
    schematest::expectCreatesTables(msgFile());
}

TEST_F(MsgFileDBTest, FileIdIsTheKeyAndTheDateIsFilledIn) {
    ASSERT_TRUE(MsgFileDB::createTable());
    platform::db::Connection db;
    ASSERT_EQ(db.open(Database::dataFilePath()), SQLITE_OK);
    // 4294967297 is 2^32 + 1 and would shrink to 1 in 32 bits, so reading it back below shows that
    // the key keeps 64 bits.
    ASSERT_EQ(db.exec("INSERT INTO msg_file_table (fid, file_path) VALUES (4294967297, '/a.mp4')"),
              SQLITE_OK);
    EXPECT_NE(db.exec("INSERT INTO msg_file_table (fid, file_path) VALUES (4294967297, '/b.mp4')"),
              SQLITE_OK);
    // Leaving create_date out, as above, fills it in; an explicit NULL is refused. With both bad
    // inserts rejected, the select finds just the first row.
    EXPECT_NE(db.exec("INSERT INTO msg_file_table (fid, create_date) VALUES (7, NULL)"), SQLITE_OK);
    auto [rc, st] = db.prepare("SELECT fid, create_date FROM msg_file_table");
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.columnInt64(0), 4294967297);
    // Local time as "yyyy-MM-dd HH:mm:ss".
    EXPECT_EQ(st.columnText(1).size(), 19u);
}

TEST_F(MsgFileDBTest, CreateTableAgainAnswersYesAndKeepsRows) {
    schematest::expectRepeatable(msgFile());
}

TEST_F(MsgFileDBTest, CreateTableFailsWhenTheNameIsTaken) {
    schematest::expectBlockedTableFails(msgFile());
}

TEST_F(MsgFileDBTest, CreateTableFailsWhenTheFileCannotBeOpened) {
    schematest::expectUnopenableFileFails(msgFile());
}

}  // namespace
