// The recommended-message screen: page addresses per kind, the column from the synced store, a
// tap that pushes the page, the long-press forward, and the links of a message without a page.
#include "contacts/ChooseContactViewController.h"
#include "core/Settings.h"
#include "h5/container/WebViewController.h"
#include "logging/ZamLog.h"
#include "messaging/screens/RecommendMsgViewController.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using RecommendScreen = RecommendMsgViewController;

// The whole address is compared, so the host, the path, the order of the parameters and their
// escaping all count. A case without a path expects no address at all, which is not the same as an
// empty one.
TEST(RecommendMsgPages, AddressesByKindWithOddValues) {
    const std::string host = Settings::current().host("mobilePages");
    struct Case {
        int64_t kind;
        Value attributes;
        std::optional<std::string> path;  // after the host
    };
    // A missing or null attribute still gives the page, with an empty value after the equals sign,
    // and the number 3021 reads like the text "3021". In "3 0&x=1#y" the blank, &, = and # are
    // percent-escaped, so the value cannot start a second parameter or a fragment. Kinds 0, 2, 6
    // and -1 have no page, even when a courseId is there.
    const Case cases[] = {
        {1, {{"courseId", "3021"}}, "/yul/videoplay.htm?courseId=3021"},
        {1, Value::object(), "/yul/videoplay.htm?courseId="},
        {1, {{"courseId", "3 0&x=1#y"}}, "/yul/videoplay.htm?courseId=3%200%26x%3D1%23y"},
        {1, {{"courseId", 3021}}, "/yul/videoplay.htm?courseId=3021"},
        {3,
         {{"chapterId", "15"}, {"subjectId", "2"}, {"gradeId", "X3"}, {"bookVersion", "人教"}},
         "/ubrix/index.htm?gradeId=X3&bookVersion=%E4%BA%BA%E6%95%99&subjectId=2&chapterId=15"},
        {4, {{"pid", "7702"}}, "/ubrix/zokquestionanswer.htm?pid=7702"},
        {5, {{"artId", nullptr}}, "/blog/art.htm?artId="},
        {0, {{"courseId", "1"}}, std::nullopt},
        {2, Value::object(), std::nullopt},
        {6, Value::object(), std::nullopt},
        {-1, Value::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = RecommendScreen::pageAddress(c.kind, c.attributes);
        EXPECT_EQ(url, c.path ? std::optional<std::string>(host + *c.path) : std::nullopt)
            << c.kind << " " << c.attributes.dump();
    }
}

class RecommendMsgViewControllerTest : public MsgScreensTest {
  protected:
    // The sync fills the store for the teacher's identity and comes after the login. The screen
    // reads that store, so both must be done before open.
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        sync(kTeacherWebId);
    }
    // Keeps the typed screen in screen_, because the tests drive it directly while show answers
    // the navigation controller around it.
    std::shared_ptr<platform::ui::NavigationController> open() {
        auto screen = std::dynamic_pointer_cast<RecommendScreen>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                RecommendScreen::kSceneIdentifier));
        screen_ = screen;
        return show(screen);
    }
    std::shared_ptr<RecommendScreen> screen_;
};

TEST_F(RecommendMsgViewControllerTest, OldestFirstAndAPageKindPushesItsPage) {
    testsupport::LogCapture log;
    auto nav = open();
    std::vector<std::string> ids;
    for (const Value& r : screen_->array()) ids.push_back(platform::describeKey(r, "msgId"));
    EXPECT_EQ(ids, (std::vector<std::string>{"901", "902", "903", "904", "905"}));
    // Five rows end at row 4: the column opens scrolled to the newest message.
    EXPECT_EQ(screen_->tableView()->lastScrolledIndexPath(), (platform::ui::IndexPath{0, 4}));

    // Kind 0 opens nothing and writes no record.
    ASSERT_TRUE(screen_->tableView()->tapRow({0, 2}));
    // The half second gives a push time to happen, so a count that is still 1 means that the tap
    // opened nothing.
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    ASSERT_TRUE(screen_->tableView()->tapRow({0, 0}));
    pump(std::chrono::milliseconds(500));
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto page = std::dynamic_pointer_cast<WebViewController>(nav->topViewController());
    ASSERT_TRUE(page);
    const std::string url =
        Settings::current().host("mobilePages") + "/yul/videoplay.htm?courseId=3021";
    // The container adds its own client fields after the page's query.
    EXPECT_EQ(page->pathStr().rfind(url + "&", 0), 0u) << page->pathStr();
    // The capture has run since before the first tap, so one record in total also shows that the
    // tap on the kind 0 row wrote none. The record must name the address without the container's
    // extra fields.
    size_t records = 0;
    for (const auto& r : log.records(ZamLog::kClickLog)) {
        if (r.fields.dump().find("点击推荐消息") != std::string::npos) {
            ++records;
            EXPECT_NE(r.fields.dump().find(url), std::string::npos);
        }
    }
    EXPECT_EQ(records, 1u);
}

TEST_F(RecommendMsgViewControllerTest, LongPressForwardsTheTextAndCopyPutsItOnThePasteboard) {
    auto nav = open();
    auto cell = screen_->tableView()->cellAt({0, 1});
    ASSERT_TRUE(cell);
    // Takes the place of the long press itself: copyText and forward both act on the row of this
    // index.
    screen_->setLongPressIndex(1);
    // Copying comes first because forward pushes the contact chooser over this screen.
    screen_->copyText(nullptr);
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard().string(),
              std::optional<std::string>("三年级数学同步练习"));
    EXPECT_EQ(toasts(), std::vector<std::string>{"已复制"});
    screen_->forward(nullptr);
    pump(std::chrono::milliseconds(500));
    auto chooser = std::dynamic_pointer_cast<ChooseContactViewController>(nav->topViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->forwardText(), std::optional<std::string>("三年级数学同步练习"));
}

TEST_F(RecommendMsgViewControllerTest, LinksOpenOnlyOnTheWebAndNumbersDialAsDigits) {
    open();
    auto& app = platform::ui::Application::shared();
    struct Case {
        const char* link;
        bool phone;
        const char* opened;  // "" for nothing
    };
    // A phone number keeps its digits and a leading plus, so "010-62345678" dials 01062345678 and
    // "+86 10 6234" dials +86106234. Text with other characters is refused whole: "10;rm" does not
    // dial 10. As for web links, the http address opens, while the javascript and file ones do
    // not.
    const Case cases[] = {
        {"http://mobilepages.localhost/h5/read/index.html", false,
         "http://mobilepages.localhost/h5/read/index.html"},
        {"javascript:alert(1)", false, ""},
        {"file:///etc/passwd", false, ""},
        {"010-62345678", true, "tel://01062345678"},
        {"+86 10 6234", true, "tel://+86106234"},
        {"10;rm", true, ""},
    };
    for (const auto& c : cases) {
        // The application object is shared and its list of opened addresses grows from case to
        // case. Remembering the length first lets the check below see what this link alone added.
        const size_t before = app.openedURLs().size();
        if (c.phone) {
            screen_->didSelectLinkWithPhoneNumber(nullptr, c.link);
        } else {
            screen_->didSelectLinkWithURL(nullptr, c.link);
        }
        const std::vector<std::string> opened(app.openedURLs().begin() + before,
                                              app.openedURLs().end());
        EXPECT_EQ(opened,
                  *c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{})
            << c.link;
    }
}

}  // namespace
}  // namespace msgscreenstest
