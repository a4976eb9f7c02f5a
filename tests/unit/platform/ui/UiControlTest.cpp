/*
 * Checks the controls a user touches or types into: buttons, text fields and views, the keyboard,
 * switches and pickers, link labels and the search bar. The main theme is who gets told:
 * user-style calls such as `tap` and `insertText` send events and ask delegates, while plain
 * setters such as `setOn` and `setText` change the state silently. Callbacks append to lists or
 * raise counters, and the checks compare those with the full expected sequence. First responder
 * status links the parts, since it begins editing, raises the keyboard and activates the search
 * display. Link detection is tested apart from that, on plain strings.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "support/TestNames.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;
using platform::Notification;
using platform::NotificationCenter;

namespace {

class UiControlTest : public uitest::UiTest {};

// Offers three handler shapes: one taking the general control, one taking nothing and one taking
// the concrete `Button`. `addTarget` has to accept each of them and pass the sender on in the
// right type.
struct Target : Object {
    std::vector<std::string> calls;
    // A missing sender is logged under a different name, so the comparison fails if the control is
    // not passed.
    void tapped(Control* sender) { calls.push_back(sender ? "tapped" : "tapped(null)"); }
    void touched() { calls.push_back("touched"); }
    void changed(Button*) { calls.push_back("changed"); }
};

TEST_F(UiControlTest, ActionsRunPerEventInOrderAndSkipGoneTargets) {
    auto button = std::make_shared<Button>();
    // Held by a unique pointer so that the test can destroy the target while the button still
    // lists it.
    auto target = std::make_unique<Target>();
    button->addTarget(target.get(), &Target::touched, ControlEvent::TouchDown);
    button->addTarget(target.get(), &Target::tapped, ControlEvent::TouchUpInside);
    // One registration covers two events; sending just one of them is enough to run it.
    button->addTarget(target.get(), &Target::changed,
                      ControlEvent::ValueChanged | ControlEvent::EditingChanged);
    EXPECT_TRUE(button->tap());
    EXPECT_EQ(target->calls, (std::vector<std::string>{"touched", "tapped"}));
    button->sendActionsForControlEvents(ControlEvent::EditingChanged);
    EXPECT_EQ(target->calls.back(), "changed");

    // Only the pairing with `TouchDown` is removed. The same target stays registered for
    // `TouchUpInside`, so the next tap logs "tapped" alone.
    button->removeTarget(target.get(), ControlEvent::TouchDown);
    target->calls.clear();
    button->tap();
    EXPECT_EQ(target->calls, (std::vector<std::string>{"tapped"}));

    button->setEnabled(false);
    // The result of `tap` says whether the button accepted the touch, not whether an action ran:
    // it is false when disabled, yet true further down with no live target left.
    EXPECT_FALSE(button->tap());
    button->setEnabled(true);
    target.reset();
    EXPECT_TRUE(button->tap());  // the gone target is skipped; nothing dangles
    // The target was never removed by hand. Its destruction alone makes the registration stop
    // counting.
    EXPECT_FALSE(button->hasActionsForEvents(ControlEvent::TouchUpInside));
}

TEST_F(UiControlTest, PressAndHoldFollowsTheFinger) {
    auto voice = std::make_shared<Button>();
    std::vector<std::string> events;
    voice->addAction([&](Control*) { events.push_back("down"); }, ControlEvent::TouchDown);
    voice->addAction([&](Control*) { events.push_back("exit"); }, ControlEvent::TouchDragExit);
    voice->addAction([&](Control*) { events.push_back("enter"); }, ControlEvent::TouchDragEnter);
    // One handler serves a release inside and outside. A release sends one of the two events, so
    // "up" is logged once.
    voice->addAction([&](Control*) { events.push_back("up"); },
                     ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside);
    voice->touch(ControlEvent::TouchDown);
    EXPECT_TRUE(voice->isHighlighted());
    // The highlight is on only while the finger is down and inside: leaving turns it off, coming
    // back turns it on, and the release ends it.
    voice->touch(ControlEvent::TouchDragExit);
    EXPECT_FALSE(voice->isHighlighted());
    voice->touch(ControlEvent::TouchDragEnter);
    voice->touch(ControlEvent::TouchUpInside);
    EXPECT_FALSE(voice->isHighlighted());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "enter", "up"}));
}

TEST_F(UiControlTest, AViewThatDrawsItselfDrawsAtTheNextLayoutPass) {
    struct Chevron : Control {
        std::vector<bool> drawnHighlighted;
        void setHighlighted(bool h) override {
            // The base class must store the new state first, because `drawRect` reads
            // `isHighlighted()`. Without the redraw request the change would not lead to a
            // drawing.
            Control::setHighlighted(h);
            setNeedsDisplay();
        }
        // Logs the state seen at drawing time, so the list gives both the number of drawings and
        // what each would have shown.
        void drawRect(const Rect&) override { drawnHighlighted.push_back(isHighlighted()); }
    };
    auto window = show(std::make_shared<ViewController>());
    auto chevron = std::make_shared<Chevron>();
    // The view has to hang in the shown window's tree for the layout pass made by `run` to reach
    // it.
    window->rootViewController()->view()->addSubview(chevron);
    chevron->setHighlighted(true);
    run(0.01);
    chevron->layoutIfNeeded();  // drawn once only
    EXPECT_EQ(chevron->drawnHighlighted, std::vector<bool>{true});
}

TEST_F(UiControlTest, ButtonStatesFallBackToNormal) {
    Button button(ButtonType::Custom);
    button.setTitle("发送");
    button.setTitle("已选", ControlState::Selected);
    button.setTitleColor(Color::rgb255(0x68, 0xc1, 0x4a));
    button.setTitleColor(Color::grayColor(), ControlState::Disabled);
    EXPECT_EQ(button.currentTitle(), "发送");
    button.setEnabled(false);
    // Disabled has a colour of its own but no title, so the title falls back to the normal one
    // while the colour does not. The label inside the button follows the same lookup.
    EXPECT_EQ(button.currentTitle(), "发送");
    EXPECT_EQ(button.currentTitleColor(), Color::grayColor());
    EXPECT_EQ(button.titleLabel()->textColor(), Color::grayColor());
    button.setEnabled(true);
    button.setSelected(true);
    EXPECT_EQ(button.currentTitle(), "已选");
    EXPECT_EQ(button.titleLabel()->text(), "已选");
    button.setTitle(std::nullopt, ControlState::Selected);
    // Setting a title to nullopt differs from never setting it: the selected state now shows an
    // empty text and does not fall back to "发送".
    EXPECT_EQ(button.currentTitle(), "");
    auto image = platform::media::Image::withSize(4, 4, {});
    Button imageOnly;
    imageOnly.setImage(image);
    // With no title, the text form of the button shows the image as a pair of brackets.
    EXPECT_EQ(imageOnly.displayText(), "[]");
}

// A delegate that refuses digits and records what it hears.
struct FieldDelegate : TextFieldDelegate {
    std::vector<std::string> calls;
    bool allowReturn = true;
    bool shouldChangeCharactersInRange(TextField*, Range range,
                                       const std::string& replacement) override {
        // The request is logged before it is judged, so refused changes appear in the list too.
        calls.push_back("change " + std::to_string(range.location) + "," +
                        std::to_string(range.length) + " '" + replacement + "'");
        // A replacement containing a digit is refused. A deletion comes with an empty replacement,
        // finds no digit and passes.
        return replacement.find_first_of("0123456789") == std::string::npos;
    }
    void textFieldDidBeginEditing(TextField*) override { calls.push_back("begin"); }
    void textFieldDidEndEditing(TextField*) override { calls.push_back("end"); }
    bool textFieldShouldReturn(TextField*) override {
        calls.push_back("return");
        return allowReturn;
    }
};

TEST_F(UiControlTest, TextFieldAsksItsDelegateAndSendsEditingChanged) {
    auto field = std::make_shared<TextField>();
    FieldDelegate delegate;
    field->setDelegate(&delegate);
    int changes = 0;
    field->addAction([&](Control*) { ++changes; }, ControlEvent::EditingChanged);
    int notifications = 0;
    // Observing with the field as the object limits the count to this field's own notifications.
    auto token = NotificationCenter::defaultCenter().addObserver(
        TextFieldTextDidChangeNotification, field.get(),
        [&](const Notification&) { ++notifications; });

    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->insertText("张三"));
    EXPECT_FALSE(field->insertText("1"));  // refused: the text stays
    // Ranges count characters, not bytes: {0, 1} covers the whole of "张", which takes three bytes
    // in UTF-8. For the same reason the refused "1" above was asked for at location 2.
    EXPECT_TRUE(field->replaceText({0, 1}, "李"));
    EXPECT_EQ(field->text(), "李三");
    EXPECT_TRUE(field->deleteBackward());  // the caret is after "李"
    EXPECT_EQ(field->text(), "三");
    // Three changes went through: the insertion, the replacement and the deletion. The refused
    // digit raises neither counter.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"begin", "change 0,0 '张三'", "change 2,0 '1'",
                                        "change 0,1 '李'", "change 0,1 ''"}));
    field->setText("programmatic");  // sends nothing
    EXPECT_EQ(changes, 3);
}

TEST_F(UiControlTest, ReturnKeyEndsOnExitOnlyWhenSomeoneListens) {
    auto field = std::make_shared<TextField>();
    FieldDelegate delegate;
    field->setDelegate(&delegate);
    field->becomeFirstResponder();
    EXPECT_TRUE(field->pressReturn());
    // Return was accepted by the delegate, but accepting alone does not end editing.
    EXPECT_TRUE(field->isFirstResponder());  // no did-end-on-exit action: the keyboard stays
    int exits = 0;
    field->addAction([&](Control*) { ++exits; }, ControlEvent::EditingDidEndOnExit);
    delegate.allowReturn = false;
    // The delegate's refusal comes before the exit event. `exits` is still 0 after this call,
    // which is why the accepted press below brings it to exactly 1.
    EXPECT_FALSE(field->pressReturn());
    delegate.allowReturn = true;
    EXPECT_TRUE(field->pressReturn());
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(delegate.calls.back(), "end");
}

TEST_F(UiControlTest, KeyboardPostsThePlatformNotificationsWithItsFrame) {
    std::vector<std::string> seen;
    Notification lastShow;
    auto& center = NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(KeyboardWillShowNotification, nullptr, [&](const Notification& n) {
        seen.push_back("willShow");
        // The notification is copied so that its frame and animation values can be read after the
        // observer has returned.
        lastShow = n;
    });
    auto t2 = center.addObserver(KeyboardDidShowNotification, nullptr,
                                 [&](const Notification&) { seen.push_back("didShow"); });
    auto t3 = center.addObserver(KeyboardWillHideNotification, nullptr,
                                 [&](const Notification&) { seen.push_back("willHide"); });
    auto a = std::make_shared<TextField>();
    auto b = std::make_shared<TextField>();
    a->becomeFirstResponder();
    EXPECT_EQ(seen, std::vector<std::string>{"willShow"});
    // The keyboard sits at the bottom of a 375 by 667 screen and is 216 high, so its top is at 667
    // - 216 = 451.
    EXPECT_EQ(Keyboard::frameEnd(lastShow), (Rect{0, 667 - 216, 375, 216}));
    EXPECT_EQ(Keyboard::animationDuration(lastShow), 0.25);
    EXPECT_EQ(Keyboard::animationCurve(lastShow), 7);
    // The show animation lasts 0.25 s, so 0.3 s is enough for the did-show notification, which was
    // absent before.
    run(0.3);
    EXPECT_EQ(seen.back(), "didShow");
    b->becomeFirstResponder();  // from one input to another: the keyboard stays
    EXPECT_EQ(seen.size(), 2u);
    b->resignFirstResponder();
    EXPECT_EQ(seen.back(), "willHide");
    EXPECT_FALSE(Keyboard::shared().isVisible());

    Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    // The keyboard was hidden just before, so this shows it afresh and fills `lastShow` again, now
    // with the landscape frame.
    a->becomeFirstResponder();
    const Rect landscape = Keyboard::frameEnd(lastShow);
    EXPECT_EQ(landscape.height(), 667);  // unrotated: the screen swaps width and height
    EXPECT_EQ(landscape.width(), 216);
}

TEST_F(UiControlTest, TextViewDelegateAndContentSizeFollowTheText) {
    struct Delegate : TextViewDelegate {
        int changes = 0;
        bool shouldChangeTextInRange(TextView*, Range, const std::string& text) override {
            return text != "x";
        }
        void textViewDidChange(TextView*) override { ++changes; }
    } delegate;
    // The 5 points lost on either side decide the wrapping: at font size 10 a Chinese character is
    // 10 wide, so a line holds ten of them.
    auto tv = std::make_shared<TextView>(Rect{0, 0, 110, 35});  // 100 wide inside
    tv->setFont(Font::systemFontOfSize(10));
    tv->setDelegate(&delegate);
    EXPECT_EQ(tv->contentSize().height, 28);  // one empty line: 12 + 16
    EXPECT_TRUE(tv->insertText("你好你好你好你好你好你好"));
    EXPECT_FALSE(tv->insertText("x"));
    EXPECT_EQ(delegate.changes, 1);
    // The caret stands after the twelfth character with nothing selected; the location counts
    // characters.
    EXPECT_EQ(tv->selectedRange(), (Range{12, 0}));
    // Twelve characters need two lines of ten and two. Each line is 12 high and the insets add 16,
    // so 2 * 12 + 16 = 40.
    EXPECT_EQ(tv->contentSize().height, 40);  // two lines
    tv->setEditable(false);
    EXPECT_FALSE(tv->insertText("a"));
}

TEST_F(UiControlTest, SmallControlsSendValueChangedOnlyForTheUser) {
    auto sw = std::make_shared<Switch>();
    int switches = 0;
    sw->addAction([&](Control*) { ++switches; }, ControlEvent::ValueChanged);
    sw->setOn(true);
    EXPECT_EQ(switches, 0);
    // The setter above turned the switch on without an event. The tap turns it off and is the one
    // change that gets counted.
    sw->tap();
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(switches, 1);

    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"推荐", "常用", "收藏"});
    int segs = 0;
    seg->addAction([&](Control*) { ++segs; }, ControlEvent::ValueChanged);
    seg->setSelectedSegmentIndex(0);
    EXPECT_TRUE(seg->selectSegment(2));
    // Choosing the selected segment again still returns true, so the result does not tell whether
    // anything changed.
    EXPECT_TRUE(seg->selectSegment(2));  // no change, no event
    EXPECT_EQ(segs, 1);
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);

    auto picker = std::make_shared<DatePicker>();
    // The time is read once, so the limits and the dates compared below derive from the same
    // instant and can be compared exactly.
    const auto now = platform::Clock::currentTime();
    picker->setMinimumDate(now);
    picker->setMaximumDate(now + std::chrono::hours(24 * 30));
    int picks = 0;
    picker->addAction([&](Control*) { ++picks; }, ControlEvent::ValueChanged);
    picker->chooseDate(now - std::chrono::hours(1));
    EXPECT_EQ(picker->date(), now);  // held at the minimum
    picker->chooseDate(now + std::chrono::hours(24 * 40));
    EXPECT_EQ(picker->date(), now + std::chrono::hours(24 * 30));
    // Both choices lay outside the limits and were moved to the nearest one, yet each still sent
    // its event.
    EXPECT_EQ(picks, 2);

    auto spinner = std::make_shared<ActivityIndicatorView>();
    // The spinner hides itself whenever it is not animating, including before its first start.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());

    auto dots = std::make_shared<PageControl>(Rect{0, 0, 100, 20});
    dots->setNumberOfPages(3);
    // There is one dot subview per page. The page index is held in range, so 5 becomes 2, the last
    // of three.
    EXPECT_EQ(dots->subviews().size(), 3u);
    dots->setCurrentPage(5);
    EXPECT_EQ(dots->currentPage(), 2);
}

// `found` lists the expected links in text order, each written as the matched text, "=" and the
// resulting URL. An empty list means that nothing may be detected.
struct LinkCase {
    const char* text;
    std::vector<std::string> found;
};

class UiLinkLabelTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(UiLinkLabelTest, DetectsByTheFixedRules) {
    const auto links =
        LinkLabel::detect(GetParam().text, TextCheckingTypeLink | TextCheckingTypePhoneNumber);
    std::vector<std::string> texts;
    for (const auto& l : links) texts.push_back(l.text + "=" + l.url);
    EXPECT_EQ(texts, GetParam().found) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    UiLinkLabelCases, UiLinkLabelTest,
    ::testing::Values(LinkCase{"看 http://a.cn/x?y=1. 好", {"http://a.cn/x?y=1=http://a.cn/x?y=1"}},
                      LinkCase{"www.tivola.cn，欢迎", {"www.tivola.cn=http://www.tivola.cn"}},
                      LinkCase{"电话13800138000", {"13800138000=tel:13800138000"}},
                      LinkCase{"拨打 010-62345678 或 400-123-4567",
                               {"010-62345678=tel:01062345678", "400-123-4567=tel:4001234567"}},
                      LinkCase{"日期 2024-05-10 和 12345", {}}, LinkCase{"abc13800138000", {}},
                      LinkCase{"http://h.cn/13800138000",
                               {"http://h.cn/13800138000=http://h.cn/13800138000"}},
                      LinkCase{"+8613800138000", {"+8613800138000=tel:+8613800138000"}}),
    [](const auto& info) { return testsupport::testName(info.param.text); });

TEST(UiLinkLabelShownTest, KeepsWhatItShowsAndTheWholeLinksThatStartThere) {
    const std::string text = "看 www.a.cn/long/path 或 13800138000 再 www.b.cn";
    // This is a byte offset as `std::string` gives it, unlike the link ranges, which count
    // characters.
    const size_t shown = text.find("long");  // the frame ends inside the first address
    LinkLabel label;
    label.setEnabledTextCheckingTypes(TextCheckingTypeLink | TextCheckingTypePhoneNumber);
    label.setAttributedText(AttributedString(text), shown);
    // The cut falls inside the address, so the visible text is extended to that link's end instead
    // of showing half of it. Links starting later are dropped.
    EXPECT_EQ(label.text(), "看 www.a.cn/long/path");
    ASSERT_EQ(label.links().size(), 1u);
    EXPECT_EQ(label.links()[0].url, "http://www.a.cn/long/path");
    EXPECT_EQ(label.links()[0].range, (Range{2, 18}));

    // A number cut short by the frame is no number the whole text holds.
    const std::string digits = "号 13800138000123 止";
    // Cutting before "123" leaves the eleven digits 13800138000, which alone would pass as a phone
    // number. The whole text has fourteen digits in a row, so detection has to work on the whole
    // text and not on the visible part.
    label.setAttributedText(AttributedString(digits), digits.find("123"));
    EXPECT_TRUE(label.links().empty()) << label.text();
    label.setAttributedText(AttributedString(text), text.size());
    EXPECT_EQ(label.text(), text);
    // With nothing cut off, both addresses and the phone number are found.
    EXPECT_EQ(label.links().size(), 3u);
}

TEST_F(UiControlTest, LinkLabelReportsTapsAndMeasuresWithItsParagraphStyle) {
    struct Delegate : LinkLabelDelegate {
        std::vector<std::string> taps;
        void didSelectLinkWithURL(LinkLabel*, const std::string& url) override {
            taps.push_back(url);
        }
        void didSelectLinkWithPhoneNumber(LinkLabel*, const std::string& number) override {
            taps.push_back("phone " + number);
        }
    } delegate;
    auto label = std::make_shared<LinkLabel>();
    label->setEnabledTextCheckingTypes(TextCheckingTypeLink);
    label->setDelegate(&delegate);
    label->setText("www.a.cn 13800138000");
    ASSERT_EQ(label->links().size(), 1u);  // phone numbers are not asked for
    // Changing the types after the text was set searches it again; the number can be tapped
    // without setting the text a second time.
    label->setEnabledTextCheckingTypes(TextCheckingTypeLink | TextCheckingTypePhoneNumber);
    EXPECT_TRUE(label->tapLink("13800138000"));
    EXPECT_TRUE(label->tapLink(0));
    // A link can be tapped by its text or by its index. Phone numbers reach their own delegate
    // method as the bare number, without "tel:", while addresses arrive as full URLs.
    EXPECT_EQ(delegate.taps, (std::vector<std::string>{"phone 13800138000", "http://www.a.cn"}));

    ParagraphStyle p;
    // Sixteen times the natural line height lies far above the maximum, so the maximum of 18
    // decides the height of a line.
    p.lineHeightMultiple = 16;
    p.maximumLineHeight = 18;
    p.minimumLineHeight = 15;
    AttributedString text("一二三四五六七八九十", {std::nullopt, Font::systemFontOfSize(15), p});
    // Ten characters of 15 points make 150, which fits into 243 on one line of 18. In a width of
    // 100 only six fit, giving 6 * 15 = 90 wide and two lines, 36 high.
    EXPECT_EQ(LinkLabel::sizeThatFitsAttributedString(text, {243, 20000}, 0), (Size{150, 18}));
    EXPECT_EQ(LinkLabel::sizeThatFitsAttributedString(text, {100, 20000}, 0), (Size{90, 36}));
}

TEST_F(UiControlTest, SearchBarTypingReachesItsDelegateAndItsDisplay) {
    // One screen acts as controller and as both delegates, so bar and display events land in one
    // list and their order can be compared.
    struct Screen : ViewController, SearchBarDelegate, SearchDisplayDelegate {
        std::vector<std::string> calls;
        void textDidChange(SearchBar*, const std::string& text) override {
            calls.push_back("text '" + text + "'");
        }
        void didShowSearchResultsTableView(SearchDisplayController*, TableView*) override {
            calls.push_back("show");
        }
        void didHideSearchResultsTableView(SearchDisplayController*, TableView*) override {
            calls.push_back("hide");
        }
    };
    auto screen = std::make_shared<Screen>();
    auto bar = std::make_shared<SearchBar>(Rect{0, 0, 375, 40});
    bar->setPlaceholder("搜索");
    bar->setDelegate(screen.get());
    screen->view()->addSubview(bar);
    auto display = std::make_shared<SearchDisplayController>(bar, screen.get());
    display->setDelegate(screen.get());
    EXPECT_TRUE(bar->becomeFirstResponder());
    // Focusing the bar activates the display, but the results table appears only once there is
    // text.
    EXPECT_TRUE(display->isActive());
    bar->insertText("王");
    EXPECT_TRUE(display->isShowingResults());
    EXPECT_EQ(display->searchResultsTableView()->superview(), screen->view().get());
    bar->replaceText({0, 1}, "");
    // The text is reported before the table is shown or hidden. Emptying the bar hides the table.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"text '王'", "show", "text ''", "hide"}));
    // Cancel ends both things that focusing began: the display becomes inactive and the bar gives
    // up first responder status.
    bar->tapCancelButton();
    EXPECT_FALSE(display->isActive());
    EXPECT_FALSE(bar->isFirstResponder());
}

}  // namespace
