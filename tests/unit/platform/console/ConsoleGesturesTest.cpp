/*
 * Runs the test console's text commands against real screens and checks both what the command
 * answers and what the screen received. GestureScreen and ListScreen write each event they get
 * into a log, so a test can compare the exact order of touches with the command that made them.
 * The fixture shows a GestureScreen inside a navigation controller for each test and resets shared
 * state afterwards. The picture tests build on that fixture and feed a generated QR code to a
 * camera session or an image picker.
 */
#include <gtest/gtest.h>
#include <qrencode.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/console/ScreenText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/MediaAccess.h"
#include "platform/net/Reachability.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/UI.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;
using platform::console::CommandResult;
using platform::console::Console;

namespace {

// A label that can hold the edit menu, as a message bubble does.
class BubbleLabel : public Label {
  public:
    using Label::Label;
    // The long press below makes this label first responder before it shows the menu, which needs
    // a yes here.
    bool canBecomeFirstResponder() const override { return true; }
};

// One screen with a thing for each gesture of the console.
class GestureScreen : public ViewController {
  public:
    std::vector<std::string> log;
    std::shared_ptr<SegmentedControl> segments;
    std::shared_ptr<Slider> slider;
    std::shared_ptr<DatePicker> picker;

    GestureScreen() { setTitle("手势"); }

    // Lays out the controls at fixed frames. Tags and titles matter as much as the positions,
    // because the commands find their targets by them: "hold #20" and "hold 按住说话" reach the same
    // button.
    void loadView() override {
        ViewController::loadView();
        auto record = std::make_shared<Button>(Rect{20, 70, 150, 30});
        record->setTitle("按住说话");
        record->setTag(20);
        // The five touch events get separate words, so a log tells a release on the button ("up")
        // from one after the finger slid away ("up outside").
        record->addAction([this](Control*) { log.push_back("down"); }, ControlEvent::TouchDown);
        record->addAction([this](Control*) { log.push_back("up"); }, ControlEvent::TouchUpInside);
        record->addAction([this](Control*) { log.push_back("off"); }, ControlEvent::TouchDragExit);
        record->addAction([this](Control*) { log.push_back("on"); }, ControlEvent::TouchDragEnter);
        record->addAction([this](Control*) { log.push_back("up outside"); },
                          ControlEvent::TouchUpOutside);
        view()->addSubview(record);

        auto bubble = std::make_shared<BubbleLabel>(Rect{20, 110, 200, 30});
        bubble->setText("复制我");
        auto press = std::make_shared<LongPressGestureRecognizer>();
        // The label holds the recognizer and the recognizer holds this action, so capturing a
        // strong pointer to the label would form a cycle that is never freed.
        std::weak_ptr<BubbleLabel> weakBubble = bubble;
        press->addAction([this, weakBubble](GestureRecognizer* g) {
            // A long press passes through several states; reacting to Began alone logs one "press"
            // and opens the menu once.
            if (g->state() != GestureRecognizerState::Began) return;
            auto b = weakBubble.lock();
            log.push_back("press");
            b->becomeFirstResponder();
            auto& menu = MenuController::sharedMenuController();
            // The second text is the action name sent when the item is tapped. The screen's
            // canPerformAction and performAction below answer to exactly this name, so the two
            // must stay alike.
            menu.setMenuItems({{"复制", "copyText:"}});
            menu.setTargetRect(b->bounds(), b.get());
            menu.setMenuVisible(true);
        });
        bubble->addGestureRecognizer(press);
        view()->addSubview(bubble);

        // A notice whose count is red.
        auto notice = std::make_shared<Label>(Rect{20, 150, 200, 30});
        // Only the middle run carries a colour, so show() prints 共[red]3[/red]人未读 while a text
        // search still sees 共3人未读.
        AttributedString text("共");
        TextAttributes red;
        red.color = Color::redColor();
        text.append("3", red);
        text.append("人未读");
        notice->setAttributedText(text);
        view()->addSubview(notice);

        // Two segments, numbered 0 and 1. It starts on 0 so that "pick 1" makes a visible change.
        segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"全部", "未读"});
        segments->setFrame({20, 190, 200, 30});
        segments->setSelectedSegmentIndex(0);
        view()->addSubview(segments);
        slider = std::make_shared<Slider>(Rect{20, 230, 200, 30});
        // Logs the touches as well as the value change, which lets a test see that "pick" performs
        // a whole drag and does not merely set the value.
        slider->addAction([this](Control*) { log.push_back("slid"); }, ControlEvent::ValueChanged);
        slider->addAction([this](Control*) { log.push_back("thumb down"); },
                          ControlEvent::TouchDown);
        slider->addAction([this](Control*) { log.push_back("thumb up"); },
                          ControlEvent::TouchUpInside);
        view()->addSubview(slider);
        picker = std::make_shared<DatePicker>(Rect{20, 270, 300, 60});
        view()->addSubview(picker);

        // Tag 7: a tappable area and a plain label; tag 8: two buttons.
        auto area = std::make_shared<View>(Rect{20, 340, 60, 60});
        area->setTag(7);
        area->addGestureRecognizer(std::make_shared<TapGestureRecognizer>());
        // The recognizer was handed over as a temporary, so it is fetched back from the view to
        // receive its action.
        area->gestureRecognizers().front()->addAction(
            [this](GestureRecognizer*) { log.push_back("area"); });
        view()->addSubview(area);
        auto caption = std::make_shared<Label>(Rect{100, 340, 60, 20});
        caption->setText("头像");
        caption->setTag(7);
        view()->addSubview(caption);
        for (const char* title : {"甲", "乙"}) {
            auto b = std::make_shared<Button>(Rect{200, 340, 40, 30});
            b->setTitle(title);
            b->setTag(8);
            // Replaces the frame given above so the two buttons stand side by side at x 200 and
            // 250. The std::string makes the comparison look at the characters; two plain pointers
            // would compare addresses.
            b->setFrame({title == std::string("甲") ? 200.0 : 250.0, 340, 40, 30});
            view()->addSubview(b);
        }
    }

    bool canPerformAction(const std::string& action, Object*) override {
        return action == "copyText:";
    }
    // Logging the action name shows that the tapped menu item travelled from the label to this
    // controller.
    bool performAction(const std::string& action, Object*) override {
        log.push_back(action);
        return true;
    }
};

// A list that refreshes, deletes by swiping and answers a long press on a row.
class ListScreen : public TableViewController {
  public:
    std::vector<std::string> rows{"张老师", "李老师", "王老师"};
    std::vector<std::string> log;

    ListScreen() { setTitle("列表"); }
    void viewDidLoad() override {
        auto refresh = std::make_shared<RefreshControl>();
        // Nothing here ends the refreshing, so the control stays busy after one pull; the table
        // test relies on this when a second pull is refused.
        refresh->addAction([this](Control*) { log.push_back("refresh"); },
                           ControlEvent::ValueChanged);
        setRefreshControl(refresh);
    }
    long numberOfRowsInSection(TableView*, long) override { return static_cast<long>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath& ip) override {
        auto cell = std::make_shared<TableViewCell>();
        cell->textLabel()->setText(rows[static_cast<size_t>(ip.row)]);
        if (ip.row == 0) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        auto press = std::make_shared<LongPressGestureRecognizer>();
        // The index path is captured by value because the handler runs long after this method has
        // returned. Cells are built anew on reload, so a handler carries the row number its cell
        // had when it was made.
        press->addAction([this, ip](GestureRecognizer* g) {
            if (g->state() == GestureRecognizerState::Began)
                log.push_back("press " + ip.toString());
        });
        cell->addGestureRecognizer(press);
        return cell;
    }
    bool canEditRowAtIndexPath(TableView*, const IndexPath&) override { return true; }
    void commitEditingStyle(TableView* table, TableViewCellEditingStyle,
                            const IndexPath& ip) override {
        // The name is logged before the erase, since afterwards the same index means the next row
        // or none. Deleting row 1 logs 李老师 and leaves 张老师 and 王老师; the reload then brings the
        // table back in line with `rows`.
        log.push_back("delete " + rows[static_cast<size_t>(ip.row)]);
        rows.erase(rows.begin() + ip.row);
        table->reloadData();
    }
};

// Fixture with the window, the screen and one console for the whole test, so a finger put down by
// one command is still down for the next.
class ConsoleGesturesTest : public uitest::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<GestureScreen>();
        window = show(std::make_shared<NavigationController>(screen));
    }
    void TearDown() override {
        // Added commands belong to the Console class, not to one console, and may capture a test's
        // locals by reference, as the "service" command does. They must be gone before another
        // test runs. The network status, the next picked image and the media permissions are
        // likewise shared and put back here.
        Console::clearAddedCommands();
        platform::net::Reachability::resetNetworkStatus();
        platform::media::ImagePickerController::setNextPickedImage(nullptr);
        platform::media::MediaAccess::shared().reset();
        // The window and screen are let go before the base class tears down what they were built
        // on.
        window.reset();
        screen.reset();
        UiTest::TearDown();
    }
    // Runs a line that must succeed and returns its output. EXPECT does not stop the test, so a
    // failed line is reported and the following ones still run; `fails` is its counterpart for
    // refusals.
    std::string ok(const std::string& line) {
        auto r = console.execute(line);
        EXPECT_TRUE(r.ok) << line << ": " << r.output;
        return r.output;
    }
    std::string fails(const std::string& line) {
        auto r = console.execute(line);
        EXPECT_FALSE(r.ok) << line << ": " << r.output;
        return r.output;
    }
    // The added newline ties the match to the end of a line: "title: 以后" does not match a longer
    // title. The start is left open, so indentation or other text may come before it.
    bool shows(const std::string& line) {
        return console.show().find(line + "\n") != std::string::npos;
    }

    std::shared_ptr<GestureScreen> screen;
    std::shared_ptr<Window> window;
    Console console;
};

TEST_F(ConsoleGesturesTest, HoldPressesDownUntilRelease) {
    ok("hold 按住说话");
    EXPECT_EQ(screen->log, std::vector<std::string>{"down"});
    // The refused second hold must leave the first untouched: the release that follows still
    // works, and the log holds just one "down".
    EXPECT_EQ(fails("hold #20"), "already holding button \"按住说话\": release it first");
    ok("release");
    EXPECT_EQ(screen->log, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(fails("release"), "nothing is held");
    ok("hold #20");
    ok("release");
    EXPECT_EQ(screen->log, (std::vector<std::string>{"down", "up", "down", "up"}));
    EXPECT_EQ(fails("hold 没有这个"), "nothing on screen shows \"没有这个\"");
    // The caption is on screen, so the answer gives a different reason from that for a text that
    // is not found.
    EXPECT_EQ(fails("hold 头像"), "\"头像\" cannot be held (neither a control nor a long press)");
}

TEST_F(ConsoleGesturesTest, SlideMovesTheHeldFingerOffAndBackOn) {
    EXPECT_EQ(fails("slide out"), "slide needs a held control (hold TEXT first)");
    ok("hold 按住说话");
    EXPECT_EQ(fails("slide in"), "the finger is on the control already");
    // Leaving the control sends the drag exit, and releasing there ends in "up outside". The
    // second round comes back first, so it logs "off", "on" and then a normal "up".
    ok("slide out");
    ok("release");
    ok("hold 按住说话");
    ok("slide out");
    ok("slide in");
    ok("release");
    EXPECT_EQ(screen->log,
              (std::vector<std::string>{"down", "off", "up outside", "down", "off", "on", "up"}));
}

TEST_F(ConsoleGesturesTest, LongPressOpensTheEditMenu) {
    ok("longpress 复制我");
    EXPECT_EQ(screen->log, std::vector<std::string>{"press"});
    EXPECT_TRUE(shows("menu item: 复制")) << console.show();
    // The tap goes to the menu item, not to the label whose text begins with the same characters;
    // the logged action proves it.
    ok("tap 复制");
    EXPECT_EQ(screen->log, (std::vector<std::string>{"press", "copyText:"}));
    EXPECT_EQ(fails("longpress 按住说话"), "\"按住说话\" does not respond to presses");
}

TEST_F(ConsoleGesturesTest, HoldAndLongPressFindTheirTextAlike) {
    // Both commands must give the same answers, so the same steps run for each. The alert covers
    // the screen but leaves its texts in place, which is why the reason changes from "nothing on
    // screen" to "behind an alert".
    for (const std::string command : {"hold", "longpress"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(fails(command + " 没有这个"), "nothing on screen shows \"没有这个\"");
        auto alert =
            AlertController::alertControllerWithTitle("提示", "稍候", AlertControllerStyle::Alert);
        alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::Cancel));
        screen->presentViewController(alert, false);
        run(0.5);
        EXPECT_EQ(fails(command + " 按住说话"), "\"按住说话\" is behind an alert");
        EXPECT_EQ(fails(command + " 复制我"), "\"复制我\" is behind an alert");
        // The alert has to be gone, closing animation included, before the next round expects an
        // uncovered screen.
        ok("tap 确定");
        run(0.5);
    }
    // None of the refused commands may have sent an event to the screen.
    EXPECT_TRUE(screen->log.empty());
}

TEST_F(ConsoleGesturesTest, PickSetsSegmentsSlidersAndDatePickers) {
    // The form of the value chooses the control: a whole number goes to the segments, a number
    // with a decimal point to the slider, and a date to the date picker.
    ok("pick 1");
    EXPECT_EQ(screen->segments->selectedSegmentIndex(), 1);
    EXPECT_TRUE(shows("segment: 未读 (selected)")) << console.show();
    ok("pick 0.25");
    EXPECT_FLOAT_EQ(screen->slider->value(), 0.25f);
    EXPECT_EQ(screen->log, (std::vector<std::string>{"thumb down", "slid", "thumb up"}))
        << "a whole drag, as a finger makes it";
    ok("pick 2024-06-01 08:30");
    EXPECT_EQ(screen->picker->date(),
              *platform::dates::parse("2024-06-01 08:30", "yyyy-MM-dd HH:mm"));
    // Days after the clock's today.
    ok("pick +2 07:05");
    // Formatting the current time as a date and parsing it back drops the time of day and leaves
    // midnight. Two days and 7 * 60 + 5 = 425 minutes are then added, which is what "+2 07:05"
    // asks for.
    const std::string today = platform::dates::format(platform::Clock::currentTime(), "yyyy-MM-dd");
    EXPECT_EQ(screen->picker->date(), *platform::dates::parse(today, "yyyy-MM-dd") +
                                          std::chrono::hours(48) +
                                          std::chrono::minutes(7 * 60 + 5));

    // "pick 5" is read as a segment number and not as a slider value, so its refusal speaks of
    // segments, while 1.5 is measured against the slider's range. "+x 08:30" has the shape of a
    // day offset but no number in it.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"pick 5", "there is no segment 5 (segments count from 0)"},
        {"pick 1.5", "the slider goes from 0 to 1"},
        {"pick 明天", "\"明天\" is neither a date (yyyy-MM-dd[ HH:mm], +DAYS HH:mm) nor a number"},
        {"pick +x 08:30",
         "\"+x 08:30\" is neither a date (yyyy-MM-dd[ HH:mm], +DAYS HH:mm) nor a number"},
        {"pick #99 1", "no segmented control or slider tagged 99 is showing"},
    };
    for (const auto& [line, why] : refused) EXPECT_EQ(fails(line), why) << line;
}

TEST_F(ConsoleGesturesTest, ShowMarksColoursTagsAndWhatWasOpenedOutside) {
    const std::string screenText = console.show();
    EXPECT_NE(screenText.find("label: 共[red]3[/red]人未读\n"), std::string::npos) << screenText;
    EXPECT_NE(screenText.find("view #7 (tap)\n"), std::string::npos) << screenText;
    EXPECT_NE(screenText.find("label: 头像 #7\n"), std::string::npos) << screenText;
    EXPECT_EQ(screenText.find("--- outside ---"), std::string::npos);
    // Marks only show; texts still match plainly.
    ok("expect 共3人未读");

    auto& app = Application::shared();
    ASSERT_TRUE(app.openURL("http://mobilepages.localhost:1/h5/a.html"));
    ASSERT_TRUE(app.openURL("tel://10086"));
    ASSERT_TRUE(app.openURL("itms-apps://itunes.apple.com/app/id1"));
    platform::ui::Pasteboard::generalPasteboard().setString("收到，谢谢");
    // The entries follow the order of the opened addresses, with the pasteboard last. The scheme
    // decides the label, and a telephone address is reduced to its number. The section is absent
    // while there is nothing to report, as the check before the openings shows.
    const std::string after = console.show();
    EXPECT_NE(after.find("--- outside ---\n"
                         "opened: http://mobilepages.localhost:1/h5/a.html\n"
                         "dialled: 10086\n"
                         "store page: itms-apps://itunes.apple.com/app/id1\n"
                         "pasteboard: 收到，谢谢\n"),
              std::string::npos)
        << after;
    // "expect" searches the outside section too, not only the screen.
    ok("expect dialled: 10086");
}

// The copied text stays on one line of its own: line breaks show as \n, all else as it is.
TEST_F(ConsoleGesturesTest, TheCopiedTextShowsOnOneLine) {
    // The last newline in an expected line is the real one that ends it. In the third row four
    // copied breaks turn into four written \n marks. A backslash and n that were already in the
    // text stay unchanged, so they look the same as a converted break.
    const struct {
        const char* copied;
        const char* line;
    } cases[] = {
        {"收到，谢谢", "pasteboard: 收到，谢谢\n"},
        {"第一行\n第二行", "pasteboard: 第一行\\n第二行\n"},
        {"\na\n\nb\n", "pasteboard: \\na\\n\\nb\\n\n"},
        {"tab\tand \\n stay", "pasteboard: tab\tand \\n stay\n"},
        {"", "pasteboard: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied);
        Pasteboard::generalPasteboard().setString(c.copied);
        EXPECT_EQ(platform::console::formatOutside(), c.line);
    }
    // An empty string still counts as copied and prints its line; having no string at all prints
    // nothing.
    Pasteboard::generalPasteboard().setString(std::nullopt);
    EXPECT_EQ(platform::console::formatOutside(), "");
}

TEST_F(ConsoleGesturesTest, TapByTagNamesItsChoiceAndRefusesAnAmbiguousTap) {
    // Two views carry tag 7 but only the area takes taps, so the choice is clear and the answer
    // names the view by its origin and mentions the other.
    EXPECT_EQ(ok("tap #7"), "tapped view at 20,340 (2 views carry #7)\n");
    EXPECT_EQ(screen->log, std::vector<std::string>{"area"});
    // Both buttons with tag 8 take taps, so the command refuses and lists them, the later added
    // one first, instead of choosing.
    EXPECT_EQ(fails("tap #8"),
              "2 views tagged 8 take taps (button \"乙\", button \"甲\"): tap one by its text");
    EXPECT_EQ(ok("tap #20"), "");  // one view only: nothing to name
}

TEST_F(ConsoleGesturesTest, NetworkChangesTheReachabilityOfTheMachine) {
    using platform::net::NetworkStatus;
    using platform::net::Reachability;
    auto monitor = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(monitor->startNotifier());
    int changes = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::net::kReachabilityChangedNotification, nullptr, [&](const auto&) { ++changes; });
    ok("network none");
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::NotReachable);
    // No run() stands between the command and this check, so the notification has to arrive while
    // the command executes. The monitor must have been started beforehand to post it.
    EXPECT_EQ(changes, 1);
    ok("network cellular");
    EXPECT_EQ(Reachability::networkStatus(), NetworkStatus::ReachableViaWWAN);
    ok("network wifi");
    EXPECT_EQ(Reachability::networkStatus(), NetworkStatus::ReachableViaWiFi);
    monitor->stopNotifier();
}

TEST_F(ConsoleGesturesTest, OpenPushesARegisteredScene) {
    auto board = std::make_shared<Storyboard>("Main");
    // The first text is the identifier that "open" looks up, the second the title of the scene.
    // The back entry shows that the scene was pushed onto the existing navigation stack and did
    // not replace it.
    board->registerPlaceholderScene("laterVC", "以后");
    Storyboard::setMain(board);
    ok("open laterVC");
    EXPECT_TRUE(shows("title: 以后")) << console.show();
    EXPECT_TRUE(shows("back: 手势")) << console.show();
    EXPECT_EQ(fails("open nowhereVC"), "the storyboard has no scene \"nowhereVC\"");
}

TEST_F(ConsoleGesturesTest, AddedCommandsRunAndAreListedInHelp) {
    std::vector<std::string> heard;
    // The handler gets what follows the command word, so "service fail /a 500" passes "fail /a
    // 500" and a bare "service" passes an empty string. A default CommandResult counts as success;
    // the other one carries the refusal that `fails` returns.
    Console::addCommand("service", "service fail PATH ...", [&](const std::string& arguments) {
        heard.push_back(arguments);
        return arguments.empty() ? CommandResult{false, "say what", false} : CommandResult{};
    });
    ok("service fail /a 500");
    EXPECT_EQ(fails("service"), "say what");
    EXPECT_EQ(heard, (std::vector<std::string>{"fail /a 500", ""}));
    EXPECT_NE(Console::helpText().find("service fail PATH ...\n"), std::string::npos);
}

TEST_F(ConsoleGesturesTest, TableGesturesPullSwipeAndLongPressRows) {
    auto list = std::make_shared<ListScreen>();
    screen->navigationController()->pushViewController(list, false);
    run(0.5);
    EXPECT_TRUE(shows("row 0.0: 张老师 (checked)")) << console.show();

    ok("pull");
    EXPECT_EQ(list->log, std::vector<std::string>{"refresh"});
    EXPECT_TRUE(shows("activity")) << console.show();
    EXPECT_EQ(fails("pull"), "the table is refreshing already");

    // A row can be addressed by section and row number or by its text: 0.2 is the third row, and
    // 李老师 finds 0.1.
    ok("longpress row 0.2");
    ok("longpress 李老师");
    ok("swipe row 0.1");
    EXPECT_EQ(list->log,
              (std::vector<std::string>{"refresh", "press 0.2", "press 0.1", "delete 李老师"}));
    EXPECT_FALSE(console.isShowing("李老师"));
    // canEditRowAtIndexPath agrees to any row it is asked about, so this refusal comes from the
    // row not existing.
    EXPECT_EQ(fails("swipe row 0.9"), "the row 0.9 cannot be deleted");
}

// ---- pictures -------------------------------------------------------------------------------

// A PNG of a QR code of `text`, written to `file`.
void writeQrPicture(const std::string& text, const std::filesystem::path& file) {
    // Version 0 lets the library choose the smallest size that fits the text; the final 1 keeps
    // upper and lower case apart.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    const int module = 4;
    const int quiet = 4;
    // The blank border of four modules on each side helps a reader find the code. A code 21
    // modules wide gives (21 + 8) * 4 = 116 pixels a side.
    const int n = (code->width + 2 * quiet) * module;
    // Four bytes a pixel, all 255, start the picture as opaque white. Dark modules below clear
    // just the three colour bytes, so the alpha stays opaque.
    std::vector<std::uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Turns a pixel into a module index: x = 15 gives 3 - 4 = -1, still border, and x = 16
            // gives 0, the first column.
            const int mx = x / module - quiet, my = y / module - quiet;
            if (mx < 0 || my < 0 || mx >= code->width || my >= code->width) continue;
            // Only the lowest bit of a module's byte says dark or light; the other bits hold flags
            // about the module's role.
            if (code->data[my * code->width + mx] & 1) {
                auto* p = &px[(static_cast<size_t>(y) * n + x) * 4];
                p[0] = p[1] = p[2] = 0;
            }
        }
    QRcode_free(code);
    auto png = platform::media::Image::fromPixels(n, n, std::move(px))->pngData();
    ASSERT_TRUE(png);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the function returns.
    std::ofstream(file, std::ios::binary) << *png;
}

struct CodeReports : platform::media::CaptureMetadataOutputObjectsDelegate {
    std::vector<std::string> texts;
    void captureOutput(platform::media::CaptureMetadataOutput&,
                       const std::vector<platform::media::MetadataObject>& objects,
                       const platform::media::CaptureConnection&) override {
        // A code without text is recorded as an empty string, so the number of entries still
        // equals the number of reported objects.
        for (const auto& o : objects) texts.push_back(o.stringValue.value_or(""));
    }
};

struct PickedPictures : platform::media::ImagePickerDelegate {
    std::vector<platform::media::ImagePtr> picked;
    void imagePickerController(platform::media::ImagePickerController&,
                               const platform::media::MediaInfo& info) override {
        picked.push_back(info.image(platform::media::kImagePickerControllerOriginalImage));
    }
    void imagePickerControllerDidCancel(platform::media::ImagePickerController&) override {}
};

class ConsoleImageTest : public ConsoleGesturesTest {
  protected:
    void SetUp() override {
        ConsoleGesturesTest::SetUp();
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("tivola-console-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // The space in the name makes the quotes in the "image" commands necessary.
        picture = dir / "qr code.png";
        writeQrPicture(kCode, picture);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        ConsoleGesturesTest::TearDown();
    }
    static constexpr const char* kCode = "http://mobilepages.localhost/h5/homework/index.html";
    std::filesystem::path dir;
    std::filesystem::path picture;
};

TEST_F(ConsoleImageTest, ThePictureIsTheCamerasNextFrameAndItsCodeIsReported) {
    using namespace platform::media;
    // The permission, the input, the output with its delegate and code type, and the running
    // session are all set up before the command. With the session running the picture goes to the
    // camera; the next test has none and the picker takes it.
    MediaAccess::shared().setAuthorizationStatus(AccessKind::camera,
                                                 AuthorizationStatus::authorized);
    auto session = CaptureSession::create();
    auto output = CaptureMetadataOutput::create();
    session->addInput(CaptureDeviceInput::deviceInputWithDevice(
        CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo)));
    session->addOutput(output);
    auto reports = std::make_shared<CodeReports>();
    output->setMetadataObjectsDelegate(reports, nullptr);
    output->setMetadataObjectTypes({kMetadataObjectTypeQRCode});
    session->startRunning();

    EXPECT_EQ(ok("image \"" + picture.string() + "\""),
              "the camera saw the picture: 1 code reported\n");
    // The delegate has been called by the time the command returns, with exactly the text that
    // SetUp encoded.
    EXPECT_EQ(reports->texts, std::vector<std::string>{kCode});
    session->stopRunning();
}

TEST_F(ConsoleImageTest, WithoutACameraThePickerTakesThePicture) {
    using namespace platform::media;
    auto picker = ImagePickerController::create();
    auto delegate = std::make_shared<PickedPictures>();
    picker->setDelegate(delegate);
    EXPECT_EQ(ok("image \"" + picture.string() + "\""), "the picker took the picture\n");
    // ASSERT stops the test here if nothing was picked, since the lines below read the first
    // element.
    ASSERT_EQ(delegate->picked.size(), 1u);
    ASSERT_TRUE(delegate->picked[0]);
    EXPECT_GT(delegate->picked[0]->pixelWidth(), 0);
}

TEST_F(ConsoleImageTest, ABadPictureIsRefusedWithItsFullPath) {
    // Exists and has a picture's extension but holds plain text, so the refusal has to come from
    // reading the content. The other two rows cover a missing file and a folder, each with a
    // reason of its own.
    std::ofstream(dir / "note.png") << "not a picture";
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {dir / "missing.png",
         "cannot read the picture " + (dir / "missing.png").string() + ": it does not exist"},
        {dir / "note.png", (dir / "note.png").string() + " is not a picture that can be read"},
        {dir, dir.string() + " is a folder"},
    };
    for (const auto& [file, why] : cases) EXPECT_EQ(fails("image " + file.string()), why);
}

}  // namespace
