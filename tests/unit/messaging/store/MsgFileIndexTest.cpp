/*
 * Exercises the table that links a file id to the path of a downloaded file, through the index's
 * own calls and through direct SQL on the same database file. The fixture creates the table, and
 * most rows point at files really written to disk, because a lookup leaves out a row whose file is
 * missing. Direct SQL sets creation dates, which the insert call takes no argument for, and drops
 * the table to provoke failures. A log capture then separates outcomes that are recorded, such as
 * a failed statement, from those that stay silent, such as an unknown id.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <filesystem>
#include <fstream>

#include "core/Database.h"
#include "messaging/store/MsgFileDB.h"
#include "platform/foundation/Sandbox.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using platform::Value;
using Row = std::vector<std::string>;

class MsgFileIndexTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its table.
        ASSERT_TRUE(MsgFileDB::createTable());
    }
    static MsgFileDB& index() { return MsgFileDB::msgFileDBInstance(); }

    // A downloaded voice file of the conversation screen's folder.
    static std::string voiceFile(const std::string& name) {
        const auto dir = platform::Sandbox::documents() / "bekt/sound";
        std::filesystem::create_directories(dir);
        const auto path = dir / (name + ".mp4");
        // The temporary stream is closed at the end of this statement, so the file is on disk
        // before its path is handed out.
        std::ofstream(path) << "mp4";
        return path.string();
    }
    static std::vector<Row> rows(const std::string& sql) {
        return msgstoretest::rows(Database::dataFilePath(), sql);
    }
};

TEST_F(MsgFileIndexTest, WritingAFileIdTwiceKeepsOneRowWithTheSecondPath) {
    const std::string first = voiceFile("a");
    const std::string second = voiceFile("b");
    // This is 2^32 + 1, so an id cut to 32 bits anywhere on the way would come back as 1.
    const int64_t fid = 4294967297;  // beyond 32 bits
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(fid, first));
    // Backdates the first row. Without this both writes could fall in the same second, and a kept
    // date would look like a new one.
    ASSERT_EQ(msgstoretest::exec(Database::dataFilePath(),
                                 "update msg_file_table set create_date='2000-01-01 00:00:00'"),
              SQLITE_OK);
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(fid, second));
    const auto all = rows("select fid, file_path, create_date from msg_file_table");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][0], "4294967297");
    EXPECT_EQ(all[0][1], second);
    EXPECT_NE(all[0][2], "2000-01-01 00:00:00");  // replaced whole: a new date
    const auto found = index().getMsgFileWithFid(fid);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)["fid"], fid);
    EXPECT_EQ((*found)["filePath"], second);
    EXPECT_EQ((*found)["createdate"], all[0][2]);
}

TEST_F(MsgFileIndexTest, NeverAnswersAFileThatIsGone) {
    const std::string path = voiceFile("c");
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(7, path));
    // Row 8 keeps its file, so the list below must skip row 7 alone instead of coming back empty.
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(8, voiceFile("d")));
    ASSERT_TRUE(index().getMsgFileWithFid(7).has_value());
    std::filesystem::remove(path);
    testsupport::LogCapture log;
    EXPECT_EQ(index().getMsgFileWithFid(7), std::nullopt);
    // The moment "0" lies before both rows' dates, so the date condition lets both through and the
    // missing file is what drops row 7.
    const Value before = index().getMsgFileBeforeDate("0");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0]["fid"], 8);
    // A folder is no file either.
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(9, platform::Sandbox::documents().string()));
    EXPECT_EQ(index().getMsgFileWithFid(9), std::nullopt);
    // A missing file counts as an ordinary "not found": neither the lookups nor the list leave a
    // record.
    EXPECT_TRUE(log.runRecords(MsgFileDB::kPageId).empty());
    // Downloading again rewrites the row.
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(7, voiceFile("c")));
    EXPECT_TRUE(index().getMsgFileWithFid(7).has_value());
}

TEST_F(MsgFileIndexTest, UnknownIdAndDeletion) {
    testsupport::LogCapture log;
    EXPECT_EQ(index().getMsgFileWithFid(12), std::nullopt);
    // Deleting an id that has no row still answers true, since the statement itself succeeds.
    EXPECT_TRUE(index().deleteMsgFileWithFid(12));
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(12, voiceFile("e")));
    EXPECT_TRUE(index().deleteMsgFileWithFid(12));
    EXPECT_TRUE(rows("select * from msg_file_table").empty());
    EXPECT_TRUE(log.runRecords(MsgFileDB::kPageId).empty());
}

// The moment is the integer value of the text and a row comes when its create_date is greater:
// local-time texts are greater than every integer, an integer date compares by number.
TEST_F(MsgFileIndexTest, RowsAfterTheIntegerValueOfTheMoment) {
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(1, voiceFile("f")));
    ASSERT_TRUE(index().insertOrUpdateMsgFileDBWithFid(2, voiceFile("g")));
    // One call runs both updates, leaving row 1 with a text date and row 2 with the integer 3000.
    ASSERT_EQ(msgstoretest::exec(Database::dataFilePath(),
                                 "update msg_file_table set create_date='2024-05-01 10:00:00' "
                                 "where fid=1; update msg_file_table set "
                                 "create_date=3000 where fid=2"),
              SQLITE_OK);
    struct Case {
        const char* moment;
        std::vector<int64_t> fids;
    };
    // "2024-05-05 00:00:00" reads as 2024, and 3000 > 2024, so row 2 comes as well. "3000" leaves
    // it out because the comparison is strict. "9999-12-31 23:59:59" reads as 9999, which only the
    // text date exceeds, and "abc" reads as 0, which both exceed.
    const Case cases[] = {{"2024-05-05 00:00:00", {1, 2}},
                          {"2999", {1, 2}},
                          {"3000", {1}},
                          {"9999-12-31 23:59:59", {1}},
                          {"abc", {1, 2}}};
    for (const auto& c : cases) {
        std::vector<int64_t> fids;
        for (const auto& row : index().getMsgFileBeforeDate(c.moment)) {
            fids.push_back(row["fid"].get<int64_t>());
        }
        EXPECT_EQ(fids, c.fids) << c.moment;
    }
    EXPECT_EQ(index().getMsgFileBeforeDate("1")[0]["createdate"], "2024-05-01 10:00:00");
}

TEST_F(MsgFileIndexTest, FailuresCarryTheirStatements) {
    // With the table gone every statement fails at prepare, before a value is bound, hence ret=1
    // (SQLITE_ERROR) in the records.
    ASSERT_EQ(msgstoretest::exec(Database::dataFilePath(), "drop table msg_file_table"), SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_FALSE(index().insertOrUpdateMsgFileDBWithFid(1, "/x.mp4"));
    EXPECT_EQ(index().getMsgFileWithFid(1), std::nullopt);
    EXPECT_FALSE(index().deleteMsgFileWithFid(1));
    EXPECT_TRUE(index().getMsgFileBeforeDate("2024-05-05 00:00:00").empty());
    EXPECT_EQ(msgstoretest::contents(log, MsgFileDB::kPageId, "Update Failed"),
              std::vector<std::string>{"sqlite3_prepare_v2 failed, sql=insert or replace into "
                                       "msg_file_table (fid, file_path) values (?, ?), ret=1"});
    // One record comes from the lookup by id and one from the list by date. Their callers see just
    // "nothing found" and an empty list.
    EXPECT_EQ(log.runRecords(MsgFileDB::kPageId, "Query Failed").size(), 2u);
    EXPECT_EQ(msgstoretest::contents(log, MsgFileDB::kPageId, "Delete Failed"),
              std::vector<std::string>{
                  "sqlite3_prepare_v2 failed, sql=delete from msg_file_table where fid = ?, "
                  "ret=1"});

    // A folder at the file's path makes the open itself fail, which is recorded under a result of
    // its own.
    std::filesystem::remove(Database::dataFilePath());
    std::filesystem::create_directories(Database::dataFilePath());
    log.clear();
    EXPECT_EQ(index().getMsgFileWithFid(1), std::nullopt);
    EXPECT_TRUE(log.hasRunRecord(MsgFileDB::kPageId, "Open Database Failed"));
}

}  // namespace
