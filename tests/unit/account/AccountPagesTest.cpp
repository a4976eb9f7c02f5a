// The More tab, the profile page, the grade picker and the contact and find-password pages,
// on the client's storyboard against the stand-in.
#include <gtest/gtest.h>

#include "account/ContactUsViewController.h"
#include "account/GBView.h"
#include "account/GetGradeInfo.h"
#include "account/GetPwdViewController.h"
#include "account/GradeInfoDB.h"
#include "account/MoreViewController.h"
#include "account/UserInfoManageViewController.h"
#include "app/ClientStoryboard.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "support/RealLoginChain.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

using namespace platform::ui;
using platform::Value;

// One row of the catalogue pairs one grade with one edition, so a grade with two editions takes
// two rows that repeat its id and name.
Value entry(int grade, const char* gradeName, int edition, const char* editionName) {
    return {{"gradeId", grade},
            {"gradeName", gradeName},
            {"bookVersion", edition},
            {"bookVersionName", editionName}};
}

class AccountPagesTest : public AccountTest {
  protected:
    void SetUp() override {
        AccountTest::SetUp();
        // Comes after the base's SetUp, which makes its own small storyboard the main one;
        // showMoreTab looks up the tab bar scene in the client's.
        ClientStoryboard::install();
        ASSERT_TRUE(GradeInfoDB::createTable());
        // The stand-in's own small catalogue, not the demo accounts' whole one.
        service().withModel([](standin::Model& m) { m.data.erase("gradeCatalogue"); });
    }

    // The family account logged in as its teacher-side identity ("30001": grade 17, edition 2).
    void logIn() {
        ASSERT_TRUE(testsupport::RealLoginChain::logIn(kFamily.username, kFamily.password,
                                                       kFamilyTeacherWebId));
    }
    // `screen` as the root of a navigation controller in a new key window, appeared.
    template <typename T>
    std::shared_ptr<T> show(std::shared_ptr<T> screen) {
        // This show hides the one in ScreenTest, which returns the navigation controller. Here the
        // screen comes back in its own type, so a test can read its controls without a cast.
        window_ = std::make_shared<Window>();
        window_->setRootViewController(std::make_shared<NavigationController>(screen));
        window_->makeKeyAndVisible();
        pump(std::chrono::milliseconds(500));
        return screen;
    }
    // The main tabs on the key window with the More tab selected.
    std::shared_ptr<MoreViewController> showMoreTab() {
        auto tabs = std::dynamic_pointer_cast<TabBarController>(
            Storyboard::main()->instantiateViewControllerWithIdentifier(
                ClientStoryboard::kMainTabBarScene));
        window_ = std::make_shared<Window>();
        window_->setRootViewController(tabs);
        window_->makeKeyAndVisible();
        // The More tab is the third, index 2, and the same index fetches its navigation controller
        // below. The wait that follows lets the tab appear before its labels are read.
        tabs->setSelectedIndex(2);
        pump(std::chrono::milliseconds(500));
        auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[2]);
        return std::dynamic_pointer_cast<MoreViewController>(nav->topViewController());
    }
    // Checks for Saved, so that a test never goes on to compare a picker with a catalogue that was
    // not stored.
    static void saveCatalogue(const Value& list) {
        ASSERT_EQ(GradeInfoDB::gradeInfoDBInstance().saveGradeList(list),
                  GradeInfoDB::SaveResult::Saved);
    }
};

// ---- More tab ----

TEST_F(AccountPagesTest, TheMoreTabShowsTheIdentityAndOpensTheSwitchForSeveral) {
    logIn();
    auto more = showMoreTab();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->userName()->text(), "李老师");
    EXPECT_EQ(more->infoLabel()->text(), "郑州市第八中学 七年级一班 数学老师");
    EXPECT_EQ(more->gradeAndVersion()->text(), "七年级    北师版");
    // The family account has two identities, so the cell shows that it leads somewhere, and
    // tapping it pushes the scene for switching.
    EXPECT_EQ(more->identityCell()->accessoryType(),
              TableViewCellAccessoryType::DisclosureIndicator);
    ASSERT_TRUE(more->tableView()->tapRow({0, 0}));
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(more->navigationController()->topViewController()->storyboardIdentifier(),
              ClientStoryboard::kSwitchIdentityScene);
}

TEST_F(AccountPagesTest, OneIdentityOrNoGradeKeysShowTheDefaults) {
    logIn();
    // The login stored the full record, so it is cut down afterwards: one identity in the list,
    // and no grade or edition under the keys that end in the web id 30001. The tab then falls back
    // to 九年级 and 通用版.
    defaults().setObject("accountList", Value::array({{{"webId", "30001"}}}));
    defaults().remove("gradeId_30001");
    defaults().remove("bookVersion_30001");
    auto more = showMoreTab();
    EXPECT_EQ(more->gradeAndVersion()->text(), "九年级    通用版");
    EXPECT_EQ(more->identityCell()->accessoryType(), TableViewCellAccessoryType::None);
    // With one identity there is nothing to switch to: the row refuses the tap and the More screen
    // stays on top.
    EXPECT_FALSE(more->tableView()->tapRow({0, 0}));
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(more->navigationController()->topViewController(), more);
}

// The row keeps the user name for the next login; the segue forgets it too. Neither logs in by
// itself afterwards.
TEST_F(AccountPagesTest, LogoutByRowAndBySegue) {
    // `row` is the row of the More tab to tap, and `username` the saved name expected afterwards,
    // empty when it must be gone.
    struct Case {
        const char* name;
        long row;
        std::optional<std::string> username;
    };
    const Case cases[] = {{"row", 5, std::string("family")}, {"segue", 4, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logIn();
        auto more = showMoreTab();
        testsupport::LogCapture log;
        // Counted after this pass's own login, since each pass adds one. An equal count after the
        // logout shows that the login screen sent no login by itself.
        const size_t logins = service().requestsTo(QumLogin::kLoginPath).size();
        ASSERT_TRUE(more->tableView()->tapRow({0, c.row}));
        // Long enough for the login screen to come up and for an unwanted automatic login to show
        // in the request count.
        pump(std::chrono::seconds(3));
        auto top = window_->topmostPresentedViewController();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->storyboardIdentifier(), ClientStoryboard::kLoginScene);
        EXPECT_EQ(SavedCredentials::username(), c.username);
        EXPECT_EQ(SavedCredentials::password(), std::nullopt);
        EXPECT_EQ(service().requestsTo(QumLogin::kLoginPath).size(), logins);
        // Logging out clears the nickname but leaves the web id of the last identity in the
        // defaults.
        EXPECT_EQ(stored("nickname"), "<absent>");
        EXPECT_EQ(stored("webId"), kFamilyTeacherWebId);
        const auto clicks = log.records(ZamLog::kClickLog);
        ASSERT_FALSE(clicks.empty());
        EXPECT_EQ(clicks.back().text("cn"), "退出登录");
        // In the row case the kept name is also filled into the login screen's field; the segue
        // case has no name to compare.
        if (c.username) {
            auto login = std::dynamic_pointer_cast<LoginViewController>(top);
            ASSERT_NE(login, nullptr);
            EXPECT_EQ(login->userNameTextField()->text(), c.username);
        }
    }
}

// ---- profile page ----

TEST_F(AccountPagesTest, TheProfilePageFetchesTheCatalogueOnceBehindItsOverlay) {
    logIn();
    auto page = show(std::make_shared<UserInfoManageViewController>());
    // The overlay shows until the fetch is announced.
    pumpUntil([&] { return stored(GetGradeInfo::kRefreshFlag) == "1"; });
    // The flag turns "1" when the fetch is announced; the extra half second lets the page take its
    // overlay down and fill its labels.
    pump(std::chrono::milliseconds(500));
    EXPECT_FALSE(page->progress()->isShowing());
    // The identity has grade 17 and edition 2, which the fetched catalogue names 七年级 and 北师版. The
    // edition list holds the two editions of that grade.
    EXPECT_EQ(page->gradeArray(), (std::vector<std::string>{"七年级", "八年级", "九年级"}));
    EXPECT_EQ(page->gradeLabel()->text(), "七年级");
    EXPECT_EQ(page->bookversionLabel()->text(), "北师版");
    EXPECT_EQ(page->bookVersionArray(), (std::vector<std::string>{"人教版", "北师版"}));

    // A grade whose editions lack the stored one moves the edition to its first.
    ASSERT_TRUE(page->tableView()->tapRow({0, 1}));
    auto sheet = std::dynamic_pointer_cast<AlertController>(page->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "修改年级");
    ASSERT_TRUE(sheet->respond("九年级"));
    pump(std::chrono::milliseconds(500));
    // 九年级 is stored as 19. The stored edition 2 is not among that grade's editions, so its first
    // one, 4, replaces it and the label turns to 鲁教版.
    EXPECT_EQ(stored("gradeId_30001"), "19");
    EXPECT_EQ(stored("bookVersion_30001"), "4");
    EXPECT_EQ(page->bookversionLabel()->text(), "鲁教版");

    // Once stored, later visits do not fetch again.
    const size_t fetches = service().requestsTo(GetGradeInfo::kPath).size();
    page->viewWillAppear(false);
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(service().requestsTo(GetGradeInfo::kPath).size(), fetches);
}

TEST_F(AccountPagesTest, TheOverlayGoesWhenTheFetchCannotConnect) {
    logIn();
    auto settings = Settings::current();
    // Port 1 of the loopback address normally has no listener, so the connection is refused at
    // once and the test does not wait for a time-out.
    settings.hosts["content"] = "http://127.0.0.1:1";
    Settings::install(settings);
    // Without a stored grade the page falls back to 九年级, and edition "0" is one the built-in lists
    // can name, so both labels can be checked without a catalogue.
    defaults().remove("gradeId_30001");
    defaults().setString("bookVersion_30001", "0");
    auto page = show(std::make_shared<UserInfoManageViewController>());
    pumpUntil([&] { return !page->progress()->isShowing(); });
    EXPECT_FALSE(page->progress()->isShowing());
    // The built-in lists: grade 19 has editions 0, 1 and 2.
    EXPECT_EQ(page->gradeLabel()->text(), "九年级");
    EXPECT_EQ(page->bookversionLabel()->text(), "通用版");
    // A failed fetch leaves the flag at "0", unlike the successful one in the test above, which
    // turns it to "1".
    EXPECT_EQ(stored(GetGradeInfo::kRefreshFlag), "0");
}

// ---- grade picker ----

TEST_F(AccountPagesTest, ThePickerStoresTheChosenGradeAndEdition) {
    defaults().setString("webId", "W1");
    // "初一" is a grade of the catalogue only: its id comes from the catalogue's look-up.
    saveCatalogue(Value::array({entry(17, "七年级", 1, "人教版"), entry(17, "七年级", 2, "北师版"),
                                entry(31, "初一", 3, "华师版"), entry(31, "初一", 4, "鲁教版")}));
    // The host view stands for the screen under the picker; its subviews show at the end whether
    // the picker has removed itself.
    auto host = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto picker = GBView::initWithFrame(host->bounds());
    host->addSubview(picker);
    // The catalogue has to be saved before this call, which loads the names and ids. The four rows
    // give two grade names, and with no grade stored for W1 the selection starts at grade 17,
    // edition 1.
    picker->initGBView();
    EXPECT_EQ(picker->selectedGrade(), 17);
    EXPECT_EQ(picker->selectedBookVersion(), 1);
    EXPECT_EQ(picker->gradeArray(), (std::vector<std::string>{"七年级", "初一"}));

    ASSERT_TRUE(picker->gradeCollectionView()->tapItem(IndexPath::forItem(1, 0)));
    // Choosing 初一 also replaces the edition list with that grade's own, 3 and 4, and selects the
    // first of them, so edition 1 of the former grade does not linger.
    EXPECT_EQ(picker->selectedGrade(), 31);
    EXPECT_EQ(picker->bookVersionArray(), (std::vector<std::string>{"华师版", "鲁教版"}));
    EXPECT_EQ(picker->selectedBookVersion(), 3);
    ASSERT_TRUE(picker->bookversionCollectionView()->tapItem(IndexPath::forItem(1, 0)));
    EXPECT_EQ(picker->selectedBookVersion(), 4);

    // The marked item of each grid.
    const auto label = [](CollectionView& grid, long item) {
        return grid.cellAt(IndexPath::forItem(item, 0))
            ->contentView()
            ->viewWithTag<Label>(GBView::kNameLabelTag);
    };
    // The chosen item is the one drawn without a border: item 1 has width 0 after the tap, and
    // item 0, chosen before it, has width 1 again.
    EXPECT_EQ(label(*picker->bookversionCollectionView(), 1)->layer().borderWidth(), 0);
    EXPECT_EQ(label(*picker->bookversionCollectionView(), 0)->layer().borderWidth(), 1);

    picker->confirmButton()->tap();
    // Both choices are stored under keys that end in the current web id, and the picker has left
    // its host.
    EXPECT_EQ(stored("gradeId_W1"), "31");
    EXPECT_EQ(stored("bookVersion_W1"), "4");
    EXPECT_TRUE(host->subviews().empty());
}

// A redraw marks the items by the ids the picker loaded with its names, even when the catalogue
// has since given those names other ids; a tap chooses the loaded id too.
TEST_F(AccountPagesTest, ThePickerDrawsAndChoosesTheIdsItLoaded) {
    defaults().setString("webId", "W1");
    saveCatalogue(Value::array({entry(17, "七年级", 1, "人教版"), entry(17, "七年级", 2, "北师版"),
                                entry(31, "初一", 3, "华师版")}));
    auto picker = GBView::initWithFrame({0, 0, 375, 667});
    picker->initGBView();
    // The same names now carry other ids, 七年级 71 instead of 17 and its editions 11 and 12 instead
    // of 1 and 2. A picker that looked names up again while drawing would compare 71 with its
    // selected 17 and mark nothing.
    saveCatalogue(
        Value::array({entry(71, "七年级", 11, "人教版"), entry(71, "七年级", 12, "北师版"),
                      entry(73, "初一", 13, "华师版")}));

    // Answers the items drawn without a border, which is how a chosen item looks. The reload comes
    // first so that the cells are drawn after the catalogue changed.
    const auto marked = [](CollectionView& grid) {
        std::vector<long> items;
        grid.reloadData();
        for (long item = 0; item < grid.numberOfItemsInSection(0); ++item) {
            const auto label = grid.cellAt(IndexPath::forItem(item, 0))
                                   ->contentView()
                                   ->viewWithTag<Label>(GBView::kNameLabelTag);
            if (label->layer().borderWidth() == 0) items.push_back(item);
        }
        return items;
    };
    EXPECT_EQ(marked(*picker->gradeCollectionView()), std::vector<long>{0});
    EXPECT_EQ(marked(*picker->bookversionCollectionView()), std::vector<long>{0});

    ASSERT_TRUE(picker->bookversionCollectionView()->tapItem(IndexPath::forItem(1, 0)));
    // The second edition keeps its loaded id 2 where the new catalogue says 12; likewise the grade
    // tapped below gives 31, not 73.
    EXPECT_EQ(picker->selectedBookVersion(), 2);
    EXPECT_EQ(marked(*picker->bookversionCollectionView()), std::vector<long>{1});
    ASSERT_TRUE(picker->gradeCollectionView()->tapItem(IndexPath::forItem(1, 0)));
    EXPECT_EQ(picker->selectedGrade(), 31);
}

TEST_F(AccountPagesTest, AnEmptyCatalogueGivesThePickerTheBuiltInEditions) {
    auto picker = GBView::initWithFrame({0, 0, 375, 667});
    // No catalogue is saved in this test, so the names come from the built-in lists. The starting
    // selection, 17 and 1, is not their first item: tapping item 0 moves it to grade 13 and
    // edition 0.
    picker->initGBView();
    EXPECT_EQ(picker->selectedGrade(), 17);
    EXPECT_EQ(picker->selectedBookVersion(), 1);
    EXPECT_EQ(picker->gradeArray(), GradeInfoDB::builtInGradeNames());
    ASSERT_TRUE(picker->gradeCollectionView()->tapItem(IndexPath::forItem(0, 0)));
    EXPECT_EQ(picker->selectedGrade(), 13);
    EXPECT_EQ(picker->bookVersionArray(), GradeInfoDB::builtInBookVersionNames());
    EXPECT_EQ(picker->selectedBookVersion(), 0);
}

// ---- contact and find-password pages ----

class InfoPagesTest : public AccountPagesTest {
  protected:
    // Sets which hosts' pages may use the native bridge: the loopback host that serves the test
    // pages, or none. The settings are installed as a whole, so a copy of the current ones is
    // changed and put back.
    void allowServiceHost(bool allowed) {
        auto settings = Settings::current();
        settings.bridgeAllowedHosts.clear();
        if (allowed) settings.bridgeAllowedHosts.push_back("127.0.0.1");
        Settings::install(settings);
    }
    template <typename Page>
    bool pumpUntilLoaded(Page& page) {
        // Works for both page types, which need only a webView(). Scripts have to wait for this,
        // as functions such as dial() come from the loaded page.
        return pumpUntil([&] { return page.webView()->hasFinishedLoad(); });
    }
};

TEST_F(InfoPagesTest, TheContactPageOffersCallsAndMessagesToPlainNumbersOnly) {
    // `script` runs inside the loaded page, and `opened` lists the URLs the application must have
    // been asked to open; an empty list means the request must be refused.
    struct Case {
        const char* name;
        bool allowed;
        std::string script;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"call", true, "dial()", {"tel://400-600-1234"}},
        {"message", true, "message()", {"sms://10690001234"}},
        {"spaces dropped",
         true,
         "H5NativeBridge.callHandler('dealPhone', '+86 371 1234')",
         {"tel://+863711234"}},
        {"not a number", true, "H5NativeBridge.callHandler('dealPhone', '1;javascript:x')", {}},
        {"not a text", true, "H5NativeBridge.callHandler('dealMsg', {n: 1})", {}},
        {"host not allowed", false, "dial()", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        allowServiceHost(c.allowed);
        // The opened URLs are kept by the shared application, so without a reset a refused case
        // would still find the URL of the case before it.
        Application::shared().reset();
        auto page = show(std::make_shared<ContactUsViewController>());
        ASSERT_TRUE(pumpUntilLoaded(*page));
        page->webView()->stringByEvaluatingJavaScriptFromString(c.script);
        // A refused request gives no event to wait for, so each case gets the same fixed time.
        pump(std::chrono::seconds(1));
        EXPECT_EQ(Application::shared().openedURLs(), c.opened);
    }
}

TEST_F(InfoPagesTest, TheFindPasswordPageOpensFromTheLoginScreenAndClosesOnRequest) {
    // Runs with the host refused and allowed, because closing has to work in both, unlike the
    // calls and messages above.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        allowServiceHost(allowed);
        auto login = showLoginScreen();
        pump(std::chrono::milliseconds(500));
        login->getPwdButton()->tap();
        pump(std::chrono::milliseconds(500));
        // The cast gives null when another kind of screen is on top, so the check below also
        // proves which page the button opened.
        auto page = std::dynamic_pointer_cast<GetPwdViewController>(topScreen());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(pumpUntilLoaded(*page));
        EXPECT_EQ(page->webView()->title(), "找回密码");
        page->webView()->stringByEvaluatingJavaScriptFromString("closePage()");
        pump(std::chrono::seconds(1));
        // Closing asks nothing of the page's host.
        EXPECT_EQ(topScreen(), login);
    }
}

}  // namespace
}  // namespace accounttest
