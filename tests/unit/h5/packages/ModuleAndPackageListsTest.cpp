/*
 * Follows the fetch of two lists that depend on each other: the module list is requested and
 * stored first, then the latest-package list is requested with the installed versions and stored
 * too. The outcome shows in three places that the tests compare: the number posted with the lists
 * notification, the refresh flag in the user defaults and the run records. A stored package list
 * gives 1 and "1", most failures post 0 and leave "0", and a store that refuses the modules ends
 * the fetch without a post. The last tests cover requests made while a fetch is running.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "h5/packages/DealModuleAndH5Package.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

using platform::Value;
using D = DealModuleAndH5Package;

const std::string kModules = D::kModuleListPath;
const std::string kPackages = D::kPackageListPath;

// The module list and then the latest-package list against the stand-in (fixtures/packages.json:
// modules 5, 7, 24, 31; module 5 announced at 1.1.0).
class ModuleAndPackageListsTest : public packagetest::PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        // The flag starts at "0", so a later "1" can only come from the fetch.
        defaults().setString("refreshUserModule", "0");
        defaults().setString("unitDataManagePower", "1");
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            D::kListsNotification, nullptr,
            [this](const platform::Notification& n) { posted_.push_back(n.object); });
    }

    // The orgId is not plain ASCII, so the request test also shows that the form's text survives
    // its charset.
    static Value params() {
        return {{"webId", "1001"},
                {"orgId", "组织9"},
                {"versionCode", "320"},
                {"iOSAPILevel", "9.3.2"}};
    }
    void fetch() {
        const size_t before = posted_.size();
        D::getModuleAndH5InfoFromService(params());
        // Some fetches end without posting, so the wait also accepts the end of fetching. Its
        // result is not checked here; the tests judge by what was posted and stored.
        pumpUntil([&] { return posted_.size() > before || !D::isFetching(); });
        // A short extra run, so that a second, unwanted post would be caught as well.
        pump(std::chrono::milliseconds(10));
    }
    // A flag that is not set reads as "(none)" and so cannot pass for "0".
    std::string flag() { return defaults().string("refreshUserModule").value_or("(none)"); }
    static std::vector<int64_t> storedModules() {
        std::vector<int64_t> out;
        for (const auto& m : ModuleInfoDB::moduleInfoDBInstance().getAllModuleInfo("0")) {
            out.push_back(m["moduleId"].get<int64_t>());
        }
        return out;
    }

    std::vector<Value> posted_;
    platform::ObserverToken token_;
};

TEST_F(ModuleAndPackageListsTest, BothListsAreStoredAndAnnounced) {
    testsupport::LogCapture log;
    fetch();
    EXPECT_EQ(posted_, std::vector<Value>{1});
    EXPECT_EQ(flag(), "1");
    EXPECT_EQ(storedModules(), (std::vector<int64_t>{5, 7, 24, 31}));
    const Value latest = NewH5PackDB::newH5PackDBInstance().getNewPackInfoByModuleIdFromDB(5);
    EXPECT_EQ(latest["packVersion"], "1.1.0");
    // An MD5 sum written in hexadecimal has 32 characters.
    EXPECT_EQ(latest["md5ForPack"].get<std::string>().size(), 32u);

    const auto modules = service().requestsTo(kModules);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].formCharset, "GB18030");
    // The iOSAPILevel parameter goes out as phoneAPILevel. A multimap comparison does not see the
    // order of different fields, so the order is checked separately below.
    EXPECT_EQ(modules[0].form, (std::multimap<std::string, std::string>{{"hostId", "4"},
                                                                        {"versionCode", "320"},
                                                                        {"phoneAPILevel", "9.3.2"},
                                                                        {"webId", "1001"},
                                                                        {"orgId", "组织9"}}));
    // "hostId=4&" is 9 characters long, so this checks that hostId is the first field in the body.
    EXPECT_EQ(modules[0].body.substr(0, 9), "hostId=4&");
    const auto packages = service().requestsTo(kPackages);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].formCharset, "UTF-8");
    EXPECT_EQ(packages[0].field("hostId"), "4");
    // With nothing installed the field is still sent, but without a value.
    EXPECT_EQ(packages[0].field("currentH5"), "");

    const auto records = log.runRecords(D::kPageId);
    // Two requests with a start and an end record each make four. The "bt" value is the same in
    // both records of a request.
    ASSERT_EQ(records.size(), 4u);
    const std::string base = Settings::current().host("groupMessage");
    EXPECT_EQ(records[0].text("rn"), "获取首页模块列表");
    EXPECT_EQ(records[0].text("ru"), base + kModules +
                                         "?hostId=4&versionCode=320&phoneAPILevel=9.3.2&webId="
                                         "1001&orgId=组织9");
    EXPECT_EQ(records[1].text("re"), "SUCCESS");
    EXPECT_EQ(records[1].text("bt"), records[0].text("bt"));
    EXPECT_EQ(records[2].text("rn"), "获取最新离线包信息");
    EXPECT_EQ(records[2].text("ru"), base + kPackages + "?hostId=4&currentH5=");
    EXPECT_EQ(records[3].text("re"), "SUCCESS");
}

TEST_F(ModuleAndPackageListsTest, ThePackageListTellsTheInstalledVersions) {
    auto& installed = CurrentH5PackDB::currentH5PackDBInstance();
    ASSERT_TRUE(
        installed.insertOrUpdateCurrentH5PackInfo({{"moduleId", 5}, {"packVersion", "1.0.2"}}));
    ASSERT_TRUE(
        installed.insertOrUpdateCurrentH5PackInfo({{"moduleId", 24}, {"packVersion", "2.1.0"}}));
    fetch();
    // Each installed package is written as id:version, and "$" stands between two of them.
    EXPECT_EQ(service().lastRequestTo(kPackages).value().field("currentH5"), "5:1.0.2$24:2.1.0");
}

// Every outcome but a stored latest-package list leaves the flag at "0" and posts 0.
TEST_F(ModuleAndPackageListsTest, FailedOutcomesPostZero) {
    // One failing outcome: path says which of the two requests gets the scripted reply, and the
    // other request is answered as usual.
    struct Case {
        std::string what;
        std::string path;
        std::optional<standin::Reply> reply;  // nothing: the service is unreachable
        std::string content;                  // start of the failure record's content
        std::string result;
        bool packageListAsked;
    };
    auto json = [](const Value& v) { return standin::Reply::json(v); };
    // A failed module list ends the fetch before the package list is asked for, hence false in the
    // first four rows. An empty or absent package list is logged as SUCCESS and still posts 0. A
    // refusal is logged differently per list: as a format error for modules, as FAILED for
    // packages. The reply appears in the content with its quotes escaped, and the comma after
    // "返回失败" differs between the two lists.
    const std::vector<Case> cases = {
        {"module list not JSON", kModules, standin::Reply::text("<html>"),
         "error=", "Response Data Format Error", false},
        {"module list refused", kModules, json({{"_rc", "error"}}),
         "error=返回失败，resString={\\\"_rc", "Response Data Format Error", false},
        {"module list missing", kModules, json({{"_rc", "success"}}),
         "error=数据返回错误，resString=", "Response Data Format Error", false},
        {"module list empty", kModules,
         json({{"_rc", "success"}, {"homeModuleList", Value::array()}}),
         "error=数据返回错误，resString=", "Response Data Format Error", false},
        {"package list not JSON", kPackages, standin::Reply::text("oops"),
         "error=", "Response Data Format Error", true},
        {"package list refused", kPackages, json({{"_rc", "fail"}}),
         "error=返回失败, resString={\\\"_rc", "FAILED", true},
        {"package list empty", kPackages, json({{"_rc", "success"}, {"targetH5", Value::array()}}),
         "", "SUCCESS", true},
        {"package list missing", kPackages, json({{"_rc", "success"}}), "", "SUCCESS", true},
    };
    for (const Case& c : cases) {
        posted_.clear();
        // Posts, request log and flag carry over between rows, so they are reset before the next
        // reply is scripted.
        service().clearRequests();
        defaults().setString("refreshUserModule", "0");
        service().script(c.path, *c.reply);
        testsupport::LogCapture log;
        fetch();
        EXPECT_EQ(posted_, std::vector<Value>{0}) << c.what;
        EXPECT_EQ(flag(), "0") << c.what;
        EXPECT_EQ(service().requestsTo(kPackages).size(), c.packageListAsked ? 1u : 0u) << c.what;
        const auto last = log.lastRunRecord(D::kPageId);
        ASSERT_TRUE(last) << c.what;
        EXPECT_EQ(last->text("re"), c.result) << c.what;
        // This is a prefix test: rfind from position 0 finds a match at 0 or none. The rows with
        // an empty content accept whatever the record holds.
        EXPECT_EQ(packagetest::contentOf(*last).rfind(c.content, 0), 0u)
            << c.what << ": " << packagetest::contentOf(*last);
        EXPECT_EQ(last->text("le"), c.result == "SUCCESS" ? "INFO" : "WARNING") << c.what;
    }
}

TEST_F(ModuleAndPackageListsTest, AnUnreachableServicePostsZero) {
    service().stop();
    testsupport::LogCapture log;
    fetch();
    EXPECT_EQ(posted_, std::vector<Value>{0});
    EXPECT_EQ(flag(), "0");
    const auto last = log.lastRunRecord(D::kPageId);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text("re"), "Connect Server Failed");
    // The platform's error description follows "error=", where the recommendation request writes
    // it without that prefix.
    EXPECT_EQ(packagetest::contentOf(*last).rfind("error=Error Domain=", 0), 0u);
}

// The store wrote its own record; nothing is posted, the flag stays, the old list stays.
TEST_F(ModuleAndPackageListsTest, AModuleListTheStoreRefusesStopsQuietly) {
    ModuleInfoDB::moduleInfoDBInstance().insertModuleInfoArray(
        Value::array({{{"moduleId", 3}, {"moduleName", "旧"}}}));
    // The trigger refuses module 7 alone and lets the other rows in. ABORT takes back just the
    // failing statement, so the store itself has to undo the rows already written and the removal
    // of the old list.
    ASSERT_EQ(
        schematest::execShared("CREATE TRIGGER refuse BEFORE INSERT ON module_info_table "
                               "WHEN NEW.module_id = 7 BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        SQLITE_OK);
    testsupport::LogCapture log;
    D::getModuleAndH5InfoFromService(params());
    // No post will come, so the end of fetching is the one thing to wait for.
    ASSERT_TRUE(pumpUntil([] { return !D::isFetching(); }));
    pump(std::chrono::milliseconds(10));
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(flag(), "0");
    EXPECT_TRUE(service().requestsTo(kPackages).empty());
    // Module 3 alone shows that the old list was kept and no part of the new one stayed behind.
    EXPECT_EQ(storedModules(), (std::vector<int64_t>{3}));
    EXPECT_TRUE(log.hasRunRecord(ModuleInfoDB::kPageId, "Insert Failed"));
    EXPECT_EQ(log.runRecords(D::kPageId).size(), 1u);  // the start record only
}

// A fetch asked for while one runs is kept and runs when it ends; of several only the last one
// runs, so the identity that asked last is left with its own lists.
TEST_F(ModuleAndPackageListsTest, AFetchAskedMeanwhileRunsWhenTheFirstEnds) {
    auto modules = [](int id) {
        return standin::Reply::json(
            {{"_rc", "success"},
             {"homeModuleList", Value::array({{{"moduleId", id}, {"moduleName", "m"}}})}});
    };
    // The two replies are used in order: 11 for the first fetch and 22 for the one that was kept.
    service().script(kModules, modules(11));
    service().script(kModules, modules(22));
    // The loop is not pumped between the three calls, so the first is still running when the
    // others arrive. The third then takes the place of the second.
    D::getModuleAndH5InfoFromService(4, "320", "9.3.2", "1001", "9");
    D::getModuleAndH5InfoFromService(4, "320", "9.3.2", "1002", "9");
    D::getModuleAndH5InfoFromService(4, "320", "9.3.2", "1003", "9");
    EXPECT_TRUE(D::isFetching());
    ASSERT_TRUE(pumpUntil([&] { return posted_.size() == 2 && !D::isFetching(); }));
    pump(std::chrono::milliseconds(10));
    EXPECT_EQ(posted_, (std::vector<Value>{1, 1}));
    std::vector<std::string> asked;
    for (const auto& r : service().requestsTo(kModules))
        asked.push_back(r.field("webId").value_or(""));
    // The request for 1002 is never sent. Two fetches ran, so there are two posts and two package
    // requests, and the stored list is that of the second reply.
    EXPECT_EQ(asked, (std::vector<std::string>{"1001", "1003"}));
    EXPECT_EQ(service().requestsTo(kPackages).size(), 2u);
    EXPECT_EQ(storedModules(), std::vector<int64_t>{22});
    EXPECT_EQ(flag(), "1");

    // A package list asked for meanwhile is kept the same way.
    posted_.clear();
    D::getModuleAndH5InfoFromService(params());
    // This asks for the package list alone, so it adds a package request but no module request.
    D::getNewH5("");
    ASSERT_TRUE(pumpUntil([&] { return posted_.size() == 2 && !D::isFetching(); }));
    // The counts are totals for the whole test: 2 + 1 module requests, and 2 + 2 package requests.
    EXPECT_EQ(service().requestsTo(kModules).size(), 3u);
    EXPECT_EQ(service().requestsTo(kPackages).size(), 4u);
    EXPECT_EQ(service().requestsTo(kPackages).back().field("currentH5"), "");
}

TEST_F(ModuleAndPackageListsTest, HostIdIsAlwaysTheTextFour) {
    // The host id is passed as the number 4 here and left out of params() elsewhere; the form has
    // the text "4" both ways.
    D::getModuleAndH5InfoFromService(4, "320", "9.3.2", "1001", "9");
    ASSERT_TRUE(pumpUntil([&] { return !posted_.empty(); }));
    EXPECT_EQ(service().requestsTo(kModules).at(0).field("hostId"), "4");
}

}  // namespace
