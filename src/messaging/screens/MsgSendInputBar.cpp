// The conversation screen's input bar (text and voice modes, the function panel, the send
// button), its layout against the keyboard, and the message table.
#include <cmath>

#include "core/Color.h"
#include "core/GlobalSets.h"
#include "messaging/screens/MsgCell.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/MsgSendViewController.h"
#include "platform/media/Image.h"

using namespace platform::ui;
using msgsend::numberOf;
using msgsend::textOf;
using platform::Value;

namespace {

// Switches the input bar between text, voice and panel states and lays the screen out to match.
// Taps, table touches and keyboard notifications lead to drawViewWithStatus, which changes
// visibility and focus by status number and then has caculateViewLocation place the bar, the table
// and the picture strip. The layout reads keywordFlag_ (true in voice mode), keyboardHeight_ and
// the panel's hidden flag, so these must be set before it runs. The table callbacks read
// msgInfoArray_ and keep measured heights in rowHeights_.
constexpr double kBarHeight = 45;
constexpr double kSendButtonRoom = 54;
constexpr double kMinTextHeight = 35;
constexpr double kMaxTextHeight = 85;

}  // namespace

// The default status shows the bar only when the two ids match. A mismatch does not hide it;
// sendview_ just stays as it was.
bool MsgSendViewController::barAllowed() const {
    return webId_ == msgsend::identity("webId");
}

bool MsgSendViewController::panelShown() const {
    return !collectionView_->isHidden();
}

void MsgSendViewController::putKeyboardAway() {
    msgContentText_->resignFirstResponder();
}

void MsgSendViewController::setSendButtonEnabled(bool enabled) {
    sendButton_->setAlpha(enabled ? 1.0 : 0.5);
    sendButton_->setEnabled(enabled);
    sendButton_->setTitleColor(enabled ? ::Color::colorWithHexString("#68c14a")
                                       : platform::ui::Color::grayColor());
}

void MsgSendViewController::keywordButtonClick(Object* /*sender*/) {
    drawViewWithStatus(1);
    scrollTableViewToBottom();
}

void MsgSendViewController::moreFuncButtonClick(Object* /*sender*/) {
    drawViewWithStatus(2);
    scrollTableViewToBottom();
}

void MsgSendViewController::drawSendViewWithText() {
    keywordButton_->setImage(platform::media::Image::named("bg_btn_voice_normal.png"));
    msgContentText_->setHidden(false);
    sendButton_->setHidden(false);
    voiceButton_->setHidden(true);
    // Empty text does not disable the button here, because an attached picture may have enabled
    // it. Status 5 is the step that decides both ways.
    if (!msgContentText_->text().empty()) setSendButtonEnabled(true);
    picView_->setHidden(draft_.imageSavePath.empty());
    keywordFlag_ = false;
}

void MsgSendViewController::drawSendViewWithVoice() {
    keywordButton_->setImage(platform::media::Image::named("bg_btn_keyboard_normal.png"));
    msgContentText_->setHidden(true);
    sendButton_->setHidden(true);
    picView_->setHidden(true);
    voiceButton_->setHidden(false);
    keywordFlag_ = true;
}

// The branches change state and share the one layout call at the end, so a branch that returned
// early would leave old frames behind. Status 3 asks for the layout alone, which the keyboard
// animations need: a status that calls putKeyboardAway would dismiss the keyboard while it is
// appearing.
void MsgSendViewController::drawViewWithStatus(int64_t status) {
    switch (status) {
        case 1:
            // The flag still holds the old mode here and the draw call rewrites it: true means
            // voice is showing, so this tap goes to text and opens the keyboard.
            if (keywordFlag_) {
                msgsend::click("切换成键盘");
                drawSendViewWithText();
                msgContentText_->becomeFirstResponder();
            } else {
                msgsend::click("切换成语音");
                putKeyboardAway();
                drawSendViewWithVoice();
            }
            collectionView_->setHidden(true);
            break;
        case 2:
            msgsend::click("更多");
            // The keyboard is sent away before the panel is toggled, since keyboardWillHide hides
            // a panel it finds open.
            putKeyboardAway();
            collectionView_->setHidden(panelShown());
            if (keywordFlag_) drawSendViewWithText();
            break;
        case 3:
            break;
        case 5:
            // Either text or an attached picture is enough: with fileType 2 an empty field leaves
            // the button enabled.
            setSendButtonEnabled(!msgContentText_->text().empty() || draft_.fileType == 2);
            break;
        case 6:
            putKeyboardAway();
            drawSendViewWithVoice();
            collectionView_->setHidden(true);
            break;
        case 7:
        case 8:
            putKeyboardAway();
            collectionView_->setHidden(true);
            break;
        case 4:
        default:  // 0 and anything unknown
            collectionView_->setHidden(true);
            drawSendViewWithText();
            if (barAllowed()) sendview_->setHidden(false);
            putKeyboardAway();
            break;
    }
    caculateViewLocation();
}

void MsgSendViewController::caculateViewLocation() {
    const double W = pageView_->frame().size.width;
    const double H = pageView_->frame().size.height;
    double inset = 0;
    // The keyboard wins over the panel, so the two heights are never added. With neither, the
    // inset stays 0 and the bar sits on the bottom edge.
    if (keyboardHeight_ > 0) {
        inset = keyboardHeight_;
    } else if (panelShown()) {
        const double panel = collectionView_->frame().size.height;
        collectionView_->setFrame({0, H - panel, W, panel});
        inset = panel;
    }
    double bar = kBarHeight;
    if (GlobalSets::whetherDeviceIsIphone() && !keywordFlag_) {
        Rect send = sendButton_->frame();
        Rect text = msgContentText_->frame();
        // Moves the button to its place from the right edge and gives the gap to the text field.
        // At W = 375 the place is 321, so a button at 266 moves by 55 and the field grows by 55.
        // The next pass finds it at 321 and adds nothing.
        if (send.origin.x < W - kSendButtonRoom) {
            const double diff = W - kSendButtonRoom - send.origin.x;
            send.origin.x = W - kSendButtonRoom;
            text.size.width += diff;
            sendButton_->setFrame(send);
        }
        // Measured after the widening above, as the line breaks depend on the final width.
        const double height = TextMetrics::sizeOfText(msgContentText_->text(),
                                                      msgContentText_->font(), {text.size.width, 0})
                                  .height;
        text.size.height = std::clamp(height, kMinTextHeight, kMaxTextHeight);
        msgContentText_->setFrame(text);
        // The bar follows the clamped text height: one short line gives 35 + 10 = 45, the same as
        // kBarHeight, and a text measuring 120 is held at 85 and gives 95.
        bar = text.size.height + 10;
    }
    // With H = 568, a keyboard of 216 and a bar of 45, y is 307: the table fills 0 to 307 and the
    // bar ends at 352, where the keyboard begins.
    const double y = H - bar - inset;
    sendview_->setFrame({0, y, W, bar});
    tableview_->setFrame({0, 0, W, y});
    // The strip keeps its size and ends at the bar's top edge, so when visible it lies over the
    // table's last part.
    const Size strip = picView_->frame().size;
    picView_->setFrame({0, y - strip.height, strip.width, strip.height});
}

void MsgSendViewController::scrollTableViewToBottom() {
    const long rows = static_cast<long>(msgInfoArray_.size());
    // A list of no or one row is not scrolled. With 5 rows the target is row 4.
    if (rows < 2) return;
    tableview_->scrollToRowAtIndexPath({0, rows - 1}, TableViewScrollPosition::Bottom, true);
}

void MsgSendViewController::keyboardWillShow(const platform::Notification* notification) {
    if (panelShown()) collectionView_->setHidden(true);
    Rect frame = notification ? Keyboard::frameEnd(*notification) : Rect{};
    // Outside portrait the sides are exchanged so that the height used below is the keyboard's: a
    // frame 162 wide and 480 high yields 162.
    if (!isPortrait(Application::shared().statusBarOrientation())) {
        std::swap(frame.size.width, frame.size.height);
    }
    const double duration = notification ? Keyboard::animationDuration(*notification) : 0;
    AnimationOptions options =
        AnimationOptions::withCurve(notification ? Keyboard::animationCurve(*notification) : 7);
    options.beginFromCurrentState = true;
    // The height is set inside the block together with the layout that reads it, so the frame
    // changes are animated. The frame is captured by value because the block may outlive this
    // call.
    View::animateWithDuration(duration, 0, options, [this, frame] {
        keyboardHeight_ = frame.size.height;
        drawViewWithStatus(3);
    });
    scrollTableViewToBottom();
}

void MsgSendViewController::keyboardWillHide(const platform::Notification* notification) {
    if (panelShown()) collectionView_->setHidden(true);
    // Called before every segue without a notification: the keyboard is simply gone.
    const double duration = notification ? Keyboard::animationDuration(*notification) : 0;
    AnimationOptions options =
        AnimationOptions::withCurve(notification ? Keyboard::animationCurve(*notification) : 7);
    options.beginFromCurrentState = true;
    View::animateWithDuration(duration, 0, options, [this] {
        keyboardHeight_ = 0;
        drawViewWithStatus(3);
    });
}

void MsgSendViewController::moveUpViewWithHeight(double height) {
    moveDownViewWithHeight(-height);
}

// A positive height moves the bar and strip down and lengthens the table by the same amount; a
// negative one does the reverse. keyboardHeight_ is untouched, so the next caculateViewLocation
// replaces these frames.
void MsgSendViewController::moveDownViewWithHeight(double height) {
    for (const auto& view : {sendview_, picView_}) {
        Rect frame = view->frame();
        frame.origin.y += height;
        view->setFrame(frame);
    }
    Rect table = tableview_->frame();
    table.size.height += height;
    tableview_->setFrame(table);
}

// --- the message table ---------------------------------------------------------------------------

double MsgSendViewController::rowHeightOf(const MsgRow& row, double screenWidth,
                                          MsgRowHeights* heights) {
    // The cache is optional, and null means measure each time. The width is part of the look-up
    // because wrapping changes with it.
    if (heights) {
        if (const auto known = heights->find(row, screenWidth)) return *known;
    }
    // Kept as a lambda so that text is measured only for the row kinds that use it.
    const auto textHeight = [&] {
        return MsgCell::measure(row.content, screenWidth, MsgCell::kRowLines).height;
    };
    double height = 45;
    switch (row.fileType) {
        case 1:
            height = 91;
            break;
        case 0:
            // The fraction is cut off after the sum: a text of 33.4 gives 98.
            height = std::trunc(65 + textHeight());
            break;
        case 2:
            // A picture whose content is empty or just the placeholder has no caption to measure
            // and takes 221. With a caption of 33.4 the height is 264.
            height = row.content.empty() || row.content == "[图片]"
                         ? 221
                         : std::trunc(231 + textHeight());
            break;
        default:
            break;
    }
    if (heights) heights->keep(row, screenWidth, height);
    return height;
}

long MsgSendViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    return static_cast<long>(msgInfoArray_.size());
}

std::shared_ptr<TableViewCell> MsgSendViewController::cellForRowAtIndexPath(
    TableView* /*tableView*/, const IndexPath& indexPath) {
    // A new cell is built for each request, not reused, so the long-press recognizer added below
    // is attached once per cell.
    auto cell = std::make_shared<MsgCell>(TableViewCellStyle::Default, MsgCell::kReuseIdentifier);
    const auto row = static_cast<size_t>(indexPath.row);
    // A row outside the array yields a cell without content. A negative index becomes a huge
    // size_t and is caught by the same test.
    if (row < msgInfoArray_.size()) cell->setRow(msgInfoArray_[row]);
    cell->setTarget(this);
    cell->setRowIndex(indexPath.row);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->addTarget(this, &MsgSendViewController::longPress);
    press->setDelegate(this);
    cell->addGestureRecognizer(press);
    return cell;
}

double MsgSendViewController::heightForRowAtIndexPath(TableView* /*tableView*/,
                                                      const IndexPath& indexPath) {
    const auto row = static_cast<size_t>(indexPath.row);
    if (row >= msgInfoArray_.size()) return 45;
    return rowHeightOf(msgInfoArray_[row], Screen::mainScreen().bounds().size.width, &rowHeights_);
}

void MsgSendViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                    const IndexPath& /*indexPath*/) {
    AnimationOptions options = AnimationOptions::withCurve(AnimationCurve::EaseIn);
    options.beginFromCurrentState = true;
    // Closes the keyboard and panel but keeps the text or voice mode, unlike the default status,
    // which returns to text.
    View::animateWithDuration(0.1, 0, options, [this] { drawViewWithStatus(7); });
}

void MsgSendViewController::scrollViewWillBeginDragging(ScrollView* /*scrollView*/) {
    AnimationOptions options = AnimationOptions::withCurve(AnimationCurve::EaseIn);
    options.beginFromCurrentState = true;
    View::animateWithDuration(0.1, 0, options, [this] { drawViewWithStatus(8); });
}
