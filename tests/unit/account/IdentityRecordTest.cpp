/*
 * Checks how the replies of a login, a selection, a silent re-login or an identity switch become
 * the identity record in the user defaults. The main test replays each flow from a table: it seeds
 * the defaults, passes the replies to writeLoginReply, writeAccountList and writeUserInfo in this
 * order, commits and compares key by key. The login reply has to come first, because its web id
 * becomes part of keys written from the user information and its user type decides the rights.
 * Further tests cover the stored account list, the pending writes of a switch, the class data
 * rights and the grades kept per identity.
 */
#include "account/IdentityRecord.h"

#include <gtest/gtest.h>

#include <map>

#include "account/SavedCredentials.h"
#include "core/GlobalSets.h"
#include "unit/account/AccountTestSupport.h"

namespace accounttest {
namespace {

using platform::Value;

// One flow's writes: the inputs of its two steps and what the user defaults hold afterwards.
struct RecordCase {
    const char* name;
    // Decides which keys are written and what stands in for a missing field. Without "bvSX", for
    // example, the login screen and the chooser store edition "14", the silent re-login and the
    // switch "0".
    IdentityFlow flow;
    Value before;                        // user defaults before the login
    Value loginReply;                    // "userInfo" of the login or selection reply
    std::optional<Value> selectionList;  // the list giving the nickname after a selection
    std::optional<Value> accountList;    // handed to writeAccountList (null: none)
    Value userInfo;                      // "userInfo" of the user-information reply
    std::optional<IdentityRecord::Credentials> credentials;
    // A key left out of the map is not compared, so a case lists only what it is about.
    std::map<std::string, std::optional<Value>> expected;  // nothing: the key is absent
    // Nothing means that no password may be saved. That holds for the silent re-login and the
    // switch even though they are handed credentials.
    std::optional<std::string> savedPassword;
};

// One webId is a text and the other a number. The search for the nickname has to match both: the
// "30002" of a reply finds the second entry.
const Value kTwoAccounts = Value::parse(R"([
    {"webId": "30001", "nickname": "李老师", "info": "七年级一班", "bektUserType": "0"},
    {"webId": 30002, "nickname": "小雨家长", "info": "二年级三班", "bektUserType": "2"}])");

// kTwoAccounts as the record keeps it: four texts per entry.
const Value kTwoAccountsStored = Value::parse(R"([
    {"webId": "30001", "nickname": "李老师", "info": "七年级一班", "bektUserType": "0"},
    {"webId": "30002", "nickname": "小雨家长", "info": "二年级三班", "bektUserType": "2"}])");

// Values such as "old-uid" and "999" occur in none of the replies, so the result shows which keys
// a flow overwrote and which it left alone.
const Value kOldRecord = {{"info", "旧描述"},     {"uid", "old-uid"},  {"orgId", "old-org"},
                          {"areaCode", "999"},    {"refreshAES", "1"}, {"accountList", "kept"},
                          {"refreshContact", "1"}};

std::vector<RecordCase> cases() {
    // The blanks and the line break around the nickname have to be trimmed, and the number in
    // "uid" has to be stored as the text "700101".
    const Value fullLogin = {{"webId", "30001"},    {"nickName", " 李老师 \n"},
                             {"bektUserType", "0"}, {"bektInfo", "七年级一班"},
                             {"uid", 700101},       {"bektOrgId", "41"}};
    // "uid" and "bektOrgId" are absent and "bektInfo" is null. The flows differ here: the chooser
    // keeps the old value of all three, the silent re-login only the old "info", the login screen
    // and the switch none of them.
    const Value sparseLogin = {
        {"webId", "30002"}, {"nickName", "ignored"}, {"bektUserType", "2"}, {"bektInfo", nullptr}};
    // Several values change on their way into the record: C2 becomes the grade id "18", BS the
    // edition "2" and the number 41 a text. Some change their key as well, as "name" does to
    // "personName".
    const Value fullInfo = {{"userImg", "/h.png"}, {"gradeId", "C2"},       {"bvSX", "BS"},
                            {"zamUserId", "zu1"},  {"provinceId", 41},      {"name", "李明"},
                            {"areaCode", "0371"},  {"permissionCount", "2"}};
    const Value emptyInfo = Value::object();

    // Flags that each flow has to leave at "0". "refreshAES" is not among them, because the switch
    // keeps its old "1" while the other flows reset it.
    const std::map<std::string, std::optional<Value>> flagsZero = {
        {"refreshContact", "0"},
        {"verifyUnitDataManagePower", "0"},
        {"cancleVerifyUnitDataManagePower", "0"},
        {"refreshMyHeader", "0"},
        {"refreshGradeInfo", "0"},
        {"refreshUserModule", "0"}};
    // insert() does not replace a key that is already there, so a flag named by a case itself
    // would win over the "0" from this list.
    auto with = [&](std::map<std::string, std::optional<Value>> keys) {
        keys.insert(flagsZero.begin(), flagsZero.end());
        return keys;
    };

    // The values stand in the order of the fields of RecordCase. The area code shows the flows
    // apart: the chooser stores the one in the reply, or "371" without one, while the login screen
    // keeps the old "999" even when the reply says "0371". In the switch case the service's grade
    // goes to "zamGradeId30002" as "19", but "gradeId_30002" keeps the "17" it had before.
    return {
        {"login screen, every field", IdentityFlow::LoginScreen, kOldRecord, fullLogin,
         std::nullopt, kTwoAccounts, fullInfo, IdentityRecord::Credentials{"family", "pw-1"},
         with({{"webId", "30001"},
               {"nickname", "李老师"},
               {"bektUserType", "0"},
               {"info", "七年级一班"},
               {"uid", "700101"},
               {"orgId", "41"},
               {"accountList", kTwoAccountsStored},
               {"image", "/h.png"},
               {"userId", "zu1"},
               {"province", "41"},
               {"personName", "李明"},
               {"areaCode", "999"},
               {"unitDataManagePower", "1"},
               {"zamGradeId30001", "18"},
               {"zamBookVersion30001", "2"},
               {"gradeId_30001", "18"},
               {"bookVersion_30001", "2"},
               {"refreshAES", "0"},
               {"username", "family"}}),
         "pw-1"},
        {"login screen, sparse replies", IdentityFlow::LoginScreen, kOldRecord, sparseLogin,
         std::nullopt, Value(nullptr), emptyInfo, IdentityRecord::Credentials{"family", ""},
         with({{"webId", "30002"},
               {"nickname", "ignored"},
               {"info", ""},
               {"uid", ""},
               {"orgId", ""},
               {"accountList", ""},
               {"image", ""},
               {"userId", ""},
               {"province", ""},
               {"personName", ""},
               {"unitDataManagePower", "0"},
               {"zamGradeId30002", "100"},
               {"zamBookVersion30002", "14"},
               {"gradeId_30002", "100"},
               {"bookVersion_30002", "14"},
               {"areaCode", "999"}}),
         ""},
        {"login screen from the main application: no credentials", IdentityFlow::LoginScreen,
         Value::object(), fullLogin, std::nullopt, Value::array(), fullInfo, std::nullopt,
         with({{"accountList", ""}, {"username", std::nullopt}}), std::nullopt},
        {"chooser",
         IdentityFlow::Chooser,
         kOldRecord,
         sparseLogin,
         kTwoAccounts,
         std::nullopt,
         {{"gradeId", "X2"}, {"permissionCount", 3}},
         IdentityRecord::Credentials{"family", "pw-2"},
         with({{"webId", "30002"},
               {"nickname", "小雨家长"},
               {"bektUserType", "2"},
               {"info", "旧描述"},
               {"uid", "old-uid"},
               {"orgId", "old-org"},
               {"accountList", "kept"},
               {"areaCode", "371"},
               {"unitDataManagePower", "0"},
               {"zamGradeId30002", "12"},
               {"zamBookVersion30002", "14"},
               {"refreshAES", "0"},
               {"username", "family"}}),
         "pw-2"},
        {"chooser, area code given", IdentityFlow::Chooser, kOldRecord, fullLogin, kTwoAccounts,
         std::nullopt, fullInfo, IdentityRecord::Credentials{"family", "pw-3"},
         with({{"nickname", "李老师"},
               {"info", "七年级一班"},
               {"uid", "700101"},
               {"areaCode", "0371"},
               {"unitDataManagePower", "1"}}),
         "pw-3"},
        {"silent re-login",
         IdentityFlow::SilentRelogin,
         kOldRecord,
         sparseLogin,
         kTwoAccounts,
         kTwoAccounts,
         {{"gradeId", "C3"}},
         IdentityRecord::Credentials{"family", "never"},
         with({{"webId", "30002"},
               {"nickname", "小雨家长"},
               {"info", "旧描述"},
               {"uid", ""},
               {"orgId", ""},
               {"accountList", kTwoAccountsStored},
               {"areaCode", "999"},
               {"zamGradeId30002", "19"},
               {"zamBookVersion30002", "0"},
               {"bookVersion_30002", "0"},
               {"refreshAES", "0"},
               {"username", std::nullopt}}),
         std::nullopt},
        {"identity switch",
         IdentityFlow::Switch,
         {{"webId", "30001"},
          {"nickname", "李老师"},
          {"info", "旧描述"},
          {"areaCode", "999"},
          {"refreshAES", "1"},
          {"gradeId_30002", "17"},
          {"username", "family"}},
         sparseLogin,
         kTwoAccounts,
         kTwoAccounts,
         {{"gradeId", "C3"}, {"permissionCount", "5"}},
         IdentityRecord::Credentials{"family", "never"},
         with({{"webId", "30002"},
               {"nickname", "小雨家长"},
               {"info", ""},
               {"uid", ""},
               {"orgId", ""},
               {"accountList", kTwoAccountsStored},
               {"areaCode", "999"},
               {"unitDataManagePower", "0"},
               {"zamGradeId30002", "19"},
               {"zamBookVersion30002", "0"},
               {"gradeId_30002", "17"},
               {"bookVersion_30002", "0"},
               {"refreshAES", "1"},
               {"username", "family"}}),
         std::nullopt},
    };
}

class IdentityRecordTest : public AccountTest {};

TEST_F(IdentityRecordTest, TheFlowsWriteTheirVariantsOfTheRecord) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // The loop walks a copy, since it removes the keys from the defaults themselves. The
        // password is not kept there and needs its own removal.
        const Value old = defaults().dictionary();
        for (const auto& item : old.items()) defaults().remove(item.key());
        SavedCredentials::removePassword();
        for (const auto& [key, value] : c.before.items()) defaults().setObject(key, value);

        IdentityRecord record(c.flow);
        // With a list, the entry of the same web id gives the nickname: the "ignored" of the reply
        // gives way to 小雨家长. Without one, the reply's own nickname is taken.
        record.writeLoginReply(c.loginReply, c.selectionList ? &*c.selectionList : nullptr);
        // Skipping the step is not the same as handing over a null list. The chooser skips it and
        // the old "kept" stays, while the null of the sparse login overwrites it.
        if (c.accountList) record.writeAccountList(&*c.accountList);
        record.writeUserInfo(c.userInfo, c.credentials);
        // A switch writes nothing without this call. It is made for every flow, so that one loop
        // serves the whole table.
        record.commit();

        for (const auto& [key, value] : c.expected) {
            EXPECT_EQ(defaults().object(key), value) << key;
        }
        EXPECT_EQ(SavedCredentials::password(), c.savedPassword);
        // Passwords such as "pw-1" share a prefix, so that one search through the whole dump finds
        // them under whatever key.
        EXPECT_FALSE(defaults().dictionary().dump().find("pw-") != std::string::npos)
            << "a password reached the user defaults";
    }
}

// accountListToStore() turns whatever arrived into a list of entries with four texts each, or into
// a single text. Unknown keys are dropped, elements that are no objects are skipped, and both the
// texts and the number of entries are limited.
TEST_F(IdentityRecordTest, TheAccountListIsStoredInTheShapeReadersTake) {
    // Has to stay longer than kMaxAccountTextLength, or nothing would be cut.
    const std::string longText(5000, 'x');
    Value hostile = Value::array();
    hostile.push_back({{"webId", 7}, {"nickname", {{"deep", {1, 2, 3}}}}, {"extra", longText}});
    // Leaves no entry behind, not even a blank one: stored[1] below is the element pushed after
    // it.
    hostile.push_back("not an entry");
    hostile.push_back({{"webId", nullptr}, {"info", longText}});
    // With the two objects above this makes 1002 usable entries. The list is cut at its end, so
    // those two stay in front.
    for (int i = 0; i < 1000; ++i) hostile.push_back({{"webId", std::to_string(i)}});
    struct Case {
        const char* name;
        Value received;
        Value stored;
    };
    // The number 7 becomes "7" and the nested nickname its compact JSON text. "extra" is gone, and
    // the fields that were absent have their keys all the same.
    const Value first = {
        {"webId", "7"}, {"nickname", R"({"deep":[1,2,3]})"}, {"info", ""}, {"bektUserType", ""}};
    const Value second = {{"webId", ""},
                          {"nickname", ""},
                          {"info", std::string(IdentityRecord::kMaxAccountTextLength, 'x')},
                          {"bektUserType", ""}};
    // A text passes through up to the length limit. An object is not wrapped into a list, even
    // when it looks like a single entry.
    const Case cases[] = {
        {"two accounts", kTwoAccounts, kTwoAccountsStored},
        {"empty array", Value::array(), Value::array()},
        {"a text", "kept", "kept"},
        {"a long text", longText, std::string(IdentityRecord::kMaxAccountTextLength, 'x')},
        {"an object", {{"webId", "1"}}, ""},
        {"a number", 5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentityRecord::accountListToStore(c.received), c.stored) << c.name;
    }
    const Value stored = IdentityRecord::accountListToStore(hostile);
    ASSERT_EQ(stored.size(), IdentityRecord::kMaxStoredAccounts);
    EXPECT_EQ(stored[0], first);
    EXPECT_EQ(stored[1], second);
    // The first two entries were compared whole; this loop covers the generated ones as well.
    for (const Value& entry : stored) {
        ASSERT_EQ(entry.size(), 4u);
        for (const auto& item : entry.items()) EXPECT_TRUE(item.value().is_string());
    }

    // Through the login screen's write, into the defaults.
    IdentityRecord record(IdentityFlow::LoginScreen);
    record.writeAccountList(&hostile);
    record.commit();
    EXPECT_EQ(defaults().object("accountList"), stored);
}

// The three write steps of a switch gather in pending() and leave the defaults alone, so a switch
// given up before its commit leaves the old identity whole.
TEST_F(IdentityRecordTest, TheSwitchWritesNothingBeforeItsCommit) {
    defaults().setString("webId", "30001");
    defaults().setString("nickname", "李老师");
    // The whole dictionary is kept for the comparison, not single keys, so that a stray write
    // under another key shows too.
    const Value before = defaults().dictionary();

    IdentityRecord record(IdentityFlow::Switch);
    record.writeLoginReply({{"webId", "30002"}, {"bektUserType", "2"}}, &kTwoAccounts);
    record.writeAccountList(&kTwoAccounts);
    record.writeUserInfo({{"name", "李明"}});
    EXPECT_EQ(defaults().dictionary(), before);
    EXPECT_EQ(record.pending()["webId"], "30002");
    EXPECT_EQ(record.pending()["personName"], "李明");

    record.commit();
    EXPECT_EQ(stored("webId"), "30002");
    EXPECT_EQ(stored("personName"), "李明");
    // The commit also empties the pending writes, so they are not left over for a second one.
    EXPECT_TRUE(record.pending().empty());
}

TEST_F(IdentityRecordTest, ClassDataRightsNeedTheTeacherSideAndAPositiveCount) {
    struct Case {
        std::string userType;
        std::optional<Value> permissionCount;
        std::string expected;
    };
    // The right needs the user type "0" and a count above zero. The type is compared as text, so
    // "00" does not pass. A count sent as text is read up to its first other character: "2x"
    // counts as 2, "abc" as 0.
    const Case table[] = {
        {"0", Value(3), "1"},       {"0", Value("1"), "1"},   {"0", Value("2x"), "1"},
        {"0", Value(0), "0"},       {"0", std::nullopt, "0"}, {"0", Value("abc"), "0"},
        {"0", Value(nullptr), "0"}, {"2", Value(3), "0"},     {"00", Value(3), "0"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.userType + " " + (c.permissionCount ? c.permissionCount->dump() : "none"));
        IdentityRecord record(IdentityFlow::LoginScreen);
        // The type comes with this reply and the count with the next one, so the right can only be
        // settled in the second step.
        record.writeLoginReply({{"webId", "1"}, {"bektUserType", c.userType}});
        Value info = Value::object();
        if (c.permissionCount) info["permissionCount"] = *c.permissionCount;
        record.writeUserInfo(info);
        // Read without a commit: the login screen's flow writes to the defaults straight away.
        EXPECT_EQ(stored("unitDataManagePower"), c.expected);
    }
}

TEST_F(IdentityRecordTest, AGradeTheUserChoseSurvivesTheNextLogin) {
    // One complete login of the same identity; only the grade code changes between calls.
    auto login = [](const std::string& gradeCode) {
        IdentityRecord record(IdentityFlow::LoginScreen);
        record.writeLoginReply({{"webId", "20001"}});
        record.writeUserInfo({{"gradeId", gradeCode}, {"bvSX", "RJ"}});
    };
    login("C1");
    // No grade was chosen before, so the first login fills this key from the reply: C1 is 17.
    EXPECT_EQ(stored("gradeId_20001"), "17");
    defaults().setString("gradeId_20001", "18");  // the user picks 八年级
    defaults().setString("bookVersion_20001", "3");
    login("C3");
    // The two keys part here. "zamGradeId20001" follows the reply, where C3 is 19, while
    // "gradeId_20001" keeps the 18 picked above. The edition keeps its 3, although RJ would give
    // 1.
    EXPECT_EQ(stored("zamGradeId20001"), "19");
    EXPECT_EQ(stored("gradeId_20001"), "18");
    EXPECT_EQ(stored("bookVersion_20001"), "3");

    // Showing the login screen keeps the per-identity keys; another identity has its own.
    GlobalSets::clearUserInfo();
    IdentityRecord other(IdentityFlow::LoginScreen);
    other.writeLoginReply({{"webId", "20002"}});
    other.writeUserInfo({{"gradeId", "X1"}});
    // The web id in the key keeps the identities apart: X1 gives 11 to 20002 and does not touch
    // the 18 of 20001.
    EXPECT_EQ(stored("gradeId_20001"), "18");
    EXPECT_EQ(stored("gradeId_20002"), "11");
}

TEST_F(IdentityRecordTest, NoNicknameMatchesWhenTheListIsNoArray) {
    const Value notAList = "";
    IdentityRecord record(IdentityFlow::LoginScreen);
    // The list is there but is a text, so no entry can match and the nickname comes from the
    // reply. Only its ends are trimmed: the tab and the last blank go, the blank inside 李 老师
    // stays.
    record.writeLoginReply({{"webId", "30001"}, {"nickName", "\t李 老师 "}}, &notAList);
    EXPECT_EQ(stored("nickname"), "李 老师");
}

}  // namespace
}  // namespace accounttest
