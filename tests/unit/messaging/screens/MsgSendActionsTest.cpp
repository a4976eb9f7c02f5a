// The message actions of the conversation screen against the stand-in: the edit menu a long press
// opens (by file type and send status), and what copy, forward, favourite, delete and resend do to
// the pasteboard, the requests, the store and the shown rows.
#include <filesystem>
#include <fstream>

#include "contacts/ChooseContactForwardViewController.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgSendWire.h"
#include "platform/media/Image.h"
#include "platform/ui/ScreenInspector.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using platform::ui::IndexPath;
using platform::ui::MenuController;
using platform::ui::ScreenInspector;
using standin::Reply;
using Titles = std::vector<std::string>;

// Drives the conversation screen of group 502 as a user would: a long press chooses the row and
// opens its menu, and the tapped item then acts on the row that the press remembered. The results
// are read back from toasts, click and run records, service requests, the message store and the
// shown rows. The fixture logs in and syncs the groups before each test, and rows a test adds
// itself go into the store before the screen opens, so that its first read shows them. Actions
// that wait for the service are pumped until a toast appears or the sending flag drops.
const std::string kFavoritePath = MsgSendViewController::kFavoritePath;

Titles titlesOf(const std::vector<platform::ui::MenuItem>& items) {
    Titles out;
    for (const auto& item : items) out.push_back(item.title);
    return out;
}

// A closed menu gives an empty list, so comparing with an empty Titles checks that no menu is
// showing.
Titles shownMenu() {
    const MenuController& menu = MenuController::sharedMenuController();
    return menu.isMenuVisible() ? titlesOf(menu.visibleItems()) : Titles{};
}

// A record's content as written: the log wraps plain text as {"content": text}.
std::string contentOf(const testsupport::CapturedRecord& record) {
    // Parsing with exceptions off turns malformed text into a discarded value, which is no object,
    // so plain text comes back unchanged. An object without a "content" key comes back as its
    // whole JSON text, and a record without "co" gives an empty string.
    const std::string co = record.text("co").value_or("");
    const auto json = nlohmann::json::parse(co, nullptr, false);
    return json.is_object() ? json.value("content", co) : co;
}

// The tests compare this list whole, so an extra, absent or reordered click record fails them.
// Captures are created just before the presses under test for that reason.
std::vector<std::string> clicks(testsupport::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records(ZamLog::kClickLog)) out.push_back(*r.text("cn"));
    return out;
}

class MsgSendActionsTest : public MsgScreensTest {
  protected:
    // The base set-up has to run first because it creates the stores that the sync fills. The
    // login comes before the sync so that the groups are fetched under the logged-in identity, and
    // openConversation later looks up the group's record among them.
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        sync(kTeacherWebId);
    }

    // An own message of group 502 as the store keeps it.
    void storeOwnRow(const std::string& msgId, const std::string& fileType, const std::string& path,
                     const std::string& content, const std::string& status,
                     const std::string& date) {
        // The arguments are positional strings, so a swapped pair still compiles. The callers here
        // pass status "2", a failed send, which is what makes the menu offer a resend.
        ASSERT_TRUE(BektMsgGroupDB::getBektDBInstance().insertMsgInfoTableWithMsgGroupId(
            "502", msgId, fileType, "0", "", path, "0", content, "1", "2", status, date, "", "",
            ""));
    }

    // Gives -1 when the message is not shown. Callers assert that the result is not negative
    // before using it as an index, since a cast of -1 to size_t would index far outside the array.
    long rowOf(const MsgSendViewController& screen, const std::string& msgId) {
        const Value& rows = screen.msgInfoArray();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (platform::describeKey(rows[i], "msgId") == msgId) return static_cast<long>(i);
        }
        return -1;
    }

    // A long press on the row, then the menu item titled `title`.
    void pick(long row, const std::string& title) {
        // Both steps are needed in this order: the press sets the row the action works on and
        // opens the menu that the tap searches. A failed ASSERT here returns from pick only, so
        // the calling test still runs its next lines.
        ASSERT_TRUE(ScreenInspector().longPressRow({0, row}));
        ASSERT_TRUE(ScreenInspector().tap(title));
    }

    // An empty result means the store has no such row in group 502, which keeps a removed row
    // distinct from one marked "1" and from an untouched one at "0".
    std::string deleteFlag(const std::string& msgId) {
        const auto rows = msgstoretest::groupRows(
            "select delete_flag from msg_info_table where msg_group_id='502' and msg_id=?",
            {msgId});
        return rows.empty() ? "" : rows[0][0];
    }
};

// Asks the static menu builder directly, so no screen is opened. For text, a failed status puts
// resend after copy and takes favourite away. For voice and pictures it adds resend before delete.
// The read-only flag removes both resend and favourite whatever the status is.
TEST_F(MsgSendActionsTest, TheMenuFollowsTheFileTypeAndTheSendStatus) {
    struct Case {
        const char* name;
        int64_t fileType;
        int64_t status;
        bool readOnly;
        Titles titles;
    };
    const Case cases[] = {
        {"sent text", 0, 0, false, {"复制", "转发", "收藏", "删除"}},
        {"text still sending", 0, 1, false, {"复制", "转发", "收藏", "删除"}},
        {"failed text", 0, 2, false, {"复制", "重新发送", "转发", "删除"}},
        {"sent voice", 1, 0, false, {"删除"}},
        {"failed voice", 1, 2, false, {"重新发送", "删除"}},
        {"sent picture", 2, 0, false, {"删除"}},
        {"failed picture", 2, 2, false, {"重新发送", "删除"}},
        // Another identity's conversation: nothing that would act as the logged-in identity.
        {"other identity's text", 0, 0, true, {"复制", "转发", "删除"}},
        {"other identity's failed text", 0, 2, true, {"复制", "转发", "删除"}},
        {"other identity's failed voice", 1, 2, true, {"删除"}},
        {"other identity's failed picture", 2, 2, true, {"删除"}},
    };
    const std::map<std::string, std::string> actions = {{"复制", "copyText:"},
                                                        {"转发", "forward:"},
                                                        {"收藏", "addFav:"},
                                                        {"删除", "delMsg:"},
                                                        {"重新发送", "resendMsg:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = MsgSendViewController::menuItemsFor(c.fileType, c.status, c.readOnly);
        EXPECT_EQ(titlesOf(items), c.titles);
        // The lookup with at() throws for a title absent from the map, so a new menu item fails
        // the test until its action is listed here.
        for (const auto& item : items) EXPECT_EQ(item.action, actions.at(item.title));
    }
}

// Presses the four rows one after another on the same screen, so each pass also shows that the
// selection, remembered index and menu of the previous row were replaced. The test writes no file
// at the picture path; the row just carries it.
TEST_F(MsgSendActionsTest, ALongPressSelectsTheRowAndShowsItsMenuOverTheBubble) {
    const auto picture = (sandboxRoot() / "p.jpg").string();
    storeOwnRow("123457", "2", picture, "", "2", "2024-05-10 09:00:00");
    testsupport::LogCapture capture;
    auto screen = openConversation("502", kTeacherWebId);
    // The fixture's rows: received text, received picture, received text; then the failed one.
    const std::vector<Titles> expected = {{"复制", "转发", "收藏", "删除"},
                                          {"删除"},
                                          {"复制", "转发", "收藏", "删除"},
                                          {"重新发送", "删除"}};
    ASSERT_EQ(screen->msgInfoArray().size(), expected.size());
    auto& table = *screen->tableview();
    for (long row = 0; row < static_cast<long>(expected.size()); ++row) {
        SCOPED_TRACE(row);
        // The text view gets the keyboard again before each press; otherwise the check after the
        // press would hold from the second row on without the press having done anything.
        screen->msgContentText()->becomeFirstResponder();
        ASSERT_TRUE(ScreenInspector().longPressRow({0, row}));
        EXPECT_FALSE(screen->msgContentText()->isFirstResponder()) << "the keyboard goes";
        EXPECT_EQ(shownMenu(), expected[static_cast<size_t>(row)]);
        EXPECT_EQ(screen->longPressIndex(), row);
        // Comparing the whole selection, not just looking for the row in it, shows that the row
        // pressed before is no longer selected.
        EXPECT_EQ(table.indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath{0, row}}));
        const auto cell = table.cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->isFirstResponder());
        // Pictures without a caption (rows 1 and 3) have no bubble: the menu points at the top.
        const auto bubble = cell->viewWithTag(MsgCell::kBubbleTag);
        // A row without a bubble is compared against a default Rect, so the expected target then
        // depends on the cell's position alone.
        const platform::ui::Rect frame = bubble ? bubble->frame() : platform::ui::Rect{};
        EXPECT_EQ(bubble == nullptr, row == 1 || row == 3);
        const auto& menu = MenuController::sharedMenuController();
        EXPECT_EQ(menu.targetView(), cell->superview());
        EXPECT_EQ(menu.targetView(), screen->tableview().get());
        EXPECT_EQ(menu.targetRect().origin.x, frame.origin.x);
        // The menu's target view is the table, so the cell's offset is added to the bubble's own,
        // and the target starts 5 above that. A bubble at y 10 in a cell at y 100 gives 10 + 100 -
        // 5 = 105.
        EXPECT_EQ(menu.targetRect().origin.y, frame.origin.y + cell->frame().origin.y - 5);
        EXPECT_EQ(menu.targetRect().size, frame.size);
    }
    // The parentheses build four copies of the same title, one click record for each press and
    // none besides.
    EXPECT_EQ(clicks(capture), Titles(expected.size(), "长按消息"));
}

// The same five actions are refused and then allowed with nothing changed but the text view's
// focus, so focus alone decides. "paste:" stays refused afterwards, which shows that the screen
// accepts a fixed set of actions and not whatever it is asked.
TEST_F(MsgSendActionsTest, NoActionWhileTheTextViewHasTheKeyboard) {
    auto screen = openConversation("502", kTeacherWebId);
    const Titles all = {"copyText:", "forward:", "addFav:", "delMsg:", "resendMsg:"};
    screen->msgContentText()->becomeFirstResponder();
    for (const auto& action : all) EXPECT_FALSE(screen->canPerformAction(action, nullptr));
    screen->msgContentText()->resignFirstResponder();
    for (const auto& action : all) EXPECT_TRUE(screen->canPerformAction(action, nullptr));
    EXPECT_FALSE(screen->canPerformAction("paste:", nullptr));
    EXPECT_TRUE(screen->canBecomeFirstResponder());
}

// The screen is opened under webId 29999 while 20001 is logged in. The row has failed status,
// which in an own conversation would offer a resend, so its absence from the menu comes from the
// identity.
TEST_F(MsgSendActionsTest, AnotherIdentitysConversationOffersNoResendAndNoFavourite) {
    storeOwnRow("123456", "0", "", "旧的信息", "2", "2024-05-10 08:06:00");
    // Opened from the other identities' list: the store's group under another webId.
    auto screen = openConversation("502", "29999");
    const long failed = rowOf(*screen, "123456");
    ASSERT_GE(failed, 0);
    ASSERT_TRUE(ScreenInspector().longPressRow({0, failed}));
    EXPECT_EQ(shownMenu(), (Titles{"复制", "转发", "删除"}));
    EXPECT_FALSE(screen->canPerformAction("resendMsg:", nullptr));
    EXPECT_FALSE(screen->canPerformAction("addFav:", nullptr));
    EXPECT_TRUE(screen->canPerformAction("copyText:", nullptr));

    // Called all the same, neither acts.
    screen->resendMsg(nullptr);
    // These direct calls bypass the menu while the failed row is still the pressed one, so the
    // actions must check the identity themselves. The pump gives a wrongly sent request time to
    // reach the service before its log is checked. An unchanged status "2" shows that no resend
    // began, since starting one sets "1".
    screen->addFav(nullptr);
    pump(std::chrono::seconds(1));
    EXPECT_FALSE(service().lastRequestTo(MsgSendWire::kTextPath).has_value());
    EXPECT_FALSE(service().lastRequestTo(kFavoritePath).has_value());
    EXPECT_EQ(
        platform::describeKey(screen->msgInfoArray()[static_cast<size_t>(failed)], "msgSendStatus"),
        "2");
}

// The capture starts after the screen has opened, so the expected records cover just the press and
// the copy. Row 2 is the second of the fixture's two received texts.
TEST_F(MsgSendActionsTest, CopyPutsTheTextOnThePasteboard) {
    auto screen = openConversation("502", kTeacherWebId);
    testsupport::LogCapture capture;
    pick(2, "复制");
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard().string(), "收到，谢谢");
    EXPECT_EQ(toasts(), Titles{MsgSendViewController::kCopiedToast});
    EXPECT_EQ(clicks(capture), (Titles{"长按消息", "点击复制"}));
    EXPECT_EQ(shownMenu(), Titles{}) << "picking an item closes the menu";
}

TEST_F(MsgSendActionsTest, ForwardOpensTheForwardChooserWithTheText) {
    auto screen = openConversation("502", kTeacherWebId);
    testsupport::LogCapture capture;
    pick(0, "转发");
    pump(std::chrono::seconds(1));
    // The helper already records a failure when the container or chooser is absent; the ASSERT is
    // still needed to stop before the null pointer is used. The delegate check matters because the
    // chooser reports back to the screen that opened it.
    const auto chooser = presentedForwardChooser().chooser;
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->forwardText(), platform::describeKey(screen->msgInfoArray()[0], "content"));
    EXPECT_EQ(chooser->delegate(), screen.get());
    EXPECT_EQ(clicks(capture), (Titles{"长按消息", "点击转发"}));
}

// All cases favourite the same message, 770201, on one screen, and their order matters. The first
// is stored by the service, and only because of that does the second get the answer that the
// message is already kept. The later cases script their replies.
TEST_F(MsgSendActionsTest, EachFavouriteReplyEndsInItsToastAndRunRecord) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // none: the stand-in's own answer
        std::string toast;
        std::string result;
        std::string content;  // the start of the outcome record's content
    };
    // The header announces gzip but the body is plain text, so decoding fails inside the
    // transport. That takes the connection failure branch, unlike the "not JSON" case, whose body
    // arrives intact and fails only when parsed.
    Reply broken = Reply::text("not gzip at all");
    broken.headers.emplace("Content-Encoding", "gzip");
    const Case cases[] = {
        {"kept", std::nullopt, "收藏成功！", "SUCCESS", ""},
        {"kept before: the service's reason", std::nullopt, "该信息已收藏",
         "Server Response Data Error", "服务端返回input"},
        {"input without a reason", Reply::json({{"_rc", "input"}, {"alertMessage", nullptr}}),
         "收藏失败，请重试", "Server Response Data Error", "服务端返回input"},
        {"refused", Reply::json({{"_rc", "fail"}}), "收藏失败，请重试",
         "Server Response Data Error", "error=服务端返回结果失败, resString={"},
        {"not JSON", Reply::text("<html>", "text/html"), "收藏失败，请重试",
         "Response Data Format Error", "error="},
        {"transport failure", broken, "收藏失败，请重试", "Connect Server Failed", "error="},
    };
    auto screen = openConversation("502", kTeacherWebId);
    const std::string url = Settings::current().host("messaging") + kFavoritePath;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::Toast::reset();
        // Toasts and requests of the previous case are dropped here; without this the wait below
        // would end at once on the old toast, and the last request could belong to an earlier
        // case.
        service().clearRequests();
        if (c.reply) service().script(kFavoritePath, *c.reply);
        testsupport::LogCapture capture;
        pick(0, "收藏");
        ASSERT_TRUE(pumpUntil([&] { return !toasts().empty(); }));
        EXPECT_EQ(toasts(), Titles{c.toast});
        const auto request = service().lastRequestTo(kFavoritePath);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->formCharset, "GB18030");
        EXPECT_EQ(request->field("msgIds"), "770201");
        EXPECT_EQ(request->field("receiveNum"), "1") << "a message of an earlier day";
        const auto records = capture.runRecords(MsgSendViewController::kPageId);
        // A favourite leaves two run records with the same name and URL. The second holds the
        // outcome, so result, level and content are checked on that one alone.
        ASSERT_EQ(records.size(), 2u);
        for (const auto& record : records) {
            EXPECT_EQ(record.text("rn"), "信息收藏");
            EXPECT_EQ(record.text("ru"), url + "?msgIds=770201&receiveNum=1");
        }
        EXPECT_EQ(records[1].text("re"), c.result);
        EXPECT_EQ(records[1].text("le"), c.result == "SUCCESS" ? "INFO" : "WARNING");
        // rfind with position 0 matches only at the start, so this is a prefix test: "error="
        // accepts any error text after it. The empty prefix of the success case accepts any
        // content.
        EXPECT_EQ(contentOf(records[1]).rfind(c.content, 0), 0u) << contentOf(records[1]);
        EXPECT_EQ(clicks(capture), (Titles{"长按消息", "点击收藏"}));
        service().clearScripts();
    }
    // Six favourites were asked for, yet the service holds one entry: the repeat was turned down
    // and the scripted replies stored nothing.
    service().withModel([](standin::Model& model) {
        EXPECT_EQ(model.data.value("favorites", Value::array()),
                  (Value::array({{{"msgId", "770201"}, {"receiveNum", "1"}}})));
    });
}

TEST_F(MsgSendActionsTest, AJustSentMessageIsFavouritedWithTheServicesIdAndTodaysNumber) {
    auto screen = openConversation("502", kTeacherWebId);
    screen->setMsgContent("今天的");
    screen->dealMsgSend();
    ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
    // The id is read only after the send has ended, because until then the row carries a local id
    // that the service does not know. The number sent is "0" for today's message, against "1" for
    // the older one in the test above.
    const std::string serverId = platform::describeKey(screen->msgInfoArray().back(), "msgId");
    pick(static_cast<long>(screen->msgInfoArray().size()) - 1, "收藏");
    ASSERT_TRUE(pumpUntil([&] { return !toasts().empty(); }));
    const auto request = service().lastRequestTo(kFavoritePath);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->field("msgIds"), serverId);
    EXPECT_EQ(request->field("receiveNum"), "0");
    EXPECT_EQ(toasts(), Titles{"收藏成功！"});
}

// The 500 ms delay keeps the send open while the item is picked. The menu offers favourite for a
// message still sending, so the refusal has to come from the action itself, and its toast is
// expected at once without pumping. Waiting for the send to end before looking at the requests
// also catches a favourite that was merely postponed.
TEST_F(MsgSendActionsTest, AMessageStillSendingIsNotFavouritedUnderItsLocalId) {
    Reply slow = Reply::json({{"_rc", "success"}, {"msgId", 990001}});
    slow.delay = std::chrono::milliseconds(500);
    service().script(MsgSendWire::kTextPath, slow);
    auto screen = openConversation("502", kTeacherWebId);
    screen->setMsgContent("还在发");
    screen->dealMsgSend();
    pick(static_cast<long>(screen->msgInfoArray().size()) - 1, "收藏");
    EXPECT_EQ(toasts(), Titles{MsgSendViewController::kFavoriteFailedToast});
    ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
    EXPECT_TRUE(service().requestsTo(kFavoritePath).empty());
}

// Deleting row 1 has to change three things together: the array loses 770202, the table removes
// that one row with an animation, and the store keeps the message but sets its flag to "1". If
// array and table disagreed, later row numbers would point at the wrong messages.
TEST_F(MsgSendActionsTest, DeleteMarksTheMessageAndTakesItsRowAway) {
    auto screen = openConversation("502", kTeacherWebId);
    testsupport::LogCapture capture;
    pick(1, "删除");
    EXPECT_EQ(column(screen->msgInfoArray(), "msgId"), (Titles{"770201", "770203"}));
    EXPECT_EQ(screen->tableview()->numberOfRowsInSection(0), 2);
    const auto& update = screen->tableview()->updateLog().back();
    EXPECT_EQ(update.kind, platform::ui::TableView::Update::Kind::Delete);
    EXPECT_EQ(update.indexPaths, (std::vector<IndexPath>{IndexPath{0, 1}}));
    EXPECT_EQ(update.animation, platform::ui::TableViewRowAnimation::Automatic);
    EXPECT_EQ(deleteFlag("770202"), "1");
    EXPECT_EQ(deleteFlag("770201"), "0");
    EXPECT_EQ(clicks(capture), (Titles{"长按消息", "点击删除"}));
    EXPECT_EQ(screen->longPressIndex(), -1) << "the index would name the next message";
    // With the index reset to -1 a second delete does nothing. Had it stayed at 1, this call would
    // have removed 770203, which moved up into that place.
    screen->delMsg(nullptr);
    EXPECT_EQ(screen->msgInfoArray().size(), 2u);
}

// The loop always picks row 0, since the remaining rows move up after a delete, and it ends
// because each pick takes one row away: three fixture rows, three picks.
TEST_F(MsgSendActionsTest, DeletingTheLastRowEmptiesTheTableAndDropsTheGroupsSummary) {
    auto screen = openConversation("502", kTeacherWebId);
    while (!screen->msgInfoArray().empty()) pick(0, "删除");
    EXPECT_EQ(screen->tableview()->numberOfRowsInSection(0), 0);
    // The group's row in msg_group_table goes with its last message, and getMsgInfo must give back
    // none of the deleted messages.
    EXPECT_TRUE(msgstoretest::groupRows("select id from msg_group_table where id='502'").empty());
    EXPECT_TRUE(BektMsgGroupDB::getBektDBInstance().getMsgInfo("502").empty());
}

// The press remembers a row number, not a message, so reading the rows again has to cancel it
// along with the menu. The direct delMsg call proves this: all three rows stay and 770202 keeps
// its flag "0".
TEST_F(MsgSendActionsTest, RowsReadAgainCloseTheMenuOfTheRowTheyMoved) {
    auto screen = openConversation("502", kTeacherWebId);
    ASSERT_TRUE(ScreenInspector().longPressRow({0, 1}));
    ASSERT_FALSE(shownMenu().empty());
    // The history's reply reads the rows again: the pressed row may sit elsewhere now.
    screen->getMsgInfoArray();
    EXPECT_EQ(shownMenu(), Titles{});
    screen->delMsg(nullptr);
    EXPECT_EQ(screen->msgInfoArray().size(), 3u);
    EXPECT_EQ(deleteFlag("770202"), "0");
}

// A resend shares the screen with a half-written message. The test fills the draft's text, file
// type, picture and template first, then checks that the request carries the old text and that the
// draft is the same afterwards.
TEST_F(MsgSendActionsTest, ResendSendsTheFailedRowAgainAndKeepsWhatIsBeingComposed) {
    storeOwnRow("123456", "0", "", "旧的信息", "2", "2024-05-10 08:06:00");
    const auto picture = (sandboxRoot() / "attached.png").string();
    std::ofstream(picture, std::ios::binary)
        << *platform::media::Image::withSize(40, 30, {10, 20, 30, 255})->pngData();
    auto screen = openConversation("502", kTeacherWebId);
    const long failed = rowOf(*screen, "123456");
    ASSERT_GE(failed, 0);
    screen->msgContentText()->setText("写了一半");
    screen->setFileType(2);
    screen->setImageSavePath(picture);
    screen->setMsgTemplateId("77");

    pick(failed, "重新发送");
    // Checked before any pumping, so the row is seen in mid-send: status "1", at the end of the
    // list and still under its old id. After the reply the status is "0".
    EXPECT_EQ(screen->msgInfoArray().back().value("msgSendStatus", ""), "1");
    EXPECT_EQ(platform::describeKey(screen->msgInfoArray().back(), "msgId"), "123456");
    ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
    const auto request = service().lastRequestTo(MsgSendWire::kTextPath);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->field("msgContent"), "旧的信息");
    EXPECT_EQ(screen->msgInfoArray().back().value("msgSendStatus", ""), "0");
    EXPECT_EQ(screen->msgInfoArray().back().value("content", ""), "旧的信息");

    EXPECT_EQ(screen->msgContentText()->text(), "写了一半");
    EXPECT_EQ(screen->fileType(), 2);
    EXPECT_EQ(screen->imageSavePath(), picture);
    EXPECT_EQ(screen->msgTemplateId(), "77");
    // No message is left waiting, the picture preview still shows and the send button works again,
    // so the user can go on and send the draft.
    EXPECT_EQ(screen->waitingMsgId(), 0);
    EXPECT_FALSE(screen->picView()->isHidden());
    EXPECT_TRUE(screen->sendButton()->isEnabled());
}

}  // namespace
}  // namespace msgscreenstest
