/*
 * Drives small sample screens through ScreenInspector, which reads what is on screen as a list of
 * elements and acts on them by text, tag, input number or index path. The UiInspectorTest fixture
 * builds a storyboard with a tab bar, a navigation stack and two linked screens and launches the
 * application with it, while the UiInspectorListTest tests show a screen of their own instead.
 * Tests act, let run() pass the time of a transition or timer, and then take a new snapshot,
 * because an earlier one does not follow the screen. The sample screens record what reached them
 * in public members, which the tests compare with what the inspector reported.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;

namespace {

// The conversation screen, cut down: a text field, a send button and an alert on an empty send.
class SendScreen : public ViewController {
  public:
    // Set by ListScreen::prepareForSegue from the first half of the row's pair, so it holds the
    // same text as the title.
    std::string msgGroupId;
    // Both actions write here in order: send() adds the typed text and showDetail() adds "detail".
    std::vector<std::string> sent;
    std::shared_ptr<TextField> input;
    std::shared_ptr<Button> sendButton;

    // The base version runs first, since the lines below add their views to view().
    void loadView() override {
        ViewController::loadView();
        input = std::make_shared<TextField>(Rect{10, 600, 280, 35});
        // While the field is empty, the snapshot carries this text as the input's detail, which
        // describe() prints in brackets.
        input->setPlaceholder("请输入内容");
        sendButton = std::make_shared<Button>(Rect{300, 600, 60, 35});
        sendButton->setTitle("发送");
        // Lets the test press the button with tapTag(12), without going by its title.
        sendButton->setTag(12);
        sendButton->addTarget(this, &SendScreen::send, ControlEvent::TouchUpInside);
        view()->addSubview(input);
        view()->addSubview(sendButton);
    }
    void viewDidLoad() override {
        auto detail = BarButtonItem::withTitle("详情", BarButtonItemStyle::Plain, this,
                                               &SendScreen::showDetail);
        navigationItem().setRightBarButtonItem(detail);
    }
    // An empty field leads to an alert and an early return, so nothing is recorded. Otherwise the
    // text is stored before the field is cleared; the other way round an empty string would be
    // recorded.
    void send(Control*) {
        if (input->text().empty()) {
            auto alert = AlertController::alertControllerWithTitle("提示", "请先输入内容",
                                                                   AlertControllerStyle::Alert);
            alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::Default));
            presentViewController(alert, true);
            return;
        }
        sent.push_back(input->text());
        input->setText("");
    }
    void showDetail(BarButtonItem*) { sent.push_back("detail"); }
};

class ListScreen : public TableViewController {
  public:
    // Each pair is a name and a count as text; a count of "0" means that the row gets no badge.
    // The position in the vector is the row number, so "三年级二班" is row 0.1.
    std::vector<std::pair<std::string, std::string>> rows{{"张老师", "3"}, {"三年级二班", "0"}};

    void viewDidLoad() override {
        setTitle("信息");
        // Builds the fixed views of a cell without any row data. cellForRowAtIndexPath fills them
        // in later and finds them by their tags: 1 for the icon that carries the badge, 2 for the
        // name.
        tableView()->registerCellFactory("MsgGroupCell", [] {
            auto cell =
                std::make_shared<TableViewCell>(TableViewCellStyle::Default, "MsgGroupCell");
            auto icon = std::make_shared<View>(Rect{8, 8, 48, 48});
            icon->setTag(1);
            auto name = std::make_shared<Label>(Rect{64, 8, 200, 20});
            name->setTag(2);
            cell->contentView()->addSubview(icon);
            cell->contentView()->addSubview(name);
            // Must match the segue name that SetUp registers from "msgList" to "msgSend";
            // selecting the row then pushes a SendScreen.
            cell->setSelectionSegue("ToSendMsg");
            return cell;
        });
        navigationItem().setRightBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Add, this, &ListScreen::add));
        auto refresh = std::make_shared<RefreshControl>();
        refresh->addAction([this](Control*) { ++refreshes; }, ControlEvent::ValueChanged, this);
        setRefreshControl(refresh);
    }
    long numberOfRowsInSection(TableView*, long) override { return static_cast<long>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tv,
                                                         const IndexPath& ip) override {
        auto cell = tv->dequeueReusableCellWithIdentifier("MsgGroupCell", ip);
        // Binds to the stored pair without copying it. The index needs no range check as long as
        // the table asks only for rows below the count given by numberOfRowsInSection.
        const auto& [name, count] = rows[static_cast<size_t>(ip.row)];
        cell->viewWithTag<Label>(2)->setText(name);
        // A dequeued cell may have served another row, so the icon is emptied before a badge is
        // decided on. Otherwise a row with count "0" could show the badge of the row before it.
        auto icon = cell->viewWithTag(1);
        for (const auto& sub : icon->subviews()) sub->removeFromSuperview();
        // With the sample data, row 0 gets a badge "3", read by the inspector as "(3)", and row 1
        // gets none.
        if (count != "0") BadgeView::create(icon)->setBadgeText(count);
        return cell;
    }
    double heightForRowAtIndexPath(TableView*, const IndexPath&) override { return 65; }
    // Hands the chosen row over to the new screen before it is shown. It relies on the sender
    // being a cell of this table, because the index path found for it is used directly.
    void prepareForSegue(StoryboardSegue& segue, Object* sender) override {
        auto ip = tableView()->indexPathForCell(dynamic_cast<TableViewCell*>(sender));
        auto send = segue.destination<SendScreen>();
        send->msgGroupId = rows[static_cast<size_t>(ip->row)].first;
        send->setTitle(send->msgGroupId);
        // Set before the push takes place, so that the tabs are already missing from the first
        // snapshot of the send screen.
        send->setHidesBottomBarWhenPushed(true);
    }
    void add(BarButtonItem*) { ++adds; }
    // Counts taps on the Add bar button; refreshes does the same for pulls, so the test can tell
    // one call from none or two.
    int adds = 0;
    int refreshes = 0;
};

class UiInspectorTest : public uitest::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Scenes are tied together by their ids: "msgNav" wraps "msgList", and "main" takes
        // "msgNav" and "more" in that order, which makes them tabs 0 and 1. An id used in one call
        // has to be the one registered in another.
        auto board = std::make_shared<Storyboard>("Main");
        board->registerScene<ListScreen>("msgList");
        board->registerScene<SendScreen>("msgSend");
        board->registerNavigationScene("msgNav", "msgList");
        board->registerScene("more", [] {
            auto more = std::make_shared<ViewController>();
            more->setTitle("更多");
            // Appears after the tab's title, as in "tab 更多 (1)".
            more->tabBarItem().setBadgeValue("1");
            return more;
        });
        board->registerTabBarScene("main", {"msgNav", "more"});
        board->registerSegue("msgList", "ToSendMsg", SegueKind::Push, "msgSend");
        board->setInitialScene("main");
        // The storyboard must be complete and set as the main one before launch(), since the tests
        // expect its initial scene to be the key window's root controller afterwards.
        Storyboard::setMain(board);
        Application::shared().launch();
    }
    ScreenInspector inspector;
};

// Turns each element into one line, a word for its kind followed by its text, so that a test can
// compare a whole screen, order included, in one check. Kinds without a case of their own come out
// as "other", as the plain label "暂无消息" does.
std::vector<std::string> describe(const ScreenSnapshot& snap) {
    std::vector<std::string> out;
    for (const auto& e : snap.elements) {
        std::string line;
        switch (e.kind) {
            case ElementKind::Title:
                line = "title " + e.text;
                break;
            case ElementKind::BackButton:
                line = "back " + e.text;
                break;
            case ElementKind::BarButton:
                line = "bar " + e.text;
                break;
            case ElementKind::Row:
                // Reads the index path without a check, so a row element must carry one. It prints
                // as section and row, for example "row 0.1 三年级二班".
                line = "row " + e.indexPath->toString() + " " + e.text;
                break;
            case ElementKind::Tab:
                // A star marks the selected tab and a badge follows in parentheses: the selected
                // tab without a badge gives "tab 信息*", the other one "tab 更多 (1)".
                line = "tab " + e.text + (e.selected ? "*" : "") +
                       (e.detail.empty() ? "" : " (" + e.detail + ")");
                break;
            case ElementKind::TextInput:
                // The number is the one that fillInput() and input() take, counted from 1. An
                // empty field shows its placeholder in brackets, so "input 1 [请输入内容]" cannot be
                // mistaken for typed text.
                line = "input " + std::to_string(e.inputNumber) + " " +
                       (e.text.empty() ? "[" + e.detail + "]" : e.text);
                break;
            case ElementKind::Button:
                line = "button " + e.text;
                break;
            case ElementKind::Alert:
                line = "alert " + e.text + ": " + e.detail;
                break;
            case ElementKind::AlertButton:
                line = "alert-button " + e.text;
                break;
            case ElementKind::Toast:
                line = "toast " + e.text;
                break;
            case ElementKind::Overlay:
                line = "overlay " + e.text;
                break;
            case ElementKind::Activity:
                line = "activity " + e.text;
                break;
            default:
                line = "other " + e.text;
                break;
        }
        out.push_back(line);
    }
    return out;
}

TEST_F(UiInspectorTest, ListsATableScreenInANavigationInATabBar) {
    const auto snap = inspector.snapshot();
    // Fixes the order as well as the content: the navigation bar first, then the rows, then the
    // tabs.
    EXPECT_EQ(describe(snap),
              (std::vector<std::string>{"title 信息", "bar Add", "row 0.0 (3) | 张老师",
                                        "row 0.1 三年级二班", "tab 信息*", "tab 更多 (1)"}));
    EXPECT_FALSE(snap.hasModal());
    // The row's whole text is "(3) | 张老师", yet it is found by one of its parts.
    const auto* row = snap.find(ElementKind::Row, "张老师");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->parts, (std::vector<std::string>{"(3)", "张老师"}));  // left to right
}

TEST_F(UiInspectorTest, DrivesTheScreensByTheirTexts) {
    // Walks from the window's root through the first tab to the top of its navigation stack. The
    // results of the inner casts are used at once, so the scenes must be nested just as SetUp
    // registered them.
    auto list = std::dynamic_pointer_cast<ListScreen>(
        std::dynamic_pointer_cast<NavigationController>(
            std::dynamic_pointer_cast<TabBarController>(
                Application::shared().keyWindow()->rootViewController())
                ->viewControllers()[0])
            ->topViewController());
    ASSERT_TRUE(inspector.tap("Add"));
    EXPECT_EQ(list->adds, 1);
    ASSERT_TRUE(inspector.pullToRefresh());
    EXPECT_EQ(list->refreshes, 1);
    // ListScreen only counts the pull and leaves the control refreshing, so the test ends the
    // refresh itself.
    list->refreshControl()->endRefreshing();

    ASSERT_TRUE(inspector.tap("三年级二班"));  // the row, by one of its texts
    // Lets the animated push finish before the new screen is read.
    run(0.4);
    auto snap = inspector.snapshot();
    EXPECT_EQ(describe(snap), (std::vector<std::string>{"title 三年级二班", "back 信息", "bar 详情",
                                                        "input 1 [请输入内容]",
                                                        "button 发送"}));  // no tabs: hidden

    // Leads into the empty branch of send(), which presents the alert with animation; hence the
    // wait before the snapshot.
    ASSERT_TRUE(inspector.tap("发送"));  // empty: the screen alerts
    run(0.4);
    snap = inspector.snapshot();
    EXPECT_TRUE(snap.hasModal());
    EXPECT_EQ(describe(snap).back(), "alert-button 确定");
    // The bar button still exists under the alert, but the tap must be refused with a message that
    // says why, and "detail" must not be recorded.
    auto blocked = inspector.tap("详情");
    EXPECT_FALSE(blocked.ok);
    EXPECT_NE(blocked.message.find("behind an alert"), std::string::npos);
    ASSERT_TRUE(inspector.answerAlert("确定"));
    run(0.4);
    EXPECT_FALSE(inspector.snapshot().hasModal());

    // Filling the field also gives it the focus, as the next check shows.
    ASSERT_TRUE(inspector.fillInput(1, "明天开会"));
    EXPECT_TRUE(inspector.snapshot().input(1)->focused);
    // The field now has text, so the same button that raised the alert takes the other branch of
    // send() and records the message.
    ASSERT_TRUE(inspector.tapTag(12));
    auto send =
        std::dynamic_pointer_cast<SendScreen>(list->navigationController()->topViewController());
    EXPECT_EQ(send->sent, std::vector<std::string>{"明天开会"});
    EXPECT_TRUE(inspector.tap("详情"));
    EXPECT_EQ(send->sent.back(), "detail");
    // A text that is nowhere on the screen makes the tap fail by its result.
    EXPECT_FALSE(inspector.tap("没有这个"));

    ASSERT_TRUE(inspector.goBack());
    run(0.4);
    EXPECT_EQ(inspector.snapshot().texts(ElementKind::Title), std::vector<std::string>{"信息"});
    // The list is the root of the stack, so there is nothing left to go back to.
    EXPECT_FALSE(inspector.goBack());
}

// Checks the two sides of layering: what is covered drops out of the snapshot, and what floats
// above the screen is listed last, the toast after the overlay.
TEST_F(UiInspectorTest, ShowsWhatLiesOnTopAndLeavesCoveredViewsOut) {
    auto window = Application::shared().keyWindow();
    auto tabs = std::dynamic_pointer_cast<TabBarController>(window->rootViewController());
    auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[0]);
    auto listView = nav->topViewController()->view();
    // An opaque tip view laid over the whole table hides its rows.
    auto tip = std::make_shared<View>(listView->bounds());
    tip->setBackgroundColor(Color::grayColor());
    auto tipLabel = std::make_shared<Label>(Rect{10, 100, 200, 20});
    tipLabel->setText("暂无消息");
    tip->addSubview(tipLabel);
    listView->addSubview(tip);
    auto overlay = ProgressOverlay::showHUDAddedTo(window, false);
    overlay->setLabelText("加载中");
    // Shown for 2 seconds: the first snapshot still finds it, and the one after run(2.1) does not.
    // The overlay has no such limit and is then the last element.
    Toast::show("数据返回异常", 2, ToastPosition::Center);
    const auto lines = describe(inspector.snapshot());
    // Looks for the exact line that the first row gives when nothing covers it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "row 0.0 (3) | 张老师"), 0);
    EXPECT_EQ(lines[0], "title 信息");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "other 暂无消息"), lines.end());
    EXPECT_EQ(lines[lines.size() - 2], "overlay 加载中");
    EXPECT_EQ(lines.back(), "toast 数据返回异常");
    run(2.1);
    EXPECT_EQ(describe(inspector.snapshot()).back(), "overlay 加载中");
}

// A screen that sends a request and handles its reply later: once it is popped and released,
// the late reply must find nothing to touch.
class RequestingScreen : public ViewController {
  public:
    // The counter belongs to the test and must outlive the screen, since it is read after the
    // screen has been released.
    explicit RequestingScreen(int* replies) : replies_(replies) {}
    void viewDidLoad() override {
        button_ = std::make_shared<Button>();
        view()->addSubview(button_);
        button_->addTarget(this, &RequestingScreen::tapped, ControlEvent::TouchUpInside);
        // The block holds only a weak reference. A strong one would keep the popped screen alive
        // until the reply, and a bare pointer would be followed after the screen had gone.
        platform::dispatchAfter(std::chrono::seconds(5), platform::mainQueue(),
                                [self = weakRef(this)] {
                                    if (auto* s = self.get()) s->replyArrived();
                                });
        // The same rule for an animation's completion, here with a standard weak pointer: lock()
        // gives null once the screen is released, the cast keeps it null, and the body is skipped.
        View::animateWithDuration(
            10, [] {},
            [self = std::weak_ptr<ViewController>(weak_from_this())](bool) {
                if (auto s = std::static_pointer_cast<RequestingScreen>(self.lock()))
                    s->replyArrived();
            });
    }
    // Writes to a member as well as to the counter, so a call on a released screen would touch
    // freed memory and not merely count wrongly.
    void replyArrived() {
        title_ = "done";
        ++*replies_;
    }
    void tapped() { ++*replies_; }
    // Public so that the test can hold on to the button beyond the life of the screen.
    std::shared_ptr<Button> button_;

  private:
    int* replies_;
    std::string title_;
};

TEST_F(UiInspectorTest, AReplyAfterTheScreenIsGoneTouchesNothing) {
    auto window = Application::shared().keyWindow();
    auto tabs = std::dynamic_pointer_cast<TabBarController>(window->rootViewController());
    auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[0]);
    int replies = 0;
    std::shared_ptr<Button> keptButton;
    {
        // The inner block limits the test's own pointer. After it the navigation controller keeps
        // the screen alive, so the pop below can release it.
        auto screen = std::make_shared<RequestingScreen>(&replies);
        nav->pushViewController(screen, false);
        keptButton = screen->button_;  // somebody keeps a view of the gone screen
    }
    nav->popViewControllerAnimated(false);
    // Twelve seconds pass both the 5 second timer and the 10 second animation.
    run(12);  // the timer and the animation fire after the screen is released (ASan checks)
    EXPECT_EQ(replies, 0);
    // The button outlives the screen it was wired to, so this tap must find no target and leave
    // the counter at 0.
    keptButton->tap();  // its target has gone
    EXPECT_EQ(replies, 0);
}

}  // namespace

namespace {

// A grouped list with titled sections, a search field with a keyboard bar, and rows that can be
// deleted, with more rows than fit on the screen.
class DirectoryScreen : public TableViewController, public TextFieldDelegate {
  public:
    DirectoryScreen() : TableViewController(TableViewStyle::Grouped) {}
    // Two rows in the first section and twelve in the second make the 14 that the list test counts
    // on. The second is long enough to run off the screen.
    std::vector<std::vector<std::string>> sections{
        {"一年级一班", "一年级二班"},
        {"王老师", "李老师", "赵老师", "钱老师", "孙老师", "周老师", "吴老师", "郑老师", "冯老师",
         "陈老师", "褚老师", "卫老师"}};
    std::shared_ptr<TextField> search;
    std::shared_ptr<Button> confirm;
    // Records both presses of the keyboard bar's button and selected rows, in the order they
    // happen.
    std::vector<std::string> picked;

    void viewDidLoad() override {
        tableView()->registerClass<TableViewCell>("Cell");
        search = std::make_shared<TextField>(Rect{0, 0, 375, 40});
        search->setPlaceholder("搜索");
        auto bar = std::make_shared<View>(Rect{0, 0, 375, 50});
        confirm = std::make_shared<Button>(Rect{303, 8, 64, 34});
        confirm->setTitle("开始");
        confirm->addAction([this](Control*) { picked.push_back("confirm"); },
                           ControlEvent::TouchUpInside, this);
        bar->addSubview(confirm);
        // The bar belongs to the keyboard: its button is listed after the field is filled and is
        // gone once the keyboard is dismissed.
        search->setInputAccessoryView(bar);
        tableView()->setTableHeaderView(search);
    }
    long numberOfSectionsInTableView(TableView*) override {
        return static_cast<long>(sections.size());
    }
    long numberOfRowsInSection(TableView*, long s) override {
        return static_cast<long>(sections[static_cast<size_t>(s)].size());
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tv,
                                                         const IndexPath& ip) override {
        auto cell = tv->dequeueReusableCellWithIdentifier("Cell", ip);
        cell->textLabel()->setText(
            sections[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView*, long s) override {
        return s == 0 ? "学生联系录" : "同事联系录";
    }
    // Only the second section can be edited, so a swipe on {0, 0} is refused and one on {1, 0}
    // goes through.
    bool canEditRowAtIndexPath(TableView*, const IndexPath& ip) override { return ip.section == 1; }
    // The data changes before the table is told, so numberOfRowsInSection already gives the new
    // count, 11 after the first deletion from 12, when the table removes its row.
    void commitEditingStyle(TableView* tv, TableViewCellEditingStyle,
                            const IndexPath& ip) override {
        auto& rows = sections[static_cast<size_t>(ip.section)];
        rows.erase(rows.begin() + ip.row);
        tv->deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
    }
    // Takes the name from the cell and not from sections, so the test sees what the table really
    // shows at that place. The row must have a cell at that moment.
    void didSelectRowAtIndexPath(TableView* tv, const IndexPath& ip) override {
        picked.push_back(tv->cellAt(ip)->textLabel()->text());
    }
};

// Adds nothing to the base fixture: no storyboard is set up, and each test passes its own root
// controller to show().
class UiInspectorListTest : public uitest::UiTest {};

TEST_F(UiInspectorListTest, ListsSectionsRowsInSightAndTheKeyboardBar) {
    auto screen = std::make_shared<DirectoryScreen>();
    auto window = show(std::make_shared<NavigationController>(screen));
    ScreenInspector inspector;
    auto snap = inspector.snapshot();
    EXPECT_EQ(snap.texts(ElementKind::SectionHeader),
              (std::vector<std::string>{"学生联系录", "同事联系录"}));
    // 667 points show the search field, two headers and some rows; the rest are counted.
    const auto rows = snap.ofKind(ElementKind::Row);
    ASSERT_FALSE(rows.empty());
    ASSERT_NE(snap.find(ElementKind::MoreRows, ""), nullptr);
    // Holds however many rows fit: with nine listed, for example, the detail would have to begin
    // with 5. The number is read from the start of the text.
    EXPECT_EQ(
        static_cast<long>(rows.size()) + std::stol(snap.find(ElementKind::MoreRows, "")->detail),
        14);
    EXPECT_EQ(snap.input(1)->detail, "搜索");

    ASSERT_TRUE(inspector.fillInput(1, "王"));
    snap = inspector.snapshot();
    EXPECT_EQ(snap.elements.back().text, "开始");  // the keyboard's bar comes last
    // Puts "confirm" into picked ahead of the row selected further down.
    ASSERT_TRUE(inspector.tap("开始"));
    ASSERT_TRUE(inspector.dismissKeyboard());
    EXPECT_EQ(inspector.snapshot().find(ElementKind::Button, "开始"), nullptr);

    // Counted at the top with the keyboard away, to be compared after scrolling down and back.
    const auto firstRows = inspector.snapshot().ofKind(ElementKind::Row).size();
    // Far more than the content's height, so the scroll stops at the end. The further scroll by 10
    // then cannot move anything and reports failure.
    ASSERT_TRUE(inspector.scroll(10000));  // to the end
    EXPECT_EQ(inspector.snapshot().ofKind(ElementKind::Row).back()->text, "卫老师");
    EXPECT_FALSE(inspector.scroll(10));
    ASSERT_TRUE(inspector.scroll(-10000));
    EXPECT_EQ(inspector.snapshot().ofKind(ElementKind::Row).size(), firstRows);

    EXPECT_FALSE(inspector.swipeDelete({0, 0}));
    // Removes "王老师", so "李老师" moves up to {1, 0}. Selecting that place next shows that the data
    // and the table agree on the deletion.
    ASSERT_TRUE(inspector.swipeDelete({1, 0}));
    ASSERT_TRUE(inspector.selectRow({1, 0}));
    EXPECT_EQ(screen->picked, (std::vector<std::string>{"confirm", "李老师"}));
    // There are only sections 0 and 1, so the selection fails by its result.
    EXPECT_FALSE(inspector.selectRow({5, 0}));
}

TEST_F(UiInspectorListTest, AnAlertsTextFieldIsAnInputOfTheAlert) {
    auto screen = std::make_shared<ViewController>();
    auto window = show(screen);
    std::string password;
    auto alert = AlertController::alertControllerWithTitle("验证", std::nullopt,
                                                           AlertControllerStyle::Alert);
    // Makes the field secure before it is shown, which is what the masked text below depends on.
    alert->addTextFieldWithConfigurationHandler([](TextField* f) { f->setSecureTextEntry(true); });
    alert->addAction(AlertAction::actionWithTitle(
        "确定", AlertActionStyle::Default,
        [&, a = alert.get()](AlertAction*) { password = a->textFields()[0]->text(); }));
    screen->presentViewController(alert, true);
    run(0.4);
    ScreenInspector inspector;
    ASSERT_TRUE(inspector.fillInput(1, "pa55"));
    const auto snap = inspector.snapshot();
    EXPECT_TRUE(snap.input(1)->secure);
    // Six stars for a password of four characters: the mask does not give away the length. The
    // handler still reads the real text.
    EXPECT_EQ(snap.input(1)->text, "******");
    ASSERT_TRUE(inspector.tap("确定"));
    run(0.4);
    EXPECT_EQ(password, "pa55");
}

}  // namespace

namespace {

// One message row: its bubble, a hidden mark, a running spinner and a button with a picture,
// and a voice control holding an animating icon and a download spinner.
class SendStateScreen : public TableViewController {
  public:
    long numberOfRowsInSection(TableView*, long) override { return 1; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath&) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Msg");
        cell->textLabel()->setText("你好");
        // Becomes the first of the row's marks, ahead of its pictures and spinners.
        cell->setAccessibilityValue("own");
        auto bubble = std::make_shared<ImageView>(Rect{50, 0, 200, 40});
        // The mark drops the file's extension and reads "image bubble_right".
        bubble->setImage(platform::media::Image::named("bubble_right.png"));
        auto hidden = std::make_shared<ImageView>(Rect{10, 0, 20, 20});
        // Has a real picture, so it is left out of the marks only because it is hidden.
        hidden->setImage(platform::media::Image::named("msg_state_failed.png"));
        hidden->setHidden(true);
        auto running = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
        running->startAnimating();
        // Never started, unlike the spinner above it, so it must add no second "activity" next to
        // the first.
        auto stopped = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
        auto voice = std::make_shared<Button>(Rect{260, 0, 40, 40});
        voice->setImage(platform::media::Image::named("bg_btn_voice_normal.png"),
                        ControlState::Normal);
        // The frames of its subviews count from its own corner at (50, 44): the icon at (8, 10)
        // lies at (58, 54) in the cell and the spinner at (60, 13) at (110, 57). Both therefore
        // come after the bubble, and the icon before the spinner.
        auto control = std::make_shared<Control>(Rect{50, 44, 120, 46});
        auto icon = std::make_shared<ImageView>(Rect{8, 10, 50, 26});
        // Two frames play in turn, but the mark names just the first, "animating image
        // icon_voice_send_1".
        icon->setAnimationImages({platform::media::Image::named("icon_voice_send_1"),
                                  platform::media::Image::named("icon_voice_send_2")});
        icon->startAnimating();
        auto download = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
        download->setFrame({60, 13, 20, 20});
        download->startAnimating();
        control->addSubview(icon);
        control->addSubview(download);
        // The element type is spelled out because the braces mix pointers to different view
        // classes, from which no common type could be deduced.
        for (const auto& v :
             std::vector<std::shared_ptr<View>>{bubble, hidden, running, stopped, voice, control})
            cell->contentView()->addSubview(v);
        return cell;
    }
};

}  // namespace

TEST_F(UiInspectorListTest, ARowSaysWhatItIsAndNamesThePicturesAndTheSpinnerItShows) {
    // Set before the screen is shown, since the cell loads its pictures by name while it is being
    // built.
    platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    auto window = show(std::make_shared<NavigationController>(std::make_shared<SendStateScreen>()));
    const auto snap = ScreenInspector().snapshot();
    const auto rows = snap.ofKind(ElementKind::Row);
    // Stops the test here if the count is wrong, because rows[0] is read next.
    ASSERT_EQ(rows.size(), 1u);
    // What the row says of itself first, then in reading order (the spinner sits at the top
    // left); the button's picture is the button's own; hidden and stopped views show nothing;
    // those inside a control are named too.
    EXPECT_EQ(rows[0]->marks,
              (std::vector<std::string>{"own", "activity", "image bubble_right",
                                        "animating image icon_voice_send_1", "activity"}));
}
