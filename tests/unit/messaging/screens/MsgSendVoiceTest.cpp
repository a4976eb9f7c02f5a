// The conversation screen's voice side against the stand-in: the meter, the press-to-talk roads
// with the files they leave, and the playback of own, indexed and downloaded voice messages.
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/Settings.h"

#include "messaging/screens/MsgSendWire.h"
#include "messaging/store/MsgFileDB.h"
#include "platform/media/Image.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/Mpeg4.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using platform::ui::ControlEvent;

const std::string kVoicePath = "/upload/sound/4001.mp4";
// The message in group 501 whose voice file is the one at kVoicePath. Its file id is 4001, the key
// under which the download is indexed.
constexpr int64_t kVoiceMsgId = 770105;

// Counts the entries of a folder. A folder that does not exist counts as 0, so the tests need not
// care whether it was ever created or was removed before the case.
size_t filesIn(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return 0;
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        (void)entry;
        ++n;
    }
    return n;
}

// Fixture for recording and playback. Touches are sent to the real voice button and time passes by
// pumping the run loop, so the length of a pump is also the length of a recording.
class MsgSendVoiceTest : public MsgScreensTest {
  protected:
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        sync(kTeacherWebId);
    }

    // The shown row of a message id (-1 when not shown).
    static long rowOf(const MsgSendViewController& screen, int64_t msgId) {
        const Value& rows = screen.msgInfoArray();
        for (size_t i = 0; i < rows.size(); ++i) {
            // A row without an id reads as 0, so only ids other than 0 can be looked up reliably.
            if (platform::integerValue(rows[i].value("msgId", Value(0))) == msgId)
                return static_cast<long>(i);
        }
        return -1;
    }
    // Taps the voice control of a row as its cell sends it.
    static void tapVoice(MsgSendViewController& screen, long row) {
        auto control = std::make_shared<platform::ui::Button>(platform::ui::Rect{0, 0, 90, 46});
        // playRecorder learns the row from the tag of the control it is given, so a separate
        // button with that tag does for the one in the cell.
        control->setTag(row);
        screen.playRecorder(control.get());
    }
    // Attaches a picture from the album as the panel's "图片" does; answers its file.
    std::string attachPicture(MsgSendViewController& screen) {
        // Access is granted and the picture is queued before the panel item is tapped, as the tap
        // opens the picker at once and the pick uses what is queued.
        platform::media::MediaAccess::shared().setAuthorizationStatus(
            platform::media::AccessKind::photos, platform::media::AuthorizationStatus::authorized);
        platform::media::ImagePickerController::setNextPickedImage(
            platform::media::Image::withSize(800, 600, {10, 200, 10, 255}));
        const auto items = MsgSendViewController::panelItems(screen.userType());
        for (size_t i = 0; i < items.size(); ++i) {
            // The item is found by its title, since the panel's items depend on the user type and
            // the position may differ.
            if (items[i].title == "图片")
                screen.didSelectItemAtIndexPath(nullptr, {0, static_cast<long>(i)});
        }
        // Gives the picker time to come up. current() is asked only after that, and the longer
        // pump below lets the pick reach the screen.
        pump(std::chrono::milliseconds(500));
        auto picker = platform::media::ImagePickerController::current();
        EXPECT_TRUE(picker && picker->pick());
        pump(std::chrono::seconds(1));
        EXPECT_EQ(screen.fileType(), 2);
        return screen.imageSavePath();
    }
    // Adds a received voice row to group 502 and opens it.
    std::shared_ptr<MsgSendViewController> openWithVoiceRow(const std::string& msgId,
                                                            const std::string& fileId,
                                                            const std::string& path) {
        // The row is stored before the screen opens, so that it is among the rows loaded. The
        // caller has to delete it again if the next case needs a clean group.
        auto& store = BektMsgGroupDB::getBektDBInstance();
        EXPECT_TRUE(store.insertMsgInfoTableWithMsgGroupId("502", msgId, "1", fileId, "", path, "2",
                                                           "", "2", "1", "0", "2024-05-10 09:00:00",
                                                           "", "", ""));
        return openConversation("502", kTeacherWebId);
    }
};

TEST_F(MsgSendVoiceTest, MeterLevelFollowsThePeakPower) {
    // The level stays between 1 and 7: 0 dB is already the top, so +3 also gives 7, and -40 is
    // already the bottom, so the silence of -160 also gives 1. Only the range between moves the
    // meter, as -3 giving 5 shows.
    const std::pair<double, int> cases[] = {{0, 7}, {-3, 5}, {-40, 1}, {-160, 1}, {3, 7}};
    for (const auto& [decibels, level] : cases) {
        EXPECT_EQ(MsgSendViewController::meterLevel(decibels), level) << decibels << " dB";
    }
}

// Each road goes from press over optional slides to release. A recording sent leaves one file and
// one row, a cancelled or too short one leaves neither.
TEST_F(MsgSendVoiceTest, PressSlideAndReleaseRoadsLeaveTheirFiles) {
    struct Case {
        const char* name;
        double seconds;
        std::vector<ControlEvent> slides;  // between press and release
        ControlEvent release;
        bool sent;
        size_t filesLeft;
        const char* toast;  // "" for none
    };
    const Case cases[] = {
        {"held 3 s and released", 3, {}, ControlEvent::TouchUpInside, true, 1, ""},
        {"slid off and released outside",
         3,
         {ControlEvent::TouchDragExit},
         ControlEvent::TouchUpOutside,
         false,
         0,
         "已取消发送"},
        {"slid off and back, released on it",
         2,
         {ControlEvent::TouchDragExit, ControlEvent::TouchDragEnter},
         ControlEvent::TouchUpInside,
         true,
         1,
         ""},
        {"too short", 0.4, {}, ControlEvent::TouchUpInside, false, 0, "录音时间太短！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, because filesLeft is an absolute count and a sent case leaves its
        // file behind.
        std::filesystem::remove_all(MsgSendViewController::ownVoiceDirectory());
        platform::ui::Toast::reset();
        auto screen = openConversation("502", kTeacherWebId);
        // Switches the bar from keyboard to voice mode, where the press-to-talk button is in use.
        screen->keywordButtonClick(nullptr);
        const auto button = screen->voiceButton();
        const size_t rowsBefore = screen->msgInfoArray().size();
        ASSERT_TRUE(button->touch(ControlEvent::TouchDown));
        // Recording starts within the touch itself, so flag, title and tip are checked before any
        // time has passed.
        EXPECT_TRUE(screen->recorderFlag());
        EXPECT_EQ(button->currentTitle(), "松开 结束");
        EXPECT_TRUE(screen->voiceTipView()->superview());
        // The finger is held for this long: 0.4 becomes 400 ms, which is under the least length,
        // and 3 becomes 3000 ms.
        pump(std::chrono::milliseconds(static_cast<int>(c.seconds * 1000)));
        for (const auto event : c.slides) {
            button->touch(event);
            // Exactly one of the two tips is on screen at a time: the cancel tip while the finger
            // is off the button, the voice tip once it is back.
            const bool off = event == ControlEvent::TouchDragExit;
            // The cancel tip may not have been created yet, so the pointer is tested before its
            // superview.
            EXPECT_EQ(screen->cancelTipView() && screen->cancelTipView()->superview(), off);
            EXPECT_EQ(screen->voiceTipView()->superview() != nullptr, !off);
        }
        button->touch(c.release);
        pump(std::chrono::milliseconds(300));
        EXPECT_FALSE(screen->recorderFlag());
        EXPECT_EQ(button->currentTitle(), "按住 说话");
        EXPECT_FALSE(screen->voiceTipView()->superview());
        EXPECT_EQ(screen->msgInfoArray().size(), rowsBefore + (c.sent ? 1 : 0));
        EXPECT_EQ(filesIn(MsgSendViewController::ownVoiceDirectory()), c.filesLeft);
        if (*c.toast) {
            EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
        }
        if (c.sent) {
            const Value& row = screen->msgInfoArray().back();
            EXPECT_EQ(platform::describeKey(row, "fileType"), "1");
            // The stored length is in whole seconds, so a hold of 3 s has to read "3".
            EXPECT_EQ(platform::describeKey(row, "fileTimeLong"),
                      std::to_string(static_cast<int>(c.seconds)));
            EXPECT_TRUE(screen->keywordFlag()) << "a voice send leaves the bar in voice mode";
        }
        // Takes the old screen down and lets its remaining work run out, so that it does not reach
        // into the next case.
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

// Recording and attached picture share the composing state. A recording that ends without a send
// must hand back file type, picture and text, which the send at the end proves with a real upload.
TEST_F(MsgSendVoiceTest, ARefusedOrCancelledRecordingLeavesTheAttachedPicture) {
    struct Case {
        const char* name;
        double seconds;
        std::vector<ControlEvent> slides;
        ControlEvent release;
        const char* toast;
    };
    const Case cases[] = {
        {"too short", 0.4, {}, ControlEvent::TouchUpInside, "录音时间太短！"},
        {"slid off and released outside",
         2,
         {ControlEvent::TouchDragExit},
         ControlEvent::TouchUpOutside,
         "已取消发送"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearRequests();
        auto screen = openConversation("502", kTeacherWebId);
        const std::string picture = attachPicture(*screen);
        ASSERT_FALSE(picture.empty());
        screen->msgContentText()->setText("先写的字");
        // Reset only after the picture is attached, so that the single toast expected below is the
        // recording's.
        platform::ui::Toast::reset();

        screen->keywordButtonClick(nullptr);
        const auto button = screen->voiceButton();
        ASSERT_TRUE(button->touch(ControlEvent::TouchDown));
        pump(std::chrono::milliseconds(static_cast<int>(c.seconds * 1000)));
        for (const auto event : c.slides) button->touch(event);
        button->touch(c.release);
        pump(std::chrono::milliseconds(300));
        EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
        // Still 2, the picture: a file type left at voice would make the next send look for a
        // recording.
        EXPECT_EQ(screen->fileType(), 2);
        EXPECT_EQ(screen->imageSavePath(), picture);
        EXPECT_TRUE(screen->picView()->isHidden()) << "voice mode shows no strip";
        EXPECT_EQ(filesIn(MsgSendViewController::ownVoiceDirectory()), 0u);

        // Back to the keyboard: the picture, its strip and the text are as they were.
        screen->keywordButtonClick(nullptr);
        // The second click on the same button leads back to the keyboard, and only there is the
        // strip with the picture shown again.
        EXPECT_FALSE(screen->picView()->isHidden());
        EXPECT_TRUE(screen->sendButton()->isEnabled());
        EXPECT_EQ(screen->msgContentText()->text(), "先写的字");
        screen->msgSend(nullptr);
        pump(std::chrono::seconds(1));
        const auto sent = service().lastRequestTo(MsgSendWire::kUploadPath);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->field("fileType"), "2");
        // rfind with position 0 can match only at the start, so this is a test for the prefix: the
        // text typed earlier, followed by the bracket that opens the notice.
        EXPECT_EQ(sent->field("msgContent").value_or("").rfind("先写的字(", 0), 0u);
        const Value& row = screen->msgInfoArray().back();
        EXPECT_EQ(platform::describeKey(row, "fileType"), "2");
        EXPECT_EQ(platform::describeKey(row, "filePath"), picture);
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

// However the screen goes out of sight, a running recording has to end as cancelled: meter
// stopped, tips gone, file deleted, one toast. A recorder left running would have no button to
// stop it.
TEST_F(MsgSendVoiceTest, LeavingTheScreenWhileRecordingCancelsIt) {
    struct Case {
        const char* name;
        std::function<void(platform::ui::NavigationController&, MsgSendViewController&)> leave;
    };
    const Case cases[] = {
        {"返回", [](auto&, MsgSendViewController& screen) { screen.goBack(nullptr); }},
        {"a pushed screen",
         [](platform::ui::NavigationController& nav, auto&) {
             nav.pushViewController(std::make_shared<platform::ui::ViewController>(), true);
         }},
        {"the photo browser presented",
         [](auto&, MsgSendViewController& screen) {
             screen.presentViewController(
                 std::make_shared<platform::ui::PhotoBrowser>(std::vector<platform::ui::Photo>{}),
                 true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(MsgSendViewController::ownVoiceDirectory());
        service().clearRequests();
        // An empty root screen lies below the conversation, so that going back has a screen to
        // return to.
        auto nav = show(std::make_shared<platform::ui::ViewController>());
        auto screen = conversationFor("502", kTeacherWebId);
        nav->pushViewController(screen, false);
        ASSERT_TRUE(pumpUntil([&] { return !screen->loadingFlag(); }));
        pump(std::chrono::milliseconds(200));
        const size_t rowsBefore = screen->msgInfoArray().size();
        platform::ui::Toast::reset();

        screen->keywordButtonClick(nullptr);
        const auto button = screen->voiceButton();
        ASSERT_TRUE(button->touch(ControlEvent::TouchDown));
        pump(std::chrono::seconds(2));
        // These two make sure that a recording is really under way with its file on disk. Without
        // them the checks after leaving could pass with nothing to cancel.
        ASSERT_TRUE(screen->metering());
        ASSERT_EQ(filesIn(MsgSendViewController::ownVoiceDirectory()), 1u);

        c.leave(*nav, *screen);
        pump(std::chrono::seconds(1));
        EXPECT_FALSE(screen->isVisible());
        EXPECT_FALSE(screen->recorderFlag());
        EXPECT_FALSE(screen->metering());
        EXPECT_FALSE(screen->voiceTipView()->superview());
        EXPECT_FALSE(screen->cancelTipView() && screen->cancelTipView()->superview());
        EXPECT_EQ(button->currentTitle(), "按住 说话");
        EXPECT_EQ(filesIn(MsgSendViewController::ownVoiceDirectory()), 0u);
        EXPECT_EQ(toasts(), std::vector<std::string>{"已取消发送"});

        // The finger lifted later sends nothing either.
        button->touch(ControlEvent::TouchUpInside);
        pump(std::chrono::seconds(1));
        EXPECT_FALSE(service().lastRequestTo(MsgSendWire::kUploadPath));
        EXPECT_EQ(screen->msgInfoArray().size(), rowsBefore);
        EXPECT_EQ(filesIn(MsgSendViewController::ownVoiceDirectory()), 0u);
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

// Follows one received voice through its states: first tap downloads, indexes and plays, second
// tap stops, third plays the kept file, and the end of the sound stops the icon.
TEST_F(MsgSendVoiceTest, AReceivedVoiceDownloadsOnceThenPlaysFromTheIndex) {
    auto screen = openConversation("501", kTeacherWebId);
    const long row = rowOf(*screen, kVoiceMsgId);
    ASSERT_GE(row, 0);
    auto& index = MsgFileDB::msgFileDBInstance();
    // The index must not know the file yet, or the first tap would play without the download that
    // is being tested.
    ASSERT_FALSE(index.getMsgFileWithFid(4001));
    // The row's cell on screen, whose icon animates.
    auto cell = screen->tableview()->cellAt({0, row});
    ASSERT_TRUE(cell);
    // The cell is laid out before its icon is looked up by tag.
    cell->layoutIfNeeded();
    auto icon = cell->viewWithTag<platform::ui::ImageView>(MsgCell::kVoiceIconTag);
    ASSERT_TRUE(icon);

    tapVoice(*screen, row);
    // The download is asynchronous, so playback begins some time after the tap. The id of the
    // playing message appears when it does.
    ASSERT_TRUE(pumpUntil([&] { return screen->playingMsgId().has_value(); }));
    EXPECT_EQ(screen->playAudioIndex(), row);
    const auto kept = index.getMsgFileWithFid(4001);
    ASSERT_TRUE(kept);
    // The kept file is named after its file id, 4001, inside the folder for downloads, and the
    // index holds this full path.
    EXPECT_EQ(platform::describeKey(*kept, "filePath"),
              MsgSendViewController::downloadedVoiceDirectory() + "4001.mp4");
    EXPECT_EQ(service().requestsTo(kVoicePath).size(), 1u);
    EXPECT_TRUE(icon->isAnimating());

    // A second tap stops it; the next plays from the index without a request.
    tapVoice(*screen, row);
    EXPECT_FALSE(screen->playingMsgId());
    EXPECT_FALSE(icon->isAnimating());
    // From here on the address answers with plain text that is no sound. If the next tap still
    // plays, the sound comes from the kept file.
    service().scriptAlways(kVoicePath, standin::Reply::text("gone", "text/plain"));
    tapVoice(*screen, row);
    // No pumping before this check: a file found in the index starts to play within the tap.
    EXPECT_TRUE(screen->playingMsgId());
    EXPECT_EQ(service().requestsTo(kVoicePath).size(), 1u);
    // Played to its end (3 s), the animation stops by itself.
    pump(std::chrono::seconds(4));
    EXPECT_FALSE(screen->playingMsgId());
    EXPECT_FALSE(icon->isAnimating());
}

TEST_F(MsgSendVoiceTest, AFailedDownloadStoresNothingAndTheNextTapTriesAgain) {
    auto screen = openConversation("501", kTeacherWebId);
    const long row = rowOf(*screen, kVoiceMsgId);
    ASSERT_GE(row, 0);
    standin::Reply missing = standin::Reply::text("not found", "text/plain");
    missing.status = 404;
    service().script(kVoicePath, missing);
    tapVoice(*screen, row);
    ASSERT_TRUE(pumpUntil([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"下载失败，请检查网络连接并重试"});
    EXPECT_FALSE(screen->playingMsgId());
    EXPECT_FALSE(MsgFileDB::msgFileDBInstance().getMsgFileWithFid(4001));
    // The body of the 404 answer must not stay on disk either, or it could later pass for a voice
    // file.
    EXPECT_EQ(filesIn(MsgSendViewController::downloadedVoiceDirectory()), 0u);

    tapVoice(*screen, row);
    ASSERT_TRUE(pumpUntil([&] { return screen->playingMsgId().has_value(); }));
    // Two requests in all, the failed one and the retry: the failure was not remembered as a
    // finished download.
    EXPECT_EQ(service().requestsTo(kVoicePath).size(), 2u);
}

// The first two cases point at a file on this device and must be refused. The last two have a web
// address but an id that is not positive: they play, yet leave no file in the download folder and
// no index entry.
TEST_F(MsgSendVoiceTest, OnlyWebAddressesAreFetchedAndIdZeroIsNeitherKeptNorIndexed) {
    struct Case {
        const char* name;
        std::string fileId;
        std::string path;  // "" for the stand-in's voice file
        bool plays;
    };
    const std::string local = (sandboxRoot() / "local.mp4").string();
    // A real voice file of 2 s lies at the refused address, so the refusal comes from the kind of
    // address and not from a missing or unreadable file.
    std::ofstream(local, std::ios::binary) << platform::media::audioMpeg4Bytes(2);
    const Case cases[] = {
        {"a file address", "4100", "file://" + local, false},
        {"a bare path", "4101", local, false},
        {"file id 0", "0", "", true},
        {"a negative file id", "-5", "", true},
    };
    int64_t msgId = 990001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::Toast::reset();
        // An empty path in the table stands for the voice file on the messaging host, whose
        // address is known only at run time.
        const std::string path =
            c.path.empty() ? Settings::current().host("messaging") + kVoicePath : c.path;
        // The id is raised before use, so the first row gets 990002 and no two cases share one.
        auto screen = openWithVoiceRow(std::to_string(++msgId), c.fileId, path);
        const long row = rowOf(*screen, msgId);
        ASSERT_GE(row, 0);
        tapVoice(*screen, row);
        // Ends on either outcome, a playing sound or a toast, and its own result is not checked.
        // The next lines decide whether it was the expected one.
        pumpUntil([&] { return screen->playingMsgId().has_value() || !toasts().empty(); });
        EXPECT_EQ(screen->playingMsgId().has_value(), c.plays);
        if (!c.plays) {
            EXPECT_EQ(toasts(), std::vector<std::string>{"下载失败，请检查网络连接并重试"});
        }
        EXPECT_FALSE(
            MsgFileDB::msgFileDBInstance().getMsgFileWithFid(platform::leadingInteger(c.fileId)));
        // Holds for the playing cases too: their sound may not remain in the folder, since file
        // names come from the ids and these ids do not identify a file.
        EXPECT_EQ(filesIn(MsgSendViewController::downloadedVoiceDirectory()), 0u);
        window_.reset();
        pump(std::chrono::seconds(1));
        // Removes the inserted row, so the next case opens group 502 without it.
        ASSERT_TRUE(BektMsgGroupDB::getBektDBInstance().deleteMsg(std::to_string(msgId), "502"));
    }
}

}  // namespace
}  // namespace msgscreenstest
