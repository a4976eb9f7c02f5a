/*
 * Compares the store's combined reads with the same reads made singly, in both answers and run
 * records. A case arranges a fresh store file, runs the single reads under a log capture, arranges
 * the file again and runs the combined reads, and the two resulting arrays must be equal. Since
 * that comparison alone would accept two sides that are wrong in the same way, the last test pins
 * exact values. The cases share one database path, so the file has to be rebuilt before both
 * halves.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::MsgStoreTest;
using platform::Value;

// The reads that the conversation screen makes together, run on one connection, answer and
// record exactly as the same reads run one after the other, each on its own connection.
class SharedReadsTest : public MsgStoreTest {
  protected:
    // What `reads` answered, followed by every run record they wrote (times left out).
    static Value answersAndRecords(const std::function<Value()>& reads) {
        // The capture has to exist before `reads` runs, because the records are taken from it
        // afterwards. It ends with this call, so the two halves of a comparison do not see each
        // other's records.
        testsupport::LogCapture log;
        Value seen = Value::array({reads()});
        for (const auto& r : log.runRecords(BektMsgGroupDB::kPageId)) {
            Value record = Value::array();
            for (const char* key : {"aurl", "rn", "ru", "li", "re", "le"}) {
                record.push_back(r.text(key).value_or("<none>"));
            }
            record.push_back(msgstoretest::contentOf(r));
            record.push_back(r.text("et").value_or("<none>").empty());
            seen.push_back(record);
        }
        return seen;
    }

    // A new store file holding what `arrange` puts in it.
    static void fresh(const std::function<void()>& arrange) {
        // Also clears what blockFile left at this path in an earlier case. The table is created
        // before `arrange`, so a case that blocks the file does so after createTable has
        // succeeded.
        std::filesystem::remove_all(BektMsgGroupDB::filePath());
        ASSERT_TRUE(BektMsgGroupDB::createTable());
        arrange();
    }

    static Value text(const std::optional<std::string>& value) {
        return value ? Value(*value) : Value("<none>");
    }
};

TEST_F(SharedReadsTest, ReadsTogetherAnswerAndRecordAsTheReadsAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string groupId = "501";
        // Whether the screen has a dest info of its own (then the stored one is not read).
        bool destInfoPassed = false;
    };
    const std::vector<Case> cases = {
        {"stored group with recipients, alias and messages",
         [] {
             addGroup("501", "20001", "cc", "2024-05-10 10:00:00");
             store().insertGroupInfoV2(Value("501"), Value("12"));
             store().insertGroupInfoV2(Value("501"), Value("7"));
             ASSERT_TRUE(store().updateMsgGroupAliasNameWithMsgGroupId("501", "三年二班"));
             ASSERT_TRUE(addMsg({.msgId = "3", .createdate = "2024-05-10 08:00:00"}));
             ASSERT_TRUE(addMsg({.msgId = "4", .dataSource = "2"}));
         }},
        {"stored group without alias", [] { addGroup("501", "20001"); }},
        {"stored group, dest info passed in", [] { addGroup("501", "20001"); }, "501", true},
        {"group not stored: no rows, the no-data records", [] {}},
        {"empty group id", [] {}, ""},
        {"file that cannot be opened: every read records its own failure",
         [] { blockFile(BektMsgGroupDB::filePath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& id = c.groupId;
        const bool destInfoWanted = !c.destInfoPassed;

        fresh(c.arrange);
        // The single reads stand in the order in which the combined ones must write their records:
        // ids, type and count, then the two dates, then alias and dest info. The records are
        // compared as a sequence, so moving a line here changes the expectation.
        const Value alone = answersAndRecords([&] {
            const std::string ids = store().getDestIdWithMsgGroupId(id);
            const auto type = store().getGroupDestUserTypeById(id);
            const std::string count = store().getGroupDestCountById(id);
            const std::string groupLast = store().getGroupLastMsgCreatedateById(id);
            const std::string serviceLast = store().getLastMsgDateFromMsgInfo(id);
            std::optional<std::string> alias;
            if (!id.empty()) alias = store().getMsgGroupAliasNameWithMsgGroupId(id);
            std::optional<std::string> destInfo;
            // The stored dest info is a fallback for a missing or empty alias. In the first case
            // the alias is "三年二班", so this read is skipped and getGroupNames must neither answer
            // nor record it.
            if (destInfoWanted && alias.value_or("").empty()) {
                destInfo = store().getGroupDestInfoById(id);
            }
            return Value::array(
                {ids, text(type), count, groupLast, serviceLast, text(alias), text(destInfo)});
        });

        fresh(c.arrange);
        const Value together = answersAndRecords([&] {
            const auto recipients = store().getGroupRecipients(id);
            const auto dates = store().getLastMsgDates(id);
            const auto names = store().getGroupNames(id, destInfoWanted);
            return Value::array({recipients.destIds, text(recipients.destUserType),
                                 recipients.destCount, dates.lastMsgCreatedate,
                                 dates.lastServiceMsgDate, text(names.alias),
                                 text(names.destInfo)});
        });

        EXPECT_EQ(together, alone);
    }
}

TEST_F(SharedReadsTest, RowsLeftSendingFailedAndTheRowsReadAsAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Ids of messages that are still being sent and must not be marked failed; left out, it is
        // an empty list.
        std::vector<int64_t> inFlight;
    };
    // Declared before `cases`, whose lambdas hold it by reference, so it outlives them.
    const auto messages = [] {
        addGroup("501", "20001");
        ASSERT_TRUE(addMsg({.msgId = "3", .createdate = "2024-05-10 08:00:00"}));
        ASSERT_TRUE(addMsg({.msgId = "4", .content = "draft", .sendStatus = "3"}));
    };
    const std::vector<Case> cases = {
        {"nothing left sending", messages},
        {"the newest row left sending: failed, the summary with it",
         [&] {
             messages();
             ASSERT_TRUE(addMsg({.msgId = "5", .dataSource = "2", .sendStatus = "1"}));
         }},
        {"a row still in flight stays sending",
         [&] {
             messages();
             ASSERT_TRUE(addMsg({.msgId = "5", .dataSource = "2", .sendStatus = "1"}));
         },
         {5}},
        {"file that cannot be opened", [] { blockFile(BektMsgGroupDB::filePath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads the group summary as well as the rows, so a change of send status that reaches one
        // but not the other shows up. It runs inside answersAndRecords, so the summary's own
        // record is compared too.
        const auto shown = [](const std::vector<MsgRow>& rows) {
            Value out = Value::array();
            for (const MsgRow& row : rows) out.push_back(row.record("501"));
            out.push_back(store().getMsgGroupInfo("20001"));
            return out;
        };

        fresh(c.arrange);
        const Value alone = answersAndRecords([&] {
            // Must finish before getMsgRows is called, otherwise the rows would still show the
            // status from before the change.
            const int failed = store().failLeftSendingMsgs("501", c.inFlight);
            return Value::array({failed, shown(store().getMsgRows("501"))});
        });

        fresh(c.arrange);
        const Value together = answersAndRecords([&] {
            const auto rows = store().failLeftSendingAndGetMsgRows("501", c.inFlight);
            // What failLeftSendingMsgs answered is not handed on: the rows show it.
            int failed = 0;
            // Recovers the count from the rows: row 5 coming back with status 2 adds 1, and
            // staying at 1 adds 0. This equals the single call's count only while no case arranges
            // a row that already has status 2.
            for (const MsgRow& row : rows) failed += row.msgSendStatus == 2 ? 1 : 0;
            return Value::array({failed, shown(rows)});
        });

        EXPECT_EQ(together, alone);
    }
}

TEST_F(SharedReadsTest, TheCasesShowWhatTheyMeanTo) {
    addGroup("501", "20001", "cc", "2024-05-10 10:00:00");
    store().insertGroupInfoV2(Value("501"), Value("12"));
    store().insertGroupInfoV2(Value("501"), Value("7"));
    ASSERT_TRUE(addMsg({.msgId = "3", .createdate = "2024-05-10 08:00:00"}));
    ASSERT_TRUE(addMsg({.msgId = "4", .dataSource = "2"}));
    const auto recipients = store().getGroupRecipients("501");
    // Inserted as 12 then 7, the ids come back in numeric order, where text order would put "12"
    // first. The last id is followed by a comma too.
    EXPECT_EQ(recipients.destIds, "7,12,");
    EXPECT_EQ(recipients.destUserType, "1");
    EXPECT_EQ(recipients.destCount, "2");
    const auto dates = store().getLastMsgDates("501");
    EXPECT_EQ(dates.lastMsgCreatedate, "2024-05-10 10:00:00");
    // The device's own message is not the service's.
    EXPECT_EQ(dates.lastServiceMsgDate, "2024-05-10 08:00:00");
    const auto names = store().getGroupNames("501", true);
    // A stored group without an alias answers "", not nullopt, and that empty alias is what lets
    // the dest info be read on the next line.
    EXPECT_EQ(names.alias, "");
    EXPECT_EQ(names.destInfo, "收件人");
    // With the flag false the dest info stays absent even though the alias is empty and one is
    // stored.
    EXPECT_EQ(store().getGroupNames("501", false).destInfo, std::nullopt);

    blockFile(BektMsgGroupDB::filePath());
    testsupport::LogCapture log;
    (void)store().getGroupRecipients("501");
    // The ids' read records no open failure; the type's and the count's do.
    EXPECT_EQ(log.runRecords(BektMsgGroupDB::kPageId, "Open Database Failed").size(), 2u);
}

}  // namespace
