// The limits of the conversation screen's text input.
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

// Checks that overlong input is shortened by UTF-16 units without splitting a character, and that
// an emoji is refused before it enters the text. The fixture adds no set-up of its own, so the
// test logs in and syncs before opening the conversation.
class MsgSendInputLimitTest : public MsgScreensTest {};

TEST_F(MsgSendInputLimitTest, LongTextsAreCutAtACharacterBoundary) {
    logIn();
    sync(kTeacherWebId);
    auto screen = openConversation("502", kTeacherWebId);
    struct Case {
        const char* name;
        int64_t fileType;
        std::string text;
        std::string kept;
        std::vector<std::string> toasts;
    };
    const std::string a179(179, 'a');
    const std::string a89(89, 'a');
    const std::string wide = "\xF0\xA0\x80\x80";  // U+20000: two UTF-16 units
    // A pair counts as two units: 179 + 2 = 181 exceeds 180, and cutting at 180 would leave half a
    // pair, so 179 remain. With a picture the limit is 90, and 89 + 2 = 91 leaves 89.
    const Case cases[] = {
        {"180 units stay", 0, std::string(180, 'a'), std::string(180, 'a'), {}},
        {"181 units are cut to 180",
         0,
         std::string(181, 'a'),
         std::string(180, 'a'),
         {MsgSendViewController::kTextLimitToast}},
        {"a pair across the limit goes whole",
         0,
         a179 + wide,
         a179,
         {MsgSendViewController::kTextLimitToast}},
        {"90 with a picture", 2, a89 + wide, a89, {MsgSendViewController::kPictureTextLimitToast}},
    };
    for (const auto& c : cases) {
        platform::ui::Toast::reset();
        screen->setFileType(c.fileType);
        screen->msgContentText()->setText(c.text);
        screen->textViewDidChange(screen->msgContentText().get());
        EXPECT_EQ(screen->msgContentText()->text(), c.kept) << c.name;
        EXPECT_EQ(toasts(), c.toasts) << c.name;
    }
    // The last case left file type 2 and 89 characters. Back at type 0, two more units make 91,
    // far below 180, so length cannot explain the refusal.
    screen->setFileType(0);
    EXPECT_FALSE(
        screen->shouldChangeTextInRange(screen->msgContentText().get(), {0, 0}, "\xF0\x9F\x98\x80"))
        << "an emoji is refused";
}

}  // namespace
}  // namespace msgscreenstest
