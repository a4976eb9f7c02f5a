// The conversation detail and its one-field editor against the stand-in's directory: the name
// and the recipients' names, the label above them, the download the detail starts when the
// directory is empty (also while the editor covers it), and the rename.
#include "contacts/DealContact.h"
#include "logging/ZamLog.h"
#include "messaging/screens/OnlyOneEditViewController.h"
#include "messaging/screens/SeeGroupDetailViewController.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using Detail = SeeGroupDetailViewController;

TEST(SeeGroupDetailLabel, ByTheLoggedInSideAndTheConversation) {
    struct Case {
        const char *userType, *msgType, *destUserType, *label;
    };
    // A user of type "2" gets the teachers' label for both conversation types. Otherwise the two
    // types choose together: "gg" gives departments for "0" and classes for "2", while "cc" gives
    // colleagues for "0" and students for "2". An unknown msgType or an empty destUserType falls
    // back to the label for everyone, and an empty userType is treated like "0".
    const Case cases[] = {
        {"2", "gg", "2", "所有老师"},  {"2", "cc", "0", "所有老师"}, {"0", "gg", "0", "所有部门"},
        {"0", "gg", "2", "所有班级"},  {"0", "cc", "0", "所有同事"}, {"0", "cc", "2", "所有学生"},
        {"0", "zok", "2", "所有人员"}, {"0", "cc", "", "所有人员"},  {"", "gg", "2", "所有班级"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Detail::namesLabel(c.userType, c.msgType, c.destUserType), c.label)
            << c.userType << " " << c.msgType << " " << c.destUserType;
    }
}

class SeeGroupDetailTest : public MsgScreensTest {
  protected:
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        sync(kTeacherWebId);
    }
    // The observer is added before the download starts, so its end cannot be missed. A failed wait
    // ends this helper but not the test that called it, because a fatal assertion returns from its
    // own function only.
    void downloadDirectory() {
        bool done = false;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            DealContact::kNotificationName, nullptr,
            [&done](const platform::Notification&) { done = true; });
        DealContact::create()->dealContact();
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    // The old recipients go first; otherwise those of the previous case would remain in the group.
    void storeUnits(const std::string& group, const std::vector<std::string>& ids) {
        auto& store = BektMsgGroupDB::getBektDBInstance();
        store.deleteGroupInfo(group);
        for (const auto& id : ids) store.insertGroupInfoV2(Value(group), Value(id));
    }
    // The fields are set before the screen is shown, because loading the view already reads them.
    // The fixed name "对方" is the fallback the cases expect when neither an alias nor a unit gives
    // a name.
    std::shared_ptr<Detail> openDetail(const std::string& group, const std::string& msgType,
                                       const std::string& destId, const std::string& destUserType) {
        auto detail = std::dynamic_pointer_cast<Detail>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                Detail::kSceneIdentifier));
        detail->setMsgGroupId(group);
        detail->setMsgType(msgType);
        detail->setDestId(destId);
        detail->setDestUserType(destUserType);
        detail->setDestInfo("对方");
        show(detail);
        return detail;
    }
};

TEST_F(SeeGroupDetailTest, NamesOfTheConversationAndItsRecipients) {
    downloadDirectory();
    struct Case {
        const char* name;
        std::string msgType;
        std::optional<std::string> alias;
        std::vector<std::string> units;  // stored recipient ids
        std::string destId;
        std::string shown;
        std::vector<std::string> names;
    };
    // The names list follows destId, where the trailing comma adds no empty entry and the unknown
    // id 9999 becomes "不在通讯录中". The title is the alias if it is not empty, and even "0" counts as
    // one. Without an alias, "gg" joins its units' names: 3102 and 3101 show as class one, then
    // class two, although the list keeps the order of destId. A single unknown unit gives the
    // fallback name, but next to a known unit it appears in the joined title.
    const Case cases[] = {
        {"cc with an alias",
         "cc",
         "家长群",
         {},
         "5102,9999,",
         "家长群",
         {"张子涵", "不在通讯录中"}},
        {"cc without alias", "cc", "", {}, "", "对方", {}},
        {"alias 0 is a name", "cc", "0", {}, "", "0", {}},
        {"gg of two known units",
         "gg",
         std::nullopt,
         {"3102", "3101"},
         "3102,3101,",
         "三年级一班,三年级二班",
         {"三年级二班", "三年级一班"}},
        {"gg of one unknown unit", "gg", std::nullopt, {"9999"}, "9999,", "对方", {"不在通讯录中"}},
        {"gg of a known and an unknown unit",
         "gg",
         std::nullopt,
         {"3102", "9999"},
         "3102,9999,",
         "三年级二班,不在通讯录中",
         {"三年级二班", "不在通讯录中"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& store = BektMsgGroupDB::getBektDBInstance();
        // The alias is written for each case, as empty text where there is none, so that the
        // previous case's alias does not stay in group 501.
        ASSERT_TRUE(store.updateMsgGroupAliasNameWithMsgGroupId("501", c.alias.value_or("")));
        storeUnits("501", c.units);
        auto detail = openDetail("501", c.msgType, c.destId, "2");
        EXPECT_EQ(detail->nameLabel()->text(), c.shown);
        EXPECT_EQ(detail->names(), c.names);
        EXPECT_EQ(detail->nameTypeLable()->text(), c.msgType == "gg" ? "所有班级" : "所有学生");
        // The directory is already there, so opening the detail must not start a download.
        EXPECT_TRUE(platform::ui::ProgressOverlay::visibleOverlays().empty());
        // Lets go of this case's window and gives the loop a second to finish its work before the
        // next case changes the store.
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

TEST_F(SeeGroupDetailTest, AnEmptyDirectoryIsDownloadedUnderTheOverlay) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::vector<std::string> names;
        std::vector<std::string> toasts;
        const char* label;
    };
    const std::string unitList = DealContact::kPath;
    // The order matters: the first two cases leave the directory empty, so the next one downloads
    // again, while "stored" fills it and has to be last. A failed download shows a toast and keeps
    // the label "成员". An empty list is no failure: the label is worked out, without names or a
    // toast.
    const Case cases[] = {
        {"failed",
         [&] {
             standin::Reply broken = standin::Reply::text("busy", "text/plain");
             broken.status = 500;
             service().script(unitList, broken);
         },
         {},
         {"数据返回异常"},
         "成员"},
        {"empty list",
         [&] {
             service().script(unitList, standin::Reply::json(
                                            {{"_rc", "success"}, {"unitList", Value::array()}}));
         },
         {},
         {},
         "所有班级"},
        {"stored", [] {}, {"三年级二班"}, {}, "所有班级"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Toasts and overlays are shared by the whole process, so the previous case's would
        // otherwise be counted here.
        platform::ui::Toast::reset();
        platform::ui::ProgressOverlay::reset();
        c.script();
        service().clearRequests();
        auto detail = openDetail("501", "gg", "3102,", "2");
        // The overlay's end marks the end of the download. The request count after it shows that
        // one download really ran.
        ASSERT_TRUE(
            pumpUntil([] { return platform::ui::ProgressOverlay::visibleOverlays().empty(); }));
        EXPECT_EQ(service().requestsTo(DealContact::kPath).size(), 1u);
        pump(std::chrono::milliseconds(300));
        EXPECT_EQ(detail->names(), c.names);
        EXPECT_EQ(toasts(), c.toasts);
        EXPECT_EQ(detail->nameTypeLable()->text(), c.label);
        window_.reset();
        pump(std::chrono::seconds(1));
        // Without this the scripted reply could also answer the next case's download.
        service().clearScripts();
    }
}

TEST_F(SeeGroupDetailTest, ADownloadThatEndsUnderTheEditorFillsTheNames) {
    // The editor goes up before the loop runs again: the download ends under it.
    auto detail = std::dynamic_pointer_cast<Detail>(
        platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
            Detail::kSceneIdentifier));
    detail->setMsgGroupId("501");
    detail->setMsgType("gg");
    detail->setDestId("3102,");
    detail->setDestUserType("2");
    // The window is built here instead of through openDetail, so that nothing pumps the loop
    // between loading the view and calling toEditName.
    window_ = std::make_shared<platform::ui::Window>();
    window_->setRootViewController(std::make_shared<platform::ui::NavigationController>(detail));
    window_->makeKeyAndVisible();
    ASSERT_TRUE(detail->isViewLoaded());
    // The visible overlay shows that the download has begun but not ended when the editor goes up.
    ASSERT_FALSE(platform::ui::ProgressOverlay::visibleOverlays().empty());
    detail->toEditName(nullptr);
    EXPECT_TRUE(detail->names().empty());
    auto editor =
        std::dynamic_pointer_cast<OnlyOneEditViewController>(detail->presentedViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(pumpUntil([&] { return !detail->names().empty(); }));
    EXPECT_TRUE(platform::ui::ProgressOverlay::visibleOverlays().empty());
    // Closing the editor must leave the one name as it is, neither cleared nor added a second
    // time.
    editor->back(nullptr);
    pump(std::chrono::seconds(1));
    EXPECT_EQ(detail->names(), std::vector<std::string>{"三年级二班"});
}

TEST_F(SeeGroupDetailTest, RenameStoresTheAliasAndAnEmptyNameKeepsTheEditorOpen) {
    downloadDirectory();
    testsupport::LogCapture log;
    auto detail = openDetail("502", "cc", "21001,21002,", "0");
    EXPECT_EQ(detail->nameLabel()->text(), "对方");
    detail->toEditName(nullptr);
    pump(std::chrono::milliseconds(500));
    auto editor =
        std::dynamic_pointer_cast<OnlyOneEditViewController>(detail->presentedViewController());
    ASSERT_TRUE(editor);
    // No alias is stored for group 502, so the field starts empty and does not offer the fallback
    // name shown in the detail.
    EXPECT_EQ(editor->textField()->text(), "");

    // An empty name is refused with a toast, and the editor stays presented.
    editor->save(nullptr);
    EXPECT_EQ(toasts(), std::vector<std::string>{"请输入名称"});
    EXPECT_EQ(detail->presentedViewController(), editor);

    // Two blanks are a name: the text is not trimmed, and both the store and the title get it
    // unchanged.
    editor->textField()->setText("  ");
    editor->save(nullptr);
    pump(std::chrono::milliseconds(500));
    EXPECT_FALSE(detail->presentedViewController());
    EXPECT_EQ(BektMsgGroupDB::getBektDBInstance().getMsgGroupAliasNameWithMsgGroupId("502"), "  ");
    EXPECT_EQ(detail->nameLabel()->text(), "  ");
    // The outer loop goes over the records, so the clicks come out in the order they were written.
    // Each name is searched with its quotation marks, because plain "保存" would also match the
    // record of the save without a name.
    std::vector<std::string> clicks;
    for (const auto& r : log.records(ZamLog::kClickLog)) {
        for (const char* name :
             {"点击会话组修改", "编辑会话组名称", "保存（未输入名称）", "保存"}) {
            if (r.fields.dump().find(std::string("\"") + name + "\"") != std::string::npos)
                clicks.push_back(name);
        }
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"点击会话组修改", "编辑会话组名称",
                                                "保存（未输入名称）", "保存"}));
}

}  // namespace
}  // namespace msgscreenstest
