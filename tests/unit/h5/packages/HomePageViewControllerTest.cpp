/*
 * Tests the home page from its layout arithmetic up to the whole screen running against the test
 * service. The first tests call the static grid and label helpers or build the page dots directly,
 * without a page. The later ones log in an identity, show the page and follow a module through its
 * stages: the lists fill the stores, the stores decide the label, a tap or an update check starts
 * a download, and the install reports back by notification. The installed and latest package
 * stores, the user defaults and the service's request log are shared state, so tests prepare them
 * before the step they check. Taps and page changes take effect while the run loop is pumped,
 * which is why a pump stands between an action and its check.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "account/GBView.h"
#include "account/GetGradeInfo.h"
#include "account/GradeUtil.h"
#include "core/InternetUtil.h"
#include "h5/container/SorvelViewController.h"
#include "h5/container/WebViewController.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/DealModuleAndH5Package.h"
#include "h5/packages/HomePageViewController.h"
#include "h5/packages/NewH5PackDB.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MediaAccess.h"
#include "platform/ui/ScreenInspector.h"
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/LoggedInIdentity.h"
#include "unit/h5/container/H5ContainerTestSupport.h"

namespace {

using platform::Value;
using namespace std::chrono_literals;

constexpr const char* kDownload = "/h5pack/download.do";

// The count is rounded up to a multiple of three, the cells in a row: 4 modules need two rows and
// so 6 cells, of which 2 stay empty. No modules give no row.
TEST(HomePageGridTest, CellsFillWholeRows) {
    const std::pair<size_t, long> cases[] = {{0, 0}, {1, 3}, {3, 3}, {4, 6}, {7, 9}};
    for (const auto& [modules, cells] : cases) {
        SCOPED_TRACE(modules);
        EXPECT_EQ(HomePageViewController::cellCount(modules), cells);
    }
}

// The fraction is dropped: 320 / 3 is 106.67 and gives 106, so three cells take 318 and still fit
// in one row. The height comes from the rounded width, here 106 * 1.1 = 116.6.
TEST(HomePageGridTest, CellsAreAThirdOfTheGridRounded) {
    const std::pair<double, double> cases[] = {{320, 106}, {375, 125}, {414, 138}};
    for (const auto& [grid, width] : cases) {
        SCOPED_TRACE(grid);
        const auto size = HomePageViewController::cellSize(grid);
        EXPECT_EQ(size.width, width);
        EXPECT_DOUBLE_EQ(size.height, width * 1.1);
    }
}

// A module without a status is labelled from its packages: nothing installed offers the install,
// and a latest version above the installed one offers the update. A status takes precedence over
// the packages, and one that has no text of its own hides the label.
TEST(HomePageGridTest, TheStatusLabelFollowsTheStatusAndThePackages) {
    const Value installed = {{"packVersion", "1.0.0"}};
    struct Case {
        const char* name;
        Value module;
        Value installed;
        Value latest;
        std::optional<std::string> label;
    };
    const Value h5 = {{"moduleType", 1}};
    // The module is taken by value, so setting the status leaves the shared h5 value without one
    // for the other rows.
    const auto with = [](Value module, int status) {
        module["status"] = status;
        return module;
    };
    // In the last row nothing is installed, which would give "安装" without a status; status 5
    // suppresses even that. The row with "0.9" shows that a lower latest version is not offered as
    // an update.
    const Case cases[] = {
        {"nothing installed", h5, Value::object(), Value::object(), "安装"},
        {"a newer latest version", h5, installed, {{"packVersion", "1.1.0"}}, "更新"},
        {"the latest is installed", h5, installed, {{"packVersion", "1.0.0"}}, std::nullopt},
        {"an older latest version", h5, installed, {{"packVersion", "0.9"}}, std::nullopt},
        {"a native module", {{"moduleType", 2}}, Value::object(), Value::object(), std::nullopt},
        {"downloading", with(h5, 11), installed, installed, "正在下载"},
        {"download failed", with(h5, 12), installed, installed, "下载失败"},
        {"downloaded", with(h5, 13), installed, installed, "下载成功"},
        {"installing", with(h5, 21), installed, installed, "正在安装"},
        {"install failed", with(h5, 22), installed, installed, "安装失败"},
        {"any other status", with(h5, 5), Value::object(), Value::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomePageViewController::statusLabel(c.module, c.installed, c.latest), c.label);
    }
}

TEST(HomePageGridTest, PageDotsShowTheCurrentPage) {
    // The dots are compared by the names of their images, so the resources path has to be set
    // before the dots are built.
    platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    HomePageController dots({0, 0, 100, 20});
    dots.setNumberOfPages(3);
    // Pages count from zero, so page 1 of 3 puts the focus on the middle dot.
    dots.setCurrentPage(1);
    std::vector<std::string> names;
    for (const auto& dot : dots.subviews()) {
        ASSERT_EQ(dot->subviews().size(), 1u);
        auto image = std::dynamic_pointer_cast<platform::ui::ImageView>(dot->subviews()[0]);
        ASSERT_NE(image, nullptr);
        names.push_back(image->image() ? image->image()->name() : "");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dot_blur", "dot_focus", "dot_blur"}));
}

class HomePageTest : public h5test::H5ScreenTest {
  protected:
    void SetUp() override {
        H5ScreenTest::SetUp();
        // The first identity value, 20001, is also the suffix of the grade and book version keys
        // that the grade test reads.
        testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
        defaults().setString("unitDataManagePower", "1");
        // Starting on Wi-Fi means that a package's network hint does not hold back an update
        // unless a test changes the network.
        setNetwork(2);
        // A fifth module that ships no package.
        service().withModel([](standin::Model& model) {
            model.data["homeModules"].push_back(
                {{"moduleId", 27},
                 {"moduleSeq", 5},
                 {"moduleName", "家长学堂"},
                 {"moduleType", 1},
                 {"moudleEntrance", "http://mobilepages.localhost/h5/school/index.html"}});
            model.data["h5Packages"].push_back(
                {{"moduleId", 27},
                 {"version", "1.0.0"},
                 {"packageType", 0},
                 {"networkType", 1},
                 {"dirs", {"/h5/school/"}},
                 {"files", {{"index.html", "<title>家长学堂</title>"}}}});
            model.data["h5Announced"]["27"] = "1.0.0";
        });
    }
    void TearDown() override {
        // Installs run on their own serial queue. Waiting for it first keeps a late install from
        // working on stores and files while the base class takes the test down.
        platform::SerialQueue::named(DealModuleAndH5Package::kInstallQueueLabel).waitUntilIdle();
        H5ScreenTest::TearDown();
    }
    // 0 none, 1 cellular, 2 Wi-Fi, as the reachability monitor stores it.
    void setNetwork(int64_t status) { defaults().setInteger(InternetUtil::kStatusKey, status); }

    // The home page shown with the lists fetched from the stand-in.
    std::shared_ptr<HomePageViewController> showHome(bool fetch = true) {
        // "1" is the value a stored fetch leaves in the flag. Setting it before the page shows
        // makes the lists count as fetched, for tests that fill the stores themselves.
        if (!fetch) defaults().setString(DealModuleAndH5Package::kRefreshFlag, "1");
        home_ = std::dynamic_pointer_cast<HomePageViewController>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                ClientStoryboard::kHomePageScene));
        nav_ = show(home_);
        if (fetch) {
            // The flag and the fetch state are checked together, so the page is not used while a
            // fetch is still running. The extra pump afterwards gives the grid time to take over
            // the new lists.
            EXPECT_TRUE(pumpUntil([&] {
                return defaults().string(DealModuleAndH5Package::kRefreshFlag) == "1" &&
                       !DealModuleAndH5Package::isFetching();
            }));
            pump(200ms);
        }
        return home_;
    }
    // Reads the status label as a user would see it: a hidden label gives nullopt whatever text it
    // still holds. The view with tag 3 is the status label, and tag 2 is the module's name.
    std::optional<std::string> label(long item) {
        auto cell = home_->collectionView()->cellAt(platform::ui::IndexPath::forItem(item, 0));
        auto status = cell->contentView()->viewWithTag<platform::ui::Label>(3);
        if (status->isHidden()) return std::nullopt;
        return status->text();
    }
    // A module's place in moduleArray is also its item number in the grid. The result is -1 for a
    // module that is not listed, which is no valid item, so callers must ask for listed modules.
    long itemOf(int64_t moduleId) {
        const Value& modules = home_->moduleArray();
        for (size_t i = 0; i < modules.size(); ++i) {
            if (modules[i]["moduleId"] == moduleId) return static_cast<long>(i);
        }
        return -1;
    }
    // This does not wait for the effect of the tap; the caller has to pump before it checks
    // anything.
    void tap(int64_t moduleId) {
        home_->collectionView()->tapItem(platform::ui::IndexPath::forItem(itemOf(moduleId), 0));
    }
    // Records a version as installed by writing the store row alone. No package is unpacked, which
    // is enough for tests that compare versions or open a page by its address.
    void installed(int64_t moduleId, const std::string& version) {
        ASSERT_TRUE(CurrentH5PackDB::currentH5PackDBInstance().insertOrUpdateCurrentH5PackInfo(
            {{"moduleId", moduleId},
             {"packVersion", version},
             {"packType", 0},
             {"packUrl", ""},
             {"urlPrefix", ""},
             {"downloadTip", 0}}));
    }
    // Stores a latest version whose address points at the test service, so that a download shows
    // up in downloads(). The downloadTip value is stored as networkType, where 1 is the hint that
    // holds an unasked download back until there is Wi-Fi.
    void latest(int64_t moduleId, const std::string& version, int downloadTip,
                const std::string& md5 = "0123456789abcdef0123456789abcdef") {
        ASSERT_TRUE(NewH5PackDB::newH5PackDBInstance().insertNewH5PackInfoArray(Value::array(
            {{{"moduleId", moduleId},
              {"version", version},
              {"packageType", 0},
              {"url", service().baseUrl() + kDownload + "?moduleId=" + std::to_string(moduleId) +
                          "&version=" + version},
              {"networkType", downloadTip},
              {"md5", md5}}})));
    }
    // Gives the raw queries of the download requests logged since the last clearRequests, for
    // example "moduleId=5&version=1.1.0", so that one comparison checks both module and version.
    std::vector<std::string> downloads() {
        std::vector<std::string> out;
        for (const auto& r : service().requestsTo(kDownload)) out.push_back(r.rawQuery);
        return out;
    }

    std::shared_ptr<HomePageViewController> home_;
    std::shared_ptr<platform::ui::NavigationController> nav_;
};

TEST_F(HomePageTest, TheGridShowsTheModulesOfTheListsWithTheirLabels) {
    showHome();
    const Value& modules = home_->moduleArray();
    // The service's own modules 5, 7, 24 and 31 and the one added in SetUp make five, which fill
    // two rows of three. Item 5 is therefore an empty cell.
    ASSERT_EQ(modules.size(), 5u);
    EXPECT_EQ(home_->collectionView()->numberOfItemsInSection(0), 6);
    // Nothing is installed: every H5 module offers its install; the native ones show nothing.
    EXPECT_EQ(label(itemOf(5)), "安装");
    EXPECT_EQ(label(itemOf(7)), "安装");
    EXPECT_EQ(label(itemOf(24)), std::nullopt);
    EXPECT_EQ(label(itemOf(31)), std::nullopt);
    EXPECT_EQ(label(5), std::nullopt);
    auto name = home_->collectionView()
                    ->cellAt(platform::ui::IndexPath::forItem(itemOf(24), 0))
                    ->contentView()
                    ->viewWithTag<platform::ui::Label>(2);
    EXPECT_EQ(name->text(), "班级管理");
    // Taps on the empty cell do nothing, and a reading of the screen leaves it out.
    home_->collectionView()->tapItem(platform::ui::IndexPath::forItem(5, 0));
    // Nothing is expected to happen, so there is no event to wait for. The pump gives a wrongly
    // opened screen time to appear.
    pump(1s);
    EXPECT_EQ(nav_->topViewController(), home_);
    size_t read = 0;
    const auto snapshot = platform::ui::ScreenInspector().snapshot();
    for (const auto* item : snapshot.ofKind(platform::ui::ElementKind::Item)) {
        const auto cell = item->view.lock();
        // The snapshot covers the whole screen, so items that belong to other views are left out
        // by their superview. The lock fails for a view that no longer exists.
        if (cell && cell->superview() == home_->collectionView().get()) ++read;
    }
    EXPECT_EQ(read, 5u);
}

// One row of the update rule. In these rows a download starts when some version is installed, the
// latest one is higher, and either it was tapped, there is no hint or the network is Wi-Fi.
struct UpdateCase {
    const char* name;
    std::string installed;  // "" for none
    std::string latest;
    int downloadTip;
    int64_t network;  // 0 none, 1 cellular, 2 Wi-Fi
    bool tapped;
    bool starts;
};

TEST_F(HomePageTest, TheUpdateCheckStartsANewerDownloadOnlyWhenAllowed) {
    // The page must not fetch lists of its own here, since those could start downloads that the
    // counts below would include.
    showHome(false);
    const UpdateCase cases[] = {
        {"no hint starts on any network", "1.0.0", "1.1.0", 0, 1, false, true},
        {"a hint waits for Wi-Fi", "1.0.0", "1.1.0", 1, 2, false, true},
        {"a hint on cellular waits", "1.0.0", "1.1.0", 1, 1, false, false},
        {"a hint without a network waits", "1.0.0", "1.1.0", 1, 0, false, false},
        {"a tap starts whatever the hint", "1.0.0", "1.1.0", 1, 1, true, true},
        {"the same version is not fetched", "1.1.0", "1.1.0", 0, 2, true, false},
        {"an older version is not fetched", "1.2.0", "1.1.0", 0, 2, true, false},
        {"nothing installed is not an update", "", "1.1.0", 0, 2, true, false},
    };
    int64_t moduleId = 100;
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module id for each row, from 101 on, keeps versions and statuses of earlier rows
        // out of the next one.
        ++moduleId;
        if (!c.installed.empty()) installed(moduleId, c.installed);
        latest(moduleId, c.latest, c.downloadTip);
        setNetwork(c.network);
        service().clearRequests();
        home_->updateCheckAndDownLoad(moduleId, c.tapped);
        // Rows that must not download have no event to wait for, so all rows get the same fixed
        // time. The exact count of 1 also catches a download that starts twice.
        pump(2s);
        EXPECT_EQ(downloads().size(), c.starts ? 1u : 0u);
    }
}

TEST_F(HomePageTest, ANewerPackageIsDownloadedAndInstalledWithItsLabels) {
    // The older version has to be stored before the page shows, because the update check that
    // follows the lists compares against it. With nothing installed it would not start a download.
    installed(5, "1.0.0");
    showHome();
    // The lists announce 1.1.0 without a hint: the download starts by itself.
    ASSERT_TRUE(pumpUntil([&] {
        return CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(5) ==
               "1.1.0";
    }));
    // The store has the new version before the page has necessarily heard that the install ended,
    // so the status and the label are read a little later.
    pump(500ms);
    EXPECT_EQ(downloads(), (std::vector<std::string>{"moduleId=5&version=1.1.0"}));
    // Status 0 means that no download or install is under way. The label then follows the
    // packages, and with 1.1.0 both installed and latest it is hidden.
    EXPECT_EQ(home_->moduleStatus(5), 0);
    EXPECT_EQ(label(itemOf(5)), std::nullopt);
}

TEST_F(HomePageTest, InstallStatusesWhileAnotherScreenShowsStillReachTheModule) {
    showHome(false);
    home_->setModuleStatus(5, HomePageViewController::kDownloaded);
    // The user moves on before the install runs and ends.
    nav_->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    // Posts what an install would report, without running one. The installed store therefore stays
    // as it was.
    auto post = [](int flag) {
        platform::NotificationCenter::defaultCenter().post(
            DealModuleAndH5Package::kInstallStatusNotification,
            Value{{"moduleId", 5}, {"installFlag", flag}});
    };
    post(DealModuleAndH5Package::kInstalling);
    // The status is read straight after the post without pumping, so the page must handle the
    // notification while it is being posted, even with another screen on top.
    EXPECT_EQ(home_->moduleStatus(5), HomePageViewController::kInstalling);
    post(DealModuleAndH5Package::kInstalled);
    EXPECT_EQ(home_->moduleStatus(5), 0);
    nav_->popViewControllerAnimated(false);
    pump(200ms);
    // The posts recorded no version, so the label goes back to offering the install. A leftover
    // status would show its own text instead.
    EXPECT_EQ(label(itemOf(5)), "安装") << "no \"下载成功\" or \"正在安装\" left";
}

TEST_F(HomePageTest, AModuleWithNothingInstalledDownloadsTheLatestUnlessItShips) {
    showHome();
    // Downloads from showing the page are dropped, so the log holds those that follow the taps.
    service().clearRequests();
    // Module 27 ships nothing; module 5 ships 1.0.0 while the service announces 1.1.0.
    tap(27);
    tap(27);  // a second tap while it runs starts nothing more
    tap(5);
    ASSERT_TRUE(pumpUntil([&] {
        auto& store = CurrentH5PackDB::currentH5PackDBInstance();
        return store.getCurrentPackVersionByModuleId(27) == "1.0.0" &&
               store.getCurrentPackVersionByModuleId(5) == "1.1.0";
    }));
    auto got = downloads();
    // The two downloads run at the same time and may arrive in either order. Sorted as text,
    // "moduleId=27" comes before "moduleId=5" because '2' is below '5'.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{"moduleId=27&version=1.0.0", "moduleId=5&version=1.1.0"}));
    // Neither module opened.
    EXPECT_EQ(nav_->topViewController(), home_);
}

TEST_F(HomePageTest, TheInstallUsesTheVersionThatWasDownloaded) {
    showHome();
    // The delay keeps the download of 1.0.0 open for 500 ms. After the 100 ms pump the request is
    // on its way but unanswered, which leaves a gap in which the latest store can change.
    service().delayNext(kDownload, 500ms);
    tap(27);
    pump(100ms);
    // The lists change while the download runs.
    latest(27, "9.9.9", 0);
    // If the install looked the version up again when the download ended, it would record 9.9.9
    // and this wait would run out.
    ASSERT_TRUE(pumpUntil([&] {
        return CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(27) ==
               "1.0.0";
    }));
}

TEST_F(HomePageTest, ATapOnAFailedInstallDownloadsAgain) {
    installed(5, "1.0.0");
    showHome(false);
    // The newer version is stored after the page has shown and the request log is cleared before
    // the tap, so the one download found comes from the tap. The hint does not hold it back.
    latest(5, "1.1.0", 1);
    home_->setModuleStatus(5, HomePageViewController::kInstallFailed);
    service().clearRequests();
    tap(5);
    pump(2s);
    EXPECT_EQ(downloads(), (std::vector<std::string>{"moduleId=5&version=1.1.0"}));
}

TEST_F(HomePageTest, TapsOpenModulesByTypeAndOnlyWebAddresses) {
    service().withModel([](standin::Model& model) {
        // The list covers both module types and, for each, an entrance that must not open: a
        // script address for type 1 and an unknown scene name for type 2.
        model.data["homeModules"] =
            Value::array({{{"moduleId", 5},
                           {"moduleType", 1},
                           {"moduleName", "作业"},
                           {"moudleEntrance", "http://127.0.0.1:1/h5/homework/index.html"}},
                          {{"moduleId", 7},
                           {"moduleType", 1},
                           {"moduleName", "成绩"},
                           {"moudleEntrance", "javascript:alert(1)"}},
                          {{"moduleId", 24},
                           {"moduleType", 2},
                           {"moduleName", "班级管理"},
                           {"moudleEntrance", "ToUnitManage"}},
                          {{"moduleId", 31},
                           {"moduleType", 2},
                           {"moduleName", "扫一扫"},
                           {"moudleEntrance", "ToScanner"}},
                          {{"moduleId", 30},
                           {"moduleType", 2},
                           {"moduleName", "无"},
                           {"moudleEntrance", "ToNowhere"}}});
    });
    // A tap on an H5 module with nothing installed would download it instead of opening it, so
    // both H5 modules get a version first.
    installed(5, "1.1.0");
    installed(7, "2.0.0");
    showHome();
    struct Case {
        int64_t moduleId;
        std::string opened;  // the scene on top afterwards ("" for the home page)
    };
    const Case cases[] = {
        {5, "webViewVC"}, {7, ""}, {24, "unitManageVC"}, {31, "scannerVC"}, {30, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moduleId);
        tap(c.moduleId);
        pump(1s);
        auto top = nav_->topViewController();
        if (c.opened.empty()) {
            EXPECT_EQ(top, home_);
            // Nothing was pushed in this case, so there is no screen to leave.
            continue;
        }
        EXPECT_EQ(top->storyboardIdentifier(), c.opened);
        if (auto web = std::dynamic_pointer_cast<WebViewController>(top)) {
            // The page's address is the entrance with three parameters appended: where the visit
            // came from, the client and the log level.
            EXPECT_EQ(web->pathStr(),
                      "http://127.0.0.1:1/h5/homework/index.html?_rf_=homePage.view"
                      "&_c_=app-ios&_ll_=debug");
        }
        // The next tap goes to the home page's grid, so the opened screen has to be gone by then.
        nav_->popToRootViewControllerAnimated(false);
        pump(1s);
    }
}

TEST_F(HomePageTest, TheScanModuleOfTheServiceOpensTheScanner) {
    // MediaAccess is shared across the process, so it is reset to keep an earlier test's state
    // from deciding whether the scanner starts.
    platform::media::MediaAccess::shared().reset();
    showHome();
    // Tapped by its name, as a user finds it in the grid.
    ASSERT_TRUE(platform::ui::ScreenInspector().tap("扫一扫"));
    pump(1s);
    auto scanner = std::dynamic_pointer_cast<SorvelViewController>(nav_->topViewController());
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->storyboardIdentifier(), ClientStoryboard::kScannerScene);
    EXPECT_TRUE(scanner->isScanning());
    EXPECT_NE(platform::ui::ScreenInspector().snapshot().find(platform::ui::ElementKind::Label,
                                                              "将二维码置于框内, 即可自动扫描"),
              nullptr);
    // Back on the home page the camera stops.
    nav_->popViewControllerAnimated(false);
    pump(1s);
    // The local pointer keeps the scanner alive after it has been popped, so its state can still
    // be asked.
    EXPECT_FALSE(scanner->isScanning());
    EXPECT_EQ(nav_->topViewController(), home_);
}

TEST_F(HomePageTest, RecommendationsAndAdsOpenByTheirKind) {
    showHome(false);
    // Recommendations are fetched apart from the module lists, so they arrive although the lists
    // count as fetched. The ads come with the same reply, which is why they are checked next
    // without a wait of their own.
    ASSERT_TRUE(pumpUntil([&] { return home_->recResArray().size() == 2; }));
    ASSERT_EQ(home_->adResArray().size(), 2u);
    EXPECT_FALSE(home_->bannerView()->isHidden());
    EXPECT_FALSE(home_->tableView()->isHidden());
    struct Case {
        const char* name;
        long index;
        // The value 1 picks the recommendations and 0 the ads; the index counts within the list
        // picked.
        int identify;
        std::string opened;  // scene on top, "alert" or "" for nothing
    };
    // Valid indexes are 0 and 1 in both lists, so 2 and -1 lie just outside. Such a click has to
    // be ignored without an alert.
    const Case cases[] = {
        {"a video recommendation", 0, 1, "videoPlayVC"},
        {"a page recommendation", 1, 1, "webViewVC"},
        {"a page ad", 0, 0, "webViewVC"},
        {"a message ad", 1, 0, "alert"},
        {"past the list", 2, 1, ""},
        {"before the list", -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alerts are kept outside the page, so one from an earlier case must not be taken for this
        // one's.
        platform::ui::AlertController::resetHistory();
        home_->onClickRes(c.index, c.identify);
        pump(1s);
        if (c.opened == "alert") {
            auto alert = platform::ui::AlertController::visibleAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->message(), std::optional<std::string>("本周五下午放假"));
            // The alert has to be answered, or it would still be visible in the cases that expect
            // none.
            alert->respond("确定");
            pump(1s);
        } else if (c.opened.empty()) {
            EXPECT_EQ(nav_->topViewController(), home_);
            EXPECT_EQ(platform::ui::AlertController::visibleAlert(), nullptr);
        } else {
            EXPECT_EQ(nav_->topViewController()->storyboardIdentifier(), c.opened);
            nav_->popToRootViewControllerAnimated(false);
            pump(1s);
        }
    }
}

}  // namespace

TEST_F(HomePageTest, TheGradeCatalogueIsFetchedAndAnOpenGradeAsksThroughThePicker) {
    // An open grade is one below zero or the one named "不限". In those rows the page has to bring
    // up the picker, while a stored 18 counts as chosen.
    const struct {
        const char* name;
        std::optional<std::string> storedGrade;  // under the identity's grade key
        bool picker;
    } cases[] = {
        {"a grade below zero", "-1", true},
        {"the grade is \"不限\"", std::to_string(GradeUtil::getGradeIdByName("不限")), true},
        {"a grade already chosen", "18", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the flag makes the catalogue due again in each case; the grade and version keys
        // are removed so that nothing of the previous case remains.
        defaults().remove(GetGradeInfo::kRefreshFlag);
        defaults().remove("gradeId_20001");
        defaults().remove("bookVersion_20001");
        if (c.storedGrade) {
            defaults().setString("gradeId_20001", *c.storedGrade);
            defaults().setString("bookVersion_20001", "1");
        }
        // Requests add up over the cases, so the check below looks for one more than before. The
        // catalogue is fetched even when a grade is already chosen.
        const size_t fetches = service().requestsTo(GetGradeInfo::kPath).size();
        showHome(false);
        ASSERT_TRUE(
            pumpUntil([&] { return defaults().string(GetGradeInfo::kRefreshFlag) == "1"; }));
        pump(100ms);
        EXPECT_EQ(service().requestsTo(GetGradeInfo::kPath).size(), fetches + 1);
        // The picker is looked for among the subviews of the navigation controller's view, not in
        // the home page's own view.
        bool shown = false;
        for (const auto& v : nav_->view()->subviews())
            shown = shown || dynamic_cast<GBView*>(v.get());
        EXPECT_EQ(shown, c.picker);
        if (c.picker) {
            // Nobody picks anything here, yet the stored open grade has already been replaced by
            // "七年级" with book version "RJ". The grade 18 below stays untouched.
            EXPECT_EQ(defaults().string("gradeId_20001"),
                      std::to_string(GradeUtil::getGradeIdByName("七年级")));
            EXPECT_EQ(defaults().string("bookVersion_20001"),
                      std::to_string(GradeUtil::getBookVersionIdBybvCodeName(std::string("RJ"))));
        } else {
            EXPECT_EQ(defaults().string("gradeId_20001"), "18");
        }
        // The next case's screen takes this one's place: it stops listening, as on leaving.
        home_->viewWillDisappear(false);
    }
}
