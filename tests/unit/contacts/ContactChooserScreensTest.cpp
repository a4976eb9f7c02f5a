/*
 * Runs the recipient chooser and the forward chooser on screen, from the downloaded directory to
 * the conversation that opens. Tests tap controls by label or by tag, confirm the choice, and wait
 * for the service to exchange the members for a conversation id. That id then has to reach the
 * conversation screen and the local store together with the members. The directory must have
 * arrived before a unit is tapped, since the tags are made of a base plus the unit's index.
 * Replies are also made to come late, twice or without an id, to check what happens when the
 * chooser has gone or a request runs twice.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "contacts/ChooseContactForwardViewController.h"
#include "contacts/ChooseContactViewController.h"
#include "contacts/ConversationIdExchange.h"
#include "contacts/DealContact.h"
#include "logging/ZamLog.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace {

using msgscreenstest::kTeacherWebId;
using platform::Value;
using platform::ui::ProgressOverlay;
using platform::ui::ScreenInspector;
using C = ContactChooserViewController;

// Both choosers on screen against the stand-in's directory of the teacher (0 header,
// 1 三年级二班, 2 三年级一班, 3 header, 4 三年级语文组).
class ContactChooserScreensTest : public msgscreenstest::MsgScreensTest {
  protected:
    // Logs in first, because the directory is that of the teacher, and then clears the overlays so
    // that later counts start from zero.
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        ProgressOverlay::reset();
    }

    // The conversation list with the recipient chooser pushed from its bar button, the
    // directory downloaded.
    std::shared_ptr<ChooseContactViewController> openChooser() {
        // Uses EXPECT with a null return, since ASSERT can't be used in a function that returns a
        // value. Each caller therefore has to assert the pointer before using it.
        auto list = platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
            ClientStoryboard::kMsgGroupScene);
        nav_ = show(list);
        EXPECT_TRUE(ScreenInspector().tap("发起会话"));
        auto chooser =
            std::dynamic_pointer_cast<ChooseContactViewController>(nav_->topViewController());
        EXPECT_TRUE(chooser);
        if (!chooser) return nullptr;
        // Five entries mean the whole directory is there. The pause after it gives the screen time
        // to show the rows before anything is tapped.
        EXPECT_TRUE(pumpUntil([&] { return chooser->choice().contactArray().size() == 5; }));
        pump(std::chrono::milliseconds(500));
        return chooser;
    }

    std::shared_ptr<platform::ui::NavigationController> nav_;
};

TEST_F(ContactChooserScreensTest, AClassOpensAGroupConversation) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(defaults().string("refreshContact"), "1");
    EXPECT_EQ(ProgressOverlay::visibleOverlays().size(), 0u);
    // Base plus index: 1 is 三年级二班, the unit with id 3102.
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 1));
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    auto screen = std::dynamic_pointer_cast<MsgSendViewController>(nav_->topViewController());
    // The conversation comes only after the service has answered, so the top controller is read
    // again on each turn. The cast gives null as long as the chooser is still there.
    ASSERT_TRUE(pumpUntil([&] {
        screen = std::dynamic_pointer_cast<MsgSendViewController>(nav_->topViewController());
        return screen != nullptr;
    }));
    EXPECT_EQ(screen->msgType(), "gg");
    // The trailing comma belongs to the format, and the store must hold the same text under the
    // new id.
    EXPECT_EQ(screen->destId(), "3102,");
    EXPECT_EQ(screen->destInfo(), "三年级二班");
    EXPECT_EQ(screen->destCount(), "1");
    EXPECT_EQ(screen->destUserType(), "2");
    EXPECT_EQ(screen->sourceType(), 2);
    EXPECT_EQ(screen->msgGroupId(), "990001");
    EXPECT_EQ(BektMsgGroupDB::getBektDBInstance().getDestIdWithMsgGroupId("990001"), "3102,");
    // Lets the transition finish before the stack is counted. Two controllers mean that the
    // conversation took the chooser's place instead of being put on top of it.
    pump(std::chrono::seconds(1));
    // The chooser left the stack: back from the conversation is the list.
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    EXPECT_EQ(nav_->viewControllers()[0]->storyboardIdentifier(), ClientStoryboard::kMsgGroupScene);
    // A text sent there goes to the chosen class.
    screen->msgContentText()->setText("明天开家长会");
    screen->msgSend(nullptr);
    ASSERT_TRUE(pumpUntil([&] {
        return service().lastRequestTo("/bekt/android/message/msgSave.action").has_value();
    }));
    const auto sent = service().lastRequestTo("/bekt/android/message/msgSave.action");
    ASSERT_TRUE(sent);
    // The members, message type and user type must go out as they were handed over, not only be
    // shown on the screen.
    EXPECT_EQ(sent->field("dest_unitId"), "3102,");
    EXPECT_EQ(sent->field("msgType"), "gg");
    EXPECT_EQ(sent->field("destUserType"), "2");
}

TEST_F(ContactChooserScreensTest, SearchFindsAStudentAndTheClass) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    auto snapshot = ScreenInspector().snapshot();
    const auto* field = snapshot.input(1);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->fill("张子涵"));
    pump(std::chrono::milliseconds(500));
    const auto& results = chooser->choice().searchResultArray();
    ASSERT_EQ(results.size(), 2u);
    // Element 0 of each section is the header, so the first hit is element 1. The class is in the
    // second section because one of its members matched.
    EXPECT_EQ(results[0][1]["personName"], "张子涵");
    EXPECT_EQ(results[1][1]["unitName"], "三年级二班");
    EXPECT_EQ(chooser->choice().matchedNames("3102"), "张子涵");
    // Choosing the student in the results puts it in every strip.
    ASSERT_TRUE(ScreenInspector().selectRow({0, 0}));
    EXPECT_EQ(chooser->choice().choosedArray().size(), 1u);
    // The main screen and the search results each have their own strip, and both must follow the
    // one choice. The second is checked for null before its items are counted.
    EXPECT_EQ(chooser->collectionview()->numberOfItemsInSection(0), 1);
    ASSERT_TRUE(chooser->cvInSearchBottom());
    EXPECT_EQ(chooser->cvInSearchBottom()->numberOfItemsInSection(0), 1);
}

TEST_F(ContactChooserScreensTest, ABlockedUnitInTheResultsIsDimmedWithItsTypeLabel) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    // A class chosen: colleague groups are blocked.
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 1));
    auto snapshot = ScreenInspector().snapshot();
    const auto* field = snapshot.input(1);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->fill("语文组"));
    pump(std::chrono::milliseconds(500));
    // One section only: the text is part of the group's name and of no person's name.
    ASSERT_EQ(chooser->choice().searchResultArray().size(), 1u);
    // Fetches the cell from the chooser with the results table as argument, because the same
    // chooser also serves its main list.
    auto cell = chooser->cellForRowAtIndexPath(
        chooser->searchDisplay()->searchResultsTableView().get(), {0, 0});
    ASSERT_TRUE(cell);
    std::vector<std::pair<std::string, double>> labels;
    for (const auto& v : cell->contentView()->subviews()) {
        if (auto label = std::dynamic_pointer_cast<platform::ui::Label>(v))
            labels.emplace_back(label->text(), label->alpha());
    }
    // Keeps back() below from being called on an empty list.
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back().first, "同事");
    // The dimming must cover every label in the cell, the type label included.
    for (const auto& [text, alpha] : labels) EXPECT_EQ(alpha, 0.5) << text;
}

TEST_F(ContactChooserScreensTest, MixedTypesAndEmptyChoicesAreRefused) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    // The order matters: confirming with nothing chosen gives the first toast, the colleague group
    // is then accepted without one, and the class is refused with the second. The group stays
    // chosen, and no request may have gone out.
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 4));
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 1));
    EXPECT_EQ(toasts(), (std::vector<std::string>{"请先选择联系人", "暂不支持同时联系家长和同事"}));
    EXPECT_EQ(chooser->choice().choosedArray().size(), 1u);
    EXPECT_TRUE(service().requestsTo(ConversationIdExchange::kPath).empty());
}

TEST_F(ContactChooserScreensTest, EveryConfirmStartsItsExchangeAndNoIdEndsSilently) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    // A group id of 0 counts as no id although the reply reports success. It is scripted twice,
    // once for each confirm.
    const auto noId = standin::Reply::json({{"_rc", "success"}, {"groupId", 0}});
    service().script(ConversationIdExchange::kPath, noId);
    service().script(ConversationIdExchange::kPath, noId);
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 1));
    // Started after the class was tapped, so the click log holds the two confirms alone.
    testsupport::LogCapture capture;
    // Both taps come without a pump between them, so the second one is made while the first
    // exchange is still open. It must start its own request.
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    ASSERT_TRUE(
        pumpUntil([&] { return service().requestsTo(ConversationIdExchange::kPath).size() == 2; }));
    pump(std::chrono::seconds(1));
    std::vector<std::string> clicks;
    for (const auto& r : capture.records(ZamLog::kClickLog)) clicks.push_back(*r.text("cn"));
    EXPECT_EQ(clicks, (std::vector<std::string>{"确定", "确定"}));
    EXPECT_EQ(toasts(), std::vector<std::string>{}) << "no id: no message";
    // Without an id the chooser stays on top, and the user can confirm again.
    EXPECT_EQ(nav_->topViewController(), chooser);
}

// Both replies carry a usable id, but only one of them may open a screen. The further second gives
// the other reply time to push a second conversation, which would make the stack three deep.
TEST_F(ContactChooserScreensTest, TwoUsableRepliesOpenOneConversation) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 1));
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    ASSERT_TRUE(
        pumpUntil([&] { return service().requestsTo(ConversationIdExchange::kPath).size() == 2; }));
    pump(std::chrono::seconds(1));
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<MsgSendViewController>(nav_->topViewController()));
}

TEST_F(ContactChooserScreensTest, AReplyAfterLeavingRecordsTheMembersAndOpensNothing) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 1));
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    // Leaves before the reply is handled. The members must still be stored under the new id, so
    // that work can't depend on the chooser being on screen.
    ASSERT_TRUE(ScreenInspector().tap("返回"));
    ASSERT_TRUE(pumpUntil([&] {
        return BektMsgGroupDB::getBektDBInstance().getDestIdWithMsgGroupId("990001") == "3102,";
    }));
    // Gives a conversation opened by mistake time to appear. One controller left means that only
    // the list is there.
    pump(std::chrono::seconds(1));
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

// A store that cannot record the members says so in its records; the conversation still opens.
TEST_F(ContactChooserScreensTest, AStoreThatCannotRecordTheMembersStillHandsOn) {
    struct Case {
        const char* name;
        // Returns a bool because ASSERT can't be used in a lambda that returns a value. A step
        // that fails ends the round early, and the trace names the chooser.
        std::function<bool()> chooseAClassAndConfirm;  // answers whether it was handed on
    };
    const Case cases[] = {
        {"the recipient chooser",
         [&] {
             if (!openChooser()) return false;
             if (!ScreenInspector().tapTag(C::kCheckTagBase + 1)) return false;
             if (!ScreenInspector().tap("确定")) return false;
             return pumpUntil([&] {
                 auto screen =
                     std::dynamic_pointer_cast<MsgSendViewController>(nav_->topViewController());
                 return screen && screen->msgGroupId() == "990001";
             });
         }},
        {"the forward chooser",
         [&] {
             sync(kTeacherWebId);
             auto screen = openConversation("501", kTeacherWebId);
             // The index picks the message to forward and has to be set before the segue.
             screen->setLongPressIndex(0);
             screen->performSegueWithIdentifier(MsgSendViewController::kForwardSegue, nullptr);
             pump(std::chrono::seconds(1));
             const auto chooser = presentedForwardChooser().chooser;
             if (!chooser) return false;
             if (!pumpUntil([&] { return chooser->choice().contactArray().size() == 5; }))
                 return false;
             pump(std::chrono::milliseconds(500));
             if (!ScreenInspector().tapTag(C::kCheckTagBase + 1)) return false;
             if (!ScreenInspector().tap("确定")) return false;
             // A forward opens no new screen: the existing conversation takes over the new id, so
             // the wait looks at that screen and not at the navigation stack.
             return pumpUntil([&] { return screen->msgGroupId() == "990001"; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped before the capture starts and before the choice is made, so the store fails just
        // when the members are to be written. "if exists" keeps the statement valid if the round
        // before has left no table.
        ASSERT_EQ(msgstoretest::exec(BektMsgGroupDB::filePath(),
                                     "drop table if exists "
                                     "group_info_table"),
                  SQLITE_OK);
        testsupport::LogCapture log;
        EXPECT_TRUE(c.chooseAClassAndConfirm());
        // A failed delete and a failed insert are both expected, so one failing must not keep the
        // other from being tried.
        EXPECT_FALSE(log.runRecords(BektMsgGroupDB::kPageId, "Delete Failed").empty());
        const auto inserts = msgstoretest::contents(log, BektMsgGroupDB::kPageId, "Insert Failed");
        ASSERT_FALSE(inserts.empty());
        // The statement is logged with its placeholders, so the ids don't appear in the record.
        // ret=1 is SQLITE_ERROR, which SQLite gives for a table that doesn't exist.
        EXPECT_EQ(inserts.front(),
                  "insert table failed,sql=insert into group_info_table (msg_group_id,dest_id) "
                  "values (?,?), ret=1");
    }
}

TEST_F(ContactChooserScreensTest, TheOverlayGoesWhenADownloadEndsWhileHidden) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(ScreenInspector().tap("刷新"));
    EXPECT_EQ(ProgressOverlay::visibleOverlays().size(), 1u);
    // Covered by another screen before the reply comes.
    nav_->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    // The reply arrives while the chooser is covered. The overlay must go when the download ends,
    // not when the chooser is seen again.
    pump(std::chrono::seconds(2));
    EXPECT_EQ(ProgressOverlay::visibleOverlays().size(), 0u);
}

TEST_F(ContactChooserScreensTest, ARefreshDuringADownloadKeepsOneOverlay) {
    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    // Keeps the first refresh running while the second is tapped.
    service().delayNext(DealContact::kPath, std::chrono::milliseconds(400));
    ASSERT_TRUE(ScreenInspector().tap("刷新"));
    ASSERT_TRUE(ScreenInspector().tap("刷新"));
    EXPECT_EQ(ProgressOverlay::visibleOverlays().size(), 1u);
    // Three requests: the one made on opening and one for each refresh. The second refresh is sent
    // too, but it shares the overlay instead of adding another.
    ASSERT_TRUE(pumpUntil([&] { return service().requestsTo(DealContact::kPath).size() == 3; }));
    pump(std::chrono::seconds(2));
    EXPECT_EQ(ProgressOverlay::visibleOverlays().size(), 0u) << "both downloads ended";
}

TEST_F(ContactChooserScreensTest, AForwardLandsInANewConversation) {
    sync(kTeacherWebId);
    auto screen = openConversation("501", kTeacherWebId);
    ASSERT_FALSE(screen->msgInfoArray().empty());
    screen->setLongPressIndex(0);
    // Read before the forward, because the screen changes to another conversation afterwards.
    const std::string content = platform::describeKey(screen->msgInfoArray()[0], "content");
    screen->performSegueWithIdentifier(MsgSendViewController::kForwardSegue, nullptr);
    pump(std::chrono::seconds(1));
    const auto presented = presentedForwardChooser();
    const auto& [container, chooser] = presented;
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->forwardText(), content);
    EXPECT_EQ(chooser->delegate(), screen.get());
    // Before C++20 a lambda can't capture a structured binding, so the chooser goes in through an
    // init capture.
    ASSERT_TRUE(pumpUntil([&c = chooser] { return c->choice().contactArray().size() == 5; }));
    pump(std::chrono::milliseconds(500));
    // Tapping the label area expands the group; its member rows can't be selected until then.
    ASSERT_TRUE(ScreenInspector().tapTag(C::kLabelTagBase + 4));
    ASSERT_TRUE(ScreenInspector().selectRow({4, 0}));
    ASSERT_TRUE(ScreenInspector().selectRow({4, 1}));
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    ASSERT_TRUE(pumpUntil([&] { return screen->msgGroupId() != "501"; }));
    // Two persons, not the group, give cc with their own ids. ContactChoice joins a unit once all
    // its members are chosen, so this needs a group with more than these two.
    EXPECT_EQ(screen->msgType(), "cc");
    EXPECT_EQ(screen->destId(), "21001,21002,");
    EXPECT_EQ(screen->forwardText(), content);
    EXPECT_EQ(screen->sourceType(), 2);
    pump(std::chrono::seconds(1));
    // The chooser closes by itself once the forward has been handed on.
    EXPECT_NE(window_->topmostPresentedViewController(), container);
}

TEST_F(ContactChooserScreensTest, AForwardReplyAfterTheChooserClosedStillReachesTheScreen) {
    sync(kTeacherWebId);
    auto screen = openConversation("501", kTeacherWebId);
    screen->setLongPressIndex(0);
    screen->performSegueWithIdentifier(MsgSendViewController::kForwardSegue, nullptr);
    pump(std::chrono::seconds(1));
    const auto presented = presentedForwardChooser();
    const auto& [container, chooser] = presented;
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(pumpUntil([&c = chooser] { return c->choice().contactArray().size() == 5; }));
    pump(std::chrono::milliseconds(500));
    // Long enough for the chooser to close first: the check after 100 ms must find it gone while
    // the reply is still on its way.
    service().delayNext(ConversationIdExchange::kPath, std::chrono::milliseconds(500));
    ASSERT_TRUE(ScreenInspector().tapTag(C::kCheckTagBase + 1));
    ASSERT_TRUE(ScreenInspector().tap("确定"));
    ASSERT_TRUE(ScreenInspector().tap("返回"));
    pump(std::chrono::milliseconds(100));
    EXPECT_NE(window_->topmostPresentedViewController(), container) << "closed before the reply";
    // Unlike the recipient chooser, which opens nothing once it was left, a forward is still
    // delivered, because the conversation waiting for it is alive.
    ASSERT_TRUE(pumpUntil([&] { return screen->msgGroupId() == "990001"; }));
    EXPECT_EQ(screen->destId(), "3102,");
    EXPECT_EQ(screen->msgType(), "gg");
    EXPECT_EQ(BektMsgGroupDB::getBektDBInstance().getDestIdWithMsgGroupId("990001"), "3102,");
}

// The delegate is not owned: once it has gone, whatever it was, the chooser hands nothing on.
TEST_F(ContactChooserScreensTest, AForwardDelegateThatHasGoneIsNoLongerAsked) {
    struct PlainDelegate : PassValueDelegate {
        void passValue(const Value&) override {}
    };
    // PassValueDelegate is the second base here, so the pointer given to the chooser differs from
    // the address of the view controller part. Noticing the end of the object has to work for both
    // layouts.
    struct ScreenDelegate : platform::ui::ViewController, PassValueDelegate {
        void passValue(const Value&) override {}
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<PassValueDelegate>()> make;
    };
    const Case cases[] = {
        {"a conversation screen", [] { return std::make_shared<ScreenDelegate>(); }},
        {"an object that is no screen", [] { return std::make_shared<PlainDelegate>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chooser = std::make_shared<ChooseContactForwardViewController>();
        // The sole owner: the reset below destroys the object at once.
        auto delegate = c.make();
        chooser->setDelegate(delegate.get());
        // Checked while the delegate lives, so the null afterwards shows a change and not a
        // delegate that was never set.
        EXPECT_EQ(chooser->delegate(), delegate.get());
        delegate.reset();
        EXPECT_EQ(chooser->delegate(), nullptr);
    }
}

}  // namespace
