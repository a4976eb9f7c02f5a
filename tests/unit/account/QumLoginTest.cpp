/*
 * Drives QumLogin against a scripted HTTP service and checks the requests it sends, the callbacks
 * it makes and the log records it leaves. A login is a chain of two requests: the pre-login reply
 * supplies cryptType and key, and the login request carries a password encoded with them. The
 * other calls are single requests with their own pairs of finished and failed callbacks. A test
 * scripts replies or breaks a host first, then starts calls, pumps until the delegate has heard
 * enough, and only then reads the recorded requests and log records.
 */
#include "account/QumLogin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core/GlobalSets.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Text.h"
#include "platform/security/Crypto.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

using standin::Reply;

// Taking unsigned char matters: std::toupper is undefined for negative values, which a plain char
// can hold for non-ASCII bytes.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
std::string sha1Hex(const std::string& s) {
    return platform::crypto::hexLower(platform::crypto::sha1(s));
}
std::string b64(const std::string& s) {
    return platform::crypto::base64Encode(s);
}

// The field names of a URL-encoded body, in the order they were sent.
std::vector<std::string> fieldOrder(const standin::RecordedRequest& request) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < request.body.size()) {
        size_t end = request.body.find('&', start);
        // The last pair has no '&' after it, so it ends with the body, and start then moves past
        // the end and stops the loop. For "a=1&b=2" start takes the values 0, 4 and 8.
        if (end == std::string::npos) end = request.body.size();
        const std::string pair = request.body.substr(start, end - start);
        // A pair without '=' gives npos, so the whole pair counts as the name.
        names.push_back(platform::text::percentDecode(pair.substr(0, pair.find('='))));
        start = end + 1;
    }
    return names;
}

class QumLoginTest : public AccountTest {
  protected:
    // Runs one login on a fresh client until the delegate has heard something.
    void runLogin(const std::string& user, const std::string& password) {
        // A new client for each run carries over no cryptType, key or user name from the run
        // before.
        login_ = QumLogin::create();
        login_->loginSSOServerWithUserName(user, password, &delegate_);
        // The wait ends at the first recorded call, so a test that runs several logins must clear
        // delegate_.calls before each one, or an old entry would end the wait at once. A failing
        // ASSERT leaves only this helper, not the test that called it, and needs the helper to
        // return void.
        ASSERT_TRUE(pumpUntil([&] { return !delegate_.calls.empty(); }));
    }
    // Points one host family at a port where nothing listens.
    static void breakHost(const std::string& family) {
        // This edits a copy of the current settings and installs it whole, so the other host
        // families keep their addresses. The change stays in force for later requests in the same
        // test.
        auto settings = Settings::current();
        settings.hosts[family] = "http://127.0.0.1:1";
        Settings::install(settings);
    }

    std::shared_ptr<QumLogin> login_;
    RecordingDelegate delegate_;
};

// Each case scripts one pre-login reply and follows its cryptType and key into the login request,
// where they also decide how the password is encoded.
TEST_F(QumLoginTest, PreLoginAndLoginFieldsAsTheServiceDecodesThem) {
    struct Case {
        const char* name;
        nlohmann::json preLoginReply;
        // Empty when the reply names no scheme; the login request still carries the cryptType
        // field, with an empty value.
        std::string sentCryptType;
        std::string sentKey;
        bool digest;  // the SHA-1 scheme, else the Base64 one
    };
    // Only an exact upper-case "A" selects the digest; "a", "B" and a missing scheme all take the
    // Base64 path. A null key and an absent key both turn into an empty string. The key "x+/=" has
    // characters that form encoding must escape, since a bare '+' would be decoded as a space.
    const Case cases[] = {
        {"A", {{"_rc", "success"}, {"cryptType", "A"}, {"key", "k93"}}, "A", "k93", true},
        {"lower a", {{"_rc", "success"}, {"cryptType", "a"}, {"key", "k93"}}, "a", "k93", false},
        {"other", {{"_rc", "success"}, {"cryptType", "B"}, {"key", "x+/="}}, "B", "x+/=", false},
        {"no scheme", {{"_rc", "success"}, {"key", "k1"}}, "", "k1", false},
        {"null key", {{"_rc", "success"}, {"cryptType", "A"}, {"key", nullptr}}, "A", "", true},
        {"no key", {{"_rc", "success"}, {"cryptType", "B"}}, "B", "", false},
        // "_rc" is not looked at: the login goes out with whatever the reply holds.
        {"rc fail", {{"_rc", "fail"}, {"cryptType", "A"}, {"key", "k5"}}, "A", "k5", true},
    };
    // Multi-byte characters and a space show that the user name survives Base64 and form encoding
    // byte for byte.
    const std::string user = "张老师 li";
    const std::string password = "密码Ab1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records must be emptied for each case, since lastRequestTo could otherwise return a
        // request of the previous case.
        service().clearRequests();
        delegate_.calls.clear();
        service().script(QumLogin::kPreLoginPath, Reply::json(c.preLoginReply));
        service().script(QumLogin::kLoginPath, Reply::json({{"_rc", "success"}}));
        runLogin(user, password);
        EXPECT_EQ(delegate_.names(), std::vector<std::string>{"loginSSOFinished"});

        const auto pre = service().lastRequestTo(QumLogin::kPreLoginPath);
        ASSERT_TRUE(pre.has_value());
        EXPECT_EQ(pre->method, "POST");
        EXPECT_EQ(pre->formCharset, "UTF-8");
        EXPECT_EQ(fieldOrder(*pre), (std::vector<std::string>{"username", "entry", "accountType"}));
        EXPECT_EQ(pre->field("username"), b64(user));
        EXPECT_EQ(platform::crypto::base64Decode(*pre->field("username")), user);
        EXPECT_EQ(pre->field("entry"), GlobalSets::getEntryName());
        EXPECT_EQ(pre->field("accountType"), "0");
        EXPECT_EQ(pre->header("Client-Type"), "Zam-iOS-Client");

        const auto login = service().lastRequestTo(QumLogin::kLoginPath);
        ASSERT_TRUE(login.has_value());
        EXPECT_EQ(login->formCharset, "UTF-8");
        // The order is compared as well as the names, so adding or moving a field in the login
        // body breaks this check.
        EXPECT_EQ(fieldOrder(*login),
                  (std::vector<std::string>{"entry", "clientVersion", "username", "password",
                                            "accountType", "cryptType", "key", "callbackFn",
                                            "saveState"}));
        EXPECT_EQ(login->field("entry"), GlobalSets::getEntryName());
        EXPECT_EQ(login->field("clientVersion"), "V0.3.0");
        EXPECT_EQ(login->field("username"), b64(user));
        EXPECT_EQ(login->field("accountType"), "0");
        EXPECT_EQ(login->field("cryptType"), c.sentCryptType);
        EXPECT_EQ(login->field("key"), c.sentKey);
        EXPECT_EQ(login->field("callbackFn"), "getResult");
        EXPECT_EQ(login->field("saveState"), "1");
        // The digest is the upper-case hex SHA-1 of the password's own upper-case hex SHA-1
        // followed by the key. The other scheme encodes the password, appends the key and encodes
        // again: password "abc" and key "k1" give "YWJj", then "YWJjk1", then "WVdKamsx". An empty
        // key simply appends nothing.
        const std::string expected = c.digest ? upper(sha1Hex(upper(sha1Hex(password)) + c.sentKey))
                                              : b64(b64(password) + c.sentKey);
        EXPECT_EQ(login->field("password"), expected);
        if (c.digest) {
            // SHA-1 yields 20 bytes, hence 40 hex digits.
            EXPECT_EQ(expected.size(), 40u);
        }
        EXPECT_EQ(login->header("Referer"), service().baseUrl() + "/");
        EXPECT_EQ(login->header("Client-Type"), "Zam-iOS-Client");

        // The client keeps a missing scheme as an empty optional, although the request sends it as
        // an empty string. A stored empty string would fail here, because "" differs from
        // "(none)".
        EXPECT_EQ(login_->cryptType().value_or("(none)"),
                  c.sentCryptType.empty() ? "(none)" : c.sentCryptType);
        EXPECT_EQ(login_->key(), c.sentKey);
        EXPECT_EQ(login_->zamUserName(), user);
        EXPECT_EQ(login_->zamPassword(), "")
            << "the password is kept only until the login is built";
    }
}

// Both cases must stop the chain after the pre-login, but only the reply that cannot be parsed is
// logged as a format error.
TEST_F(QumLoginTest, APreLoginWithoutUsableReplyFailsAndSendsNoLogin) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // nothing: no connection
        bool formatRecord;
    };
    // The case without a connection has to stay last: breakHost is not undone inside the loop, so
    // a case after it could not reach the service either.
    const Case cases[] = {
        {"not JSON", Reply::text("<html>busy</html>", "text/html"), true},
        {"no connection", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture;
        delegate_.calls.clear();
        service().clearRequests();
        if (c.reply) {
            service().script(QumLogin::kPreLoginPath, *c.reply);
        } else {
            breakHost("login");
        }
        runLogin(kTeacher.username, kTeacher.password);
        EXPECT_EQ(delegate_.names(), std::vector<std::string>{"loginSSOFailed"});
        // succeeded() tells whether the exchange was completed, not whether its content was
        // usable. It is therefore true for the HTML reply even though the callback is
        // loginSSOFailed.
        EXPECT_EQ(delegate_.calls[0].response.succeeded(), c.reply.has_value());
        EXPECT_TRUE(service().requestsTo(QumLogin::kLoginPath).empty());
        EXPECT_EQ(capture.hasRunRecord(QumLogin::kPageId, "Response Data Format Error"),
                  c.formatRecord);
        EXPECT_FALSE(capture.hasRunRecord(QumLogin::kPageId, "SUCCESS"));
    }
}

// Nothing is scripted here, so the service's own replies for the teacher account drive the chain.
// It leaves three records in order: the pre-login request, its success and the login request.
TEST_F(QumLoginTest, RunRecordsOfTheLoginChain) {
    testsupport::LogCapture capture;
    runLogin(kTeacher.username, kTeacher.password);
    const std::string entry = GlobalSets::getEntryName();
    const std::string user = b64(kTeacher.username);
    const auto records = capture.runRecords(QumLogin::kPageId);
    // This has to be fatal, because the lines below index the records.
    ASSERT_EQ(records.size(), 3u);

    // The fields travel in the POST body, but the record shows them behind the URL like a query
    // string, in the order they were sent.
    const std::string preUrl =
        url(QumLogin::kPreLoginPath) + "?username=" + user + "&entry=" + entry + "&accountType=0";
    EXPECT_EQ(contentOf(records[0]), "获取加密类型");
    EXPECT_EQ(records[0].text("rn"), "登录");
    EXPECT_EQ(records[0].text("ru"), preUrl);
    EXPECT_EQ(records[0].text("et"), "");
    EXPECT_EQ(records[0].text("le"), "INFO");
    EXPECT_EQ(contentOf(records[1]), "获取加密类型成功");
    EXPECT_EQ(records[1].text("ru"), preUrl);
    EXPECT_EQ(records[1].text("bt"), records[0].text("bt"));
    EXPECT_EQ(records[1].text("re"), "SUCCESS");
    EXPECT_EQ(contentOf(records[2]), "");
    // The password and key fields are left out of the logged URL, although the request itself
    // carries both.
    EXPECT_EQ(records[2].text("ru"), url(QumLogin::kLoginPath) + "?entry=" + entry +
                                         "&clientVersion=V0.3.0&username=" + user +
                                         "&accountType=0&cryptType=A&callbackFn=getResult"
                                         "&saveState=1");
    EXPECT_EQ(records[2].text("re"), "");
}

// The Base64 scheme can be reversed by anyone who reads the log, so the encoded password has to
// stay out of the records just like the plain one.
TEST_F(QumLoginTest, NoRecordHoldsThePasswordOrTheKey) {
    testsupport::LogCapture capture;
    const std::string password = "Zq-秘密-4471";
    service().script(QumLogin::kPreLoginPath,
                     Reply::json({{"cryptType", "B"}, {"key", "KEY-8812"}}));
    // The reply is not JSON and repeats the password, so a format error record that quoted the
    // body would be caught.
    service().script(QumLogin::kLoginPath, Reply::text("<not json " + password + ">"));
    runLogin(kTeacher.username, password);
    login_->loginWithSelectedWebId("1", &delegate_);
    login_->getUserInfo("1", "2", &delegate_);
    login_->keepUserActive(&delegate_);
    // The finished login has already recorded one call, and the three requests started after it
    // add one each.
    ASSERT_TRUE(pumpUntil([&] { return delegate_.calls.size() == 4; }));

    const auto encoded = QumLogin::encodePassword(password, std::string("B"), "KEY-8812");
    const auto records = capture.records();
    // Without a minimum number of records the loop below would pass on an empty log.
    ASSERT_GE(records.size(), 6u);
    for (const auto& record : records) {
        // Searching the dump of all fields finds a secret whichever field it ended up in.
        const std::string line = record.fields.dump();
        for (const std::string& secret :
             {password, b64(password), encoded, std::string("KEY-8812")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

// The three calls run side by side on one client and do not cancel each other, unlike two logins
// in a row.
TEST_F(QumLoginTest, SelectionUserInformationAndKeepAliveRequests) {
    testsupport::LogCapture capture;
    service().script(QumLogin::kSelectPath, Reply::json({{"_rc", "success"}}));
    service().script(QumLogin::kUserInfoPath, Reply::json({{"_rc", "fail"}}));
    service().script(QumLogin::kKeepAlivePath, Reply::text("nonsense"));
    login_ = QumLogin::create();
    login_->loginWithSelectedWebId("30002", &delegate_);
    login_->getUserInfo("a&b=c 中", "41/01?", &delegate_);
    login_->keepUserActive(&delegate_);
    ASSERT_TRUE(pumpUntil([&] { return delegate_.calls.size() == 3; }));
    // A reply is a finished exchange whatever it holds.
    auto names = delegate_.names();
    // Replies may arrive in any order, so the callback names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"getUserInfoFinished", "keepUserActiveFinished",
                                               "loginWithSelectedWebIdFinished"}));

    const auto select = service().lastRequestTo(QumLogin::kSelectPath);
    ASSERT_TRUE(select);
    EXPECT_EQ(fieldOrder(*select), std::vector<std::string>{"wid"});
    EXPECT_EQ(select->field("wid"), "30002");

    const auto info = service().lastRequestTo(QumLogin::kUserInfoPath);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->method, "POST");
    // The user information request is a POST whose parameters sit in the URL, which leaves the
    // body and the form empty.
    EXPECT_EQ(info->body, "");
    EXPECT_TRUE(info->form.empty());
    // Reserved characters inside the values are escaped, a space becomes %20 rather than '+', and
    // "中" becomes its three UTF-8 bytes E4 B8 AD.
    EXPECT_EQ(info->rawQuery, "webId=a%26b%3Dc%20%E4%B8%AD&orgId=41%2F01%3F");
    // Two parameters show that the '&' and '=' inside the webId value did not split it into more.
    EXPECT_EQ(info->query.size(), 2u);
    EXPECT_EQ(info->field("webId"), "a&b=c 中");
    EXPECT_EQ(info->field("orgId"), "41/01?");

    const auto keep = service().lastRequestTo(QumLogin::kKeepAlivePath);
    ASSERT_TRUE(keep);
    EXPECT_EQ(fieldOrder(*keep), std::vector<std::string>{"entry"});
    EXPECT_EQ(keep->field("entry"), GlobalSets::getEntryName());

    const auto records = capture.runRecords(QumLogin::kPageId);
    // Each call leaves one record here and the replies add none, even the one that is not JSON.
    // The records follow the order of the calls, so they can be indexed without sorting.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(contentOf(records[0]), "loginWithSelectedWebId");
    EXPECT_EQ(records[0].text("ru"), url(QumLogin::kSelectPath) + "?wid=30002");
    EXPECT_EQ(records[1].text("rn"), "获取用户信息");
    EXPECT_EQ(records[1].text("ru"), QumLogin::userInfoUrl("a&b=c 中", "41/01?"));
    EXPECT_EQ(contentOf(records[2]), "快速登录");
    EXPECT_EQ(records[2].text("ru"),
              url(QumLogin::kKeepAlivePath) + "?entry=" + GlobalSets::getEntryName());
}

TEST_F(QumLoginTest, TransportFailuresGoToTheFailureCallbacks) {
    // Both host families are redirected before the first call, so that none of the three requests
    // gets through.
    breakHost("login");
    breakHost("groupMessage");
    login_ = QumLogin::create();
    login_->loginWithSelectedWebId("1", &delegate_);
    login_->getUserInfo("1", "2", &delegate_);
    login_->keepUserActive(&delegate_);
    ASSERT_TRUE(pumpUntil([&] { return delegate_.calls.size() == 3; }));
    auto names = delegate_.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"getUserInfoFailed", "keepUserActiveFailed",
                                               "loginWithSelectedWebIdFailed"}));
    // A filled error is what tells a transport failure from a finished exchange with a bad reply.
    for (const auto& call : delegate_.calls) EXPECT_TRUE(call.response.error.has_value());
}

// Here the host stays reachable and the scripted reply causes the failure, yet the outcome is the
// same callback as for a refused connection.
TEST_F(QumLoginTest, ABrokenTransferIsATransportFailure) {
    service().script(QumLogin::kKeepAlivePath, brokenTransfer());
    login_ = QumLogin::create();
    login_->keepUserActive(&delegate_);
    ASSERT_TRUE(pumpUntil([&] { return !delegate_.calls.empty(); }));
    EXPECT_EQ(delegate_.names(), std::vector<std::string>{"keepUserActiveFailed"});
}

TEST_F(QumLoginTest, ANewLoginSupersedesTheEarlierChain) {
    login_ = QumLogin::create();
    // This chain is still pending when the next line starts another on the same client. Its wrong
    // password makes it possible to tell which of the two got through.
    login_->loginSSOServerWithUserName(kTeacher.username, "wrong", &delegate_);
    login_->loginSSOServerWithUserName(kTeacher.username, kTeacher.password, &delegate_);
    ASSERT_TRUE(pumpUntil([&] { return !delegate_.calls.empty(); }));
    // The wait above ends at the first callback, so the extra second gives a late one from the
    // earlier chain time to show up.
    pump(std::chrono::seconds(1));
    EXPECT_EQ(delegate_.names(), std::vector<std::string>{"loginSSOFinished"});
    // The earlier pre-login was cancelled, whether or not it had left already.
    EXPECT_GE(service().requestsTo(QumLogin::kPreLoginPath).size(), 1u);
    // A single login request means that the earlier chain never got past its pre-login.
    ASSERT_EQ(service().requestsTo(QumLogin::kLoginPath).size(), 1u);
    const auto reply = delegate_.calls[0].response.json();
    ASSERT_TRUE(reply);
    // The finished callback alone does not prove that the password was accepted; the userInfo
    // entry does. The empty object as default turns a missing jsonResult into a failed check
    // instead of an exception.
    EXPECT_TRUE(reply->value("jsonResult", nlohmann::json::object()).contains("userInfo"))
        << reply->dump();
}

TEST_F(QumLoginTest, RepliesAfterTheDelegateOrTheClientHasGoneTouchNothing) {
    auto gone = std::make_unique<RecordingDelegate>();
    login_ = QumLogin::create();
    login_->loginSSOServerWithUserName(kTeacher.username, kTeacher.password, gone.get());
    // The client was given a plain pointer and its pre-login is still pending, so it must notice
    // that the delegate is gone before using it.
    gone.reset();
    // No callback can arrive to end the wait, so a fixed time is pumped instead.
    pump(std::chrono::seconds(2));
    // Nobody is left to read a login reply: it is not even asked for.
    EXPECT_EQ(service().requestsTo(QumLogin::kPreLoginPath).size(), 1u);
    EXPECT_TRUE(service().requestsTo(QumLogin::kLoginPath).empty());

    login_->keepUserActive(&delegate_);
    // The request has been started and still reaches the service, but its reply must not be passed
    // to the delegate, which is alive this time.
    login_.reset();
    pump(std::chrono::seconds(2));
    EXPECT_EQ(service().requestsTo(QumLogin::kKeepAlivePath).size(), 1u);
    EXPECT_TRUE(delegate_.calls.empty());
}

}  // namespace
}  // namespace accounttest
