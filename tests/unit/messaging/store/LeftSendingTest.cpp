// Rows a process left "sending" become "failed" (with the group's summary when it stood for
// one of them), and a sync run tells the screen that started it when it ends.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "messaging/store/DealMsgGroup.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/LoggedInIdentity.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace msgstoretest {
namespace {

// Works on group 9 alone: message and startGroup write its rows, states and summary read them back
// as text for comparison.
class LeftSendingTest : public MsgStoreTest {
  protected:
    // The content is built from the id, so message 100003 has the same text as the summary that
    // startGroup writes. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    void message(const std::string& id, const std::string& status, const std::string& date) {
        ASSERT_TRUE(BektMsgGroupDB::getBektDBInstance().insertMsgInfoTableWithMsgGroupId(
            "9", id, "0", "0", "", "", "0", "内容" + id, "1", "2", status, date, "", "", ""));
    }
    // Group 9 anew, its summary standing for message 100003 while it was sending.
    void startGroup() {
        // The old group has to go first, messages included, because the cases insert the same ids
        // again and a stored id is refused.
        auto& store = BektMsgGroupDB::getBektDBInstance();
        store.deleteMsgGroup("9");
        store.insertMsgGroupTable("9", "20001", "张老师", "0", "cc", "1", "内容100003",
                                  "2024-05-10 09:02:00", 1, "0");
    }
    std::vector<std::vector<std::string>> states() {
        return groupRows("select msg_id, msg_send_status from msg_info_table order by msg_id");
    }
    // Content and status are joined with '|', so one string checks both, as in "内容100003|1". The
    // group row must exist, or there is no first row to index.
    std::string summary() {
        return groupRows(
            "select last_msg_content || '|' || last_msg_send_status from "
            "msg_group_table where id=9")[0][0];
    }
};

TEST_F(LeftSendingTest, OnlyRowsNoSendWaitsForFail) {
    struct Case {
        const char* name;
        // Ids whose send is still running; their rows must stay at "1".
        std::vector<int64_t> inFlight;
        std::vector<std::vector<std::string>> states;
        std::string summary;
        // Counts message rows only. With none in flight it is 2, although the summary changes too.
        int changed;
    };
    // With nothing in flight, 100002 and 100003 go from "1" to "2" and the summary gains the red
    // mark and status 2. With 100003 in flight only 100002 fails, and since the summary stands for
    // 100003 it keeps its text and status. Sent and draft rows are left alone throughout.
    const Case cases[] = {
        {"none in flight",
         {},
         {{"100001", "0"}, {"100002", "2"}, {"100003", "2"}, {"100004", "3"}},
         "<font color='red'>！</font>内容100003|2",
         2},
        {"the newest still in flight",
         {100003},
         {{"100001", "0"}, {"100002", "2"}, {"100003", "1"}, {"100004", "3"}},
         "内容100003|1",
         1},
        {"all in flight",
         {100002, 100003},
         {{"100001", "0"}, {"100002", "1"}, {"100003", "1"}, {"100004", "3"}},
         "内容100003|1",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& store = BektMsgGroupDB::getBektDBInstance();
        startGroup();
        message("100001", "0", "2024-05-10 09:00:00");
        message("100002", "1", "2024-05-10 09:01:00");
        message("100003", "1", "2024-05-10 09:02:00");
        message("100004", "3", "2024-05-10 08:00:00");  // a draft stays a draft
        EXPECT_EQ(store.failLeftSendingMsgs("9", c.inFlight), c.changed);
        EXPECT_EQ(states(), c.states);
        EXPECT_EQ(summary(), c.summary);
    }
}

TEST_F(LeftSendingTest, AnOlderFailedRowLeavesANewerSummaryAlone) {
    auto& store = BektMsgGroupDB::getBektDBInstance();
    store.insertMsgGroupTable("9", "20001", "张老师", "0", "cc", "1", "新的", "2024-05-10 10:00:00",
                              0, "0");
    // This row fails and is counted, but the summary dates from 10:00:00 and stands for the newer
    // message, so it gets neither the mark nor the failed status.
    message("100002", "1", "2024-05-10 09:01:00");
    message("100005", "0", "2024-05-10 10:00:00");
    EXPECT_EQ(store.failLeftSendingMsgs("9", {}), 1);
    EXPECT_EQ(summary(), "新的|0");
}

// The message rows and the summary change together or not at all: whichever statement fails, the
// call answers 0 and both rows read "1" again.
TEST_F(LeftSendingTest, AFailedStatementLeavesEveryRowAsItWas) {
    struct Case {
        const char* name;
        std::string breakStore;
        std::string failure;
    };
    // The first trigger refuses only 100003, so the update of 100002 has to be undone. The second
    // lets both rows through and stops the summary. The rename makes the statement fail at prepare
    // instead of at its run; it is not reverted afterwards, so that case has to stay last.
    const Case cases[] = {
        {"the second row's update fails",
         "create trigger refuse before update on msg_info_table when new.msg_id=100003 begin "
         "select raise(abort, 'refused'); end",
         "update table failed,sql=update msg_info_table"},
        {"the summary's update fails",
         "create trigger refuse before update on msg_group_table begin select raise(abort, "
         "'refused'); end",
         "update table failed,sql=update msg_group_table"},
        {"the summary's update cannot be prepared",
         "alter table msg_group_table rename column last_msg_send_status to old_status",
         "update table failed,sql=update msg_group_table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& store = BektMsgGroupDB::getBektDBInstance();
        startGroup();
        message("100002", "1", "2024-05-10 09:01:00");
        message("100003", "1", "2024-05-10 09:02:00");
        // Applied once the rows are in place, so that the failure hits failLeftSendingMsgs and not
        // the setup.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), c.breakStore), SQLITE_OK);
        testsupport::LogCapture log;
        EXPECT_EQ(store.failLeftSendingMsgs("9", {}), 0);
        const auto failures = msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Update Failed");
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind(c.failure, 0), 0u) << failures[0];
        // The rollback itself must succeed. The text is matched as the log spells it.
        EXPECT_TRUE(log.runRecords(BektMsgGroupDB::kPageId, "Rollback Transation Failed").empty());
        // The next case creates a trigger of the same name. The rename case makes none, hence "if
        // exists".
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(), "drop trigger if exists refuse"),
                  SQLITE_OK);
        EXPECT_EQ(states(),
                  (std::vector<std::vector<std::string>>{{"100002", "1"}, {"100003", "1"}}));
    }
}

TEST_F(LeftSendingTest, ASyncRunCallsItsCompletionAfterItsNotification) {
    testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
    std::vector<std::string> order;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        DealMsgGroup::kNotificationName, nullptr,
        [&](const platform::Notification&) { order.push_back("notification"); });
    auto run = DealMsgGroup::create();
    // -1 stands for "not finished yet" and is what the wait below watches.
    int64_t status = -1;
    // Set before the run starts. The callback refers to locals of this test, so the test waits for
    // it before it returns.
    run->setCompletion([&](int64_t s) {
        order.push_back("completion");
        status = s;
    });
    run->dealMsgGroupInfo("20001");
    ASSERT_TRUE(pumpUntil([&] { return status != -1; }));
    EXPECT_EQ(order, (std::vector<std::string>{"notification", "completion"}));
    EXPECT_EQ(status, DealMsgGroup::kStored);
}

}  // namespace
}  // namespace msgstoretest
