// Opening a conversation: recipients from the store or the service, the history and its paging
// with time headers, drafts kept on leaving, and rows a past process left sending.
#include <fstream>

#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/media/Image.h"
#include "platform/ui/ScreenInspector.h"
#include "support/SqliteFaults.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using standin::Reply;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Screen = MsgSendViewController;

const std::string kHistoryPath = Screen::kHistoryPath;
const std::string kRecipientsPath = Screen::kRecipientsPath;

// Drives the static historyQuery, which needs no screen. Until the newest page is loaded it
// compares the group's last date with the last stored one and asks for newer rows if they differ
// as in the first two cases; once loaded it asks for older rows instead. A send in flight turns
// either question off, as the last case shows: its dates are those of "older page", yet the mode
// is none and no fields are built.
TEST(MsgSendHistoryQuery, TheModeFollowsWhatIsStoredAndWhatIsInFlight) {
    struct Case {
        const char* name;
        bool newestLoaded;
        bool sending;
        std::string groupLast;
        std::string localLast;
        // Two kinds of absence that must stay apart: nullopt means no row is shown, so the group's
        // last date stands in, while "" is a shown row that has no date and is sent as it is.
        std::optional<std::string> firstShown;
        int mode;
        Fields fields;
    };
    // Fields is a vector of pairs, so the comparison below also checks the order: the three
    // identifying fields first, the date last. Exactly one of lastDate and prevDate is added, and
    // its name tells the service the direction.
    const Fields base{{"webId", "20001"}, {"groupId", "502"}, {"msgType", "cc"}};
    auto with = [&](std::string key, std::string value) {
        Fields f = base;
        f.emplace_back(std::move(key), std::move(value));
        return f;
    };
    // In "older page of an empty conversation" the group's last date is 08:05:59 and prevDate goes
    // out as 08:06:00, one second later and carried into the next minute. In "nothing stored yet"
    // lastDate is present but empty, which differs from leaving the field out. "newest stored" has
    // equal dates and so asks nothing, although the newest page does not count as loaded yet.
    const Case cases[] = {
        {"service knows newer", false, false, "2024-05-10 08:05:00", "2024-05-09 16:00:00",
         "2024-05-09 16:00:00", Screen::kModeNewer, with("lastDate", "2024-05-09 16:00:00")},
        {"nothing stored yet", false, false, "2024-05-10 08:05:00", "", std::nullopt,
         Screen::kModeNewer, with("lastDate", "")},
        {"newest stored",
         false,
         false,
         "2024-05-10 08:05:00",
         "2024-05-10 08:05:00",
         "2024-05-09 16:00:00",
         Screen::kModeNone,
         {}},
        {"group without date", false, false, "", "", std::nullopt, Screen::kModeNone, {}},
        {"older page", true, false, "2024-05-10 08:05:00", "2024-05-10 08:05:00",
         "2024-05-09 16:00:00", Screen::kModeOlder, with("prevDate", "2024-05-09 16:00:00")},
        {"older page of an empty conversation", true, false, "2024-05-10 08:05:59", "",
         std::nullopt, Screen::kModeOlder, with("prevDate", "2024-05-10 08:06:00")},
        {"older page without any date", true, false, "", "", std::nullopt, Screen::kModeOlder,
         with("prevDate", "")},
        {"first shown row without date", true, false, "2024-05-10 08:05:00", "", "",
         Screen::kModeOlder, with("prevDate", "")},
        {"send in flight",
         true,
         true,
         "2024-05-10 08:05:00",
         "2024-05-10 08:05:00",
         "2024-05-09 16:00:00",
         Screen::kModeNone,
         {}},
    };
    for (const auto& c : cases) {
        const auto query = Screen::historyQuery(c.newestLoaded, c.sending, c.groupLast, c.localLast,
                                                c.firstShown, "20001", "502", "cc");
        EXPECT_EQ(query.mode, c.mode) << c.name;
        EXPECT_EQ(query.fields, c.fields) << c.name;
    }
}

// In createdateFlag "0" marks a row that opens with a time header and "1" a row without one. The
// first row gets a header, and a later one only if it lies strictly more than 300 s after the row
// that carried the last header.
TEST(MsgSendTimeHeaders, AHeaderOpensEachRunMoreThanFiveMinutesAfterThePreviousHeader) {
    struct Case {
        const char* name;
        std::vector<std::string> dates;
        std::vector<std::string> flags;
    };
    // The case "measured from the header" has rows at 0, 200 and 400 s. The third is only 200 s
    // after its neighbour but 400 s after the header, so it opens a new one; measuring from the
    // previous row would give "1". A date that cannot be parsed gets no header and does not stop
    // the marking.
    const Case cases[] = {
        {"299 s apart", {"2024-05-10 08:00:00", "2024-05-10 08:04:59"}, {"0", "1"}},
        {"300 s apart", {"2024-05-10 08:00:00", "2024-05-10 08:05:00"}, {"0", "1"}},
        {"301 s apart", {"2024-05-10 08:00:00", "2024-05-10 08:05:01"}, {"0", "0"}},
        {"measured from the header",
         {"2024-05-10 08:00:00", "2024-05-10 08:03:20", "2024-05-10 08:06:40"},
         {"0", "1", "0"}},
        {"a date that does not read", {"2024-05-10 08:00:00", "later"}, {"0", "1"}},
    };
    for (const auto& c : cases) {
        Value rows = Value::array();
        for (const auto& d : c.dates) rows.push_back(Value{{"createdate", d}});
        // Marks the array in place. The rows carry nothing but createdate, so this is the only key
        // the marking may depend on.
        Screen::markTimeHeaders(rows);
        EXPECT_EQ(column(rows, "createdateFlag"), c.flags) << c.name;
    }
}

class MsgSendOpeningTest : public MsgScreensTest {
  protected:
    // Logging in comes before the sync, which fills the store with the teacher's groups. The
    // messages of 502 and 501 are not stored by it, so the first opening in a test has to fetch
    // them.
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        sync(kTeacherWebId);
    }
};

// Follows one opening from the two requests through the store to the cells. The recipients must
// reach both the screen and the store, and the history must be stored, marked with time headers
// and shown before the picture is looked at.
TEST_F(MsgSendOpeningTest, OpeningFetchesRecipientsAndTheNewerHistoryWithItsPictures) {
    auto screen = openConversation("502", kTeacherWebId);
    const auto recipients = service().lastRequestTo(kRecipientsPath);
    ASSERT_TRUE(recipients.has_value()) << "the list sync stores no recipient type";
    EXPECT_EQ(recipients->field("groupId"), "502");
    EXPECT_EQ(screen->destUserType(), "0");
    EXPECT_EQ(screen->destCount(), "2");
    // The id list ends with a comma after its last id, both on the screen and when the store joins
    // its rows again. Code that splits it has to expect an empty last piece.
    EXPECT_EQ(screen->destId(), "21001,21002,");
    EXPECT_EQ(BektMsgGroupDB::getBektDBInstance().getDestIdWithMsgGroupId("502"), "21001,21002,");

    const auto history = service().requestsTo(kHistoryPath);
    ASSERT_EQ(history.size(), 1u);
    // No message of 502 is stored yet, so the date of the last stored one is empty and the service
    // is asked for the newest page from the start.
    EXPECT_EQ(history[0].field("lastDate"), "");
    EXPECT_EQ(column(screen->msgInfoArray(), "content"),
              (std::vector<std::string>{"张老师，下周的教研活动改到周三", "", "收到，谢谢"}));
    // The picture in the middle opens its own header, and the reply after it falls within five
    // minutes of that header, so it has none.
    EXPECT_EQ(column(screen->msgInfoArray(), "createdateFlag"),
              (std::vector<std::string>{"0", "0", "1"}));
    EXPECT_TRUE(screen->haveLoadNewestMsg());
    EXPECT_EQ(screen->title(), std::optional<std::string>("张老师,刘老师"));

    // The received picture comes from the address its item names.
    auto cell = std::dynamic_pointer_cast<MsgCell>(screen->tableview()->cellAt({0, 1}));
    ASSERT_NE(cell, nullptr);
    // Layout has to run before the search, because the picture view is recognised only by its laid
    // out width of 156 among the other subviews of the bubble.
    cell->layoutIfNeeded();
    std::shared_ptr<platform::ui::ImageView> picture;
    for (const auto& v : cell->container()->subviews()) {
        auto image = std::dynamic_pointer_cast<platform::ui::ImageView>(v);
        if (image && v->frame().size.width == 156) picture = image;
    }
    ASSERT_NE(picture, nullptr);
    // The picture arrives asynchronously, so the main loop must turn until it is set. The pixel
    // width checked next shows that the served picture was decoded and not a placeholder of
    // another size.
    ASSERT_TRUE(pumpUntil([&] { return picture->image() != nullptr; }));
    EXPECT_EQ(picture->image()->pixelWidth(), 300);

    // Rows read again build new cells; their picture comes from the loader's cache.
    const std::string address = platform::describeKey(screen->msgInfoArray()[1], "filePath");
    std::string path = address.substr(address.find('/', address.find("//") + 2));
    path = path.substr(0, path.find('?'));
    ASSERT_EQ(service().requestsTo(path).size(), 1u);
    screen->showMsg(0);
    auto again = std::dynamic_pointer_cast<MsgCell>(screen->tableview()->cellAt({0, 1}));
    ASSERT_NE(again, nullptr);
    // A reused cell would still hold its picture and prove nothing about the cache, so the cell
    // must be a different object.
    ASSERT_NE(again, cell);
    again->layoutIfNeeded();
    bool shown = false;
    for (const auto& v : again->container()->subviews()) {
        auto image = std::dynamic_pointer_cast<platform::ui::ImageView>(v);
        // Nothing is pumped between the layout and this look, so a picture that had to be fetched
        // again could not be there yet.
        if (image && v->frame().size.width == 156) shown = image->image() != nullptr;
    }
    EXPECT_TRUE(shown) << "at once, from memory";
    // Gives a second download time to reach the service; counting at once could miss one that was
    // just started.
    pump(std::chrono::milliseconds(300));
    EXPECT_EQ(service().requestsTo(path).size(), 1u);
}

// Each request of the opening is a GB18030 form whose run records name the request, list its
// fields in the order sent, and place the begin record in the function that asked.
TEST_F(MsgSendOpeningTest, OpeningRecordsEachRequestWithItsFieldsInOrder) {
    // The query is the exact text expected in the record, with the fields in sending order and an
    // empty lastDate still written as "lastDate=". The space that ends each function text keeps a
    // longer function name with the same beginning from matching.
    struct Case {
        const char* name;
        std::string path;
        std::string requestName;
        std::string query;
        std::string function;
    };
    const std::string host = Settings::current().host("groupMessage");
    const Case cases[] = {
        {"recipients", kRecipientsPath, "获取信息发送对象信息", "?webId=20001&groupId=502",
         "FUNCTION:getDestInfo "},
        {"history", kHistoryPath, "获取会话信息",
         "?webId=20001&groupId=502&msgType=cc&lastDate=", "FUNCTION:getMsgGroupList "},
    };
    // The capture has to exist before the screen opens, since the requests it is to see are made
    // during the opening.
    testsupport::LogCapture capture;
    auto screen = openConversation("502", kTeacherWebId);
    const auto records = capture.runRecords(Screen::kPageId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = service().lastRequestTo(c.path);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->formCharset, "GB18030");
        // Holds pointers into records, which stays unchanged and alive for the whole loop.
        std::vector<const testsupport::CapturedRecord*> mine;
        for (const auto& record : records) {
            if (record.text("rn") == c.requestName) mine.push_back(&record);
        }
        ASSERT_EQ(mine.size(), 2u) << "the begin record and the outcome";
        // Begin and outcome must both carry the full address, so that either record alone
        // identifies the request. The result is empty only in the first of them, because nothing
        // has come back at that point.
        for (const auto* record : mine) EXPECT_EQ(record->text("ru"), host + c.path + c.query);
        EXPECT_EQ(mine[0]->text("re"), "");
        EXPECT_NE(mine[0]->text("li").value_or("").find(c.function), std::string::npos)
            << mine[0]->text("li").value_or("");
    }
}

TEST_F(MsgSendOpeningTest, PullDownPagesOlderMessagesAndModeNoneAsksNothing) {
    // 501 holds six messages; the first appearance stores them all.
    auto screen = openConversation("501", kTeacherWebId);
    ASSERT_EQ(screen->msgInfoArray().size(), 6u);
    // Forgets the opening's own history request, so the lookup below can only find the one made by
    // the pull-down.
    service().clearRequests();
    ASSERT_TRUE(screen->tableview()->pullToRefresh());
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingFlag(); }));
    const auto older = service().lastRequestTo(kHistoryPath);
    ASSERT_TRUE(older.has_value());
    // The date of the oldest row shown goes out as prevDate and lastDate is left out, which is the
    // older mode of historyQuery. The refresh control must also stop once the reply is in, or it
    // would keep spinning over the list.
    EXPECT_EQ(older->field("prevDate"), "2024-05-08 09:00:00");
    EXPECT_EQ(older->field("lastDate"), std::nullopt);
    EXPECT_FALSE(screen->refreshControl()->isRefreshing());

    // Appearing again: the newest are stored, so the first load asks nothing.
    service().clearRequests();
    screen->viewWillAppear(false);
    // Checked without pumping: when the stored date equals the group's last, no request is made.
    // As no reply will come to finish the load, the loaded flag must hold and the loading flag
    // must be down by the time viewWillAppear returns.
    EXPECT_TRUE(service().requestsTo(kHistoryPath).empty());
    EXPECT_TRUE(screen->haveLoadNewestMsg());
    EXPECT_FALSE(screen->loadingFlag());
}

// The newest page counts as loaded only once it is stored: a page whose commit fails is asked
// for again at the next pull-down, not passed over for older ones.
TEST_F(MsgSendOpeningTest, ANewerPageTheStoreDoesNotTakeIsAskedForAgain) {
    // Declared outside the block because the same screen is used again after the refusal has ended
    // with the block; the second attempt has to start from the state the failed one left behind.
    std::shared_ptr<Screen> screen;
    {
        testsupport::RefusedCommits refused(BektMsgGroupDB::filePath());
        testsupport::LogCapture log;
        screen = openConversation("502", kTeacherWebId);
        // Makes sure a commit was really refused; otherwise the empty list below could have some
        // other cause.
        EXPECT_GT(refused.refused(), 0);
        EXPECT_TRUE(screen->msgInfoArray().empty());
        EXPECT_FALSE(screen->haveLoadNewestMsg());
        std::vector<std::string> results;
        for (const auto& record : log.runRecords(Screen::kPageId)) {
            if (record.text("rn") == "获取会话信息")
                results.push_back(record.text("re").value_or(""));
        }
        // Three records for one request: the begin record with an empty result, SUCCESS for the
        // reply that arrived, then the failure to store it. A good reply alone therefore does not
        // mark the page as loaded.
        EXPECT_EQ(results, (std::vector<std::string>{"", "SUCCESS", Screen::kSaveFailed}));
        const auto why = log.runRecords(Screen::kPageId, Screen::kSaveFailed);
        ASSERT_EQ(why.size(), 1u);
        EXPECT_NE(why[0].text("co").value_or("").find(Screen::kHistoryNotStored),
                  std::string::npos);
    }
    service().clearRequests();
    ASSERT_TRUE(screen->tableview()->pullToRefresh());
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingFlag(); }));
    const auto again = service().lastRequestTo(kHistoryPath);
    ASSERT_TRUE(again.has_value());
    // lastDate is sent, though empty, and prevDate is absent: the pull-down repeats the newer
    // query. Had the failed page counted as loaded, this would have been an older query and the
    // newest messages would stay missing.
    EXPECT_EQ(again->field("lastDate"), "");
    EXPECT_EQ(again->field("prevDate"), std::nullopt);
    EXPECT_EQ(column(screen->msgInfoArray(), "content"),
              (std::vector<std::string>{"张老师，下周的教研活动改到周三", "", "收到，谢谢"}));
    EXPECT_TRUE(screen->haveLoadNewestMsg());
}

// The scripted list holds a string, a number and one proper item. The first two must be passed
// over without losing the item after them, so exactly one row is left.
TEST_F(MsgSendOpeningTest, HistoryItemsThatAreNoObjectsAreSkipped) {
    service().script(kHistoryPath, Reply::json({{"_rc", "success"},
                                                {"groupMsgList",
                                                 {"text",
                                                  12,
                                                  {{"msgId", 1},
                                                   {"fileType", 0},
                                                   {"fileId", 0},
                                                   {"msgContent", "留下的"},
                                                   {"sendFlag", 2},
                                                   {"sendDate", "2024-05-10 08:05:00"}}}}}));
    auto screen = openConversation("502", kTeacherWebId);
    EXPECT_EQ(column(screen->msgInfoArray(), "content"), std::vector<std::string>{"留下的"});
}

TEST_F(MsgSendOpeningTest, AHistoryReplyAfterASwitchMergesIntoTheRequestedGroup) {
    Reply slow = Reply::json({{"_rc", "success"},
                              {"groupMsgList",
                               {{{"msgId", 7},
                                 {"fileType", 0},
                                 {"fileId", 0},
                                 {"msgContent", "迟到的"},
                                 {"sendFlag", 2},
                                 {"sendDate", "2024-05-10 08:05:00"}}}}});
    // Keeps the reply on its way for 400 ms, long enough for passValue to switch the screen to 501
    // first.
    slow.delay = std::chrono::milliseconds(400);
    service().script(kHistoryPath, slow);
    // The screen is set up by hand because openConversation comes back only when the history is
    // loaded, and here the switch has to happen while the request is pending.
    auto screen = conversationScreen();
    screen->setMsgGroupId("502");
    screen->setMsgType("cc");
    screen->setSourceType(1);
    screen->setWebId(kTeacherWebId);
    show(screen);
    screen->passValue(Value{{"destId", "3102,"},
                            {"destInfo", "三年级二班家长"},
                            {"destUserType", "2"},
                            {"sourceType", 2},
                            {"msgType", "gg"},
                            {"destCount", "32"},
                            {"forwardText", ""},
                            {"msgGroupId", "501"}});
    // Waits on the store and not on the screen, which has moved on to 501 and gives no sign that
    // the rows for 502 came in. The short pump afterwards leaves time for a row wrongly merged
    // into 501 to show up.
    ASSERT_TRUE(
        pumpUntil([&] { return !BektMsgGroupDB::getBektDBInstance().getMsgInfo("502").empty(); }));
    pump(std::chrono::milliseconds(100));
    EXPECT_EQ(column(BektMsgGroupDB::getBektDBInstance().getMsgInfo("502"), "content"),
              std::vector<std::string>{"迟到的"});
    EXPECT_TRUE(BektMsgGroupDB::getBektDBInstance().getMsgInfo("501").empty());
    // The late reply must not bring back the source type 1 set before the switch; the screen keeps
    // the 2 it got from passValue.
    EXPECT_EQ(screen->sourceType(), 2);
}

// Each case opens 502 with stored ids but no recipient type, which makes the screen ask the
// service, and then compares the screen, the store and the alert. Screen and store are checked
// apart because a reply may be right for one and wrong for the other.
TEST_F(MsgSendOpeningTest, RecipientReplies) {
    struct Case {
        const char* name;
        Reply reply;
        bool switchFirst;
        std::string destId;     // the screen's afterwards
        std::string storedIds;  // the store's
        std::string storedType;
        bool alert;
        std::string record = "";  // the start of the outcome record's content, when it matters
    };
    // A success without objectUserType is not used at all: "11,12," reaches neither screen nor
    // store, and this is the one case with an alert. A refusal and a body that is not JSON leave
    // the stored ids alone and stay silent. After a switch the reply still updates 502 in the
    // store, while the screen keeps "3102,".
    const Case cases[] = {
        {"not JSON", Reply::text("<html>", "text/html"), false, "", "21001,21002,", "", false,
         "error="},
        {"ids ending with a comma",
         Reply::json({{"_rc", "success"},
                      {"groupSendee",
                       {{"objectUserType", "0"}, {"destCount", 2}, {"objectIds", "11,12,"}}}}),
         false, "11,12,", "11,12,", "0", false},
        {"no recipient type",
         Reply::json({{"_rc", "success"}, {"groupSendee", {{"objectIds", "11,12,"}}}}), false, "",
         "21001,21002,", "", true},
        {"refused", Reply::json({{"_rc", "fail"}}), false, "", "21001,21002,", "", false},
        {"after a switch",
         Reply::json({{"_rc", "success"},
                      {"groupSendee",
                       {{"objectUserType", "0"}, {"destCount", 2}, {"objectIds", "11,12,"}}}}),
         true, "3102,", "11,12,", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& store = BektMsgGroupDB::getBektDBInstance();
        // Puts the group back to two recipients and an empty type, since an earlier case may have
        // stored "11,12," and type "0". With a type left in place the opening would not need to
        // ask.
        store.deleteGroupInfo("502");
        ASSERT_TRUE(store.insertGroupInfoV2(Value("502"), Value("21001")));
        ASSERT_TRUE(store.insertGroupInfoV2(Value("502"), Value("21002")));
        store.updateMsgGroupDest("502", "", "");
        Reply reply = c.reply;
        // The delay lets passValue run before the reply in the switch case; the other cases simply
        // wait longer.
        reply.delay = std::chrono::milliseconds(300);
        service().script(kRecipientsPath, reply);
        testsupport::LogCapture capture;
        auto screen = conversationScreen();
        screen->setMsgGroupId("502");
        screen->setMsgType("cc");
        screen->setSourceType(2);
        screen->setWebId(kTeacherWebId);
        show(screen);
        if (c.switchFirst) {
            screen->passValue(Value{{"destId", "3102,"},
                                    {"destUserType", "2"},
                                    {"sourceType", 2},
                                    {"msgType", "gg"},
                                    {"msgGroupId", "501"}});
        }
        // A fixed wait, because several cases expect that nothing changes and so offer no
        // condition to wait for.
        pump(std::chrono::seconds(1));
        EXPECT_EQ(screen->destId(), c.destId);
        EXPECT_EQ(store.getDestIdWithMsgGroupId("502"), c.storedIds);
        EXPECT_EQ(store.getGroupDestUserTypeById("502").value_or(""), c.storedType);
        EXPECT_EQ(screen->presentedViewController() != nullptr, c.alert);
        if (!c.record.empty()) {
            std::string content;
            // Each match overwrites the one before, so content ends up as that of the last record,
            // which is the outcome and not the begin record.
            for (const auto& r : capture.runRecords(Screen::kPageId)) {
                if (r.text("rn") == std::optional<std::string>("获取信息发送对象信息"))
                    content = r.text("co").value_or("");
            }
            EXPECT_NE(content.find(c.record), std::string::npos) << content;
            EXPECT_NE(content.find(", responseStr="), std::string::npos) << content;
        }
        if (auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(
                screen->presentedViewController())) {
            EXPECT_EQ(alert->message(), Screen::kRecipientsFailed);
            screen->dismissViewController(false);
        }
    }
    // Counts after the last case, whose reply stored "11,12,": split at the commas it gives "11",
    // "12" and an empty piece, and only the first two may become rows.
    EXPECT_EQ(msgstoretest::groupRows(
                  "select count(*) from group_info_table where msg_group_id=502")[0][0],
              "2")
        << "no row for the empty piece after the last comma";
}

TEST_F(MsgSendOpeningTest, ADraftIsKeptOnLeavingAndComesBackOnOpening) {
    auto screen = openConversation("502", kTeacherWebId);
    screen->msgContentText()->setText("<b>未发</b> & 完");
    // Leaving is what saves the draft; setting the text alone does not write the summary read
    // below.
    screen->viewWillDisappear(false);
    auto summary = msgstoretest::groupRows(
        "select last_msg_content, last_msg_send_status from msg_group_table where id=502");
    ASSERT_EQ(summary.size(), 1u);
    // The summary is markup, as the red draft label shows, so the typed text is escaped in it:
    // "<b>" becomes "&lt;b&gt;". The draft itself is kept unescaped, and the text field gets back
    // exactly what was typed. Status "3" marks the summary as a draft.
    EXPECT_EQ(summary[0][0], "<font color='red'>[草稿]</font>&lt;b&gt;未发&lt;/b&gt; &amp; 完");
    EXPECT_EQ(summary[0][1], "3");

    auto again = openConversation("502", kTeacherWebId);
    EXPECT_EQ(again->msgContentText()->text(), "<b>未发</b> & 完");
    EXPECT_TRUE(again->sendButton()->isEnabled());

    // Leaving with nothing typed removes it and brings the summary back.
    again->msgContentText()->setText("");
    again->viewWillDisappear(false);
    summary = msgstoretest::groupRows(
        "select last_msg_content, last_msg_send_status from msg_group_table where id=502");
    EXPECT_EQ(summary[0][0], "收到，谢谢");
}

TEST_F(MsgSendOpeningTest, ADraftPictureThatIsGoneIsDropped) {
    struct Case {
        const char* name;
        std::string text;
        bool draftKept;
    };
    const Case cases[] = {
        {"picture alone: the draft goes", "", false},
        {"picture with text: the text stays and can be sent", "还在", true},
    };
    auto& store = BektMsgGroupDB::getBektDBInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the draft straight into the store: file type "2" is a picture, status "3" a
        // draft, and the path names a file that was never created. This is the state left when the
        // picture disappears between leaving and opening.
        ASSERT_TRUE(store.insertMsgInfoTableWithMsgGroupId(
            "502", "111111", "2", "0", "", (sandboxRoot() / "gone.png").string(), "0", c.text, "1",
            "2", "3", "2024-05-10 09:00:00", "", "", ""));
        auto screen = openConversation("502", kTeacherWebId);
        EXPECT_EQ(screen->fileType(), 0);
        EXPECT_EQ(screen->imageSavePath(), "");
        EXPECT_EQ(screen->msgContentText()->text(), c.text);
        EXPECT_EQ(screen->sendButton()->isEnabled(), c.draftKept);
        // The msgGroupId key tells a stored draft from the answer for none. A draft with neither
        // picture nor text has nothing left to keep and must be gone from the store, not just from
        // the screen.
        EXPECT_EQ(store.getGroupMsgDraft(std::string("502")).contains("msgGroupId"), c.draftKept);
        if (!c.draftKept) continue;

        // Sending shows that the fallback to text is complete: the new row has file type "0", so
        // no trace of the lost picture goes along with the message.
        screen->msgSend(nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
        EXPECT_EQ(screen->msgInfoArray().back().value("msgSendStatus", ""), "0");
        EXPECT_EQ(screen->msgInfoArray().back().value("fileType", ""), "0");
        EXPECT_EQ(screen->msgInfoArray().back().value("content", ""), c.text);
        store.delGroupMsgDraft("502");
    }
}

TEST_F(MsgSendOpeningTest, TheBackButtonPopsTheConversationWithItsClickRecord) {
    auto list = std::make_shared<platform::ui::ViewController>();
    auto navigation = show(list);
    auto screen = conversationScreen();
    screen->setMsgGroupId("502");
    screen->setSourceType(1);
    screen->setWebId(kTeacherWebId);
    // The conversation is pushed onto a list that is already shown, so there is a screen to return
    // to and the pop can be told from replacing the whole stack.
    navigation->pushViewController(screen, false);
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingFlag(); }));
    // Starts after the opening, so the single click record expected below can only come from the
    // back button.
    testsupport::LogCapture capture;

    const auto back = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title().value_or(""), "返回");
    ASSERT_TRUE(platform::ui::ScreenInspector().goBack().ok);
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->topViewController(), list);
    EXPECT_EQ(window_->rootViewController(), navigation) << "the tab's stack stays";
    const auto records = capture.records(ZamLog::kClickLog);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text("cn").value_or(""), "返回");
    EXPECT_TRUE(records[0].text("aurl").value_or("").ends_with("/msgSend.view"));
}

TEST_F(MsgSendOpeningTest, RowsLeftSendingByAnEndedProcessFailWhenTheConversationAppears) {
    auto& store = BektMsgGroupDB::getBektDBInstance();
    // Status "1" is a message still being sent. No send is running for it in this process, so no
    // reply would ever settle the row, and it would look as if it were going out for good.
    ASSERT_TRUE(store.insertMsgInfoTableWithMsgGroupId("502", "222222", "0", "0", "", "", "0",
                                                       "没发出去", "1", "2", "1",
                                                       "2024-05-10 09:00:00", "", "", ""));
    store.updateMsgGroupTable("502", "没发出去", "2024-05-10 09:00:00", 1, "0");
    auto screen = openConversation("502", kTeacherWebId);
    // Appearing turns the row into "2", failed, and the group's summary must follow with the red
    // mark and the same status. Were only one of them updated, the list and the conversation would
    // disagree.
    EXPECT_EQ(screen->msgInfoArray().back().value("msgSendStatus", ""), "2");
    EXPECT_EQ(msgstoretest::groupRows(
                  "select last_msg_content || '|' || last_msg_send_status from msg_group_table "
                  "where id=502")[0][0],
              "<font color='red'>！</font>没发出去|2");
}

TEST_F(MsgSendOpeningTest, AnotherIdentitysConversationHasNoInputBar) {
    sync("30001");
    auto screen = openConversation("601", "30001");
    EXPECT_TRUE(screen->sendview()->isHidden());
    // Redrawing with another status must not bring the bar back: the hiding depends on whose
    // conversation it is and has to outlast later layout changes.
    screen->drawViewWithStatus(4);
    EXPECT_TRUE(screen->sendview()->isHidden());
}

}  // namespace
}  // namespace msgscreenstest
