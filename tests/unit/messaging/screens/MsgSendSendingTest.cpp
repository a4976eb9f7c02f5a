// The send pipeline of the conversation screen against the stand-in: the exact fields of every
// kind of send as the service decodes them, the outcome of each kind of reply, the refusals that
// reset what was being composed, and replies that come back after the screen switched.
#include <filesystem>
#include <fstream>

#include "core/Settings.h"
#include "messaging/screens/MsgSendWire.h"
#include "platform/media/Image.h"
#include "platform/media/Mpeg4.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using standin::Reply;
using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string kTextPath = MsgSendWire::kTextPath;
const std::string kUploadPath = MsgSendWire::kUploadPath;

// Builds the expected notice from the host in the current settings, as the expected fields must
// follow whatever address the test run is configured with.
std::string notice(const std::string& kind) {
    return kind + MsgSendWire::kNoticeText + Settings::current().host("webSite") +
           MsgSendWire::kDownloadPath;
}

// The decoded fields in the order they came (file parts left out).
Fields fieldsOf(const standin::RecordedRequest& request) {
    Fields out;
    // A request without parts came URL-encoded, so its fields are in the form map. The tests that
    // check the order of such a body use namesInBody with field() instead.
    if (request.parts.empty()) {
        // The multimap keeps no order: read the body's order back from the names.
        for (const auto& [name, value] : request.form) out.emplace_back(name, value);
        return out;
    }
    for (const auto& part : request.parts) {
        // A part with a file name is a file and not a field. mediaFile looks those up, so the
        // expected lists hold text fields only.
        if (!part.filename.empty()) continue;
        // The value is taken through field() and not from the part, so it is compared after
        // decoding. A part whose field has no value counts as "".
        out.emplace_back(part.name, request.field(part.name).value_or(""));
    }
    return out;
}

// Answers the first part named mediaFile that has a file name, or null. The pointer goes into
// request.parts, so it is valid only while that request lives and its parts stay unchanged.
const standin::Part* mediaFile(const standin::RecordedRequest& request) {
    for (const auto& part : request.parts) {
        if (part.name == "mediaFile" && !part.filename.empty()) return &part;
    }
    return nullptr;
}

// The field names in the order of the URL-encoded body.
std::vector<std::string> namesInBody(const standin::RecordedRequest& request) {
    // Cuts the raw body at each '&' and keeps what stands before the first '='. For "a=1&b=2" the
    // first round finds '&' at 3 and keeps "a", the second starts at 4, finds no '&', keeps "b"
    // and ends. Names are not percent-decoded, so this suits plain ASCII names.
    std::vector<std::string> names;
    std::string body = request.body;
    size_t at = 0;
    // With <= a body ending in '&' gives one more, empty name, and an empty body gives a single
    // empty name. A stray separator therefore shows up as a difference in the comparison.
    while (at <= body.size()) {
        const size_t amp = body.find('&', at);
        const std::string pair =
            body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        names.push_back(pair.substr(0, pair.find('=')));
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return names;
}

// Fixture for sends made by the teacher account: the screen is driven through its setters and
// dealMsgSend, and the outcome is read from the recorded request, the shown rows and the database.
// Files to send are written below the sandbox root.
class MsgSendSendingTest : public MsgScreensTest {
  protected:
    // The base set-up comes first, then the login, then the sync, so a test starts with an account
    // and its groups 501 and 502 in place. A test for another account logs in and syncs again
    // itself.
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        sync(kTeacherWebId);
    }

    std::string writePicture(const std::string& name, double w, double h) {
        const auto path = (sandboxRoot() / name).string();
        auto image = platform::media::Image::withSize(w, h, {200, 30, 30, 255});
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any caller opens the path. The encoded data is dereferenced unchecked,
        // so the encoding has to succeed.
        std::ofstream(path, std::ios::binary) << *image->pngData();
        return path;
    }
    // Writes an audio file of the given length into the sandbox. The length may be a fraction,
    // which the tests use for the cut to whole seconds and for recordings that are too short.
    std::string writeVoice(const std::string& name, double seconds) {
        const auto path = (sandboxRoot() / name).string();
        std::ofstream(path, std::ios::binary) << platform::media::audioMpeg4Bytes(seconds);
        return path;
    }
    // The stored row of a local or service id.
    std::vector<std::vector<std::string>> stored(const std::string& group) {
        // Each row is id, status, content, file type, in that order, and the tests index into it
        // by position. Rows of another data_source and rows of status 3 are left out, so what the
        // sync brought does not disturb the counts as long as it is not stored with source 2.
        return msgstoretest::groupRows(
            "select msg_id, msg_send_status, content, file_type from msg_info_table where "
            "msg_group_id=? and msg_send_status != 3 and data_source=2 order by rowid",
            {group});
    }
    // Removes the rows this device wrote into the group.
    void forgetOwnRows(const std::string& group) {
        // Opens its own connection to the store's file. The statement below is declared later and
        // so is destroyed first, before the connection closes.
        platform::db::Connection db;
        // A fatal assertion in a helper returns from the helper only. The calling test is marked
        // as failed but carries on.
        ASSERT_EQ(db.open(BektMsgGroupDB::filePath()), platform::db::kOk);
        auto [rc, st] =
            db.prepare("delete from msg_info_table where msg_group_id=? and data_source=2");
        ASSERT_EQ(rc, platform::db::kOk);
        ASSERT_EQ(st.bindText(1, group), platform::db::kOk);
        ASSERT_EQ(st.step(), platform::db::kDone);
    }
    // Joins the group's last message and its send status into one text, such as "[图片]|0", so one
    // comparison covers both. A group without a row gives "".
    std::string summaryOf(const std::string& group) {
        auto rows = msgstoretest::groupRows(
            "select last_msg_content || '|' || last_msg_send_status from msg_group_table where "
            "id=?",
            {group});
        return rows.empty() ? "" : rows[0][0];
    }
};

// Each case opens a fresh screen, composes through the setters, sends, and compares the recorded
// request with the full field list, order included. A field added, dropped or moved by the
// pipeline fails the case.
TEST_F(MsgSendSendingTest, EveryKindOfSendCarriesItsFieldsAsTheServiceDecodesThem) {
    struct Case {
        const char* name;
        std::string group;
        std::function<void(MsgSendViewController&)> compose;
        std::string path;
        Fields fields;
        std::string fileName;  // "" when no file goes
        std::string contentType;
    };
    const std::string picture = writePicture("pic.png", 2000, 1000);
    // The 4.6 seconds are chosen so that cutting and rounding differ: the voice case expects
    // fileTimeLong "4", where rounding would give "5".
    const std::string voice = writeVoice("voice.m4a", 4.6);
    const Case cases[] = {
        {"text to teachers (cc) by a teacher",
         "502",
         [](MsgSendViewController& s) { s.setMsgContent("下午三点开会"); },
         kTextPath,
         {{"msgContent", "下午三点开会"},
          {"direction", "6"},
          {"destUserType", "0"},
          {"msgType", "cc"},
          {"dest_id", "21001,21002,"},
          {"name", ""}},
         "",
         ""},
        {"text to parents of a class (gg)",
         "501",
         [](MsgSendViewController& s) { s.setMsgContent("明天春游"); },
         kTextPath,
         {{"msgContent", "明天春游"},
          {"direction", "6"},
          {"destUserType", "2"},
          {"msgType", "gg"},
          {"dest_unitId", "3102,"},
          {"ggName", "王芳老师"}},
         "",
         ""},
        {"timed text",
         "502",
         [](MsgSendViewController& s) {
             s.setMsgContent("定时提醒");
             // The single text is split into three fields: "2024-05-11 07:05" becomes send_date
             // "2024-05-11", send_hour "07" and send_minute "05", leading zeros kept. They are
             // expected before dest_id.
             s.setFixedSendDate("2024-05-11 07:05");
         },
         kTextPath,
         {{"msgContent", "定时提醒"},
          {"direction", "6"},
          {"destUserType", "0"},
          {"msgType", "cc"},
          {"send_date", "2024-05-11"},
          {"send_hour", "07"},
          {"send_minute", "05"},
          {"dest_id", "21001,21002,"},
          {"name", ""}},
         "",
         ""},
        {"template text changed by the user",
         "502",
         [](MsgSendViewController& s) {
             s.setMsgContent("请按时交作业！");
             s.setMsgTemplateId("77");
             // The content differs from the template only by the final mark, and that is enough
             // for the expected newflag "1" beside the template id.
             s.setMsgTemplateContent("请按时交作业");
         },
         kTextPath,
         {{"msgContent", "请按时交作业！"},
          {"direction", "6"},
          {"destUserType", "0"},
          {"msgType", "cc"},
          {"msgTemplateId", "77"},
          {"newflag", "1"},
          {"scource_type", "2"},
          {"dest_id", "21001,21002,"},
          {"name", ""}},
         "",
         ""},
        {"picture with a caption",
         "501",
         [&](MsgSendViewController& s) {
             s.setFileType(2);
             s.setImageSavePath(picture);
             s.setMsgContent("路线");
             // A template id is set here on purpose: the expected upload fields contain no
             // msgTemplateId, newflag or scource_type, so it must not travel with a file. The
             // caption goes in front of the notice, which is then put in brackets.
             s.setMsgTemplateId("77");
         },
         kUploadPath,
         {{"fileType", "2"},
          {"fileName", ""},
          {"fileTimeLong", "0"},
          {"msgContent", "路线(" + notice(MsgSendWire::kPictureNotice) + ")"},
          {"direction", "6"},
          {"destUserType", "2"},
          {"msgType", "gg"},
          {"dest_unitId", "3102,"},
          {"ggName", "王芳老师"}},
         "image",
         "image/jpeg"},
        {"voice",
         "502",
         [&](MsgSendViewController& s) {
             s.setFileType(1);
             // No text is set, so the expected msgContent is the bare voice notice without
             // brackets. The length field comes from the file itself, as nothing here sets one.
             s.setFilePath(voice);
         },
         kUploadPath,
         {{"fileType", "1"},
          {"fileName", ""},
          {"fileTimeLong", "4"},
          {"msgContent", notice(MsgSendWire::kVoiceNotice)},
          {"direction", "6"},
          {"destUserType", "0"},
          {"msgType", "cc"},
          {"dest_id", "21001,21002,"},
          {"name", ""}},
         "video",
         "video/mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, lastRequestTo could answer with the request of an earlier case, since
        // several cases share a path.
        service().clearRequests();
        auto screen = openConversation(c.group, kTeacherWebId);
        c.compose(*screen);
        screen->dealMsgSend();
        // The reply is handled on the run loop, so the loop has to be pumped until the screen no
        // longer counts a message as sending. The checks on cleared state below rely on this.
        ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
        const auto request = service().lastRequestTo(c.path);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->formCharset, "GB18030");
        EXPECT_EQ(request->header("Client-Type"), "Zam-iOS-Client");
        if (c.fileName.empty()) {
            Fields inBody;
            for (const auto& name : namesInBody(*request)) {
                // The fallback "?" keeps a name that field() does not find apart from a field sent
                // empty, such as "name" in the cc cases.
                inBody.emplace_back(name, request->field(name).value_or("?"));
            }
            EXPECT_EQ(inBody, c.fields);
        } else {
            EXPECT_EQ(fieldsOf(*request), c.fields);
            const auto* file = mediaFile(*request);
            ASSERT_NE(file, nullptr);
            // Compares addresses and not contents: mediaFile answers a pointer into the same parts
            // list, so equality means that the file is literally the first part.
            EXPECT_EQ(file, &request->parts.front()) << "the file part comes first";
            EXPECT_EQ(file->filename, c.fileName);
            EXPECT_EQ(file->contentType, c.contentType);
            EXPECT_FALSE(file->content.empty());
        }
        EXPECT_EQ(screen->fileType(), 0) << "the composing state is cleared";
        EXPECT_EQ(screen->fixedSendDate(), "");
        EXPECT_EQ(screen->msgTemplateId(), "");
    }
}

// The larger side sets the scale: 1280 / 2000 = 0.64, so the 1000 of the other side becomes 640.
// The size is measured on the image decoded from the bytes that arrived, not on the local file.
TEST_F(MsgSendSendingTest, APictureIsSentAsAJpegOf1280OnItsLargerSide) {
    const std::string picture = writePicture("big.png", 2000, 1000);
    auto screen = openConversation("501", kTeacherWebId);
    screen->setFileType(2);
    screen->setImageSavePath(picture);
    screen->dealMsgSend();
    ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
    const auto request = service().lastRequestTo(kUploadPath);
    ASSERT_TRUE(request && mediaFile(*request));
    const auto sent = platform::media::Image::fromData(mediaFile(*request)->content);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->pixelWidth(), 1280);
    EXPECT_EQ(sent->pixelHeight(), 640);
    EXPECT_EQ(request->field("msgContent"), notice(MsgSendWire::kPictureNotice))
        << "an empty caption sends the notice alone";
    // The summary shows the placeholder for a picture, not the notice that was sent as msgContent.
    EXPECT_EQ(summaryOf("501"), "[图片]|0");
}

TEST_F(MsgSendSendingTest, AResendOfAStoredRowCarriesItsTemplateIdAndMovesTheRow) {
    auto& store = BektMsgGroupDB::getBektDBInstance();
    // Stores a failed message with local id 123456 before the screen opens, so that the screen
    // shows it as its last row.
    ASSERT_TRUE(store.insertMsgInfoTableWithMsgGroupId("502", "123456", "0", "0", "", "", "0",
                                                       "旧的信息", "1", "2", "2",
                                                       "2024-05-10 08:06:00", "", "", ""));
    auto screen = openConversation("502", kTeacherWebId);
    // What the resend of the long-press menu prepares.
    const Value failed = screen->msgInfoArray().back();
    // Makes sure that the last shown row is the inserted one with status 2. The values copied into
    // the screen below would otherwise belong to another message.
    ASSERT_EQ(failed.value("msgSendStatus", ""), "2");
    // The waiting id ties the send to the stored row. The send then updates that row instead of
    // adding one, which the count of one row at the end confirms.
    screen->setWaitingMsgId(123456);
    screen->setMsgContent(failed.value("content", ""));
    screen->setMsgTemplateId(failed.value("msgTemplateId", ""));
    screen->setMsgTemplateContent(failed.value("msgTemplateContent", ""));
    screen->dealMsgSend();
    // Checked before any pumping: dealMsgSend itself sets the row to sending (1), and the reply
    // later turns it to 0.
    EXPECT_EQ(screen->msgInfoArray().back().value("msgSendStatus", ""), "1");
    ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
    const auto request = service().lastRequestTo(kTextPath);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->field("msgTemplateId"), "0") << "the store's text for no template";
    // The stored template id reads back as "0" and not as an empty text, so the template fields go
    // along, unlike in the plain text cases, which carry none.
    EXPECT_EQ(request->field("newflag"), "1");
    EXPECT_EQ(request->field("scource_type"), "2");
    const auto rows = stored("502");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "0");
    EXPECT_NE(rows[0][0], "123456") << "the service's id replaced the local one";
}

TEST_F(MsgSendSendingTest, AParentWritingToATeacherSignsAsParent) {
    // Replaces the teacher login of SetUp. The sync has to follow, as group 701 is opened for the
    // parent's account.
    logIn(kParentWebId, "2");
    sync(kParentWebId);
    auto screen = openConversation("701", kParentWebId);
    screen->setMsgContent("谢谢老师");
    screen->dealMsgSend();
    ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
    const auto request = service().lastRequestTo(kTextPath);
    ASSERT_TRUE(request.has_value());
    // A single receiver still ends in a comma, the same form as the lists of several ids.
    EXPECT_EQ(request->field("dest_id"), "20001,");
    EXPECT_EQ(request->field("name"), "家长");
}

// Runs one text send against each kind of answer and checks that the shown row, the stored row,
// the group summary, the toasts and the run record all tell the same outcome.
TEST_F(MsgSendSendingTest, EachReplyEndsTheRowSentOrFailed) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // none: the stand-in's own answer
        bool broken;
        std::string status;
        // True where the reply brings no msgId: the row then keeps the id it got when the send
        // started, even if the send succeeded.
        bool keepsLocalId;
        std::vector<std::string> toasts;
        std::string result;
        std::string summary;
    };
    const Reply noId = Reply::json({{"_rc", "success"}});
    Reply broken = Reply::text("not gzip at all");
    // The header announces gzip but the body is plain text, so unpacking fails in the client. The
    // case expects this to be reported as a connection failure and not as a format error.
    broken.headers.emplace("Content-Encoding", "gzip");
    const Case cases[] = {
        {"success", std::nullopt, false, "0", false, {}, "SUCCESS", "好的|0"},
        {"success without msgId", noId, false, "0", true, {}, "SUCCESS", "好的|0"},
        {"refused with a message",
         Reply::json({{"_rc", "fail"}, {"alertMessage", "余额不足"}}),
         false,
         "2",
         true,
         {"余额不足"},
         "Server Response Data Error",
         "<font color='red'>！</font>好的|2"},
        {"refused without a message",
         Reply::json({{"_rc", "fail"}}),
         false,
         "2",
         true,
         {"发送失败"},
         "Server Response Data Error",
         "<font color='red'>！</font>好的|2"},
        {"not JSON",
         Reply::text("<html>", "text/html"),
         false,
         "2",
         true,
         {"发送失败"},
         "Response Data Format Error",
         "<font color='red'>！</font>好的|2"},
        {"transport failure",
         broken,
         true,
         "2",
         true,
         {"发送失败"},
         "Connect Server Failed",
         "<font color='red'>！</font>好的|2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop shares one database. Without the removal the rows of earlier cases would break
        // the check for exactly one stored row.
        forgetOwnRows("502");
        platform::ui::Toast::reset();
        if (c.reply) service().script(kTextPath, *c.reply);
        // The capture has to exist before the send, because the run record searched at the end is
        // written while the reply is handled.
        testsupport::LogCapture capture;
        auto screen = openConversation("502", kTeacherWebId);
        screen->setMsgContent("好的");
        screen->dealMsgSend();
        // The id must be read before the pumping starts, since a successful reply may replace it
        // in the shown row.
        const std::string localId = platform::describeKey(screen->msgInfoArray().back(), "msgId");
        EXPECT_EQ(summaryOf("502"), "好的|1") << "sending";
        ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
        const Value shown = screen->msgInfoArray().back();
        EXPECT_EQ(shown.value("msgSendStatus", ""), c.status);
        // Compares two truth values: the id has to be unchanged where keepsLocalId is true, and
        // has to be different where it is false.
        EXPECT_EQ(platform::describeKey(shown, "msgId") == localId, c.keepsLocalId);
        const auto rows = stored("502");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], c.status);
        // The screen and the store must agree on the id, whichever one it is. A mismatch would
        // leave later actions on the shown row without their stored row.
        EXPECT_EQ(rows[0][0], platform::describeKey(shown, "msgId"));
        EXPECT_EQ(summaryOf("502"), c.summary);
        EXPECT_EQ(toasts(), c.toasts);
        EXPECT_TRUE(capture.hasRunRecord(MsgSendViewController::kPageId, c.result));
        // Drops a scripted reply that was not used, so it cannot answer the next case.
        service().clearScripts();
    }
}

// The reply of a send may come after the group's last message has changed. It may then update its
// own row, but must not write its text back into the summary.
TEST_F(MsgSendSendingTest, ALateReplyLeavesTheSummaryOfWhatCameAfterIt) {
    struct Case {
        const char* name;
        // After the slow send started: what the user does before its reply arrives.
        std::function<void(MsgSendViewController&)> meanwhile;
        std::string summary;
    };
    const Case cases[] = {
        {"a newer message was sent",
         [](MsgSendViewController& screen) {
             screen.setMsgContent("第二条");
             screen.dealMsgSend();
         },
         "第二条|0"},
        {"the sending message was deleted",
         [](MsgSendViewController& screen) {
             // delMsg takes its row from the long-press index, and the message being sent is the
             // last one shown, hence size - 1.
             screen.setLongPressIndex(static_cast<long>(screen.msgInfoArray().size()) - 1);
             screen.delMsg(nullptr);
         },
         "收到，谢谢|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetOwnRows("502");
        Reply slow = Reply::json({{"_rc", "success"}, {"msgId", 990002}});
        // The delay has to outlast the step made in between. With an immediate reply the order
        // under test would not arise.
        slow.delay = std::chrono::milliseconds(300);
        service().script(kTextPath, slow);
        auto screen = openConversation("502", kTeacherWebId);
        screen->setMsgContent("第一条");
        screen->dealMsgSend();
        c.meanwhile(*screen);
        // The slow reply comes last.
        ASSERT_TRUE(pumpUntil([&] { return !screen->sendingMsg(); }));
        EXPECT_EQ(summaryOf("502"), c.summary);
        service().clearScripts();
    }
}

// These sends are turned down before any row or request exists. Each must give its one toast and
// leave file type, path, fixed date and waiting id empty, so that nothing leaks into the next
// message.
TEST_F(MsgSendSendingTest, ARefusedSendResetsWhatWasComposed) {
    const std::string shortVoice = writeVoice("short.m4a", 0.4);
    struct Case {
        const char* name;
        std::function<void(MsgSendViewController&)> compose;
        std::string toast;
        bool recordingGone;
    };
    const Case cases[] = {
        {"blank text",
         [](MsgSendViewController& s) {
             // Spaces and a line break alone count as blank. The text goes into the text view
             // because this case is sent through msgSend, the send button's road.
             s.msgContentText()->setText(" \n ");
             s.setFixedSendDate("2024-05-11 07:05");
         },
         MsgSendViewController::kBlankToast, false},
        {"too short voice",
         [&](MsgSendViewController& s) {
             s.setFileType(1);
             s.setFilePath(shortVoice);
         },
         MsgSendViewController::kShortVoiceToast, true},
        {"resend of a picture whose file is gone",
         [&](MsgSendViewController& s) {
             s.setFileType(2);
             s.setImageSavePath((sandboxRoot() / "gone.png").string());
             // No row of this id is stored, which does not matter here: the missing file ends the
             // send first, and the check is that the waiting id falls back to 0.
             s.setWaitingMsgId(654321);
         },
         MsgSendViewController::kSendFailedToast, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::Toast::reset();
        auto screen = openConversation("502", kTeacherWebId);
        const size_t shownBefore = screen->msgInfoArray().size();
        c.compose(*screen);
        // Asked after compose has run: only the blank text case still has file type 0. The two
        // file cases go straight to dealMsgSend.
        if (screen->fileType() == 0) {
            screen->msgSend(nullptr);
        } else {
            screen->dealMsgSend();
        }
        EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
        EXPECT_EQ(screen->fileType(), 0);
        EXPECT_EQ(screen->filePath(), "");
        EXPECT_EQ(screen->fixedSendDate(), "");
        EXPECT_EQ(screen->waitingMsgId(), 0);
        EXPECT_FALSE(screen->sendingMsg());
        EXPECT_EQ(screen->msgInfoArray().size(), shownBefore);
        EXPECT_TRUE(stored("502").empty());
        if (c.recordingGone) {
            // The refused recording is deleted from disk, as no message refers to it.
            EXPECT_FALSE(std::filesystem::exists(shortVoice));
        }
    }
    // Stands after the loop on purpose: no case may have sent anything, so the requests are never
    // cleared in between.
    EXPECT_FALSE(service().lastRequestTo(kTextPath).has_value());
    EXPECT_FALSE(service().lastRequestTo(kUploadPath).has_value());
}

// Here the file exists but holds no image. Unlike a missing file, this gets as far as creating the
// row, which then stays as a failed message that can be seen in the list and the summary.
TEST_F(MsgSendSendingTest, APictureThatCannotBeReadFailsItsRowAndSendsNothing) {
    const auto path = (sandboxRoot() / "broken.png").string();
    std::ofstream(path) << "no picture";
    auto screen = openConversation("501", kTeacherWebId);
    screen->setFileType(2);
    screen->setImageSavePath(path);
    screen->dealMsgSend();
    // No pumping is needed: the failure is known within dealMsgSend, before anything goes to the
    // service.
    EXPECT_FALSE(screen->sendingMsg());
    EXPECT_EQ(screen->msgInfoArray().back().value("msgSendStatus", ""), "2");
    EXPECT_EQ(stored("501")[0][1], "2");
    EXPECT_EQ(summaryOf("501"), "<font color='red'>！</font>[图片]|2");
    EXPECT_EQ(toasts(), std::vector<std::string>{"发送失败"});
    EXPECT_FALSE(service().lastRequestTo(kUploadPath).has_value());
}

// The reply belongs to group 502 although the screen shows 501 when it arrives. The stored row of
// 502 must be updated, and the rows on screen must stay as they are.
TEST_F(MsgSendSendingTest, AReplyAfterASwitchUpdatesItsOwnGroupOnly) {
    Reply slow = Reply::json({{"_rc", "success"}, {"msgId", 990001}});
    slow.delay = std::chrono::milliseconds(300);
    service().script(kTextPath, slow);
    auto screen = openConversation("502", kTeacherWebId);
    screen->setMsgContent("转发之前");
    screen->dealMsgSend();
    // The forward chooser hands the screen another conversation before the reply comes.
    screen->setFixedSendDate("2024-05-11 07:05");
    // Set after the send has started, so that only the switch can be what clears them.
    screen->setMsgTemplateId("5");
    screen->passValue(Value{{"destId", "3102,"},
                            {"destInfo", "三年级二班家长"},
                            {"destUserType", "2"},
                            {"sourceType", "2"},
                            {"msgType", "gg"},
                            {"destCount", "32"},
                            {"forwardText", "转发的内容"},
                            {"msgGroupId", "501"}});
    EXPECT_EQ(screen->msgGroupId(), "501");
    EXPECT_EQ(screen->fixedSendDate(), "") << "the switch resets the composing state";
    EXPECT_EQ(screen->msgTemplateId(), "");
    // The passed values carry no account id, so the screen has to keep the one it was opened with.
    EXPECT_EQ(screen->webId(), kTeacherWebId);
    // A copy, so that the comparison after the reply sees any change to the live rows.
    const Value shownBefore = screen->msgInfoArray();
    // Waits for the request and then for the stored row, and not for sendingMsg, because the
    // outcome to watch is in a group that the screen has left.
    ASSERT_TRUE(pumpUntil([&] { return service().requestsTo(kTextPath).size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return stored("502")[0][1] == "0"; }));
    EXPECT_EQ(stored("502")[0][0], "990001");
    EXPECT_EQ(screen->msgInfoArray(), shownBefore) << "the shown rows are not that group's";
    // The forwarded text is only handed over for composing. Nothing may be sent or stored for
    // group 501 without the user.
    EXPECT_TRUE(stored("501").empty());
}

}  // namespace
}  // namespace msgscreenstest
