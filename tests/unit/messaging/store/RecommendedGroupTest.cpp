/*
 * Checks that a batch of recommended messages given to add ends up as message rows in one database
 * file and as a single summary row per identity in another. No single commit covers the two files,
 * so the tests fix the order, messages first and group row after, and what is left when either
 * commit is refused. They also cover how a group's six-digit id is drawn and that a batch which
 * cannot be read leaves both files alone. The id test reseeds the shared random generator to
 * replay a known sequence.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Random.h"
#include "support/SqliteFaults.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace recommendedgrouptest {
namespace {

using msgstoretest::groupRows;
using msgstoretest::MsgStoreTest;
using msgstoretest::recRows;
using platform::Value;
using Row = std::vector<std::string>;

// The type decides what add does with the record: a "tj" message is stored, while "zok" below only
// gets a group row. The attribute array is empty, so these tests write no attribute rows.
Value record(const std::string& id, const std::string& content, const std::string& date,
             const std::string& type = "tj") {
    return Value{{"id", id},
                 {"title", "t"},
                 {"content", content},
                 {"createdate", date},
                 {"destInfo", "Tivola推荐"},
                 {"msgType", type},
                 {"recType", "0"},
                 {"recMsgAttrArray", Value::array()}};
}

class RecommendedGroupTest : public MsgStoreTest {
  protected:
    // Tests pick columns by position, the group id at 0 and web_id at 1, so new columns belong at
    // the end. Sorting by web_id gives a fixed order when several identities have a group.
    static std::vector<Row> tjRows() {
        return groupRows(
            "select id, web_id, dest_info, dest_user_type, msg_type, dest_count, "
            "last_msg_content, last_msg_createdate, last_msg_send_status, new_msg_count from "
            "msg_group_table where msg_type='tj' order by web_id");
    }
};

TEST_F(RecommendedGroupTest, FirstBatchCreatesTheGroupAndLaterBatchesUpdateIt) {
    ASSERT_TRUE(store().add(Value::array({record("901", "第一条", "2024-05-09 10:00:00"),
                                          record("902", "第二条", "2024-05-09 11:00:00"),
                                          record("903", "第三条", "2024-05-09 12:00:00")}),
                            "3", "20001"));
    auto rows = tjRows();
    ASSERT_EQ(rows.size(), 1u);
    // The id is random, so it is read back from the row and only its length is checked.
    const std::string id = rows[0][0];
    EXPECT_EQ(id.size(), 6u);
    // The summary and date come from the first record of the batch, not from the newest: 901 of
    // 10:00 is shown although 903 is dated 12:00.
    EXPECT_EQ(rows[0], (Row{id, "20001", "Tivola推荐", "", "tj", "", "第一条",
                            "2024-05-09 10:00:00", "0", "3"}));
    EXPECT_EQ(recRows("select id, msg_group_id, web_id from recommend_msg_table order by id"),
              (std::vector<Row>{{"901", id, "20001"}, {"902", id, "20001"}, {"903", id, "20001"}}));

    ASSERT_TRUE(store().add(Value::array({record("904", "第四条", "2024-05-10 08:00:00"),
                                          record("905", "第五条", "2024-05-10 09:00:00")}),
                            "5", "20001"));
    // The unread count is the one passed to add and replaces the old value: 3 followed by 5 leaves
    // 5, not 8, although this batch holds two records. The group id stays, so the messages of both
    // batches, 3 + 2, are found under it.
    EXPECT_EQ(tjRows(), (std::vector<Row>{{id, "20001", "Tivola推荐", "", "tj", "", "第四条",
                                           "2024-05-10 08:00:00", "0", "5"}}));
    EXPECT_EQ(recRows("select count(*) from recommend_msg_table where msg_group_id=?", {id}),
              (std::vector<Row>{{"5"}}));
}

TEST_F(RecommendedGroupTest, EachIdentityHasItsOwnGroupAndMessages) {
    // The same message id goes to both identities, so a check for stored messages that ignored the
    // identity would lose the second one. 5000000001 is also above 4294967295, so an identity
    // squeezed into 32 bits would not come back unchanged.
    ASSERT_TRUE(
        store().add(Value::array({record("901", "a", "2024-05-09 10:00:00")}), "1", "5000000001"));
    ASSERT_TRUE(
        store().add(Value::array({record("901", "a", "2024-05-09 10:00:00")}), "1", "30002"));
    const auto rows = tjRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "30002");
    EXPECT_EQ(rows[1][1], "5000000001");
    EXPECT_NE(rows[0][0], rows[1][0]);
    // Filed under the identity of the batch, whoever is logged in.
    defaults().setString("webId", "30002");
    EXPECT_EQ(recStore().getRecommedMsg("5000000001").size(), 1u);
    EXPECT_EQ(recStore().getRecommedMsg().size(), 1u);
}

TEST_F(RecommendedGroupTest, OtherTypeMakesItsGroupButStoresNoMessages) {
    ASSERT_TRUE(store().add(Value::array({record("901", "x", "2024-05-09 10:00:00", "zok")}), "1",
                            "20001"));
    EXPECT_EQ(groupRows("select msg_type, new_msg_count from msg_group_table"),
              (std::vector<Row>{{"zok", "1"}}));
    EXPECT_TRUE(recRows("select * from recommend_msg_table").empty());
}

TEST_F(RecommendedGroupTest, IdInUseIsDrawnAgain) {
    // Seeding again with the same number makes add see the two draws made here. The first is taken
    // by the group of 30001, so add has to go on to the second. This holds only while add draws
    // nothing else from the shared generator before the id.
    platform::Random::shared().seed(1234);
    const std::string firstDraw = BektMsgGroupDB::randomSixDigitId();
    const std::string secondDraw = BektMsgGroupDB::randomSixDigitId();
    ASSERT_NE(firstDraw, secondDraw);
    // Another identity's group uses the first draw: group ids are changed by id alone.
    addGroup(firstDraw, "30001");
    platform::Random::shared().seed(1234);
    testsupport::LogCapture log;
    ASSERT_TRUE(
        store().add(Value::array({record("901", "a", "2024-05-09 10:00:00")}), "1", "20001"));
    EXPECT_EQ(groupRows("select id from msg_group_table where msg_type='tj'"),
              (std::vector<Row>{{secondDraw}}));
    EXPECT_EQ(recRows("select msg_group_id from recommend_msg_table"),
              (std::vector<Row>{{secondDraw}}));
    // The clash has to be noticed before the insert; a retry after a failed insert would leave a
    // record here.
    EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId, "Insert Failed").empty());
}

// The group row's count and summary stand for stored messages only. The messages commit first:
// when the row's own commit fails after them, they stay and the row is as it was.
TEST_F(RecommendedGroupTest, TheGroupRowCommitsOnlyWithItsBatch) {
    // refusingFile is the one database whose commits fail during the batch under test, and
    // messagesAfter lists the message ids stored once it is over.
    struct Case {
        const char* name;
        bool groupBefore;
        std::string refusingFile;
        std::vector<Row> messagesAfter;
    };
    // In the second case 901 comes from the setup batch alone. In the third, 902 and 903 are
    // committed before the group row is refused, so three messages are stored while the row still
    // shows 901 with a count of 1.
    const std::vector<Case> cases = {
        {"first batch, messages refused", false, RecommendMsgDb::filePath(), {}},
        {"later batch, messages refused", true, RecommendMsgDb::filePath(), {{"901"}}},
        {"later batch, group row refused",
         true,
         BektMsgGroupDB::filePath(),
         {{"901"}, {"902"}, {"903"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run on the same files. A 902 left over from an earlier case would count as
        // already stored and change what the next batch writes.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "delete from msg_group_table"),
                  SQLITE_OK);
        ASSERT_EQ(msgstoretest::exec(RecommendMsgDb::filePath(), "delete from recommend_msg_table"),
                  SQLITE_OK);
        if (c.groupBefore) {
            ASSERT_TRUE(store().add(Value::array({record("901", "第一条", "2024-05-09 10:00:00")}),
                                    "1", "20001"));
        }
        const auto before = tjRows();
        {
            // Refusal starts only after the setup batch is in, so it meets just the commit of the
            // batch under test.
            testsupport::RefusedCommits refused(c.refusingFile);
            EXPECT_FALSE(store().add(Value::array({record("902", "第二条", "2024-05-10 08:00:00"),
                                                   record("903", "第三条", "2024-05-10 09:00:00")}),
                                     "3", "20001"));
            EXPECT_EQ(refused.refused(), 1);
        }
        EXPECT_EQ(tjRows(), before);
        EXPECT_EQ(recRows("select id from recommend_msg_table order by id"), c.messagesAfter);
    }
}

TEST_F(RecommendedGroupTest, UnreadableBatchChangesNothing) {
    // An empty array counts as unreadable too. The third batch begins with a good record and ends
    // with a number: it is refused as a whole, so not even its 901 may be stored.
    const std::vector<Value> batches = {
        Value::array(),
        Value::array({Value("901")}),
        Value::array({record("901", "a", "2024-05-09 10:00:00"), Value(7)}),
        Value(nullptr),
    };
    for (const auto& batch : batches) {
        SCOPED_TRACE(batch.dump());
        EXPECT_FALSE(store().add(batch, "1", "20001"));
        EXPECT_TRUE(groupRows("select * from msg_group_table").empty());
        EXPECT_TRUE(recRows("select * from recommend_msg_table").empty());
    }
}

}  // namespace
}  // namespace recommendedgrouptest
