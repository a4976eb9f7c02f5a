/*
 * Drives the handlers a web page can call in the client: the request proxy, the identity answer
 * and the opening of the browser. Requests travel over HTTP to a local test service, so a test can
 * compare both ends, the reply handed to the page and the request as it arrived. Proxy and
 * identity answer through a callback, so the tests pump the main loop until it has run. Recorded
 * requests, scripted replies and user defaults outlive a table row, which is why the loops clear
 * what the next row could mistake for its own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "h5/container/InterfaceForH5.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoggedInIdentity.h"
#include "unit/h5/container/H5ContainerTestSupport.h"

namespace {

using platform::Value;

constexpr const char* kEcho = "/h5api/echo.do";
constexpr const char* kClassList = "/bekt/android/person/showClassList.action";

// Turns the callback handlers into calls that return a value. An empty result means that no answer
// came within ten seconds, so tests assert has_value() before they look inside.
class InterfaceForH5Test : public h5test::H5ScreenTest {
  protected:
    // Runs the proxy with `data` and answers what the page received.
    std::optional<Value> proxy(Value data) {
        std::optional<Value> reply;
        InterfaceForH5::webRequest(data, [&reply](const Value& r) { reply = r; });
        // The callback can run only while the loop is pumped, so reading the reply straight after
        // the call would be too early.
        pumpUntil([&] { return reply.has_value(); }, std::chrono::seconds(10));
        return reply;
    }
    std::optional<Value> identity() {
        std::optional<Value> reply;
        InterfaceForH5::getUserIdentityInfo(Value::object(),
                                            [&reply](const Value& r) { reply = r; });
        pumpUntil([&] { return reply.has_value(); }, std::chrono::seconds(10));
        return reply;
    }
};

// What the proxy sends for a page's data.
struct ProxyCase {
    const char* name;
    std::string query;  // appended to the echo address
    // Holds everything but the address, which the loop adds because the service's port is known
    // only at run time.
    Value data;
    std::string method;
    std::string rawQuery;  // as it reached the service
    std::string body;      // the form as sent (UTF-8 forms)
    // Compared for POST rows only; in a GET row the value has no effect.
    std::string charset;
};

// Values from the page's query are decoded before they are encoded again for the form; otherwise
// %E4 would go out as %25E4. With reqCharset gbk, in whatever case, the text is escaped from its
// GB 18030 bytes, so 张 becomes %D5%C5 and not the UTF-8 %E5%BC%A0.
TEST_F(InterfaceForH5Test, TheProxySendsWhatThePageAsks) {
    // A type that spells get, whatever its case, sends a GET; "put" and a missing type both post.
    // A GET keeps the page's query and appends the data with &, or with ? when there is no query.
    // A POST moves the query into the form, so ?a=1&b=2 with c=3 arrives as a=1&b=2&c=3 at an
    // address without a query. A name goes out once: data with a=9 drops the query's a=1 and lands
    // at the end, giving b=2&a=9.
    const ProxyCase cases[] = {
        {"get in lower case sends a GET; data after the query",
         "?a=1",
         {{"type", "get"}, {"data", {{"c", "3"}}}},
         "GET",
         "a=1&c=3",
         "",
         "UTF-8"},
        {"get without query starts the data with ?",
         "",
         {{"type", "GET"}, {"data", {{"c", 3}}}},
         "GET",
         "c=3",
         "",
         "UTF-8"},
        {"a GET value is escaped as one component",
         "",
         {{"type", "GET"}, {"data", {{"v", "x&y=z 中"}}}},
         "GET",
         "v=x%26y%3Dz%20%E4%B8%AD",
         "",
         "UTF-8"},
        {"gbk in any case escapes GET values in GB 18030",
         "",
         {{"type", "Get"}, {"reqCharset", "gbk"}, {"data", {{"n", "张三"}}}},
         "GET",
         "n=%D5%C5%C8%FD",
         "",
         "UTF-8"},
        {"no type posts the query's pairs and the data to the bare address",
         "?a=1&b=2",
         {{"data", {{"c", "3"}}}},
         "POST",
         "",
         "a=1&b=2&c=3",
         "UTF-8"},
        {"another type posts too", "?a=1", {{"type", "put"}}, "POST", "", "a=1", "UTF-8"},
        {"a pair keeps everything after its first =", "?k=a=b", Value::object(), "POST", "",
         "k=a%3Db", "UTF-8"},
        {"a data key replaces the query's field and goes last",
         "?a=1&b=2",
         {{"data", {{"a", "9"}}}},
         "POST",
         "",
         "b=2&a=9",
         "UTF-8"},
        {"query values are percent-decoded before posting", "?q=%E4%BD%9C%E4%B8%9A",
         Value::object(), "POST", "", "q=%E4%BD%9C%E4%B8%9A", "UTF-8"},
        {"gbk in any case posts in GB 18030",
         "?q=1",
         {{"reqCharset", "Gbk"}, {"data", {{"name", "王五"}}}},
         "POST",
         "",
         "q=1&name=%CD%F5%CE%E5",
         "GB18030"},
    };
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a row whose request never went out could pass on the record of the row
        // before.
        service().clearRequests();
        Value data = c.data;
        data["url"] = url(kEcho) + c.query;
        const auto reply = proxy(data);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ((*reply)["_rc"], "success");
        const auto sent = service().lastRequestTo(kEcho);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->method, c.method);
        EXPECT_EQ(sent->rawQuery, c.rawQuery);
        // A GET carries no form, so body and charset mean something only for a POST.
        if (c.method == "POST") {
            EXPECT_EQ(sent->body, c.body);
            EXPECT_EQ(sent->formCharset, c.charset);
        }
    }
}

TEST_F(InterfaceForH5Test, AGbkPostArrivesAsTheTextThePageMeant) {
    // The query's escapes are GB 18030 bytes here. They are no valid UTF-8, so 张 comes back only
    // if the proxy decodes the query in the charset the page named, not just the data.
    const auto reply = proxy(
        {{"url", url(kEcho) + "?k=%D5%C5"}, {"reqCharset", "GBK"}, {"data", {{"name", "王五"}}}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["fields"], (Value{{"k", "张"}, {"name", "王五"}}));
}

// What the page receives for each kind of reply, and the record that closes the request.
struct ReplyCase {
    const char* name;
    standin::Reply reply;
    Value expected;  // null: an error reply with `errorCode`
    int errorCode;
    // The result text of the closing record, which the test uses to count it.
    std::string result;
    bool toast;
};

TEST_F(InterfaceForH5Test, ThePageReceivesTheServicesJsonOrAnErrorReply) {
    // SUCCESS in the record says that JSON arrived, not that the service agreed: the refused reply
    // is also logged as SUCCESS, reaches the page unchanged and shows no toast. Only a body that
    // is no JSON is replaced by the client's own error reply.
    const ReplyCase cases[] = {
        {"a JSON array is handed on", standin::Reply::json(Value::array({1, 2})),
         Value::array({1, 2}), 0, "SUCCESS", false},
        {"a refused JSON reply is handed on unchanged",
         standin::Reply::json({{"_rc", "fail"}, {"msg", "无权限"}}),
         {{"_rc", "fail"}, {"msg", "无权限"}},
         0,
         "SUCCESS",
         false},
        {"an HTML page gives the error reply with code 0",
         standin::Reply::text("<html>502</html>", "text/html"), nullptr, 0,
         "Response Data Format Error", true},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Toasts and log records are counted per row, so both start afresh here.
        platform::ui::Toast::reset();
        testsupport::LogCapture log;
        service().script(kEcho, c.reply);
        const auto reply = proxy({{"url", url(kEcho)}});
        ASSERT_TRUE(reply.has_value());
        if (c.expected.is_null()) {
            EXPECT_EQ((*reply)["_rc"], "error");
            EXPECT_EQ((*reply)["_errorCode"], c.errorCode);
            EXPECT_TRUE((*reply)["_msg"].is_string());
        } else {
            EXPECT_EQ(*reply, c.expected);
        }
        EXPECT_EQ(toasts().empty(), !c.toast);
        // One request leaves exactly two records, and just one of them carries the result. A
        // second closing record would break the count.
        EXPECT_EQ(log.runRecords(InterfaceForH5::kPageId).size(), 2u);
        EXPECT_EQ(log.runRecords(InterfaceForH5::kPageId, c.result).size(), 1u);
    }
}

TEST_F(InterfaceForH5Test, ATransportFailureGivesTheClientsErrorCode) {
    testsupport::LogCapture log;
    // Nothing listens on port 1.
    const auto reply = proxy({{"url", "http://127.0.0.1:1/h5api/echo.do"}, {"type", "GET"}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["_rc"], "error");
    // The host is an allowed one, so the request passes the host check and fails at the
    // connection. Code 1 keeps that apart from code 0, which stands for a reply that arrived but
    // could not be read.
    EXPECT_EQ((*reply)["_errorCode"], 1);
    EXPECT_EQ(toasts(), std::vector<std::string>{InterfaceForH5::kNetworkFailedToast});
    EXPECT_TRUE(log.hasRunRecord(InterfaceForH5::kPageId, "Connect Server Failed"));
}

TEST_F(InterfaceForH5Test, TheProxyReachesOnlyAllowedHosts) {
    const char* refused[] = {"content.localhost", "ftp"};
    for (const char* which : refused) {
        SCOPED_TRACE(which);
        service().clearRequests();
        // The two addresses are refused for different reasons. The ftp one names the allowed host,
        // so only its scheme can rule it out. The other uses http but a host name that is not on
        // the list.
        const std::string address =
            std::string(which) == "ftp" ? "ftp://127.0.0.1/h5api/echo.do" : foreignUrl(kEcho);
        const auto reply = proxy({{"url", address + "?a=1"}, {"type", "GET"}});
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, InterfaceForH5::errorReply(InterfaceForH5::kNotAllowedMessage,
                                                     InterfaceForH5::kNotAllowedErrorCode));
        // The foreign name leads to this same service, so a request that slipped through would
        // show up here. The error reply alone would not prove that nothing was sent.
        EXPECT_TRUE(service().requestsTo(kEcho).empty());
    }
}

// Addresses that pass a check of the text as written but would reach another host once
// escaped and parsed for sending.
TEST_F(InterfaceForH5Test, TheHostCheckedIsTheHostSent) {
    const std::string port = std::to_string(service().port());
    const std::string allowed = "http://127.0.0.1:" + port;
    const std::string elsewhere = "content.localhost:" + port;
    struct Case {
        const char* name;
        std::string url;
        const char* type;
    };
    const Case cases[] = {
        {"a fragment that escaping makes a user name", allowed + "#@" + elsewhere + kEcho, "GET"},
        {"the same with data", allowed + "#@" + elsewhere + kEcho, "GET"},
        {"a NUL before the real host", allowed + std::string("\0@", 2) + elsewhere + kEcho, "GET"},
        {"a NUL in a form post", allowed + kEcho + std::string("\0", 1), "POST"},
        {"a user name", "http://user@127.0.0.1:" + port + kEcho, "GET"},
        {"a user name in a form post", "http://user:pw@127.0.0.1:" + port + kEcho, "POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearRequests();
        Value data = {{"url", c.url}, {"type", c.type}};
        // The row's name decides whether data is added, so renaming a row can change what it
        // tests.
        if (std::string(c.name).find("data") != std::string::npos) data["data"] = {{"c", "3"}};
        const auto reply = proxy(data);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, InterfaceForH5::errorReply(InterfaceForH5::kNotAllowedMessage,
                                                     InterfaceForH5::kNotAllowedErrorCode));
        // Looks at all requests instead of one path, since an address that is read differently
        // could arrive under another path.
        EXPECT_TRUE(service().requests().empty());
    }
}

TEST_F(InterfaceForH5Test, RedirectsStayOnTheAllowedHosts) {
    standin::Reply away;
    away.status = 302;
    // The first address is allowed and only the target of the redirect is not, so the host check
    // has to be repeated for each hop.
    away.headers.emplace("Location", foreignUrl(kEcho));
    service().script("/h5api/away.do", away);
    const auto refused = proxy({{"url", url("/h5api/away.do")}, {"type", "GET"}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["_rc"], "error");
    EXPECT_TRUE(service().requestsTo(kEcho).empty());

    standin::Reply home;
    home.status = 302;
    home.headers.emplace("Location", url(kEcho) + "?back=1");
    service().script("/h5api/home.do", home);
    const auto followed = proxy({{"url", url("/h5api/home.do")}, {"type", "GET"}});
    ASSERT_TRUE(followed.has_value());
    EXPECT_EQ((*followed)["_rc"], "success") << followed->dump();
    // The refused redirect left no request to this path, so the one counted here comes from the
    // redirect that was followed.
    EXPECT_EQ(service().requestsTo(kEcho).size(), 1u);
}

TEST_F(InterfaceForH5Test, RecordsNameTheAddressWithoutTheFormValues) {
    testsupport::LogCapture log;
    // One value sits in the query and the other in the data, so both ways into the request are
    // covered. The whole record is dumped, which makes the check independent of the field a value
    // might end up in.
    proxy({{"url", url(kEcho) + "?token=secret"}, {"type", "GET"}, {"data", {{"pw", "p@ss"}}}});
    for (const auto& record : log.runRecords(InterfaceForH5::kPageId)) {
        const std::string dumped = record.fields.dump();
        EXPECT_EQ(dumped.find("secret"), std::string::npos) << dumped;
        EXPECT_EQ(dumped.find("p@ss"), std::string::npos) << dumped;
    }
}

// ---- identity answer ----

struct IdentityCase {
    const char* name;
    std::string key;  // user-defaults key
    Value stored;
    std::string replyKey;
    std::optional<Value> expected;  // nothing: left out
};

TEST_F(InterfaceForH5Test, TheIdentityAnswerLeavesOutNullTexts) {
    // The grade and edition rows are stored under keys that end in this id, such as gradeId_20001.
    // The answer finds them through webId and hands them on under names without the id.
    defaults().setString("webId", "20001");
    defaults().setString("bektUserType", "2");
    // A text is left out as soon as it contains lower-case null, even in the middle of a word as
    // in "anullb"; upper-case NULL stays. The number 700001 is answered as text, whereas the
    // account list keeps its array form.
    const IdentityCase cases[] = {
        {"a plain nickname", "nickname", "王老师", "nickname", Value("王老师")},
        {"lower-case null anywhere", "nickname", "anullb", "nickname", std::nullopt},
        {"upper-case NULL stays", "nickname", "NULL", "nickname", Value("NULL")},
        {"an absent value", "info", nullptr, "info", std::nullopt},
        {"a number as text", "uid", 700001, "uid", Value("700001")},
        {"the grade of the identity", "gradeId_20001", "7", "zamGradeId", Value("7")},
        {"the edition of the identity", "bookVersion_20001", "1", "zamBookVersion", Value("1")},
        {"the account list as an array", "accountList", Value::array({{{"webId", "1"}}}),
         "accountList", Value::array({{{"webId", "1"}}})},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier step may have stored, so the row with a null value really tests
        // an absent key.
        defaults().remove(c.key);
        if (!c.stored.is_null()) defaults().setObject(c.key, c.stored);
        const auto answer = identity();
        ASSERT_TRUE(answer.has_value());
        if (c.expected) {
            // A missing key yields a null value here, so the row fails with a readable difference
            // instead of an exception.
            EXPECT_EQ(answer->value(c.replyKey, Value()), *c.expected);
        } else {
            EXPECT_FALSE(answer->contains(c.replyKey));
        }
        defaults().remove(c.key);
    }
}

struct CountCase {
    const char* name;
    std::string userType;
    std::string power;
    std::optional<standin::Reply> reply;  // nothing: the stand-in's own list
    // The count is answered as text, "2", not as a number.
    std::optional<std::string> unitCount;
    bool asks;
};

TEST_F(InterfaceForH5Test, ATeacherWithClassRightsGetsTheClassCount) {
    testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
    // The class list is requested only for user type "0" with the right set to "1"; the other rows
    // must not cause a request at all. An empty, refused or unreadable list leaves out the count,
    // but the page still gets its answer.
    const CountCase cases[] = {
        {"teacher with rights", "0", "1", std::nullopt, "2", true},
        {"teacher without rights", "0", "0", std::nullopt, std::nullopt, false},
        {"parent whatever the rights", "2", "1", std::nullopt, std::nullopt, false},
        {"an empty class list gives no count", "0", "1",
         standin::Reply::json({{"_rc", "success"}, {"classList", Value::array()}}), std::nullopt,
         true},
        {"a refused list gives no count", "0", "1", standin::Reply::json({{"_rc", "fail"}}),
         std::nullopt, true},
        {"an unreadable list gives no count", "0", "1", standin::Reply::text("<html>"),
         std::nullopt, true},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearRequests();
        // Set after the login, so the row's values replace those the login may have stored.
        defaults().setString("bektUserType", c.userType);
        defaults().setString("unitDataManagePower", c.power);
        if (c.reply) service().script(kClassList, *c.reply);
        const auto answer = identity();
        ASSERT_TRUE(answer.has_value());
        // Checked in each row to show that the rest of the identity arrives whatever became of the
        // class list.
        EXPECT_EQ(answer->value("bektUserType", Value()), c.userType);
        if (c.unitCount) {
            EXPECT_EQ(answer->value("unitCount", Value()), *c.unitCount);
        } else {
            EXPECT_FALSE(answer->contains("unitCount"));
        }
        const auto asked = service().requestsTo(kClassList);
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].method, "POST");
            EXPECT_EQ(asked[0].formCharset, "GB18030");
            EXPECT_TRUE(asked[0].form.empty());
        }
        // Drops the scripted reply, so it cannot answer a later request in place of the service's
        // own list.
        service().clearScripts();
    }
}

TEST_F(InterfaceForH5Test, TheClassCountIsAnsweredFromTheMainLoop) {
    testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
    // With this right the answer has to wait for the class list.
    defaults().setString("unitDataManagePower", "1");
    bool answered = false;
    InterfaceForH5::getUserIdentityInfo(Value::object(), [&](const Value&) { answered = true; });
    // The request runs in the HTTP client: the handler has returned before any answer.
    EXPECT_FALSE(answered);
    EXPECT_TRUE(pumpUntil([&] { return answered; }));
}

TEST_F(InterfaceForH5Test, TheBrowserOpensOnlyWebAddresses) {
    const auto& opened = platform::ui::Application::shared().openedURLs();
    // The application object is shared and its list may already hold addresses, so only the
    // entries added from here on are compared.
    const size_t before = opened.size();
    for (const char* address : {"https://example.edu/a", "http://example.edu/b", "tel:10086",
                                "file:///etc/passwd", "javascript:alert(1)"}) {
        InterfaceForH5::openWithBrowser({{"url", address}});
    }
    // The iterators are taken after the calls, because a growing vector may move its elements. The
    // tel, file and javascript addresses are skipped without an error, and the two web addresses
    // keep their order.
    EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<long>(before), opened.end()),
              (std::vector<std::string>{"https://example.edu/a", "http://example.edu/b"}));
}

}  // namespace
