/*
 * Drives a console of text commands against small screens built in the test and checks what each
 * command answers and what it did to the screens. The fixture shows a login form inside a
 * navigation controller; a test sends lines such as "tap 登录" through execute() and then reads the
 * printed screen, the form's counters or the command's error text. Later tests feed whole scripts
 * and piped sessions through the same console, where output, errors and the exit code are
 * compared. The last groups need no window: they check the command parser, the formatting of
 * screen elements and the reader that cuts a file descriptor's bytes into lines.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/console/CommandReader.h"
#include "platform/console/Console.h"
#include "platform/console/ScreenText.h"
#include "platform/ui/UI.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;
using platform::console::Command;
using platform::console::CommandReader;
using platform::console::Console;

namespace {

// The table that a successful login leads to. It notes the index paths it is told about, so a test
// can tell that a "row" command reached the delegate method.
class RowsScreen : public TableViewController {
  public:
    // Both names sit in section 0, so "row 0.1" stands for 三年级二班.
    std::vector<std::string> rows{"张老师", "三年级二班"};
    std::vector<IndexPath> selected;

    RowsScreen() { setTitle("信息"); }
    // The section is ignored: the same rows would be given for whichever section is asked.
    long numberOfRowsInSection(TableView*, long) override { return static_cast<long>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath& ip) override {
        auto cell = std::make_shared<TableViewCell>();
        cell->textLabel()->setText(rows[static_cast<size_t>(ip.row)]);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath& ip) override {
        selected.push_back(ip);
    }
};

// A login form: an empty user name is answered with an alert, else the rows are pushed.
class FormScreen : public ViewController {
  public:
    std::shared_ptr<TextField> user;
    std::shared_ptr<TextField> password;
    // Made once and kept by the form, so a test can read its selected list after the tap, and a
    // second login pushes the same object again.
    std::shared_ptr<RowsScreen> rowsScreen = std::make_shared<RowsScreen>();
    int logins = 0;

    FormScreen() { setTitle("登录"); }
    void loadView() override {
        // The base call comes first because the lines below add their controls to view().
        ViewController::loadView();
        auto caption = std::make_shared<Label>(Rect{20, 100, 300, 20});
        caption->setText("用户名");
        user = std::make_shared<TextField>(Rect{20, 130, 300, 30});
        user->setPlaceholder("请输入用户名");
        password = std::make_shared<TextField>(Rect{20, 180, 300, 30});
        password->setPlaceholder("请输入密码");
        // Makes "show" mark the field as secure and print stars once it holds text.
        password->setSecureTextEntry(true);
        auto login = std::make_shared<Button>(Rect{20, 230, 300, 40});
        login->setTitle("登录");
        // The tag gives the button a second name, "tap #10", beside its title, and "show" prints
        // it after the title.
        login->setTag(10);
        login->addTarget(this, &FormScreen::login, ControlEvent::TouchUpInside);
        auto find = std::make_shared<Button>(Rect{20, 280, 300, 40});
        find->setTitle("找回密码");
        // Disabled so that the tests can see "(disabled)" in the listing and the refusal of a tap
        // on it.
        find->setEnabled(false);
        // The frames run down the screen, from y 100 to y 280, and the subviews are added in that
        // same order.
        for (const auto& v :
             std::vector<std::shared_ptr<View>>{caption, user, password, login, find})
            view()->addSubview(v);
    }
    void login(Control*) {
        // Counts the tap before the user name is checked, so a login answered by the alert counts
        // too. Tests use this to tell whether a tap reached the button.
        ++logins;
        if (user->text().empty()) {
            auto alert = AlertController::alertControllerWithTitle("提示", "请输入用户名",
                                                                   AlertControllerStyle::Alert);
            alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::Cancel));
            presentViewController(alert, true);
            return;
        }
        // Reaches the controller that the fixture wraps round the form; the form has to stand in a
        // navigation controller for a login to get past the check.
        navigationController()->pushViewController(rowsScreen, true);
    }
};

// Puts a fresh FormScreen in a window for each test. The console is built without a window, so it
// has to find the shown one itself; a console can also be given its window, as the tab test does.
class ConsoleTest : public uitest::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        form = std::make_shared<FormScreen>();
        // The window is kept in a member so that the screen outlives SetUp(); the form is the
        // root, so there is no way back from it.
        window = show(std::make_shared<NavigationController>(form));
    }
    void TearDown() override {
        // The window and the form are let go before the base class tears down what they were shown
        // on.
        window.reset();
        form.reset();
        UiTest::TearDown();
    }
    // Runs a command that must succeed; answers its output.
    std::string ok(const std::string& line) {
        auto r = console.execute(line);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a string. After a failure the test goes on with the output it got.
        EXPECT_TRUE(r.ok) << line << ": " << r.output;
        return r.output;
    }

    std::shared_ptr<FormScreen> form;
    std::shared_ptr<Window> window;
    Console console;
};

TEST_F(ConsoleTest, ShowListsTheScreenInReadingOrder) {
    // The whole text is compared, so an extra or missing element fails too. Inputs are numbered
    // from 1 in reading order, and an empty one shows its placeholder.
    EXPECT_EQ(ok("show"),
              "title: 登录\n"
              "label: 用户名\n"
              "input 1: (empty, placeholder 请输入用户名)\n"
              "input 2: (empty, placeholder 请输入密码) (secure)\n"
              "button: 登录 #10\n"
              "button: 找回密码 (disabled)\n");
}

TEST_F(ConsoleTest, FillTapRowAndBackDriveTheScreens) {
    ok("fill 1 张三");
    // The quotes group the words and are not part of the text: the field receives the nine
    // characters of pass word, space included.
    ok("fill 2 \"pass word\"");
    EXPECT_EQ(form->user->text(), "张三");
    EXPECT_EQ(form->password->text(), "pass word");
    const std::string filled = ok("show");
    // Input 1 has lost its "typing" mark, since filling input 2 moved the typing there.
    EXPECT_NE(filled.find("input 1: 张三\n"), std::string::npos) << filled;
    // Six stars stand for nine characters, so the listing does not give the length of the password
    // away.
    EXPECT_NE(filled.find("input 2: ****** (secure, typing)\n"), std::string::npos) << filled;

    ok("tap 登录");  // the push has ended when the command answers
    // The pushed screen alone is listed, and its way back carries the title of the form below it.
    EXPECT_EQ(ok("show"),
              "title: 信息\n"
              "back: 登录\n"
              "row 0.0: 张老师\n"
              "row 0.1: 三年级二班\n");
    ok("row 0.1");
    // The inner parentheses keep the comma of IndexPath{0, 1} from splitting the macro's
    // arguments.
    EXPECT_EQ(form->rowsScreen->selected, std::vector<IndexPath>{(IndexPath{0, 1})});
    ok("back");
    // The caption exists on the form and not on the rows screen, so finding it proves that "back"
    // returned.
    ok("expect 用户名");
    // The user name typed earlier is still in the field, so this second login, now by tag, pushes
    // the rows again instead of raising the alert.
    ok("tap #10");
    EXPECT_EQ(form->logins, 2);
    ok("expect 张老师");
}

TEST_F(ConsoleTest, AnAlertComesOnTopAndIsAnsweredByTap) {
    // Nothing has been filled in, so login() takes its alert branch.
    ok("tap 登录");
    const std::string screen = ok("show");
    // One unbroken string is searched for, which pins the order: the form's last button, the
    // marker line, then the alert with its title and message, then its button.
    EXPECT_NE(screen.find("button: 找回密码 (disabled)\n"
                          "--- on top ---\n"
                          "alert: 提示 / 请输入用户名\n"
                          "alert button: 确定 (cancel)\n"),
              std::string::npos)
        << screen;
    // Nothing behind it can be touched.
    const auto behind = console.execute("tap #10");
    EXPECT_FALSE(behind.ok);
    EXPECT_EQ(behind.output, "the view tagged 10 is behind an alert");
    // The refusal names its target the way the command did: by tag, by input number or by the text
    // shown.
    EXPECT_EQ(console.execute("fill 1 张三").output, "text input 1 is behind an alert");
    EXPECT_EQ(console.execute("tap 登录").output, "\"登录\" is behind an alert");
    // Still the one login that raised the alert: the two refused taps did not get through to the
    // button.
    EXPECT_EQ(form->logins, 1);
    EXPECT_TRUE(form->user->text().empty());

    ok("expect 请输入用户名");
    ok("tap 确定");
    // The word is absent from both the "alert:" and the "alert button:" lines, so the whole alert
    // has gone.
    EXPECT_EQ(ok("show").find("alert"), std::string::npos);
    // With the alert answered the same tap works again. The user name is still empty, so the
    // second login raises the alert anew.
    ok("tap #10");
    EXPECT_EQ(form->logins, 2);
}

TEST_F(ConsoleTest, FailuresSayWhy) {
    // A command line and the exact message it must fail with on the untouched login form.
    struct Case {
        std::string line;
        std::string because;
    };
    // The form has two inputs, no table and nothing to go back to, which is what "fill 3 x", "row
    // 0.0" and "back" run into. The last line fails earlier, in the parser, as "press" is not a
    // command. None of the failures changes the form, so the lines can share one console.
    const std::vector<Case> cases = {
        {"tap 注册", "nothing to tap shows \"注册\""},
        {"tap 找回密码", "\"找回密码\" is disabled"},
        {"tap #99", "no view tagged 99 is showing"},
        {"fill 3 x", "there is no text input 3"},
        {"row 0.0", "no table is showing"},
        {"back", "there is no way back on this screen"},
        {"expect 信息", "\"信息\" is not on the screen"},
        {"open 登录", "the storyboard has no scene \"登录\""},
        {"press 登录", "unknown command \"press\" (help lists the commands)"},
    };
    for (const auto& c : cases) {
        const auto r = console.execute(c.line);
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_EQ(r.output, c.because) << c.line;
        // A failure by itself does not end a session; whoever runs the lines decides that from ok.
        EXPECT_FALSE(r.quit);
    }
}

TEST_F(ConsoleTest, WaitRunsTheLoopOnItsClock) {
    const auto start = platform::Clock::currentTime();
    ok("wait 2.5");
    // Equality to the millisecond: "wait" must move the loop's clock by just the time asked for,
    // no more and no less.
    EXPECT_EQ(platform::Clock::currentTime() - start, std::chrono::milliseconds(2500));

    // Due 3 s after the wait above, so it falls outside the first "wait-for" of 1 s and inside the
    // second one of 5 s. The timer is held in a local to the end of the test.
    auto timer = platform::Timer::scheduled(std::chrono::seconds(3), false,
                                            [](platform::Timer&) { Toast::show("已发送", 5); });
    const auto missed = console.execute("wait-for 已发送 1");
    EXPECT_FALSE(missed.ok);
    EXPECT_EQ(missed.output, "\"已发送\" did not come on the screen within 1 s");
    ok("wait-for 已发送 5");
    EXPECT_NE(ok("show").find("toast: 已发送\n"), std::string::npos);
    // The toast comes at 2.5 + 3 = 5.5 s and the limit is 5.6 s. A "wait-for" that sat out its
    // full 5 s would end at 2.5 + 1 + 5 = 8.5 s, so this shows that it answers soon after the text
    // appears.
    EXPECT_LT(platform::Clock::currentTime() - start, std::chrono::milliseconds(2500 + 3100));
}

TEST_F(ConsoleTest, QuitEndsAndCommentsDoNothing) {
    // Quitting is a flag in the result; the console itself goes on answering, as the loop below
    // relies on.
    EXPECT_TRUE(console.execute("quit").quit);
    // Blank lines and notes count as successes with no output, so a script may hold them without
    // failing.
    for (const std::string line : {"", "   ", "# a comment"}) {
        const auto r = console.execute(line);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.output.empty());
        EXPECT_FALSE(r.quit);
    }
}

TEST_F(ConsoleTest, ScriptStopsAtTheFirstFailureNamingItsLine) {
    std::istringstream script("show\n\n# fill the form\nfill 1 张三\nexpect 李四\nquit\n");
    std::ostringstream out;
    std::ostringstream err;
    // The name passed in serves to label errors; the commands come from the stream.
    EXPECT_EQ(console.runScript(script, "login.txt", out, err), 1);
    EXPECT_EQ(err.str(), "login.txt:5: expect 李四: \"李四\" is not on the screen\n");
    // Each command run is echoed after "> " with its output below it.
    EXPECT_NE(out.str().find("> show\ntitle: 登录\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("> fill 1 张三\n"), std::string::npos);
    EXPECT_EQ(out.str().find("> quit"), std::string::npos);
}

TEST_F(ConsoleTest, ScriptEndsWithZeroAtQuitOrAtItsEnd) {
    // In the first script the line after "quit" would fail if it ran, so a result of 0 shows that
    // it did not. The second has no newline at its end and no "quit", and must end with 0 as well.
    for (const std::string text : {"expect 登录\nquit\nexpect 不会执行\n", "expect 登录"}) {
        std::istringstream script(text);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(console.runScript(script, "s", out, err), 0) << text;
        EXPECT_TRUE(err.str().empty()) << err.str();
    }
}

TEST_F(ConsoleTest, InteractiveSessionRunsLinesAsTheyArriveUntilQuit) {
    int fds[2];
    // A pipe stands in for the terminal. The write end stays open until after the run, so it is
    // "quit" that ends the session and not the end of the input.
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = "fill 1 张三\nbogus\nshow\nquit\nshow\n";
    // The whole input is written before anyone reads; it is short enough to fit in the pipe, so
    // the write does not block.
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    CommandReader reader(fds[0]);
    std::ostringstream out;
    std::ostringstream err;
    // A failed command fails the run, named by its line; piped commands are echoed.
    EXPECT_EQ(console.runInteractive(reader, out, err, false), 1);
    EXPECT_NE(out.str().find("> fill 1 张三\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("input 1: 张三 (typing)\n"), std::string::npos) << out.str();
    // The two echoes touch because the error text goes to the other stream.
    EXPECT_NE(out.str().find("> bogus\n> show\n"), std::string::npos) << out.str();
    // There is no file name to give here, so the line number alone stands before the message.
    EXPECT_EQ(err.str(), "2: unknown command \"bogus\" (help lists the commands)\n");
    // One show only: the session ended at quit.
    EXPECT_EQ(out.str().find("title: 登录"), out.str().rfind("title: 登录"));
    close(fds[1]);
    close(fds[0]);
}

TEST_F(ConsoleTest, InteractiveSessionEndsWithItsInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // No newline follows the word; the end of the input has to complete the line.
    ASSERT_EQ(write(fds[1], "show", 4), 4);
    // Closed before the session starts, so the reader meets the end of the input right after the
    // four bytes. With the write end left open and no "quit", the session would have nothing to
    // end it.
    close(fds[1]);
    CommandReader reader(fds[0]);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(console.runInteractive(reader, out, err, false), 0);
    EXPECT_NE(out.str().find("title: 登录\n"), std::string::npos);
    close(fds[0]);
}

TEST_F(ConsoleTest, ATabThatTheScreenHidesIsReachedBack) {
    auto rows = std::make_shared<RowsScreen>();
    auto more = std::make_shared<ViewController>();
    more->setTitle("更多");
    auto nav = std::make_shared<NavigationController>(rows);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, more});
    auto tabWindow = show(tabs);
    // Given its window outright, because the fixture's form is shown in another one at the same
    // time.
    Console tabConsole(tabWindow);
    auto detail = std::make_shared<ViewController>();
    detail->setTitle("详情");
    // Must be set before the push, as it is the push that takes the tab bar away.
    detail->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(detail, false);
    // Lets the loop run so the new screen has settled before the console looks at it.
    run(0.5);

    const auto hidden = tabConsole.execute("tap 更多");
    EXPECT_FALSE(hidden.ok);
    // The tab exists but cannot be touched from here, so the message names the way to it instead
    // of saying that nothing shows the text.
    EXPECT_EQ(hidden.output, "\"更多\" is a tab, and this screen hides the tabs: back leads there");
    // Returns to the rows screen, where the tab bar is visible again, so the same tap now
    // succeeds.
    EXPECT_TRUE(tabConsole.execute("back").ok);
    EXPECT_TRUE(tabConsole.execute("tap 更多").ok);
    EXPECT_NE(tabConsole.show().find("tab: 更多 (selected)"), std::string::npos);
}

// ---- parsing ---------------------------------------------------------------------------------

struct ParseCase {
    // The line to parse, followed by the fields the command must come out with. The defaults are
    // checked as well: a field that a case leaves out has to stay empty or zero.
    std::string line;
    Command::Kind kind;
    std::string text = "";
    long tag = 0;
    IndexPath indexPath = {};
    int input = 0;
    double seconds = 0;
};

TEST(ConsoleCommandTest, ParsesEachCommand) {
    using K = Command::Kind;
    // Quotes turn a special form into plain text: tap #12 is a tag while tap "#1" is the text #1,
    // and longpress row 1.2 is a row while its quoted form is text. They also keep outer spaces,
    // which are otherwise trimmed. In "wait-for 登录 成功 10" the last word is the time and what
    // precedes it is the text. "scroll DOWN" comes out in lower case, and "scroll 0.40" fills the
    // index path with row 40, not a fraction.
    const std::vector<ParseCase> cases = {
        {"show", K::Show},
        {"  show  ", K::Show},
        {"tap 登录", K::Tap, "登录"},
        {"tap 发 送", K::Tap, "发 送"},
        {"tap \"#1\"", K::Tap, "#1"},
        {"tap \" 空格 \"", K::Tap, " 空格 "},
        {"tap #12", K::TapTag, "", 12},
        {"tap #-3", K::TapTag, "", -3},
        {"row 2.15", K::Row, "", 0, {2, 15}},
        {"fill 2 hello world", K::Fill, "hello world", 0, {}, 2},
        {"fill 1", K::Fill, "", 0, {}, 1},
        {"fill 1 \"\"", K::Fill, "", 0, {}, 1},
        {"back", K::Back},
        {"wait 0.5", K::Wait, "", 0, {}, 0, 0.5},
        {"wait 3", K::Wait, "", 0, {}, 0, 3},
        {"expect 登录失败，请检查网络", K::Expect, "登录失败，请检查网络"},
        {"wait-for 登录 成功 10", K::WaitFor, "登录 成功", 0, {}, 0, 10},
        {"quit", K::Quit},
        {"help", K::Help},
        {"hold 按住 说话", K::Hold, "按住 说话"},
        {"hold #20", K::HoldTag, "", 20},
        {"release", K::Release},
        {"slide out", K::Slide, "out"},
        {"slide in", K::Slide, "in"},
        {"longpress 复制我", K::LongPress, "复制我"},
        {"longpress #5", K::LongPressTag, "", 5},
        {"longpress row 1.2", K::LongPressRow, "", 0, {1, 2}},
        {"longpress \"row 1.2\"", K::LongPress, "row 1.2"},
        {"swipe row 0.3", K::SwipeRow, "", 0, {0, 3}},
        {"pull", K::Pull},
        {"pick 2", K::Pick, "2"},
        {"pick 2024-05-10 08:30", K::Pick, "2024-05-10 08:30"},
        {"pick +1 08:30", K::Pick, "+1 08:30"},
        {"image \"my photos/qr.png\"", K::Image, "my photos/qr.png"},
        {"image qr \"sms:10086?body=你好\"", K::ImageQr, "sms:10086?body=你好"},
        {"image qr.png", K::Image, "qr.png"},
        {"network none", K::Network, "none"},
        {"open webViewVC", K::Open, "webViewVC"},
        {"open webViewVC http://p.localhost/a?x=1", K::Open, "webViewVC"},
        {"scroll DOWN", K::Scroll, "down"},
        {"scroll up", K::Scroll, "up"},
        {"scroll 0.40", K::Scroll, "", 0, {0, 40}},
        {"", K::None},
        {"# note", K::None},
    };
    // The address has a field of its own that ParseCase does not carry, so it is checked here,
    // both given and left out.
    EXPECT_EQ(Command::parse("open webViewVC http://p.localhost/a?x=1")->address,
              "http://p.localhost/a?x=1");
    EXPECT_FALSE(Command::parse("open webViewVC")->address);
    for (const auto& c : cases) {
        std::string error;
        const auto command = Command::parse(c.line, &error);
        // ASSERT ends the test here, since the lines below read through the optional.
        ASSERT_TRUE(command.has_value()) << c.line << ": " << error;
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->text, c.text) << c.line;
        EXPECT_EQ(command->tag, c.tag) << c.line;
        EXPECT_EQ(command->indexPath, c.indexPath) << c.line;
        EXPECT_EQ(command->input, c.input) << c.line;
        EXPECT_DOUBLE_EQ(command->seconds, c.seconds) << c.line;
    }
}

TEST(ConsoleCommandTest, RejectsMalformedArguments) {
    // A number must take up its whole word and be in range: "2s", "nan" and "-1" are no times,
    // "0.1.2" is no row, and inputs start at 1, so 0 is refused. "wait-for 5" and "wait-for 登录"
    // each have one word where a text and a time are needed. Command names are case-sensitive,
    // hence the last line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tap", "usage: tap TEXT | tap #TAG"},
        {"tap #x1", "a tag is a whole number: tap #12"},
        {"row 1", "usage: row SECTION.ROW (row 0.2)"},
        {"row a.b", "usage: row SECTION.ROW (row 0.2)"},
        {"row -1.0", "usage: row SECTION.ROW (row 0.2)"},
        {"row 0.1.2", "usage: row SECTION.ROW (row 0.2)"},
        {"fill x text", "usage: fill N TEXT (N counts the inputs from 1)"},
        {"fill 0 text", "usage: fill N TEXT (N counts the inputs from 1)"},
        {"wait", "usage: wait SECONDS"},
        {"wait -1", "usage: wait SECONDS"},
        {"wait 2s", "usage: wait SECONDS"},
        {"wait nan", "usage: wait SECONDS"},
        {"expect", "usage: expect TEXT"},
        {"wait-for 登录", "usage: wait-for TEXT SECONDS"},
        {"wait-for 5", "usage: wait-for TEXT SECONDS"},
        {"show me", "show takes no argument"},
        {"tap \"\"", "usage: tap TEXT | tap #TAG"},
        {"hold", "usage: hold TEXT | hold #TAG"},
        {"slide up", "usage: slide out|in"},
        {"longpress row x", "usage: longpress row SECTION.ROW (longpress row 0.2)"},
        {"swipe 0.1", "usage: swipe row SECTION.ROW (swipe row 0.2)"},
        {"pick",
         "usage: pick [#TAG] N | yyyy-MM-dd[ HH:mm] | VALUE (a segment from 0, a date, a "
         "slider's value)"},
        {"pick #3", "usage: pick #TAG VALUE"},
        {"image", "usage: image FILE"},
        {"image qr", "usage: image qr TEXT"},
        {"network 5g", "usage: network wifi|cellular|none"},
        {"open", "usage: open SCENE [ADDRESS]"},
        {"scroll", "usage: scroll DOWN|UP|S.R (scroll 0.40)"},
        {"scroll sideways", "usage: scroll DOWN|UP|S.R (scroll 0.40)"},
        {"release now", "release takes no argument"},
        {"quit now", "quit takes no argument"},
        {"Show", "unknown command \"Show\" (help lists the commands)"},
    };
    // The failure must come back both as an empty result and as the reason written through the
    // pointer.
    for (const auto& [line, because] : cases) {
        std::string error;
        EXPECT_FALSE(Command::parse(line, &error).has_value()) << line;
        EXPECT_EQ(error, because) << line;
    }
}

// ---- the display of elements the form does not have -------------------------------------------

TEST(ScreenTextTest, FormatsEveryKindOfElement) {
    // Fills in the kind, text and detail; what else an element needs is set on the copy by the
    // lines below.
    auto element = [](ElementKind kind, std::string text, std::string detail = "") {
        ScreenElement e;
        e.kind = kind;
        e.text = std::move(text);
        e.detail = std::move(detail);
        return e;
    };
    ScreenElement row = element(ElementKind::Row, "张老师 | (3)");
    row.indexPath = IndexPath{0, 2};
    row.tag = 5;  // rows are named by their index path, not their tag
    ScreenElement tab = element(ElementKind::Tab, "消息", "2");
    tab.selected = true;
    ScreenElement bar = element(ElementKind::BarButton, "编辑");
    bar.tag = 3;
    bar.enabled = false;
    ScreenElement toggle = element(ElementKind::Switch, "", "on");
    // A switch tells its state through its detail, so the expected line is "switch: on" with no
    // "selected" after it.
    toggle.selected = true;
    ScreenElement checked = element(ElementKind::Row, "三年级二班");
    checked.indexPath = IndexPath{1, 0};
    checked.checked = true;
    // The styled text takes the place of the plain one in the line, which is why the name is
    // printed once, with its colour marks.
    checked.styled = "[red]三年级二班[/red]";
    ScreenElement styled = element(ElementKind::Label, "共3人未读");
    styled.styled = "共[red]3[/red]人未读";
    ScreenElement tagged = element(ElementKind::View, "");
    tagged.tag = 7;
    // With no text to show, the view is named by its kind and tag, and its gestures follow in
    // brackets.
    tagged.gestures = "tap, press";

    // The detail is placed by kind: after a slash for an overlay, after an arrow for a link, in
    // brackets for a tab or an alert button. An empty text drops its separator too, so an alert
    // with just a message reads "alert: 确定删除吗".
    const std::vector<std::pair<ScreenElement, std::string>> cases = {
        {row, "row 0.2: 张老师 | (3)"},
        {tab, "tab: 消息 (badge 2, selected)"},
        {bar, "bar button: 编辑 #3 (disabled)"},
        {toggle, "switch: on"},
        {element(ElementKind::MoreRows, "", "12"), "(12 more rows)"},
        {element(ElementKind::Toast, "发送失败"), "toast: 发送失败"},
        {element(ElementKind::Overlay, "加载中", "请稍候"), "overlay: 加载中 / 请稍候"},
        {element(ElementKind::Overlay, "加载中"), "overlay: 加载中"},
        {element(ElementKind::Alert, "", "确定删除吗"), "alert: 确定删除吗"},
        {element(ElementKind::AlertButton, "删除", "destructive"),
         "alert button: 删除 (destructive)"},
        {element(ElementKind::Link, "13800138000", "tel://13800138000"),
         "link: 13800138000 -> tel://13800138000"},
        {element(ElementKind::Activity, ""), "activity"},
        {element(ElementKind::MenuItem, "复制"), "menu item: 复制"},
        {element(ElementKind::SectionHeader, "三年级"), "section: 三年级"},
        {element(ElementKind::Badge, "99+"), "badge: 99+"},
        {checked, "row 1.0: [red]三年级二班[/red] (checked)"},
        {styled, "label: 共[red]3[/red]人未读"},
        {tagged, "view #7 (tap, press)"},
    };
    for (const auto& [e, line] : cases) EXPECT_EQ(platform::console::formatElement(e), line);

    // An empty snapshot still gives a line, so that a blank screen is not taken for missing
    // output.
    EXPECT_EQ(platform::console::formatScreen(ScreenSnapshot{}), "(nothing on screen)\n");
}

// ---- the reader ---------------------------------------------------------------------------------

TEST(CommandReaderTest, HandsOutWholeLinesAsTheyArrive) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    CommandReader reader(fds[0]);
    // With a wait of zero and nothing written yet the call returns at once with no lines, and this
    // is not the end of the input.
    EXPECT_TRUE(reader.readLines(std::chrono::milliseconds(0)).empty());

    // Seven bytes hold one whole line and the start of another: "show" is handed out and "ta" is
    // kept for later.
    ASSERT_EQ(write(fds[1], "show\nta", 7), 7);
    EXPECT_EQ(reader.readLines(std::chrono::milliseconds(100)), std::vector<std::string>{"show"});
    // Completes the kept "ta" to "tap 登录" and drops the carriage return before the newline. The
    // blank line is handed out as an empty string, which keeps line numbers right, and "quit"
    // waits for its newline.
    const std::string more = "p 登录\r\n\nquit";
    ASSERT_EQ(write(fds[1], more.data(), more.size()), static_cast<ssize_t>(more.size()));
    EXPECT_EQ(reader.readLines(std::chrono::milliseconds(100)),
              (std::vector<std::string>{"tap 登录", ""}));
    // The write end is still open, so more could come although no whole line is left.
    EXPECT_FALSE(reader.atEnd());
    close(fds[1]);
    // Closing the pipe turns the unfinished "quit" into a last line, and from then on the reader
    // is at its end.
    EXPECT_EQ(reader.readLines(std::chrono::milliseconds(100)), std::vector<std::string>{"quit"});
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(reader.readLines(std::chrono::milliseconds(0)).empty());
    close(fds[0]);
}

}  // namespace
