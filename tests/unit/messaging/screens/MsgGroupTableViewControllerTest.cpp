// The conversation list: its rows from the store, the sync runs it starts and their ends, the
// pull and the swipe delete.
#include "logging/ZamLog.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using namespace platform::ui;
using List = MsgGroupTableViewController;
using standin::Reply;

// An identity the stand-in has no conversations for: the list shows what a test stores.
const std::string kQuietWebId = "40001";

class MsgGroupListTest : public MsgScreensTest {
  protected:
    // An empty webId leaves the list on its default identity. Another one has to be set before the
    // list is shown, because appearing is what starts the sync.
    std::shared_ptr<List> showList(const std::string& webId = std::string()) {
        auto list = std::dynamic_pointer_cast<List>(
            Storyboard::main()->instantiateViewControllerWithIdentifier(
                ClientStoryboard::kMsgGroupScene));
        if (!webId.empty()) list->setWebId(webId);
        show(list);
        return list;
    }
    void store(const std::string& id, const std::string& destInfo, const std::string& userType,
               const std::string& msgType, const std::string& summary, int status,
               const std::string& count, const std::string& date) {
        // The insert takes the date before the status and the count, while this helper takes it
        // last. Most of the arguments are strings, so a swapped pair would compile and store the
        // wrong columns.
        BektMsgGroupDB::getBektDBInstance().insertMsgGroupTable(
            id, kQuietWebId, destInfo, userType, msgType, "1", summary, date, status, count);
    }
    struct Row {
        std::string icon, name, badge, summary;
        bool sending;
        bool redMark;
        friend bool operator==(const Row&, const Row&) = default;
        // GoogleTest prints values through this operator, so a failed comparison shows the fields
        // of both rows side by side.
        friend std::ostream& operator<<(std::ostream& os, const Row& r) {
            return os << "{" << r.icon << "|" << r.name << "|" << r.badge << "|" << r.summary << "|"
                      << r.sending << "|" << r.redMark << "}";
        }
    };
    // Views are found by their tags, so a test depends on what a cell shows and not on how its
    // views are nested. The badge is the exception: it is looked for among the icon's own
    // subviews, and its text stays empty when there is none.
    Row rowAt(List& list, long row) {
        auto cell = list.tableView()->cellAt({0, row});
        Row out;
        auto icon = cell->viewWithTag<ImageView>(List::kIconTag);
        out.icon = icon->image() ? icon->image()->name() : "";
        out.name = cell->viewWithTag<Label>(List::kNameTag)->text();
        for (const auto& v : icon->subviews()) {
            if (auto badge = std::dynamic_pointer_cast<BadgeView>(v))
                out.badge = badge->badgeText();
        }
        out.sending = !cell->viewWithTag(List::kSendingTag)->isHidden();
        // A cell has two summary labels, and the sending view decides which one counts. The chosen
        // label must be visible, or else the text read here would be one that the user cannot see.
        auto label =
            cell->viewWithTag<Label>(out.sending ? List::kSendingSummaryTag : List::kSummaryTag);
        EXPECT_FALSE(label->isHidden());
        out.summary = label->text();
        out.redMark = false;
        if (label->attributedText()) {
            for (const auto& run : label->attributedText()->runs()) {
                // One clearly red run is enough to count as a mark. The limits of 0.9 and 0.1
                // accept shades close to pure red, and runs without a colour of their own are
                // passed over.
                if (run.attributes.color && run.attributes.color->red > 0.9 &&
                    run.attributes.color->green < 0.1)
                    out.redMark = true;
            }
        }
        return out;
    }
};

// The rows are stored in the order they are expected, newest first, and each differs in type,
// recipient, count or status. Status 1 is the one shown as sending. Statuses 2 and 3 show a red
// mark, for the failed message and for the draft.
TEST_F(MsgGroupListTest, RowsShowIconNameBadgeSummaryAndSendState) {
    logIn(kQuietWebId);
    const std::string failed = BektMsgGroupDB::kFailedMarker + "好的";
    store("1", "张老师", "0", "cc", "一个人", 0, "0", "2024-05-10 09:09:00");
    store("2", "张老师,刘老师", "0", "cc", "两个人", 0, "12", "2024-05-10 09:08:00");
    store("3", "三年级家长", "2", "gg", "&lt;b&gt;家长会", 1, "0", "2024-05-10 09:07:00");
    store("4", "教师组", "0", "gg", failed, 2, "0", "2024-05-10 09:06:00");
    store("5", "课后练习", "", "zok", "练习", 0, "3", "2024-05-10 09:05:00");
    store("6", "Tivola推荐", "", "tj", "微课推荐", 0, "1", "2024-05-10 09:04:00");
    store("7", "班级群", "", "gg", BektMsgGroupDB::draftSummary("未发"), 3, "0",
          "2024-05-10 09:03:00");
    auto& db = BektMsgGroupDB::getBektDBInstance();
    // The alias "0" counts as no alias, so row 2 keeps its stored name, while row 4 takes its
    // alias in place of the stored one. Both are set before the list is shown, so that its first
    // load already sees them.
    ASSERT_TRUE(db.updateMsgGroupAliasNameWithMsgGroupId("2", "0"));
    ASSERT_TRUE(db.updateMsgGroupAliasNameWithMsgGroupId("4", "教研组"));
    auto list = showList();
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    // The escaped brackets in row 3 come out as plain characters. The "zok" row shows neither
    // icon, name nor summary, and a single space as its badge instead of its count of 3.
    const std::vector<Row> expected = {
        {"icon_cc2", "张老师", "", "一个人", false, false},
        {"icon_cc1", "张老师,刘老师", "12", "两个人", false, false},
        {"icon_gg2", "三年级家长", "", "<b>家长会", true, false},
        {"icon_gg1", "教研组", "", "！好的", false, true},
        {"", "", " ", "", false, false},
        {"icon_recommend", "Tivola推荐", "1", "微课推荐", false, false},
        {"icon_gg1", "班级群", "", "[草稿]未发", false, true},
    };
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 7);
    for (long i = 0; i < 7; ++i) EXPECT_EQ(rowAt(*list, i), expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(list->tipView(), nullptr);
    // Indexes count from 0: row 4 is the "zok" conversation and row 5 the "tj" one, neither of
    // which can be edited, while the "gg" row after them can.
    EXPECT_FALSE(list->canEditRowAtIndexPath(list->tableView().get(), {0, 4}));
    EXPECT_FALSE(list->canEditRowAtIndexPath(list->tableView().get(), {0, 5}));
    EXPECT_TRUE(list->canEditRowAtIndexPath(list->tableView().get(), {0, 6}));
}

TEST_F(MsgGroupListTest, AppearingSyncsAndShowsTheStandInsConversations) {
    logIn();
    auto list = showList();
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    EXPECT_EQ(service().lastRequestTo(DealMsgGroup::kGroupListPath).value().field("webId"),
              kTeacherWebId);
    std::vector<std::string> names;
    for (long i = 0; i < list->tableView()->numberOfRowsInSection(0); ++i) {
        names.push_back(rowAt(*list, i).name);
    }
    // The last conversation has an empty name and is still a row of its own, so the list counts
    // four.
    EXPECT_EQ(names,
              (std::vector<std::string>{"张老师,刘老师", "三年级二班家长", "Tivola推荐", ""}));
    EXPECT_EQ(rowAt(*list, 1).badge, "2");
    EXPECT_TRUE(toasts().empty());
}

TEST_F(MsgGroupListTest, TheLoadingFlagFollowsTheRunThisScreenStarted) {
    logIn();
    auto list =
        std::dynamic_pointer_cast<List>(Storyboard::main()->instantiateViewControllerWithIdentifier(
            ClientStoryboard::kMsgGroupScene));
    // The appearance by hand, without running the loop: the run stays pending.
    list->view();
    list->viewWillAppear(false);
    list->viewDidAppear(false);
    ASSERT_TRUE(list->isLoading());
    // Another screen's run ends first: this screen's run is still pending.
    platform::NotificationCenter::defaultCenter().post(DealMsgGroup::kNotificationName,
                                                       Value(DealMsgGroup::kStored));
    // The stored notification does not say whose run ended, so the list must not take it as the
    // end of its own.
    EXPECT_TRUE(list->isLoading());
    // A pull while the run is pending starts none.
    ASSERT_TRUE(list->tableView()->pullToRefresh());
    // The list goes off screen before its run ends: the run still clears the flag.
    list->viewWillDisappear(false);
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    // The count is taken after the run has ended. A single request shows that the pull was ignored
    // and not merely put off until the run was over.
    EXPECT_EQ(service().requestsTo(DealMsgGroup::kGroupListPath).size(), 1u);
}

TEST_F(MsgGroupListTest, AFailedSyncShowsTheToastAndKeepsTheStoredRows) {
    logIn(kQuietWebId);
    store("1", "张老师", "0", "cc", "一个人", 0, "0", "2024-05-10 09:09:00");
    // The reply is scripted before the list is shown because appearing sends the requests. It is
    // HTML where the sync needs JSON, so the run fails while the row stored above has to stay.
    service().script(DealMsgGroup::kRecListPath, Reply::text("<html>", "text/html"));
    auto list = showList();
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{List::kDataErrorToast});
    EXPECT_EQ(platform::ui::Toast::history().back().position, platform::ui::ToastPosition::Center);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(MsgGroupListTest, AnIdentityThatSyncsNothingEndsItsPullAtOnce) {
    logIn("50001", "1");
    auto list = showList();
    // Nothing has pumped the loop since the list appeared, so a false flag here means that no run
    // was started, not that one has finished.
    EXPECT_FALSE(list->isLoading());
    ASSERT_NE(list->tipView(), nullptr);
    // The picture is centred: 75 + 225 + 75 = 375.
    EXPECT_EQ(list->tipView()->subviews()[0]->frame(), (Rect{75, 100, 225, 225}));
    EXPECT_EQ(list->navigationItem().rightBarButtonItem(), nullptr);
    ASSERT_TRUE(list->tableView()->pullToRefresh());
    // The spinner must already have stopped when the pull returns. With no sync to wait for, no
    // later event would stop it.
    EXPECT_FALSE(list->refreshControl()->isRefreshing());
    EXPECT_TRUE(service().requestsTo(DealMsgGroup::kGroupListPath).empty());
}

TEST_F(MsgGroupListTest, AnEmptyListOfAnotherIdentityShowsNoChooserHint) {
    logIn(kQuietWebId);
    auto mine = showList();
    ASSERT_TRUE(pumpUntil([&] { return !mine->isLoading(); }));
    ASSERT_NE(mine->tipView(), nullptr);
    EXPECT_EQ(mine->tipView()->subviews().size(), 2u) << "picture and chooser hint";
    // The second list belongs to an identity other than the one logged in. Both lists are empty,
    // so the missing hint can only come from that difference.
    auto other = showList("60001");
    ASSERT_TRUE(pumpUntil([&] { return !other->isLoading(); }));
    ASSERT_NE(other->tipView(), nullptr);
    EXPECT_EQ(other->tipView()->subviews().size(), 1u);
}

TEST_F(MsgGroupListTest, SwipingDeletesACconversationWithItsRows) {
    logIn();
    auto list = showList();
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    ASSERT_EQ(list->tableView()->deleteConfirmationTitle({0, 0}),
              std::optional<std::string>("删除"));
    EXPECT_EQ(list->tableView()->deleteConfirmationTitle({0, 2}), std::nullopt) << "tj";
    // The capture starts after the sync, which keeps the records of the appearance out of it and
    // leaves the delete's click as the last one.
    testsupport::LogCapture capture;
    ASSERT_TRUE(list->tableView()->swipeToDelete({0, 0}));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    // The table view and the store are checked separately, since a row removed only from the view
    // would come back with the next load.
    EXPECT_TRUE(msgstoretest::groupRows("select * from msg_group_table where id=502").empty());
    const auto clicks = capture.records(ZamLog::kClickLog);
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks.back().text("cn"), "会话左划删除");
}

TEST_F(MsgGroupListTest, OpeningARowHandsTheConversationOverAndASendChangesTheSummary) {
    logIn();
    auto list = showList();
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    ASSERT_TRUE(list->tableView()->tapRow({0, 1}));
    pump(std::chrono::seconds(1));
    auto screen = std::dynamic_pointer_cast<MsgSendViewController>(
        list->navigationController()->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->msgGroupId(), "501");
    EXPECT_EQ(screen->msgType(), "gg");
    EXPECT_EQ(screen->sourceType(), 1);
    EXPECT_EQ(screen->webId(), kTeacherWebId);
    EXPECT_EQ(
        msgstoretest::groupRows("select new_msg_count from msg_group_table where id=501")[0][0],
        "0");
    // The conversation has to finish its own loading before the test sends, so that the two do not
    // overlap.
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingFlag(); }));
    screen->msgContentText()->setText("通知已收到");
    screen->sendButton()->setEnabled(true);
    ASSERT_TRUE(screen->sendButton()->tap());
    ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
    list->navigationController()->popViewControllerAnimated(false);
    pump(std::chrono::seconds(1));
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    // The conversation was opened from row 1 and is now expected in row 0: the sent message
    // changes its summary and also moves it to the top.
    EXPECT_EQ(rowAt(*list, 0).summary, "通知已收到");
}

}  // namespace
}  // namespace msgscreenstest
