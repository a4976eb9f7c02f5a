// The geometry of a message cell and of the conversation screen's bar and rows, on the
// deterministic text model: on a 375-point screen a bubble line is 18 points high and a CJK
// character 15 points wide; a row's text line is 20 points high.
#include "messaging/screens/MsgCell.h"

#include "platform/ui/UI.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using platform::ui::Rect;
using platform::ui::View;

// Each test starts logged in on a main screen 375 points wide, because the expected frames are
// literals worked out for that width. A fatal failure in SetUp keeps the test body from running,
// so another screen size shows up as one clear failure and not as a long list of wrong frames.
class MsgCellTest : public MsgScreensTest {
  protected:
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        ASSERT_EQ(platform::ui::Screen::mainScreen().bounds().size.width, 375);
    }
    // The layout is called by hand, without a table or a run loop, and only after both the record
    // and the frame are set, so that one pass sees both. The cell is returned after exactly one
    // pass, and a test that needs a second one calls layoutSubviews itself.
    std::shared_ptr<MsgCell> laidOut(Value record) {
        auto cell = std::make_shared<MsgCell>(platform::ui::TableViewCellStyle::Default,
                                              MsgCell::kReuseIdentifier);
        cell->setMsgDict(std::move(record));
        cell->setFrame({0, 0, 375, 300});
        cell->layoutSubviews();
        return cell;
    }
    static std::shared_ptr<View> tagged(const MsgCell& cell, long tag) {
        return cell.container()->viewWithTag(tag);
    }
    // The frames of the container's views in the order they were added.
    static std::vector<Rect> frames(const MsgCell& cell) {
        // The result keeps the order of the subviews and leaves nothing out, so a view added to
        // the container, or added at another place in the order, changes the expected lists even
        // when it draws nothing new.
        std::vector<Rect> out;
        for (const auto& v : cell.container()->subviews()) out.push_back(v->frame());
        return out;
    }
};

// An own avatar starts at 375 - 8 - 34 = 333 and an own bubble ends 50 points from the right edge.
// Two characters are 30 wide and their bubble 30 + 24 = 54, so it starts at 375 - 50 - 54 = 271. A
// received bubble starts at 50, with its text 16 points in instead of 8. A header moves the rest
// down by 20, from 25 to 45; createdateFlag "1" leaves it out, while "0" or no flag shows it.
TEST_F(MsgCellTest, BubbleGeometryByKindAndSide) {
    struct Case {
        const char* name;
        Value record;
        std::vector<Rect> frames;  // header?, avatar, bubble?, mark?, content...
        const char* said;          // what a reading of the screen says of the row
    };
    // Twenty characters need 300 points, and 16 of them fit in 243, so the long text is 240 wide
    // on two lines and its bubble 264 by 56. A voice's length label keeps 8 points from its
    // bubble: 145 - 8 = 137 on the own side, 50 + 60 + 8 = 118 on the other. The picture's mark
    // stays at 117 without a bubble, as if one still began at 145. Of the cases with status "0",
    // only the one with a fixedSendDate has a mark.
    const Case cases[] = {
        {"own text",
         {{"fileType", 0},
          {"msgFlag", 1},
          {"content", "你好"},
          {"msgSendStatus", "0"},
          {"createdateFlag", "0"},
          {"createdate", "2024-05-10 08:00:00"}},
         {{0, 15, 375, 20}, {333, 45, 34, 34}, {271, 45, 54, 38}, {279, 54, 30, 18}},
         "own"},
        {"received text without header",
         {{"fileType", 0},
          {"msgFlag", 2},
          {"content", "你好"},
          {"createdateFlag", "1"},
          {"msgSendStatus", "2"}},
         {{8, 25, 34, 34}, {50, 25, 54, 38}, {66, 34, 30, 18}},
         "received"},
        {"own long text wraps at 243 points",
         {{"fileType", 0},
          {"msgFlag", 1},
          {"content", "一二三四五六七八九十一二三四五六七八九十"},
          {"createdateFlag", "1"}},
         {{333, 25, 34, 34}, {61, 25, 264, 56}, {69, 34, 240, 36}},
         "own"},
        {"own voice of 12 s still sending",
         {{"fileType", 1},
          {"msgFlag", 1},
          {"fileTimeLong", 12},
          {"msgSendStatus", "1"},
          {"createdateFlag", "1"}},
         {{333, 25, 34, 34},
          {145, 25, 180, 46},
          {54, 35, 25, 25},
          {145, 25, 180, 46},
          {0, 25, 137, 46}},
         "own, voice 12''"},
        {"received voice of 0 s",
         {{"fileType", 1}, {"msgFlag", 2}, {"fileTimeLong", 0}, {"createdateFlag", "1"}},
         {{8, 25, 34, 34}, {50, 25, 60, 46}, {50, 25, 60, 46}, {118, 25, 257, 46}},
         "received, voice 0''"},
        {"own picture without caption stands without bubble",
         {{"fileType", 2},
          {"msgFlag", 1},
          {"content", "[图片]"},
          {"fileId", 0},
          {"filePath", ""},
          {"createdateFlag", "1"},
          {"msgSendStatus", "2"}},
         {{333, 25, 34, 34}, {117, 35, 20, 20}, {153, 35, 156, 156}},
         "own, picture"},
        {"own picture with a short caption keeps a 180-point bubble",
         {{"fileType", 2},
          {"msgFlag", 1},
          {"content", "[图片]路线图"},
          {"fileId", 0},
          {"createdateFlag", "1"},
          {"msgSendStatus", "0"},
          {"fixedSendDate", "2024-05-11 07:05"}},
         {{333, 25, 34, 34},
          {145, 25, 180, 204},
          {117, 35, 20, 20},
          {153, 35, 156, 156},
          {153, 201, 45, 18}},
         "own, picture"},
        {"unknown message flag shows the header only",
         {{"fileType", 0}, {"msgFlag", 3}, {"content", "你好"}, {"createdate", ""}},
         {{0, 15, 375, 20}},
         ""},
        {"own draft shows no mark",
         {{"fileType", 0},
          {"msgFlag", 1},
          {"content", "你好"},
          {"msgSendStatus", "3"},
          {"createdateFlag", "1"}},
         {{333, 25, 34, 34}, {271, 25, 54, 38}, {279, 34, 30, 18}},
         "own"},
    };
    for (const auto& c : cases) {
        auto cell = laidOut(c.record);
        EXPECT_EQ(frames(*cell), c.frames) << c.name;
        EXPECT_EQ(cell->accessibilityValue(), c.said) << c.name;
    }
}

// A voice bubble is 60 points plus 10 for each second, held between 60 and 180: 5 s gives 110,
// while -3 s and 400 s land on the limits. A picture's bubble is its caption plus 24, at least 180
// and cut to whole points: 155.9 + 24 = 179.9 is raised to 180, and 200.5 + 24 = 224.5 becomes
// 224. An unknown kind gets 180.
TEST_F(MsgCellTest, BubbleWidthsStayInTheirRange) {
    EXPECT_EQ(MsgCell::bubbleWidth(1, -3, 0), 60);
    EXPECT_EQ(MsgCell::bubbleWidth(1, 0, 0), 60);
    EXPECT_EQ(MsgCell::bubbleWidth(1, 5, 0), 110);
    EXPECT_EQ(MsgCell::bubbleWidth(1, 400, 0), 180);
    EXPECT_EQ(MsgCell::bubbleWidth(2, 0, 155.9), 180);
    EXPECT_EQ(MsgCell::bubbleWidth(2, 0, 200.5), 224);
    EXPECT_EQ(MsgCell::bubbleWidth(7, 0, 10), 180);
}

TEST_F(MsgCellTest, ALaterLayoutReplacesTheViewsOfTheEarlierOne) {
    auto cell = laidOut({{"fileType", 0}, {"msgFlag", 1}, {"content", "你好"}});
    // The cell was already laid out once at 375 points. The narrower frame lets the views of the
    // two passes be told apart by width alone.
    cell->setFrame({0, 0, 320, 300});
    cell->layoutSubviews();
    size_t containers = 0;
    for (const auto& v : cell->subviews()) containers += v == cell->container() ? 1 : 0;
    EXPECT_EQ(containers, 1u);
    EXPECT_EQ(cell->container()->superview(), cell.get());
    size_t others = 0;
    for (const auto& v : cell->subviews()) {
        // A subview still 375 points wide must come from the first pass. The content view is left
        // out of the search because it belongs to the cell and not to a pass.
        if (v != cell->container() && v != cell->contentView() && v->frame().size.width == 375)
            ++others;
    }
    EXPECT_EQ(others, 0u) << "the first pass's container is gone";
    EXPECT_EQ(tagged(*cell, MsgCell::kBubbleTag)->frame().origin.x, 320 - 50 - 54);
}

// A date cut off after the month gives no header text, just like an empty one. The last
// expectation begins with the word for today, so it holds only while the app's current day is
// 2024-05-10.
TEST_F(MsgCellTest, HeaderTextIsEmptyForADateThatDoesNotRead) {
    EXPECT_EQ(MsgCell::headerText(""), "");
    EXPECT_EQ(MsgCell::headerText("2024-05"), "");
    EXPECT_EQ(MsgCell::headerText("2024-05-10 08:00:00"), "今天 08:00");
}

// The scheme is compared without regard to case. A number loses its spaces and hyphens and may
// keep one plus at its start; with another character, a plus further in, or no digit at all, the
// whole number is refused instead of being shortened to what could be dialled.
TEST_F(MsgCellTest, OnlyWebLinksOpenAndOnlyNumbersDial) {
    EXPECT_TRUE(MsgCell::isOpenableLink("http://example.edu/a"));
    EXPECT_TRUE(MsgCell::isOpenableLink("HTTPS://example.edu"));
    EXPECT_FALSE(MsgCell::isOpenableLink("javascript:alert(1)"));
    EXPECT_FALSE(MsgCell::isOpenableLink("file:///etc/passwd"));
    EXPECT_FALSE(MsgCell::isOpenableLink("tel://110"));
    EXPECT_EQ(MsgCell::dialableNumber("+86 138-0000-0000"), "+8613800000000");
    EXPECT_EQ(MsgCell::dialableNumber("13800000000"), "13800000000");
    EXPECT_EQ(MsgCell::dialableNumber("138;rm"), std::nullopt);
    EXPECT_EQ(MsgCell::dialableNumber("1+38"), std::nullopt);
    EXPECT_EQ(MsgCell::dialableNumber("+"), std::nullopt);
}

// Every height starts from 45, which is where the content begins under a header and what an
// unknown kind gets. A voice adds its 46-point bubble. Text adds 20 for each line and 20 more, so
// two lines give 45 + 40 + 20 = 105. A picture adds 156 + 20, giving 221, and a caption another 10
// + 20, giving 251. The picture marker alone does not count as a caption.
TEST_F(MsgCellTest, RowHeightsByKind) {
    struct Case {
        const char* name;
        Value record;
        double height;
    };
    const Case cases[] = {
        {"voice", {{"fileType", 1}}, 91},
        {"one line of text", {{"fileType", 0}, {"content", "你好"}}, 85},
        {"two lines of text",
         {{"fileType", 0}, {"content", "一二三四五六七八九十一二三四五六七八九十"}},
         105},
        {"picture without caption", {{"fileType", 2}, {"content", ""}}, 221},
        {"picture marked only", {{"fileType", 2}, {"content", "[图片]"}}, 221},
        {"picture with caption", {{"fileType", 2}, {"content", "[图片]路线"}}, 251},
        {"unknown kind", {{"fileType", 5}}, 45},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MsgSendViewController::rowHeightOf(c.record, 375), c.height) << c.name;
    }
}

TEST_F(MsgCellTest, RowHeightsAreRememberedByMessageAndWidth) {
    const auto row = [](int64_t msgId, int64_t fileType, const char* text) {
        MsgRow r;
        r.msgId = msgId;
        r.fileType = fileType;
        r.content = text;
        return r;
    };
    const char* oneLine = "你好";
    const char* twoLines = "一二三四五六七八九十一二三四五六七八九十";
    struct Step {
        const char* name;
        MsgRow row;
        double width;
        bool known;  // answered from what an earlier step measured
        // The number of heights held after the step. It stays at 3 when message 1 changes its text
        // or kind, because the new height replaces the one kept for the same message and width.
        size_t remembered;
    };
    const Step steps[] = {
        {"first measure", row(1, 0, oneLine), 375, false, 1},
        {"the same message again", row(1, 0, oneLine), 375, true, 1},
        {"another message with the same text", row(2, 0, oneLine), 375, false, 2},
        {"the first at another width", row(1, 0, oneLine), 320, false, 3},
        {"the first back at its width", row(1, 0, oneLine), 375, true, 3},
        {"the first with another text", row(1, 0, twoLines), 375, false, 3},
        {"the first as a picture", row(1, 2, twoLines), 375, false, 3},
        {"the picture again", row(1, 2, twoLines), 375, true, 3},
    };
    // One store serves all the steps, so each step builds on the ones before it and their order
    // cannot be changed without working out the expectations again.
    MsgRowHeights heights;
    for (const auto& step : steps) {
        // The lookup has to come before the measuring call, which fills the store and would make
        // every step look known.
        EXPECT_EQ(heights.find(step.row, step.width).has_value(), step.known) << step.name;
        // The second call measures without the store, so a remembered height that no longer fits
        // the row shows up as a difference.
        EXPECT_EQ(MsgSendViewController::rowHeightOf(step.row, step.width, &heights),
                  MsgSendViewController::rowHeightOf(step.row, step.width))
            << step.name;
        EXPECT_EQ(heights.size(), step.remembered) << step.name;
    }
}

TEST_F(MsgCellTest, TheBarGrowsWithItsTextAndMovesWithKeyboardAndPanel) {
    sync(kTeacherWebId);
    auto screen = openConversation("502", kTeacherWebId);
    const double W = screen->pageView()->frame().size.width;
    const double H = screen->pageView()->frame().size.height;
    EXPECT_EQ(screen->sendButton()->frame().origin.x, W - 54);
    // The text view takes up the width beyond 320 points: at 320 the added part is 320 - 54 - 266
    // = 0 and the width 178, at 375 it is 178 + 55 = 233.
    EXPECT_EQ(screen->msgContentText()->frame().size.width, 178 + (W - 54 - 266));
    struct Case {
        const char* name;
        std::string text;
        double bar;
    };
    // 14 characters of 16 points fit a line of the widened text view; a line is 19.2 high.
    const Case cases[] = {
        {"empty", "", 45},
        {"one line", "一二三四五六七八九十一二三四", 45},
        {"two lines", "一二三四五六七八九十一二三四五", 48.4},
        {"four lines",
         "一二三四五六七八九十一二三四一二三四五六七八九十一二三四一二三四五六七八九十一二三四五",
         86.8},
        {"many lines", "a\nb\nc\nd\ne\nf", 95},
    };
    for (const auto& c : cases) {
        screen->msgContentText()->setText(c.text);
        screen->caculateViewLocation();
        EXPECT_NEAR(screen->sendview()->frame().size.height, c.bar, 1e-9) << c.name;
        EXPECT_NEAR(screen->sendview()->frame().origin.y, H - c.bar, 1e-9) << c.name;
        EXPECT_NEAR(screen->tableview()->frame().size.height, H - c.bar, 1e-9) << c.name;
    }
    // The empty text brings the bar back to 45 points, which the positions below count on.
    screen->msgContentText()->setText("");

    ASSERT_TRUE(screen->msgContentText()->becomeFirstResponder());
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(screen->keyboardHeight(), 216);
    EXPECT_EQ(screen->sendview()->frame().origin.y, H - 45 - 216);

    // The handler is called directly and without a notification, so the bar has to come down
    // whatever the keyboard itself is doing.
    screen->keyboardWillHide(nullptr);
    EXPECT_EQ(screen->keyboardHeight(), 0);
    EXPECT_EQ(screen->sendview()->frame().origin.y, H - 45);

    // The panel opens in the same 216 points that the keyboard took, so the bar stands at the same
    // height above either of them.
    screen->moreFuncButtonClick(nullptr);
    EXPECT_FALSE(screen->collectionView()->isHidden());
    EXPECT_EQ(screen->sendview()->frame().origin.y, H - 45 - 216);
    screen->keywordButtonClick(nullptr);
    EXPECT_TRUE(screen->keywordFlag());
    EXPECT_TRUE(screen->collectionView()->isHidden());
    EXPECT_TRUE(screen->msgContentText()->isHidden());
    EXPECT_EQ(screen->sendview()->frame().size.height, 45);
}

}  // namespace
}  // namespace msgscreenstest
