/*
 * Drives the class roster screen against a scripted service: the password gate, loading and
 * colouring of rows, switching class, dialling, and opening the student editor. Most tests start
 * from a loaded roster by storing the flag that a passed gate leaves behind, while the gate tests
 * open the screen without it. Replies arrive while the test pumps, so a check made straight after
 * a call sees the state before any answer. Delays and scripted replies apply to coming requests
 * and must be set up before the call that sends them.
 */
#include "classes/UnitManageViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "account/SavedCredentials.h"
#include "app/ClientStoryboard.h"
#include "classes/ClassListRequest.h"
#include "classes/StuModifyViewController.h"
#include "core/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Storyboard.h"
#include "support/LogCapture.h"
#include "unit/classes/ClassTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using platform::Value;

// Keeps the storyboard and the navigation controller of the screen opened last, so a test can
// count the controllers on the stack to see whether an editor was pushed.
class UnitManageViewControllerTest : public classtest::ClassTest {
  protected:
    // The password saved here is the one the gate compares with, so tests that pass the gate type
    // "123456".
    void SetUp() override {
        ClassTest::SetUp();
        SavedCredentials::save("teacher", "123456");
        board_ = ClientStoryboard::create();
    }

    // Each call replaces nav_, so stack checks after a second open refer to the newer screen.
    std::shared_ptr<UnitManageViewController> open() {
        auto roster = std::dynamic_pointer_cast<UnitManageViewController>(
            board_->instantiateViewControllerWithIdentifier(ClientStoryboard::kUnitManageScene));
        nav_ = show(roster);
        return roster;
    }
    // Stores the same "1" that a correct password stores, so a screen opened afterwards loads
    // without asking. Call it before open().
    static void verified() {
        platform::UserDefaults::standard().setString("verifyUnitDataManagePower", "1");
    }
    // The first class has nine students, so nine rows mean its list has arrived. The extra second
    // lets the remaining interface work finish before a test looks at cells or toasts. EXPECT is
    // used because ASSERT cannot return from a function that has a result.
    std::shared_ptr<UnitManageViewController> openLoaded() {
        verified();
        auto roster = open();
        EXPECT_TRUE(pumpUntil([&] { return roster->stuArray().size() == 9; }));
        pump(1s);
        return roster;
    }
    // Matching on the title keeps other dialogs, such as the class sheet or the call confirmation,
    // from being taken for the gate. The result is null when no alert is up or a different one is.
    static std::shared_ptr<AlertController> gate() {
        auto alert = AlertController::visibleAlert();
        return alert && alert->title() == "安全验证" ? alert : nullptr;
    }
    // A failed ASSERT leaves just this helper and the calling test goes on, so callers check the
    // outcome themselves.
    void answerGate(const std::string& typed, const std::string& button) {
        auto alert = gate();
        ASSERT_TRUE(alert);
        alert->textFields().at(0)->setText(typed);
        ASSERT_TRUE(alert->respond(button));
        pump(1s);
    }
    // The controls of a row's contact box.
    static std::vector<std::shared_ptr<Button>> controls(UnitManageViewController& roster, long row,
                                                         long boxTag) {
        std::vector<std::shared_ptr<Button>> out;
        auto cell = roster.tableView()->cellAt({0, row});
        // A row without a cell gives an empty list, the same result as a box without buttons.
        if (!cell) return out;
        // Buttons keep their subview order: index 0 is the contact's name or the add icon, and
        // index 1 the phone icon when there is one.
        for (const auto& v : cell->contentView()->viewWithTag(boxTag)->subviews())
            if (auto b = std::dynamic_pointer_cast<Button>(v)) out.push_back(b);
        return out;
    }
    static std::vector<std::string> names(const UnitManageViewController& roster) {
        std::vector<std::string> out;
        for (const auto& r : roster.stuArray()) out.push_back(r["stu_name"].get<std::string>());
        return out;
    }

    std::shared_ptr<Storyboard> board_;
    std::shared_ptr<NavigationController> nav_;
};

TEST_F(UnitManageViewControllerTest, Gate) {
    struct Case {
        const char* name;
        // Absent means that the password is removed from storage, which is a different case from a
        // saved password that is empty.
        std::optional<std::string> saved;
        std::string typed;
        bool passes;
        // Expected only when the entry has text left after trimming and does not match. A blank
        // entry is refused without a FAILED record.
        bool failureRecord;
    };
    // Trimming covers ASCII blanks, the full-width space and the no-break space, so " 123456\n"
    // becomes "123456" and passes, while two full-width spaces become nothing and are refused. An
    // empty entry is refused even when the saved password is empty too, so equality alone does not
    // open the gate.
    const std::vector<Case> cases = {
        {"trimmed match", "123456", " 123456\n", true, false},
        {"full-width spaces trimmed", "123456", "\u3000123456\u00A0", true, false},
        {"only full-width spaces", "123456", "\u3000\u3000", false, false},
        {"empty entry", "123456", "", false, false},
        {"blank entry", "123456", "  \n", false, false},
        {"wrong entry", "123456", "654321", false, true},
        {"no saved password", std::nullopt, "123456", false, true},
        {"no saved password, empty entry", std::nullopt, "", false, false},
        {"empty saved password", "", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A passing case stores this flag, and without the removal the next screen would skip the
        // gate.
        platform::UserDefaults::standard().remove("verifyUnitDataManagePower");
        if (c.saved) {
            SavedCredentials::save("teacher", *c.saved);
        } else {
            SavedCredentials::removePassword();
        }
        // Capture begins before the screen opens, so the password search below covers the records
        // of the whole case.
        testsupport::LogCapture log;
        auto roster = open();
        ASSERT_TRUE(gate());
        EXPECT_EQ(gate()->message(), "为了确保学生信息安全，请再次输入登录密码");
        // The field is held on its own because its alert is closed by the answer, and the test
        // still has to see that the text was cleared.
        auto field = gate()->textFields().at(0);
        EXPECT_TRUE(field->isSecureTextEntry());
        EXPECT_EQ(field->placeholder(), "请输入密码");
        answerGate(c.typed, "确定");
        EXPECT_EQ(field->text(), "") << "the typed text is dropped";
        if (c.passes) {
            EXPECT_FALSE(gate());
            EXPECT_EQ(platform::UserDefaults::standard().string("verifyUnitDataManagePower"), "1");
            EXPECT_TRUE(pumpUntil([&] { return roster->stuArray().size() == 9; }));
        } else {
            // A refusal brings the gate back with another message. Nothing has loaded behind it:
            // the rows are empty and the class list has no value yet.
            ASSERT_TRUE(gate());
            EXPECT_EQ(gate()->message(), "您输入的密码有误，请重新输入");
            EXPECT_TRUE(roster->stuArray().empty());
            EXPECT_FALSE(roster->unitArray());
        }
        EXPECT_EQ(log.hasRunRecord("verifyCode.view", "FAILED"), c.failureRecord);
        // Neither the saved password nor the wrong entry may show up in the fields of a log
        // record.
        for (const auto& record : log.records()) {
            EXPECT_EQ(record.fields.dump().find("123456"), std::string::npos);
            EXPECT_EQ(record.fields.dump().find("654321"), std::string::npos);
        }
        // Refused cases leave a gate on screen; it is closed here so that the next case finds its
        // own.
        if (gate()) {
            ASSERT_TRUE(gate()->respond("取消"));
        }
        pump(1s);
    }
}

TEST_F(UnitManageViewControllerTest, CancelLeavesItEmptyAndTheGateComesBack) {
    testsupport::LogCapture log;
    auto roster = open();
    answerGate("", "取消");
    EXPECT_FALSE(gate());
    // Cancelling is stored under its own key, with the spelling used here, and does not count as
    // having passed.
    EXPECT_EQ(platform::UserDefaults::standard().string("cancleVerifyUnitDataManagePower"), "1");
    EXPECT_TRUE(roster->stuArray().empty());
    const auto records = log.runRecords("unitManage.view");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(classtest::contentOf(records[0]), "弹出验证对话框");
    EXPECT_EQ(classtest::contentOf(records[1]), "用户取消验证");
    ASSERT_EQ(roster->navigationItem().rightBarButtonItems().size(), 2u);
    EXPECT_EQ(roster->navigationItem().rightBarButtonItems()[1]->title(), "短信验证");
    // Stands for coming back to the screen: the passed flag is still missing, so the gate is shown
    // again.
    roster->viewDidAppear(false);
    EXPECT_TRUE(gate());
}

// The first screen goes through the real gate instead of verified(), which proves that a correct
// answer itself is what lets the second screen load directly.
TEST_F(UnitManageViewControllerTest, OncePerLogin) {
    auto first = open();
    answerGate("123456", "确定");
    ASSERT_TRUE(pumpUntil([&] { return first->stuArray().size() == 9; }));
    EXPECT_EQ(first->navigationItem().rightBarButtonItems().size(), 1u) << "no 短信验证 any more";
    auto second = open();
    EXPECT_FALSE(gate());
    EXPECT_TRUE(pumpUntil([&] { return second->stuArray().size() == 9; }));
}

TEST_F(UnitManageViewControllerTest, LoadsTitleRowsAndColours) {
    auto roster = openLoaded();
    EXPECT_EQ(roster->titleControl()->currentTitle(), "三年级二班");
    EXPECT_TRUE(roster->btnAdd()->isEnabled());
    // Nine rows less the one without a contact, the two awaiting confirmation and the closed one
    // leave 5. The row with a pending adjustment is counted as valid although its name is grey.
    EXPECT_EQ(toasts().back(), "该班级的有效学生数为 5 人");
    // 张小明: valid, two contacts with phones.
    auto first = controls(*roster, 0, UnitManageViewController::kConTag);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->currentTitle(), "张伟");
    // Colour is carried by attributed text, so a name in the normal colour has none.
    EXPECT_FALSE(first[0]->titleLabel()->attributedText());
    EXPECT_EQ(first[1]->displayText(), "[icon_phone]");
    // The tag is 1000 plus the row, and the tap handler gets back to the student through it.
    EXPECT_EQ(first[0]->tag(), 1000);
    EXPECT_EQ(controls(*roster, 0, UnitManageViewController::kCon2Tag).size(), 2u);
    struct Colour {
        long row;
        std::optional<Color> colour;
    };
    // 刘小芳 (adjustment) grey, 赵小丽 (2) and 陈小军 (3) grey, 王小刚 (0) red.
    for (const auto& c : std::vector<Colour>{{1, Color::grayColor()},
                                             {6, Color::grayColor()},
                                             {7, Color::grayColor()},
                                             {8, Color::redColor()}}) {
        SCOPED_TRACE(c.row);
        auto name = controls(*roster, c.row, UnitManageViewController::kConTag).at(0);
        ASSERT_TRUE(name->titleLabel()->attributedText());
        EXPECT_EQ(name->titleLabel()->attributedText()->runs().at(0).attributes.color, c.colour);
    }
    // 李小红 has no contact: one add icon, nothing in the second box.
    auto none = controls(*roster, 5, UnitManageViewController::kConTag);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0]->displayText(), "[icon_add_person]");
    EXPECT_TRUE(controls(*roster, 5, UnitManageViewController::kCon2Tag).empty());
    // 陈小军 (3) without a second contact offers no second add icon; 王小刚 (0) does.
    EXPECT_TRUE(controls(*roster, 7, UnitManageViewController::kCon2Tag).empty());
    EXPECT_EQ(controls(*roster, 8, UnitManageViewController::kCon2Tag).at(0)->displayText(),
              "[icon_add_person]");
}

TEST_F(UnitManageViewControllerTest, ClassChoiceChangesTheTitleAtOnce) {
    auto roster = openLoaded();
    roster->titleControl()->tap();
    pump(1s);
    auto sheet = AlertController::visibleAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "选择班级");
    ASSERT_TRUE(sheet->respond("三年级三班"));
    pump(std::chrono::milliseconds(400));
    EXPECT_EQ(roster->titleControl()->currentTitle(), "三年级三班");
    // Indexes start at 0, so the second class is 1.
    EXPECT_EQ(roster->selectIndex(), 1);
    EXPECT_TRUE(pumpUntil([&] { return roster->stuArray().size() == 2; }));
    EXPECT_EQ(names(*roster), (std::vector<std::string>{"郑小雨", "冯小雪"}));
}

TEST_F(UnitManageViewControllerTest, ALateListForAnotherClassChangesNothing) {
    auto roster = openLoaded();
    // Holds back the reply for class 1, so that the list for class 0, asked for second, can arrive
    // first.
    service().delayNext(ClassManageRequests::kStudentListPath, 300ms);
    testsupport::LogCapture log;
    roster->getStuList(1);
    // Adding is disabled while a list is loading.
    EXPECT_FALSE(roster->btnAdd()->isEnabled());
    roster->getStuList(0);
    // Both replies are logged as SUCCESS, including the one that is ignored. Waiting for two
    // ensures that the late list has really arrived; otherwise the checks below would pass without
    // testing anything.
    EXPECT_TRUE(
        pumpUntil([&] { return log.runRecords("unitManage.view", "SUCCESS").size() == 2; }));
    pump(1s);
    EXPECT_EQ(roster->selectIndex(), 0);
    EXPECT_EQ(roster->titleControl()->currentTitle(), "三年级二班");
    EXPECT_EQ(roster->stuArray().size(), 9u);
    EXPECT_EQ(toasts().back(), "该班级的有效学生数为 5 人");
    // One copy is kept so that both iterators given to std::count belong to the same vector.
    const auto shown = toasts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "该班级的有效学生数为 1 人"), 0);
}

// Requests are never cancelled: an earlier student list that answers while a later one loads
// leaves the overlay up until the later one has answered.
TEST_F(UnitManageViewControllerTest, TheOverlayWaitsForTheLatestList) {
    struct Case {
        const char* name;
        int64_t earlier, later;  // class indexes, in the order asked
        std::vector<std::string> shownAfter;
    };
    // The second case asks for the same class twice, so comparing class indexes is not enough to
    // tell that the first reply is outdated.
    const std::vector<Case> cases = {
        {"a list of the class chosen before",
         1,
         0,
         {"张小明", "刘小芳", "孙小伟", "周小燕", "吴小东", "李小红", "赵小丽", "陈小军",
          "王小刚"}},
        {"an earlier list of the same class", 1, 1, {"郑小雨", "冯小雪"}},
    };
    const std::string path = ClassManageRequests::kStudentListPath;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto roster = openLoaded();
        service().clearScripts();
        testsupport::LogCapture log;
        // The capture starts after openLoaded, so the first load is not counted.
        const auto answered = [&] { return log.runRecords("unitManage.view", "SUCCESS").size(); };
        // The service's request list grows over the test, so arrival is measured from this
        // starting count.
        const size_t sent = service().requestsTo(path).size();
        service().delayNext(path, 400ms);
        roster->getStuList(c.earlier);
        // The later request leaves once the earlier one is at the service, so it answers last.
        ASSERT_TRUE(pumpUntil([&] { return service().requestsTo(path).size() == sent + 1; }));
        // With 400 ms for the earlier reply and 1500 ms for this one, sent later, there is a gap
        // of at least 1100 ms in which the overlay can be checked.
        service().delayNext(path, 1500ms);
        roster->getStuList(c.later);
        // The first SUCCESS belongs to the earlier request, so one overlay must still be up for
        // the later one.
        ASSERT_TRUE(pumpUntil([&] { return answered() == 1; }));
        EXPECT_EQ(ProgressOverlay::visibleOverlays().size(), 1u) << "the later list still loads";
        ASSERT_TRUE(pumpUntil([] { return ProgressOverlay::visibleOverlays().empty(); }));
        EXPECT_EQ(answered(), 2u);
        EXPECT_EQ(names(*roster), c.shownAfter);
    }
}

TEST_F(UnitManageViewControllerTest, NoRowOfTheLastClassUnderTheNextOne) {
    struct Case {
        const char* name;
        std::optional<standin::Reply> reply;  // the next class's list answers late when absent
        std::vector<std::string> shownAfter;
    };
    standin::Reply serverError = standin::Reply::text("");
    serverError.status = 500;
    // The first three cases fail in different ways, by HTTP status, by the result code in the
    // reply and by a body that is not JSON, and all must end with an empty roster. The last one
    // succeeds late.
    const std::vector<Case> cases = {
        {"its list fails", serverError, {}},
        {"its list is refused", standin::Reply::json({{"_rc", "error"}}), {}},
        {"its list is unreadable", standin::Reply::text("<html>"), {}},
        {"its list is still loading", std::nullopt, {"郑小雨", "冯小雪"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto roster = openLoaded();
        service().clearScripts();
        if (c.reply) {
            service().script(ClassManageRequests::kStudentListPath, *c.reply);
        } else {
            service().delayNext(ClassManageRequests::kStudentListPath, 300ms);
        }
        // The sheet's choice of 三年级三班; at once, before any reply, the title and the rows
        // both belong to it.
        roster->getStuList(1);
        EXPECT_EQ(roster->titleControl()->currentTitle(), "三年级三班");
        // No pumping has happened since the call, so the old rows must have been cleared inside
        // getStuList itself, and the table must already agree with the array.
        EXPECT_TRUE(roster->stuArray().empty());
        EXPECT_EQ(roster->tableView()->numberOfRowsInSection(0), 0);
        // Selects row 0 while the list is empty, as a tap on a row that has just gone would. A
        // stack of one is the roster alone.
        roster->didSelectRowAtIndexPath(roster->tableView().get(), {0, 0});
        EXPECT_EQ(nav_->viewControllers().size(), 1u) << "no editor for a row of 三年级二班";
        ASSERT_TRUE(pumpUntil([] { return ProgressOverlay::visibleOverlays().empty(); }));
        pump(1s);
        EXPECT_EQ(names(*roster), c.shownAfter);
        // The add button comes back only with a list that loaded; after a failure it stays
        // disabled.
        EXPECT_EQ(roster->btnAdd()->isEnabled(), !c.shownAfter.empty());
        if (c.shownAfter.empty()) continue;
        roster->didSelectRowAtIndexPath(roster->tableView().get(), {0, 0});
        pump(1s);
        ASSERT_EQ(nav_->viewControllers().size(), 2u);
        auto editor =
            std::dynamic_pointer_cast<StuModifyViewController>(nav_->viewControllers()[1]);
        ASSERT_TRUE(editor);
        // The editor must get the id of the class now chosen: "9002" belongs to index 1 and "9001"
        // to index 0.
        EXPECT_EQ(editor->unitId(), "9002");
        EXPECT_EQ(editor->stuDict()->value("stu_name", ""), "郑小雨");
    }
}

TEST_F(UnitManageViewControllerTest, TheSameClassAgainKeepsItsRows) {
    auto roster = openLoaded();
    // The delay keeps the reload pending while the rows are checked.
    service().delayNext(ClassManageRequests::kStudentListPath, 300ms);
    roster->getStuList(0);
    EXPECT_EQ(roster->stuArray().size(), 9u) << "no empty flash when the editor comes back";
    ASSERT_TRUE(pumpUntil([] { return ProgressOverlay::visibleOverlays().empty(); }));
    // A failed reload of the same class keeps its rows.
    service().script(ClassManageRequests::kStudentListPath,
                     standin::Reply::json({{"_rc", "error"}}));
    // The refusal was scripted after the first reload had ended, so it is this request that
    // receives it.
    roster->getStuList(0);
    ASSERT_TRUE(pumpUntil([] { return ProgressOverlay::visibleOverlays().empty(); }));
    pump(1s);
    EXPECT_EQ(roster->stuArray().size(), 9u);
}

TEST_F(UnitManageViewControllerTest, Dialling) {
    EXPECT_EQ(UnitManageViewController::dialMessage("张小明", "张伟", "13800000101", 1),
              "呼叫张小明的第一联系人\n张伟\n13800000101");
    EXPECT_EQ(UnitManageViewController::dialMessage("张小明", "李娜", "13900000102", 2),
              "呼叫张小明的第二联系人\n李娜\n13900000102");
    // A number is dialable when it has at least one digit and nothing else but an optional plus in
    // front. "+" alone has no digit, and "1+38" has its plus in the wrong place.
    for (const auto& [number, dialable] :
         std::vector<std::pair<std::string, bool>>{{"13800000101", true},
                                                   {"+8613800000101", true},
                                                   {"", false},
                                                   {"+", false},
                                                   {"138 0000", false},
                                                   {"1380000;0101", false},
                                                   {"1+38", false}}) {
        EXPECT_EQ(UnitManageViewController::isDialable(number), dialable) << number;
    }
    auto roster = openLoaded();
    // Index 1 of the second contact's box is the phone icon.
    controls(*roster, 0, UnitManageViewController::kCon2Tag).at(1)->tap();
    pump(1s);
    auto alert = AlertController::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "请核对联系人信息是否正确");
    EXPECT_EQ(alert->message(), "呼叫张小明的第二联系人\n李娜\n13900000102");
    ASSERT_TRUE(alert->respond("呼叫"));
    pump(1s);
    // The whole list is compared, so the number must have been dialled exactly once, and only
    // after the dialog was confirmed.
    EXPECT_EQ(Application::shared().dialledNumbers(), std::vector<std::string>{"13900000102"});
    // 周小燕's mobile does not decipher: no dialog.
    controls(*roster, 3, UnitManageViewController::kConTag).at(1)->tap();
    pump(1s);
    EXPECT_FALSE(AlertController::visibleAlert());
}

TEST_F(UnitManageViewControllerTest, NoPhonesOnAPad) {
    // The device has to be changed before the screen opens, because the cells are built while the
    // roster loads. The one button left on a pad is the contact's name; the phone icon is gone.
    auto settings = Settings::current();
    settings.device.model = "iPad";
    settings.device.idiom = "pad";
    Settings::install(settings);
    auto roster = openLoaded();
    EXPECT_EQ(controls(*roster, 0, UnitManageViewController::kConTag).size(), 1u);
}

TEST_F(UnitManageViewControllerTest, TapsOpenTheEditorOnlyForARowInTheList) {
    auto roster = openLoaded();
    // A control whose row cannot be found does nothing.
    auto stray = std::make_shared<Button>();
    // By the 1000 plus row rule this tag means row 42, far beyond the nine loaded.
    stray->setTag(1000 + 42);
    roster->conNameIsTapEvent(stray.get());
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    // 赵小丽's first contact: type 2 with her record.
    controls(*roster, 6, UnitManageViewController::kConTag).at(0)->tap();
    pump(1s);
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    auto editor = std::dynamic_pointer_cast<StuModifyViewController>(nav_->viewControllers()[1]);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->operateType(), 2);
    EXPECT_EQ(editor->unitId(), "9001");
    EXPECT_EQ(editor->stuDict()->value("stu_name", ""), "赵小丽");
}

TEST_F(UnitManageViewControllerTest, NoClasses) {
    // The reply is a success whose class list is null. It is scripted before open(), which with
    // the flag set sends the request straight away.
    service().script(ClassListRequest::kPath,
                     standin::Reply::json({{"_rc", "success"}, {"classList", nullptr}}));
    verified();
    auto roster = open();
    // A value that is present but empty means that the classes were loaded and there are none;
    // before the reply there is no value at all.
    EXPECT_TRUE(pumpUntil([&] { return roster->unitArray().has_value(); }));
    pump(1s);
    EXPECT_TRUE(roster->unitArray()->empty());
    // With no class to choose, the title control is not created.
    EXPECT_FALSE(roster->titleControl());
    EXPECT_EQ(toasts().back(), "非常抱歉，您没有权限班级");
    EXPECT_FALSE(roster->btnAdd()->isEnabled());
}

}  // namespace
