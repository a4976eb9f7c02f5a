#include "classes/StuModifyViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ClientStoryboard.h"
#include "platform/ui/Storyboard.h"
#include "support/LogCapture.h"
#include "unit/classes/ClassTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using platform::Value;

// 张小明 of 三年级二班 as the roster holds him.
Value zhang() {
    // Tests copy this record and change single keys. As it stands, "con_zamflag" of "1" and
    // "attach_flag" of "0" give an unlocked editor with its switch on. The mobiles are plain
    // digits, because the roster has already deciphered them.
    return {{"stu_id", "800103"},
            {"stu_name", "张小明"},
            {"con_id", "c8001031"},
            {"con_name", "张伟"},
            {"con_mobile", "13800000101"},
            {"con_zamflag", "1"},
            {"con2_id", "c8001032"},
            {"con2_name", "李娜"},
            {"con2_mobile", "13900000102"},
            {"attach_conid", nullptr},
            {"old_conid", ""},
            {"attach_flag", "0"},
            {"sort_no", "a"}};
}

// Keeps the storyboard and the current navigation stack alive for the test and offers the steps
// that the tests share.
class StuModifyViewControllerTest : public classtest::ClassTest {
  protected:
    void SetUp() override {
        ClassTest::SetUp();
        board_ = ClientStoryboard::create();
    }

    // Type, class and record are set before the push, so the editor has them when it is shown. An
    // empty controller lies underneath, which gives the editor something to return to. Without a
    // record setStuDict() is not called at all, as for a new student.
    std::shared_ptr<StuModifyViewController> open(int64_t type,
                                                  const std::optional<Value>& record) {
        auto editor = std::dynamic_pointer_cast<StuModifyViewController>(
            board_->instantiateViewControllerWithIdentifier(ClientStoryboard::kStuModifyScene));
        editor->setOperateType(type);
        editor->setUnitId("9001");
        if (record) editor->setStuDict(*record);
        nav_ = show(std::make_shared<ViewController>());
        nav_->pushViewController(editor, false);
        pump(1s);
        return editor;
    }
    // Holds once the editor is no longer on top of the stack. It looks at the stack opened last,
    // so it has to be asked about an editor before the next open().
    bool closed(const std::shared_ptr<StuModifyViewController>& editor) const {
        return nav_->topViewController() != editor;
    }
    // What the user types replaces the field's text.
    static void typeText(const std::shared_ptr<TextField>& field, const std::string& text) {
        // The field is emptied first because inserting adds to the text already there, and an
        // editor opened with a record starts with its fields filled.
        field->setText("");
        field->insertText(text);
    }
    // Waits for the exchange to end and then pumps one more second, so that a closing editor has
    // left the stack before closed() is asked.
    void saveAndWait(StuModifyViewController& editor) {
        editor.btnSave()->tap();
        pumpUntil([&] { return !editor.isBusy(); });
        pump(1s);
    }

    std::shared_ptr<Storyboard> board_;
    std::shared_ptr<NavigationController> nav_;
};

// An "attach_flag" of "1" locks the editor with "调整中" whatever the contact state; otherwise the
// states "2" and "3" lock it with "确认中". A locked student cannot be deleted. The switch is off
// only for "0", so a null state counts as on.
TEST_F(StuModifyViewControllerTest, LockAndDeleteByContactState) {
    struct Case {
        Value state;
        std::string attach;
        bool locked;
        std::string label;
        bool deleteShown;
        bool switchOn;
    };
    const std::vector<Case> cases = {
        {"1", "0", false, "", true, true},        {"0", "0", false, "", true, false},
        {nullptr, "0", false, "", true, true},    {"2", "0", true, "确认中", false, true},
        {"3", "0", true, "确认中", false, true},  {"1", "1", true, "调整中", false, true},
        {"0", "1", true, "调整中", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.dump() + "/" + c.attach);
        Value record = zhang();
        record["con_zamflag"] = c.state;
        record["attach_flag"] = c.attach;
        // Type 2 is the one to use here: it normally allows editing the first contact, so a
        // disabled name field can only come from the lock.
        auto editor = open(2, record);
        EXPECT_EQ(editor->isLocked(), c.locked);
        EXPECT_EQ(!editor->btnDel()->isHidden(), c.deleteShown);
        EXPECT_EQ(editor->swCon()->isOn(), c.switchOn);
        // The switch and the label take each other's place: a locked record shows the label. The
        // switch's position is checked above even when it is hidden.
        EXPECT_EQ(editor->swCon()->isHidden(), c.locked);
        EXPECT_EQ(editor->lbCon()->isHidden(), !c.locked);
        if (c.locked) {
            EXPECT_EQ(editor->lbCon()->text(), c.label);
            EXPECT_FALSE(editor->tfConName()->isEnabled());
            typeText(editor->tfConName(), "改名");
            EXPECT_FALSE(editor->btnSave()->isEnabled()) << "a locked record is not saved";
        } else {
            EXPECT_TRUE(editor->tfConName()->isEnabled());
        }
    }
}

// Type 0 creates a student and opens every field, but there is nothing to delete yet. Type 1 edits
// the name, 2 and 4 the first contact, 3 and 5 the second. The verification code and the switch
// belong to the first contact and follow its fields.
TEST_F(StuModifyViewControllerTest, EditableFieldsByType) {
    struct Case {
        int64_t type;
        bool stu, con, con2, del;
    };
    for (const auto& c : std::vector<Case>{{0, true, true, true, false},
                                           {1, true, false, false, true},
                                           {2, false, true, false, true},
                                           {4, false, true, false, true},
                                           {3, false, false, true, true},
                                           {5, false, false, true, true}}) {
        SCOPED_TRACE(c.type);
        auto editor = open(c.type, c.type == 0 ? std::nullopt : std::optional<Value>(zhang()));
        EXPECT_EQ(editor->tfStuName()->isEnabled(), c.stu);
        EXPECT_EQ(editor->tfConMobile()->isEnabled(), c.con);
        EXPECT_EQ(editor->tfVeriCode()->isEnabled(), c.con);
        EXPECT_EQ(editor->swCon()->isEnabled(), c.con);
        EXPECT_EQ(editor->tfCon2Mobile()->isEnabled(), c.con2);
        EXPECT_EQ(!editor->btnDel()->isHidden(), c.del);
        EXPECT_FALSE(editor->btnSave()->isEnabled()) << "nothing to save before an edit";
        EXPECT_EQ(editor->tfStuName()->text(), c.type == 0 ? "" : "张小明");
    }
}

// Each failing row must give exactly one toast and send nothing. A mobile needs 11 digits
// beginning with 1, so the samples with 12 and 10 digits and the one starting with 2 fail. The
// code may be empty but otherwise needs 6 characters. For a new student a contact left wholly
// blank is accepted, while one with only a name or only a mobile is not, and spaces of any width
// count as blank.
TEST_F(StuModifyViewControllerTest, Checks) {
    struct Case {
        const char* name;
        int64_t type;
        std::vector<std::string> fields;   // name, con name, mobile, code, con2 name, con2 mobile
        std::optional<std::string> toast;  // nothing when the save goes out
    };
    const std::vector<Case> cases = {
        {"no student name", 0, {" ", "", "", "", "", ""}, "学生姓名不能为空"},
        {"a full-width space for a name", 0, {"\u3000", "", "", "", "", ""}, "学生姓名不能为空"},
        {"full-width spaces for a second contact",
         0,
         {"新生", "", "", "", "\u3000", "\u00A0"},
         std::nullopt},
        {"a full-width space for a first-contact name",
         2,
         {"", "\u3000", "13800000001", "", "", ""},
         "第一联系人姓名不能为空"},
        {"first mobile without name",
         0,
         {"新生", "", "13800000001", "", "", ""},
         "第一联系人姓名不能为空"},
        {"first mobile beginning with 2",
         0,
         {"新生", "父", "23800000001", "", "", ""},
         "第一联系人手机号为空或不合法"},
        {"first mobile of 12 digits",
         0,
         {"新生", "父", "138000000012", "", "", ""},
         "第一联系人手机号为空或不合法"},
        {"code of 5", 0, {"新生", "父", "13800000001", "12345", "", ""}, "验证码只能是6位"},
        {"second name without mobile",
         0,
         {"新生", "", "", "", "母", ""},
         "第二联系人手机号为空或不合法"},
        {"second mobile without name",
         0,
         {"新生", "", "", "", "", "13900000001"},
         "第二联系人姓名不能为空"},
        {"only a second contact", 0, {"新生", "", "", "", "母", "13900000001"}, std::nullopt},
        {"empty code passes", 2, {"", "父", "13800000001", "", "", ""}, std::nullopt},
        {"name unchanged but for blanks",
         1,
         {" 张小明\n", "", "", "", "", ""},
         "学生信息未发生改变"},
        {"second contact checked alone",
         3,
         {"", "", "bad", "1", "母", "1390000000"},
         "第二联系人手机号为空或不合法"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows save to the same endpoint, so the requests of earlier rows would falsify
        // the counts below.
        service().clearRequests();
        auto editor = open(c.type, c.type == 0 ? std::nullopt : std::optional<Value>(zhang()));
        const std::vector<std::shared_ptr<TextField>> fields = {
            editor->tfStuName(),  editor->tfConName(),  editor->tfConMobile(),
            editor->tfVeriCode(), editor->tfCon2Name(), editor->tfCon2Mobile()};
        // For type 0 every entry is typed, even an empty one. For the other types an empty entry
        // leaves the field with the text from the record, so a row lists only what the user
        // changes.
        for (size_t i = 0; i < fields.size(); ++i)
            if (c.type == 0 || !c.fields[i].empty()) typeText(fields[i], c.fields[i]);
        // Reset after opening and typing, so the toasts compared below come from the save alone.
        Toast::reset();
        testsupport::LogCapture log;
        saveAndWait(*editor);
        const auto path = ClassManageRequests::kSavePaths[static_cast<size_t>(c.type)];
        if (c.toast) {
            EXPECT_EQ(toasts(), std::vector<std::string>{*c.toast});
            EXPECT_TRUE(service().requestsTo(path).empty());
            EXPECT_FALSE(closed(editor));
            // Trimming applies to the values that are checked and sent, not to the fields: a typed
            // full-width space is still there after the refusal. Other types are left out, since
            // their empty entries stand for untouched fields.
            for (size_t i = 0; i < fields.size(); ++i)
                if (c.type == 0) {
                    EXPECT_EQ(fields[i]->text(), c.fields[i]) << "kept as typed";
                }
            // The save opens its run before the checks, so even an attempt that sends nothing
            // leaves this record.
            const auto records = log.runRecords("stuModify.view");
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.front().text("rn"), "保存学生信息") << "the save's opening record";
            EXPECT_EQ(records.front().text("re"), "");
        } else {
            // A passing row shows only that the save went out once; what the service makes of it
            // is not judged here.
            EXPECT_EQ(service().requestsTo(path).size(), 1u);
        }
    }
}

// A failed name check is logged as a run of its own, under the name "检测学生姓名", besides the opening
// record of the save. Reading only the records with the result "FAILED" picks it out.
TEST_F(StuModifyViewControllerTest, TheStudentNameCheckWritesItsRecord) {
    auto editor = open(0, std::nullopt);
    typeText(editor->tfStuName(), " ");
    testsupport::LogCapture log;
    saveAndWait(*editor);
    const auto failed = log.runRecords("stuModify.view", "FAILED");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(classtest::contentOf(failed[0]), "学生姓名为空");
    EXPECT_EQ(failed[0].text("rn"), "检测学生姓名");
    EXPECT_EQ(failed[0].text("le"), "WARNING");
}

TEST_F(StuModifyViewControllerTest, EverySaveTypeSendsItsFields) {
    struct Case {
        int64_t type;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // The values are typed with surrounding blanks and line breaks and expected here without them.
    // For type 0 the untouched switch counts as on and gives "1", and the blank second contact is
    // sent as empty fields rather than left out.
    const std::vector<Case> cases = {
        {0,
         {{"unitId", "9001"},
          {"stu.name", "新同学"},
          {"con.snCode", "246810"},
          {"con.name", "新家长"},
          {"con.mobile", "13811112222"},
          {"con.zamFlag", "1"},
          {"con2.name", ""},
          {"con2.mobile", ""}}},
        {1, {{"unitId", "9001"}, {"stuId", "800103"}, {"stuName", "新同学"}}},
        {2,
         {{"unitId", "9001"},
          {"con.snCode", "246810"},
          {"stu.id", "800103"},
          {"con.id", "c8001031"},
          {"con.name", "新家长"},
          {"con.mobile", "13811112222"},
          {"con.zamFlag", "1"}}},
        {3,
         {{"unitId", "9001"},
          {"stuId", "800103"},
          {"con2.id", "c8001032"},
          {"con2.name", "新家长"},
          {"con2.mobile", "13811112222"}}},
    };
    for (const auto& c : cases) {
        for (const int64_t type : {c.type, c.type + 2}) {
            // Only types 2 and 3 have a twin with the same form, 4 and 5. For types 0 and 1 adding
            // 2 would lead to the different forms of 2 and 3, so that round is skipped.
            if (c.type < 2 && type != c.type) continue;
            SCOPED_TRACE(type);
            auto editor = open(type, type == 0 ? std::nullopt : std::optional<Value>(zhang()));
            if (type <= 1) typeText(editor->tfStuName(), " 新同学 ");
            if (type == 0 || type == 2 || type == 4) {
                typeText(editor->tfConName(), "新家长");
                typeText(editor->tfConMobile(), "13811112222\n");
                typeText(editor->tfVeriCode(), "246810");
            }
            if (type == 3 || type == 5) {
                typeText(editor->tfCon2Name(), "新家长");
                typeText(editor->tfCon2Mobile(), "13811112222");
            }
            Toast::reset();
            saveAndWait(*editor);
            const auto path = ClassManageRequests::kSavePaths[static_cast<size_t>(type)];
            const auto sent = service().lastRequestTo(path);
            ASSERT_TRUE(sent);
            // The body is split by hand because field() finds a value by its name but says nothing
            // about order. Comparing the list of pairs also catches an extra field. "?" stands for
            // a value that was not found, so it cannot pass for an empty one.
            std::vector<std::pair<std::string, std::string>> got;
            size_t at = 0;
            while (at < sent->body.size()) {
                const size_t amp = sent->body.find('&', at);
                const std::string pair =
                    sent->body.substr(at, amp == std::string::npos ? amp : amp - at);
                const std::string name = pair.substr(0, pair.find('='));
                got.emplace_back(name, sent->field(name).value_or("?"));
                // Ends the walk at the last pair; going on would wrap npos + 1 round to 0 and read
                // the body again from its start.
                if (amp == std::string::npos) break;
                at = amp + 1;
            }
            EXPECT_EQ(got, c.fields);
            EXPECT_EQ(toasts(), std::vector<std::string>{"保存成功"});
            EXPECT_TRUE(closed(editor));
        }
    }
}

// Trimming removes the ideographic space U+3000, the no-break space U+00A0 and the paragraph
// separator U+2029, but only at the ends: the U+3000 inside the first contact's name is sent
// unchanged.
TEST_F(StuModifyViewControllerTest, TypedTextLosesTheSpacesOfChineseInput) {
    auto editor = open(0, std::nullopt);
    typeText(editor->tfStuName(), "\u3000全角\u3000");
    typeText(editor->tfConName(), "\u00A0父\u3000亲\u3000");
    typeText(editor->tfConMobile(), "\u300013811112222\u2029");
    typeText(editor->tfVeriCode(), "246810\u3000");
    // Nothing is left of this name after trimming, so the second contact counts as blank and its
    // missing mobile does not stop the save.
    typeText(editor->tfCon2Name(), "\u3000");
    saveAndWait(*editor);
    const auto sent = service().lastRequestTo(ClassManageRequests::kSavePaths[0]);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->field("stu.name"), "全角");
    EXPECT_EQ(sent->field("con.name"), "父\u3000亲");
    EXPECT_EQ(sent->field("con.mobile"), "13811112222");
    EXPECT_EQ(sent->field("con.snCode"), "246810");
    EXPECT_EQ(sent->field("con2.name"), "");
    EXPECT_EQ(toasts().back(), "保存成功");
}

// Two saves that change nothing end differently: an existing student leaves the editor open with
// its text for another try, while a disabled first contact closes it.
TEST_F(StuModifyViewControllerTest, RefusedSavesKeepTheEditor) {
    // The same name and first mobile as 张小明.
    auto editor = open(0, std::nullopt);
    typeText(editor->tfStuName(), "张小明");
    typeText(editor->tfConName(), "张伟");
    typeText(editor->tfConMobile(), "13800000101");
    saveAndWait(*editor);
    EXPECT_EQ(toasts().back(), "学生已存在，姓名相同，第一联系人号码也相同");
    EXPECT_FALSE(closed(editor));
    EXPECT_EQ(editor->tfStuName()->text(), "张小明");
    EXPECT_TRUE(editor->btnSave()->isEnabled()) << "it may be tried again";

    // 吴小东's first contact is disabled: the service saves nothing but says so, and it closes.
    Value wu = zhang();
    // Only the id and the name are replaced. Type 1 sends nothing about the contacts, so the
    // values left over from the other student do no harm, and the service judges the contact by
    // its own data.
    wu["stu_id"] = "800109";
    wu["stu_name"] = "吴小东";
    auto rename = open(1, wu);
    typeText(rename->tfStuName(), "吴小冬");
    saveAndWait(*rename);
    EXPECT_EQ(toasts().back(), "该学生第一联系人为禁用状态，如要正常使用，请开通第一联系人");
    EXPECT_TRUE(closed(rename));
}

TEST_F(StuModifyViewControllerTest, OneSaveAtATimeAndNoneOutsideTheTypes) {
    auto editor = open(1, zhang());
    typeText(editor->tfStuName(), "张大明");
    // Holds the answer back for 300 ms, so the busy state can be seen. It has to be arranged
    // before the tap sends the request.
    service().delayNext(ClassManageRequests::kSavePaths[1], 300ms);
    editor->btnSave()->tap();
    EXPECT_TRUE(editor->isBusy());
    EXPECT_FALSE(editor->btnSave()->isEnabled());
    EXPECT_FALSE(editor->btnDel()->isEnabled());
    // Calling the methods directly goes past the disabled buttons, so the methods themselves must
    // refuse while a request is running. The counts below confirm it: one save and no delete
    // check.
    editor->saveData();
    editor->deleteStuCheck();
    ASSERT_TRUE(pumpUntil([&] { return !editor->isBusy(); }));
    EXPECT_EQ(service().requestsTo(ClassManageRequests::kSavePaths[1]).size(), 1u);
    EXPECT_TRUE(service().requestsTo(ClassManageRequests::kDeleteCheckPath).empty());

    service().clearRequests();
    // Type 7 lies outside 0 to 5 and has no endpoint, so tapping save must send no request under
    // "/person/" and must not close the editor.
    auto odd = open(7, std::nullopt);
    typeText(odd->tfStuName(), "新生");
    saveAndWait(*odd);
    // The emptiness test comes first because back() must not be called on an empty list.
    EXPECT_TRUE(service().requests().empty() ||
                service().requests().back().path.find("/person/") == std::string::npos);
    EXPECT_FALSE(closed(odd));
}

// A success normally closes the editor by itself. If the user has already gone back, that must not
// take the roster underneath away as well, yet the toast still has to appear.
TEST_F(StuModifyViewControllerTest, ALateSuccessClosesOnlyTheEditor) {
    struct Case {
        const char* name;
        bool save;  // else a delete
        std::string stuId;
        std::string toast;
    };
    const std::vector<Case> cases = {
        {"save", true, "800103", "保存成功"},
        {"delete", false, "800101", "删除成功"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value record = zhang();
        record["stu_id"] = c.stuId;
        // The roster under the editor.
        auto roster = std::make_shared<ViewController>();
        nav_ = show(std::make_shared<ViewController>());
        nav_->pushViewController(roster, false);
        auto editor = std::dynamic_pointer_cast<StuModifyViewController>(
            board_->instantiateViewControllerWithIdentifier(ClientStoryboard::kStuModifyScene));
        // Type 1 serves both rows: its name field can be edited for the save, and its delete
        // button is shown.
        editor->setOperateType(1);
        editor->setUnitId("9001");
        editor->setStuDict(record);
        nav_->pushViewController(editor, false);
        pump(1s);
        if (c.save) {
            typeText(editor->tfStuName(), "张大明");
            editor->btnSave()->tap();
        } else {
            editor->btnDel()->tap();
        }
        // The user goes back; the answer comes while the editor slides away.
        ASSERT_TRUE(nav_->popViewControllerAnimated(true));
        Toast::reset();
        ASSERT_TRUE(pumpUntil([&] { return !editor->isBusy(); }));
        pump(1s);
        EXPECT_EQ(nav_->topViewController(), roster);
        // The root and the roster remain; a second pop would leave only the root.
        EXPECT_EQ(nav_->viewControllers().size(), 2u);
        EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
    }
}

// A tap on delete first runs the check and sends the delete only if that allows it. The first
// deletion uses up the day's allowance, so the second student is stopped at the check.
TEST_F(StuModifyViewControllerTest, DeleteUpToTheDailyLimit) {
    Value wang = zhang();
    // Only the id matters for the delete, which sends it with the class's id; the name in this
    // record stays that of the other student.
    wang["stu_id"] = "800101";
    auto editor = open(1, wang);
    editor->btnDel()->tap();
    ASSERT_TRUE(pumpUntil([&] { return closed(editor); }));
    EXPECT_EQ(toasts().back(), "删除成功");
    EXPECT_EQ(service().lastRequestTo(ClassManageRequests::kDeletePath).value().field("unitId"),
              "9001");

    auto next = open(1, zhang());
    next->btnDel()->tap();
    ASSERT_TRUE(pumpUntil([&] { return !next->isBusy(); }));
    pump(1s);
    EXPECT_EQ(toasts().back(), "今日删除已达到删除上限");
    EXPECT_FALSE(closed(next));
    // Still one delete request in total: the refused attempt ended with the check and never
    // reached this endpoint.
    EXPECT_EQ(service().requestsTo(ClassManageRequests::kDeletePath).size(), 1u);
}

}  // namespace
