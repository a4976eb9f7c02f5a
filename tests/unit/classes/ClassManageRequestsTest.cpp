#include "classes/ClassManageRequests.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classes/ClassListRequest.h"
#include "core/Settings.h"
#include "standin/Server.h"
#include "support/LogCapture.h"
#include "unit/classes/ClassTestSupport.h"

namespace {

using platform::Value;
using Outcome = ClassManageRequests::Outcome;
using Result = ClassManageRequests::Result;
using standin::Reply;

// The endpoint of save type 0. SaveOutcomes scripts its replies here, so it has to save with type
// 0 for them to be used.
const std::string kSavePath = ClassManageRequests::kSavePaths[0];

// Gives the tests blocking forms of the asynchronous requests, on top of the logged-in teacher and
// the provisioned key that ClassTest sets up.
class ClassManageRequestsTest : public classtest::ClassTest {
  protected:
    // Hands start a completion that stores its argument in a local, then pumps the event loop
    // until that local is filled. The wait is needed because a completion may come only while the
    // loop runs.
    template <class Start>
    Result run(Start start) {
        std::optional<Result> result;
        start([&](const Result& r) { result = r; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        // After a timeout the expectation above has already failed; a default Result lets the
        // caller's comparisons go on instead of reading an empty optional.
        return result.value_or(Result{});
    }
    // Opens the run log before saving, because save() continues a log it is given and openSave()
    // is what writes the opening record. The check inside the lambda tells a save that was never
    // started from one whose answer did not arrive.
    Result save(int64_t type, const ClassManageRequests::Fields& fields) {
        const RequestRunLog runLog = ClassManageRequests::openSave(type);
        return run([&](ClassManageRequests::Completion done) {
            EXPECT_TRUE(ClassManageRequests::save(runLog, type, fields, std::move(done)));
        });
    }
    // Copies the current settings and changes just the messaging host, so everything else stays as
    // the fixture installed it. Port 1 on the loopback address is expected to have no listener,
    // which makes a request fail on connecting rather than wait for an answer.
    void cutConnection() {
        auto settings = Settings::current();
        settings.hosts["messaging"] = "http://127.0.0.1:1";
        Settings::install(settings);
    }
};

// The names of a form's fields in the order they were sent.
std::vector<std::string> fieldNames(const std::string& body) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < body.size()) {
        const size_t amp = body.find('&', at);
        // With "unitId=9001&vflag=1" the first '&' is at 11, so the pair is "unitId=9001" and the
        // name is its first 6 characters. The next round starts at 12, finds no further '&' and
        // takes the rest of the body, giving "vflag".
        const std::string pair = body.substr(at, amp == std::string::npos ? amp : amp - at);
        names.push_back(pair.substr(0, pair.find('=')));
        // Leaving here is necessary: npos + 1 wraps to 0, and the loop would start over from the
        // beginning of the body.
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return names;
}

struct OutcomeCase {
    const char* name;
    std::optional<Reply> reply;  // nullopt: no connection
    Outcome outcome;
    std::optional<std::string> toast;
    std::string content;  // of the closing record ("*" when not checked)
    std::string result;   // of the closing record ("" when there is none)
};

// Checks the records of one exchange: an opening record without a result, then at most one closing
// record. Both must carry the same "bt", which ties them to one run. The assertions end this
// helper alone, so after a failure the calling loop still goes on with its next row.
void expectClosing(testsupport::LogCapture& log, const std::string& pageId, const OutcomeCase& c) {
    const auto records = log.runRecords(pageId);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().text("re"), "") << "the opening record";
    // An empty expected result means that the exchange leaves its log open. SaveOutcomes has two
    // such rows, both with Outcome::OtherMessage.
    if (c.result.empty()) {
        EXPECT_EQ(records.size(), 1u) << "no closing record";
        return;
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().text("re"), c.result);
    EXPECT_EQ(records.back().text("bt"), records.front().text("bt"));
    if (c.content != "*") {
        EXPECT_EQ(classtest::contentOf(records.back()), c.content);
    }
    // Only "SUCCESS" closes at INFO. "FAILED" and the longer error texts, such as "Response Data
    // Format Error", close at WARNING.
    EXPECT_EQ(records.back().text("le"),
              c.result == "SUCCESS" || c.result.empty() ? "INFO" : "WARNING");
}

// An empty list, an absent one and one holding only a number and a text all count as having no
// classes: entries that are not objects are dropped before the list is judged. A refusal by "_rc"
// yields no toast, unlike an unreadable body.
TEST_F(ClassManageRequestsTest, ClassListOutcomes) {
    const std::vector<OutcomeCase> cases = {
        {"classes", std::nullopt, Outcome::Success, std::nullopt, "返回数据正常", "SUCCESS"},
        {"empty list", Reply::json({{"_rc", "success"}, {"classList", Value::array()}}),
         Outcome::NoClasses, "非常抱歉，您没有权限班级", "没有权限班级",
         "Server Response Data Error"},
        {"absent list", Reply::json({{"_rc", "success"}}), Outcome::NoClasses,
         "非常抱歉，您没有权限班级", "没有权限班级", "Server Response Data Error"},
        {"only entries that are not objects",
         Reply::json({{"_rc", "success"}, {"classList", {1, "x"}}}), Outcome::NoClasses,
         "非常抱歉，您没有权限班级", "没有权限班级", "Server Response Data Error"},
        {"not JSON", Reply::text("<html>"), Outcome::Unreadable, "加载失败，获取数据异常", "*",
         "Response Data Format Error"},
        {"refused", Reply::json({{"_rc", "nologin"}}), Outcome::Refused, std::nullopt, "*",
         "Server Response Data Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A reply scripted for an earlier row must not answer this one, least of all in a row that
        // relies on the service's own data.
        service().clearScripts();
        if (c.reply) service().script(ClassListRequest::kPath, *c.reply);
        // Each row gets a new capture because expectClosing() counts records exactly; records of
        // earlier rows would spoil the count.
        testsupport::LogCapture log;
        const Result result = run(ClassManageRequests::getUnitList);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.toast, c.toast);
        expectClosing(log, "unitManage.view", c);
        if (c.outcome == Outcome::Success) {
            EXPECT_EQ(result.list.size(), 2u);
        }
    }
}

// Differs from the class list in two ways: an absent list is a success with 0 students, and an
// unreadable body closes with "FAILED" and its own content. JSON that parses but is an array is as
// unreadable as a broken text. The 5 in the first toast is not the length of the list, as the same
// class yields nine entries in the sort order test.
TEST_F(ClassManageRequestsTest, StudentListOutcomes) {
    const std::string path = ClassManageRequests::kStudentListPath;
    const std::vector<OutcomeCase> cases = {
        {"the fixture class", std::nullopt, Outcome::Success, "该班级的有效学生数为 5 人",
         "返回数据正常", "SUCCESS"},
        {"absent list", Reply::json({{"_rc", "success"}}), Outcome::Success,
         "该班级的有效学生数为 0 人", "返回数据正常", "SUCCESS"},
        {"not JSON", Reply::text("{"), Outcome::Unreadable, "加载失败，获取数据异常",
         "返回数据异常", "FAILED"},
        {"JSON that is not an object", Reply::json(Value::array()), Outcome::Unreadable,
         "加载失败，获取数据异常", "返回数据异常", "FAILED"},
        {"refused", Reply::json({{"_rc", "error"}}), Outcome::Refused, std::nullopt, "*",
         "Server Response Data Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        if (c.reply) service().script(path, *c.reply);
        testsupport::LogCapture log;
        const Result result = run([](ClassManageRequests::Completion done) {
            ClassManageRequests::getStuList({{"id", "9001"}, {"name", "三年级二班"}},
                                            std::move(done));
        });
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.toast, c.toast);
        expectClosing(log, "unitManage.view", c);
        const auto records = log.runRecords("unitManage.view");
        // The opening record shows the parameters as a query string, although the request itself
        // carries them in its body, as the check after the loop shows.
        EXPECT_EQ(records.front().text("ru"),
                  ClassManageRequests::address(path) + "?unitId=9001&vflag=1");
    }
    const auto sent = service().lastRequestTo(path);
    ASSERT_TRUE(sent);
    // The class's name was passed in as well but is not sent; only its id goes out, under the name
    // "unitId", followed by "vflag".
    EXPECT_EQ(fieldNames(sent->body), (std::vector<std::string>{"unitId", "vflag"}));
    EXPECT_EQ(sent->formCharset, "GB18030");
}

// Compares the whole sequence of names, so a student who is missing, doubled or moved fails the
// test. The checks by index below depend on this order.
TEST_F(ClassManageRequestsTest, TheFixtureClassComesInSortOrder) {
    const Result result = run([](ClassManageRequests::Completion done) {
        ClassManageRequests::getStuList({{"id", "9001"}}, std::move(done));
    });
    std::vector<std::string> names;
    for (const auto& r : result.list) names.push_back(r["stu_name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"张小明", "刘小芳", "孙小伟", "周小燕", "吴小东",
                                               "李小红", "赵小丽", "陈小军", "王小刚"}));
    // Mobiles leave the service enciphered and reach the caller as plain digits. One that cannot
    // be deciphered is removed from its entry, so callers have to expect the key to be absent.
    EXPECT_EQ(result.list[0]["con_mobile"], "13800000101");
    EXPECT_FALSE(result.list[3].contains("con_mobile")) << "周小燕's mobile does not decipher";
    EXPECT_EQ(result.list[1]["attach_flag"], "1");
    EXPECT_EQ(result.list[2]["attach_flag"], "0");
}

TEST_F(ClassManageRequestsTest, StudentListWithoutConnectionNamesThePlainAddress) {
    cutConnection();
    testsupport::LogCapture log;
    const Result result = run([](ClassManageRequests::Completion done) {
        ClassManageRequests::getStuList({{"id", "9001"}}, std::move(done));
    });
    EXPECT_EQ(result.outcome, Outcome::ConnectFailed);
    EXPECT_EQ(result.toast, "加载失败，请检查网络连接并重试");
    const auto records = log.runRecords("unitManage.view");
    ASSERT_EQ(records.size(), 2u);
    const std::string address = ClassManageRequests::address(ClassManageRequests::kStudentListPath);
    // The two records differ on purpose: the opening one has the address with its query, the
    // transport failure the bare address. The failure's location must be present but empty, since
    // a missing text would not equal "".
    EXPECT_EQ(records[0].text("ru"), address + "?unitId=9001&vflag=1");
    EXPECT_EQ(records[1].text("ru"), address);
    EXPECT_EQ(records[1].text("li"), "");
    EXPECT_EQ(records[1].text("re"), "Connect Server Failed");
}

// The location of a record without its line: "FILE:<file> FUNCTION:<function>" ("" stays "").
std::string withoutLine(const std::optional<std::string>& location) {
    const std::string text = location.value_or("<none>");
    return text.substr(0, text.find(" LINE:"));
}

// Without a connection each exchange's records name the functions that wrote them: the opening
// its start, the transport record its outcome table (the student list's names none).
TEST_F(ClassManageRequestsTest, TransportFailuresNameTheirOutcomeTable) {
    using Start = std::function<void(ClassManageRequests::Completion)>;
    // Start is a std::function so that one table can hold both a plain static function, as for the
    // class list, and lambdas that supply arguments.
    struct Case {
        const char* name;
        std::string pageId;
        Start start;
        std::string opening, closing;  // locations without their lines
    };
    const std::string file = "FILE:ClassManageRequests.cpp FUNCTION:";
    const std::vector<Case> cases = {
        {"class list", "unitManage.view", ClassManageRequests::getUnitList, file + "getUnitList",
         file + "finishUnitList"},
        {"student list", "unitManage.view",
         [](auto done) {
             ClassManageRequests::getStuList({{"id", "9001"}}, std::move(done));
         },
         file + "getStuList", ""},
        {"save", "stuModify.view",
         [](auto done) {
             const RequestRunLog runLog = ClassManageRequests::openSave(1);
             EXPECT_TRUE(
                 ClassManageRequests::save(runLog, 1, {{"unitId", "9001"}}, std::move(done)));
         },
         file + "openSave", file + "finishSave"},
        {"delete check", "stuModify.view",
         [](auto done) { ClassManageRequests::deleteCheck("800101", std::move(done)); },
         file + "deleteCheck", file + "finishDeleteCheck"},
        {"delete", "stuModify.view",
         [](auto done) { ClassManageRequests::deleteStudent("800101", "9001", std::move(done)); },
         file + "deleteStudent", file + "finishDelete"},
    };
    // One cut serves the whole table, because every row is meant to fail on connecting.
    cutConnection();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        EXPECT_EQ(run(c.start).outcome, Outcome::ConnectFailed);
        // The two lists log under "unitManage.view", the save and both delete steps under
        // "stuModify.view", so each row names the page to read.
        const auto records = log.runRecords(c.pageId);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(withoutLine(records[0].text("li")), c.opening);
        EXPECT_EQ(records[1].text("re"), "Connect Server Failed");
        EXPECT_EQ(withoutLine(records[1].text("li")), c.closing);
    }
}

// "_rc" is decided first, then the message belonging to it: "resultMsg" under success, "errorMsg"
// under error. That is why the third row succeeds although its "errorMsg" says "disable". An
// unknown text is shown to the user as it came, while a null one falls back to "保存成功" and an
// absent error text to "保存失败". With an error text the log keeps a fixed content instead of the
// server's words.
TEST_F(ClassManageRequestsTest, SaveOutcomes) {
    const auto json = [](const Value& v) { return Reply::json(v); };
    const std::vector<OutcomeCase> cases = {
        {"ok", json({{"_rc", "success"}, {"resultMsg", "ok"}}), Outcome::Success, "保存成功", "",
         "SUCCESS"},
        {"modifyOk", json({{"_rc", "success"}, {"resultMsg", "modifyOk"}}), Outcome::Success,
         "保存成功", "", "SUCCESS"},
        {"resultMsg before errorMsg",
         json({{"_rc", "success"}, {"errorMsg", "disable"}, {"resultMsg", "ok"}}), Outcome::Success,
         "保存成功", "", "SUCCESS"},
        {"disable", json({{"_rc", "success"}, {"resultMsg", "disable"}}), Outcome::Disabled,
         "该学生第一联系人为禁用状态，如要正常使用，请开通第一联系人",
         "保存学生失败-第一联系人为禁用状态", "FAILED"},
        {"another message", json({{"_rc", "success"}, {"resultMsg", "已提交审核"}}),
         Outcome::OtherMessage, "已提交审核", "", ""},
        {"no message", json({{"_rc", "success"}, {"resultMsg", nullptr}}), Outcome::OtherMessage,
         "保存成功", "", ""},
        {"exists", json({{"_rc", "error"}, {"errorMsg", "exsitStuAndMobile"}}), Outcome::Exists,
         "学生已存在，姓名相同，第一联系人号码也相同", "保存学生失败-该学生已存在", "FAILED"},
        {"error with a message", json({{"_rc", "error"}, {"errorMsg", "班级已满"}}),
         Outcome::ErrorMessage, "班级已满", "保存学生失败-服务器返回错误", "FAILED"},
        {"error without a message", json({{"_rc", "error"}}), Outcome::ErrorMessage, "保存失败",
         "保存学生失败-服务器返回错误", "FAILED"},
        {"another _rc", json({{"_rc", "nologin"}}), Outcome::Refused, "保存失败，数据异常",
         "保存学生失败-数据异常", "FAILED"},
        {"not JSON", Reply::text("oops"), Outcome::Unreadable, "保存失败，数据异常", "*",
         "Response Data Format Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        service().script(kSavePath, *c.reply);
        testsupport::LogCapture log;
        // The reply is scripted whatever is sent, so a single field is enough here; the real forms
        // are checked in SaveFieldsOfEveryType.
        const Result result = save(0, {{"unitId", "9001"}});
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.toast, c.toast);
        expectClosing(log, "stuModify.view", c);
    }
}

TEST_F(ClassManageRequestsTest, SaveWithoutConnectionAndOutsideTheTypes) {
    // 6 and -1 lie just outside the valid types 0 to 5. Such a type has no address and no fields,
    // and save() answers false. The null record, null completion and blank run log are enough for
    // these calls.
    EXPECT_FALSE(ClassManageRequests::saveAddress(6));
    EXPECT_FALSE(ClassManageRequests::saveAddress(-1));
    EXPECT_TRUE(ClassManageRequests::saveFields(6, "9001", nullptr, {}).empty());
    EXPECT_FALSE(ClassManageRequests::save(RequestRunLog("", "", ""), 6, {}, nullptr));
    cutConnection();
    testsupport::LogCapture log;
    const Result result = save(1, {{"unitId", "9001"}});
    EXPECT_EQ(result.outcome, Outcome::ConnectFailed);
    EXPECT_EQ(result.toast, "加载失败，请检查网络连接并重试");
    EXPECT_TRUE(log.hasRunRecord("stuModify.view", "Connect Server Failed"));
}

TEST_F(ClassManageRequestsTest, SaveFieldsOfEveryType) {
    // The three ids cover the kinds of value a record may hold: the text is sent as it is, the
    // number 81 becomes "81" and null becomes an empty field that is still sent.
    const Value record = {{"stu_id", "800103"}, {"con_id", 81}, {"con2_id", nullptr}};
    // Every entry is filled, so a value that slips into the form of another type shows up as an
    // extra field. conOn = false must come out as "0".
    ClassManageRequests::SaveEntries e;
    e.stuName = "张小明";
    e.snCode = "123456";
    e.conName = "张伟";
    e.conMobile = "13800000101";
    e.conOn = false;
    e.con2Name = "李娜";
    e.con2Mobile = "13900000102";
    using F = ClassManageRequests::Fields;
    // The key of the student's id depends on the type: "stuId" in types 1 and 3, but "stu.id" in
    // type 2. Type 0 sends no ids, as the student does not exist yet.
    const std::vector<std::pair<int64_t, F>> cases = {
        {0,
         {{"unitId", "9001"},
          {"stu.name", "张小明"},
          {"con.snCode", "123456"},
          {"con.name", "张伟"},
          {"con.mobile", "13800000101"},
          {"con.zamFlag", "0"},
          {"con2.name", "李娜"},
          {"con2.mobile", "13900000102"}}},
        {1, {{"unitId", "9001"}, {"stuId", "800103"}, {"stuName", "张小明"}}},
        {2,
         {{"unitId", "9001"},
          {"con.snCode", "123456"},
          {"stu.id", "800103"},
          {"con.id", "81"},
          {"con.name", "张伟"},
          {"con.mobile", "13800000101"},
          {"con.zamFlag", "0"}}},
        {3,
         {{"unitId", "9001"},
          {"stuId", "800103"},
          {"con2.id", ""},
          {"con2.name", "李娜"},
          {"con2.mobile", "13900000102"}}},
    };
    for (const auto& [type, fields] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ClassManageRequests::saveFields(type, "9001", &record, e), fields);
        // Types 4 and 5 send the forms of 2 and 3 to their own endpoints.
        if (type >= 2) {
            EXPECT_EQ(ClassManageRequests::saveFields(type + 2, "9001", &record, e), fields);
        }
    }
    // What goes out: the fields in order, decoded by the service from GB 18030.
    const Result result = save(3, ClassManageRequests::saveFields(3, "9001", &record, e));
    EXPECT_EQ(result.outcome, Outcome::Success);
    const auto sent = service().lastRequestTo(ClassManageRequests::kSavePaths[3]);
    ASSERT_TRUE(sent);
    EXPECT_EQ(fieldNames(sent->body),
              (std::vector<std::string>{"unitId", "stuId", "con2.id", "con2.name", "con2.mobile"}));
    EXPECT_EQ(sent->field("con2.name"), "李娜");
    EXPECT_EQ(sent->formCharset, "GB18030");
}

// Deletion is allowed only by a true boolean or a number other than zero, so 2 passes. The text
// "true" and an absent flag count as the daily limit being reached, not as an unreadable answer.
TEST_F(ClassManageRequestsTest, DeleteCheckOutcomes) {
    const auto json = [](const Value& v) { return Reply::json(v); };
    const std::vector<OutcomeCase> cases = {
        {"allowed", json({{"_rc", "success"}, {"deleteFlag", true}}), Outcome::Success,
         std::nullopt, "删除学生前检查成功", "SUCCESS"},
        {"a number other than zero", json({{"_rc", "success"}, {"deleteFlag", 2}}),
         Outcome::Success, std::nullopt, "删除学生前检查成功", "SUCCESS"},
        {"false", json({{"_rc", "success"}, {"deleteFlag", false}}), Outcome::LimitReached,
         "今日删除已达到删除上限", "删除学生前检查失败--今日删除已达到删除上限", "FAILED"},
        {"zero", json({{"_rc", "success"}, {"deleteFlag", 0}}), Outcome::LimitReached,
         "今日删除已达到删除上限", "删除学生前检查失败--今日删除已达到删除上限", "FAILED"},
        {"a text", json({{"_rc", "success"}, {"deleteFlag", "true"}}), Outcome::LimitReached,
         "今日删除已达到删除上限", "删除学生前检查失败--今日删除已达到删除上限", "FAILED"},
        {"absent", json({{"_rc", "success"}}), Outcome::LimitReached, "今日删除已达到删除上限",
         "删除学生前检查失败--今日删除已达到删除上限", "FAILED"},
        {"another _rc", json({{"_rc", "error"}}), Outcome::Refused, "删除失败，数据异常",
         "删除失败，数据异常", "FAILED"},
        {"not JSON", Reply::text("x"), Outcome::Unreadable, "删除失败，数据异常", "*",
         "Response Data Format Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        service().script(ClassManageRequests::kDeleteCheckPath, *c.reply);
        testsupport::LogCapture log;
        const Result result = run([](ClassManageRequests::Completion done) {
            ClassManageRequests::deleteCheck("800101", std::move(done));
        });
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.toast, c.toast);
        expectClosing(log, "stuModify.view", c);
    }
    cutConnection();
    const Result result = run([](ClassManageRequests::Completion done) {
        ClassManageRequests::deleteCheck("800101", std::move(done));
    });
    // The check has its own wording for a lost connection; the delete itself, in DeleteOutcomes,
    // reports the general loading failure.
    EXPECT_EQ(result.toast, "删除失败，请检查网络连接并重试");
}

// The first two rows send the same request to the service's own data and differ only because the
// first one changes it. Swapping them would break both.
TEST_F(ClassManageRequestsTest, DeleteOutcomes) {
    const std::vector<OutcomeCase> cases = {
        {"deleted", std::nullopt, Outcome::Success, "删除成功", "删除学生成功", "SUCCESS"},
        {"unknown student", std::nullopt, Outcome::Refused, "删除失败", "删除学生失败", "FAILED"},
        {"not JSON", Reply::text("x"), Outcome::Unreadable, "删除失败，数据异常", "*",
         "Response Data Format Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        if (c.reply) service().script(ClassManageRequests::kDeletePath, *c.reply);
        testsupport::LogCapture log;
        // The first case deletes 800101; the second asks for it again.
        const Result result = run([](ClassManageRequests::Completion done) {
            ClassManageRequests::deleteStudent("800101", "9001", std::move(done));
        });
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.toast, c.toast);
        expectClosing(log, "stuModify.view", c);
    }
    // Reads the last request that arrived, so it has to come before the connection is cut. The
    // student's id precedes the class's here, the reverse of the save forms.
    const auto sent = service().lastRequestTo(ClassManageRequests::kDeletePath);
    ASSERT_TRUE(sent);
    EXPECT_EQ(fieldNames(sent->body), (std::vector<std::string>{"stuId", "unitId"}));
    cutConnection();
    const Result result = run([](ClassManageRequests::Completion done) {
        ClassManageRequests::deleteStudent("800102", "9001", std::move(done));
    });
    EXPECT_EQ(result.toast, "加载失败，请检查网络连接并重试");
}

}  // namespace
