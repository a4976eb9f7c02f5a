#include "core/GetAES.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/AESUtil.h"
#include "core/Settings.h"
#include "core/ZamAESUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStore.h"
#include "platform/security/CredentialStore.h"
#include "standin/ServiceCipher.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

const std::string kPath = "/bekt/android/getper.action";

// Each test starts with the flag at "0", meaning a fetch is due, and with an observer that keeps
// the object of every key notification.
class GetAESTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        defaults().setString(ZamAESUtil::kRefreshKey, "0");
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            GetAES::kNotificationName, nullptr,
            [this](const platform::Notification& n) { posted_.push_back(n.object); });
    }

    // One fetch through the refresh check, to its notification.
    std::optional<platform::Value> fetch() {
        // Counted before the check starts, so a notification posted during the call itself is not
        // missed. If none arrives in time the result is empty, which equals neither 0 nor 1 and
        // therefore fails the caller's comparison.
        const size_t before = posted_.size();
        ZamAESUtil::checkRefresh();
        if (!pumpUntil([&] { return posted_.size() > before; })) return std::nullopt;
        return posted_.back();
    }

    // A contact field as the service would send it with its current key.
    std::string serviceField(const std::string& plain) {
        // The key is read from the service model on every call, so a field made after the model
        // changes uses the new key, while one made earlier stays under the old key.
        const auto k = standin::contactKey(service().model().data);
        return *standin::serviceEncrypt(plain, k.key, k.iv);
    }

    std::optional<std::string> storedItem(const std::string& account) {
        return credentials().password(ZamAESUtil::kCredentialService, account);
    }

    // Encrypts with the wrapping key and IV from the settings, the form in which the service sends
    // the contact key and its IV.
    static std::string wrap(const std::string& plain) {
        const auto& s = Settings::current();
        return *standin::serviceEncrypt(plain, s.contactKeyWrapKey, s.contactKeyWrapIv);
    }

    // No record holds the key or IV, deciphered or as the service sent them.
    void expectNoKeyMaterialIn(testsupport::LogCapture& log) {
        const auto& s = Settings::current();
        const auto k = standin::contactKey(service().model().data);
        // The wrapping pair from the settings is searched for as well. Each record is dumped
        // whole, so a value is found whichever field it sits in.
        const std::vector<std::string> secrets = {
            k.key, k.iv, wrap(k.key), wrap(k.iv), s.contactKeyWrapKey, s.contactKeyWrapIv};
        for (const auto& record : log.records()) {
            const std::string line = record.fields.dump();
            for (const auto& secret : secrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }

    // Objects of the notifications in the order they arrived: 1 for a stored key, 0 for a failure.
    std::vector<platform::Value> posted_;
    platform::ObserverToken token_;
};

// A missing request can only be seen by giving it time to happen, hence the second on the loop
// before the checks.
TEST_F(GetAESTest, NothingIsSentWhileTheFlagIsOne) {
    defaults().setString(ZamAESUtil::kRefreshKey, "1");
    ZamAESUtil::checkRefresh();
    pump(1s);
    EXPECT_TRUE(service().requestsTo(kPath).empty());
    EXPECT_TRUE(posted_.empty());
}

TEST_F(GetAESTest, ProvisionedKeyIsKeptInTheCredentialStoreAndDeciphersContactFields) {
    testsupport::LogCapture log;
    // Taken before the fetch, this shows that the later success comes from the new key and not
    // from one left in place.
    EXPECT_EQ(ZamAESUtil::decrypt(serviceField("13800138000")), "");
    // A cookie for the service's root path should accompany the key request; the check on
    // JSESSIONID below depends on it.
    platform::net::CookieStore::shared().setCookiesFromHeaders({"JSESSIONID=abc; Path=/"},
                                                               service().baseUrl() + "/");

    ASSERT_EQ(fetch(), platform::Value(1));
    EXPECT_EQ(defaults().string(ZamAESUtil::kRefreshKey), "1");
    EXPECT_TRUE(storedItem(ZamAESUtil::kKCodeAccount).has_value());
    EXPECT_TRUE(storedItem(ZamAESUtil::kICodeAccount).has_value());
    // The pair may live in the credential store only. A copy under these names in the defaults
    // would be a second place to keep it.
    EXPECT_FALSE(defaults().contains("AESKCode"));
    EXPECT_FALSE(defaults().contains("AESICode"));

    const auto key = standin::contactKey(service().model().data);
    // The getters return the deciphered pair, so they match the service's own key rather than the
    // wrapped values of the reply.
    EXPECT_EQ(ZamAESUtil::getKCode(), key.key);
    EXPECT_EQ(ZamAESUtil::getICode(), key.iv);
    EXPECT_TRUE(ZamAESUtil::checkKICODE());
    EXPECT_EQ(ZamAESUtil::decrypt(serviceField("13800138000")), "13800138000");
    // Encryption is deterministic for a given key and IV, so the client's output can be compared
    // with the service's text for text.
    EXPECT_EQ(ZamAESUtil::encrypt(std::string("13800138000")), serviceField("13800138000"));

    const auto request = service().lastRequestTo(kPath);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "POST");
    // The request is a bare POST: neither a raw body nor form fields.
    EXPECT_TRUE(request->body.empty());
    EXPECT_TRUE(request->form.empty());
    EXPECT_EQ(request->header("Client-Type"), "Zam-iOS-Client");
    EXPECT_EQ(request->cookies.count("JSESSIONID"), 1u);

    const auto records = log.runRecords(GetAES::kPageId);
    // A successful run leaves two records, an opening one with an empty result and a closing one
    // with SUCCESS. Both carry the same "bt", and the closing one has no content, so nothing from
    // the reply is written.
    ASSERT_EQ(records.size(), 2u);
    const std::string url = service().baseUrl() + kPath;
    for (const auto& record : records) {
        EXPECT_EQ(record.text("rn"), "获取AES");
        EXPECT_EQ(record.text("ru"), url);
    }
    EXPECT_EQ(records[0].text("re"), "");
    EXPECT_EQ(records[0].text("et"), "");
    EXPECT_EQ(records[0].text("le"), "INFO");
    EXPECT_EQ(records[1].text("re"), "SUCCESS");
    EXPECT_EQ(records[1].text("le"), "INFO");
    EXPECT_EQ(records[1].text("co"), "");
    EXPECT_EQ(records[1].text("bt"), records[0].text("bt"));
    expectNoKeyMaterialIn(log);
}

// Without a key the two directions differ: decrypt gives an empty text, while encrypt hands its
// input back unchanged. checkKICODE is what tells a caller whether a key is present.
TEST_F(GetAESTest, BeforeAnyKeyContactFieldsDecipherToEmptyAndPlainTextStaysPlain) {
    EXPECT_FALSE(ZamAESUtil::checkKICODE());
    EXPECT_EQ(ZamAESUtil::getKCode(), std::nullopt);
    EXPECT_EQ(ZamAESUtil::decrypt(std::string("AAAAAAAAAAAAAAAAAAAAAA==")), "");
    EXPECT_EQ(ZamAESUtil::encrypt(std::string("13800138000")), "13800138000");
}

// The first fetch leaves the flag at "1", so it must go back to "0" or the second check would send
// nothing. The old field is only required not to decipher to its original text, because the
// outcome under a wrong key may be empty or something else.
TEST_F(GetAESTest, ANewKeyTakesEffectAtOnce) {
    ASSERT_EQ(fetch(), platform::Value(1));
    const std::string oldField = serviceField("13900001111");
    EXPECT_EQ(ZamAESUtil::decrypt(oldField), "13900001111");

    service().withModel([](standin::Model& m) {
        m.data["contactKey"] = {{"key", "N3wKeyN3wKeyN3wK"}, {"iv", "1111222233334444"}};
    });
    defaults().setString(ZamAESUtil::kRefreshKey, "0");
    ASSERT_EQ(fetch(), platform::Value(1));
    EXPECT_EQ(ZamAESUtil::decrypt(serviceField("13700002222")), "13700002222");
    EXPECT_NE(ZamAESUtil::decrypt(oldField), "13900001111");
}

// Every outcome that is not a complete key: nothing stored, the flag and the key held so far
// stay, the notification carries 0.
TEST_F(GetAESTest, FailedFetchesKeepWhatWasThere) {
    // A good fetch comes first, so there is a working pair and a known field that each failure
    // must leave intact.
    ASSERT_EQ(fetch(), platform::Value(1));
    const std::string field = serviceField("13800138000");
    const auto keptKey = storedItem(ZamAESUtil::kKCodeAccount);
    const auto keptIv = storedItem(ZamAESUtil::kICodeAccount);

    struct Case {
        std::string name;
        std::optional<standin::Reply> reply;  // nothing: the host cannot be reached
        std::optional<std::string> result;    // of the closing record; nothing: no record
    };
    // A properly wrapped value. In the incomplete replies one half is valid, so storing that half
    // alone would change the kept items and be noticed.
    const std::string other = wrap("OtherKeyOtherKey");
    const std::string kIncomplete = "Server Response Data Error";
    // The cases fall into groups by how far the reply gets. Text that does not parse ends in a
    // format error. Parsed JSON without "_rc" equal to "success", such as the array, leaves no
    // closing record. A success whose uname or uid is absent, null, empty, a number or
    // undecipherable counts as incomplete. No connection at all has its own result.
    const std::vector<Case> cases = {
        {"not JSON", standin::Reply::text("<html>502 Bad Gateway</html>", "text/html"),
         "Response Data Format Error"},
        {"cut-off reply", standin::Reply::text("{\"_rc\":\"success\",\"uname\":\"" + other),
         "Response Data Format Error"},
        {"refused", standin::Reply::json({{"_rc", "error"}, {"uname", other}, {"uid", other}}),
         std::nullopt},
        {"no uid", standin::Reply::json({{"_rc", "success"}, {"uname", other}}), kIncomplete},
        {"no uname", standin::Reply::json({{"_rc", "success"}, {"uid", other}}), kIncomplete},
        {"null uid", standin::Reply::json({{"_rc", "success"}, {"uname", other}, {"uid", nullptr}}),
         kIncomplete},
        {"empty uname", standin::Reply::json({{"_rc", "success"}, {"uname", ""}, {"uid", other}}),
         kIncomplete},
        {"number uname", standin::Reply::json({{"_rc", "success"}, {"uname", 5}, {"uid", other}}),
         kIncomplete},
        {"not deciphering",
         standin::Reply::json({{"_rc", "success"}, {"uname", "bm90IGEga2V5"}, {"uid", other}}),
         kIncomplete},
        {"array reply", standin::Reply::json(platform::Value::array({"success"})), std::nullopt},
        {"unreachable", std::nullopt, "Connect Server Failed"},
    };
    const auto settings = Settings::current();
    testsupport::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so records 0 and 1 below belong to this case alone.
        log.clear();
        defaults().setString(ZamAESUtil::kRefreshKey, "0");
        if (c.reply) {
            service().script(kPath, *c.reply);
        } else {
            // Only the messaging host is redirected, to a local port where no connection is
            // expected; the rest of the settings stay as they were. The saved settings go back
            // right after the fetch, so the next case reaches the service again.
            auto closed = settings;
            closed.hosts["messaging"] = "http://127.0.0.1:1";
            Settings::install(closed);
        }
        EXPECT_EQ(fetch(), platform::Value(0));
        Settings::install(settings);
        const auto records = log.runRecords(GetAES::kPageId);
        ASSERT_EQ(records.size(), c.result ? 2u : 1u);
        if (c.result) {
            EXPECT_EQ(records[1].text("re"), *c.result);
            EXPECT_EQ(records[1].text("le"), "WARNING");
        }
        expectNoKeyMaterialIn(log);
        // The helper above knows only the service's own pair, so the wrapped value scripted into
        // these replies needs a search of its own.
        for (const auto& r : records) EXPECT_EQ(r.fields.dump().find(other), std::string::npos);
        EXPECT_EQ(defaults().string(ZamAESUtil::kRefreshKey), "0");
        EXPECT_EQ(storedItem(ZamAESUtil::kKCodeAccount), keptKey);
        EXPECT_EQ(storedItem(ZamAESUtil::kICodeAccount), keptIv);
        // Beyond the stored items being equal, the earlier key must still work in use.
        EXPECT_EQ(ZamAESUtil::decrypt(field), "13800138000");
    }
}

// A reply that is not JSON is recorded with the parser's error and the reply up to its first key
// name, both escaped.
TEST_F(GetAESTest, AReplyThatIsNotJsonIsRecordedWithoutKeyMaterial) {
    // The second body is 27 bytes long and stops inside a value, so the parser reports byte 28,
    // one past the end. Its recorded copy is cut at the first key name, where [removed] takes the
    // place of the rest. The first body holds no key name and is kept whole.
    const struct {
        std::string body;
        std::string content;
    } cases[] = {
        {"<html>502: \"Bad Gateway\"</html>",
         R"(error=JSON text did not parse at byte 1, responseStr=<html>502\: \"Bad Gateway\"</html>)"},
        {R"({"_rc":"success","uname":"x)",
         R"(error=JSON text did not parse at byte 28, responseStr={\"_rc\"\:\"success\",\"[removed])"},
    };
    testsupport::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        log.clear();
        defaults().setString(ZamAESUtil::kRefreshKey, "0");
        service().script(kPath, standin::Reply::text(c.body, "text/html"));
        EXPECT_EQ(fetch(), platform::Value(0));
        const auto records = log.runRecords(GetAES::kPageId);
        ASSERT_EQ(records.size(), 2u);
        // The expected content goes through the log's own JSON escaping too, so the table holds
        // the text as it stands before that last step.
        EXPECT_EQ(records[1].text("co"), *ZamLog::dealStringInJSON(c.content));
        EXPECT_EQ(records[1].text("re"), "Response Data Format Error");
        EXPECT_EQ(records[1].text("le"), "WARNING");
    }
}

// Here the listener runs before the closing record is written, so code reacting to the
// notification cannot rely on finding that record.
TEST_F(GetAESTest, OnATransportFailureTheNotificationComesBeforeTheRecord) {
    auto closed = Settings::current();
    closed.hosts["messaging"] = "http://127.0.0.1:1";
    Settings::install(closed);
    testsupport::LogCapture log;
    // Starts empty rather than at 0, so the comparison below cannot pass if the observer never
    // ran.
    std::optional<size_t> recordsWhenPosted;
    auto order = platform::NotificationCenter::defaultCenter().addObserver(
        GetAES::kNotificationName, nullptr, [&](const platform::Notification&) {
            recordsWhenPosted = log.runRecords(GetAES::kPageId, "Connect Server Failed").size();
        });
    ASSERT_EQ(fetch(), platform::Value(0));
    EXPECT_EQ(recordsWhenPosted, 0u);
    const auto failure = log.runRecords(GetAES::kPageId, "Connect Server Failed");
    ASSERT_EQ(failure.size(), 1u);
    // The bare description of the error, without "error=".
    EXPECT_EQ(failure[0].text("co").value_or("").find("error="), std::string::npos);
}

TEST_F(GetAESTest, AKeyThatCannotBeStoredIsAFailure) {
    // A credential file whose folder is a plain file cannot be written.
    const auto blocker = sandboxRoot() / "Library" / "blocker";
    std::ofstream(blocker) << "x";
    auto unwritable = platform::CredentialStore::openFile(blocker / "credentials.json");
    platform::CredentialStore::setStandard(unwritable);
    testsupport::LogCapture log;
    EXPECT_EQ(fetch(), platform::Value(0));
    EXPECT_EQ(defaults().string(ZamAESUtil::kRefreshKey), "0");
    EXPECT_FALSE(ZamAESUtil::checkKICODE());
    // Neither half may remain: a key without its IV would be a pair that cannot be used.
    EXPECT_TRUE(unwritable->items(ZamAESUtil::kCredentialService).empty());
    EXPECT_TRUE(log.hasRunRecord(GetAES::kPageId, "Save Data Failed"));
    expectNoKeyMaterialIn(log);
}

// A scripted reply answers one request, so the second fetch meets the normal service. The flag is
// not reset between the two, because the failure left it at "0"; that alone makes the next check
// fetch again.
TEST_F(GetAESTest, EachAppearanceWithoutTheFlagFetchesAgain) {
    service().script(kPath, standin::Reply::json({{"_rc", "error"}}));
    EXPECT_EQ(fetch(), platform::Value(0));
    EXPECT_EQ(fetch(), platform::Value(1));
    EXPECT_EQ(service().requestsTo(kPath).size(), 2u);
}

}  // namespace
