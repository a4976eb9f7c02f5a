#include "contacts/ConversationIdExchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/DBUpgrade.h"
#include "core/Settings.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "standin/Server.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "support/LoggedInIdentity.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace idexchangetest {

namespace {

using platform::Value;
using Kind = ConversationIdExchange::Kind;
using Outcome = ConversationIdExchange::Outcome;

const std::string kPath = ConversationIdExchange::kPath;

class ConversationIdExchangeTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        DBUpgrade::dealDBUpgrade();
        testsupport::LoggedInIdentity::logIn(service(), "teacher", {"20001", "0", "王老师", ""});
    }

    // Pumps until the callback has delivered a result. On a time-out the expectation fails and a
    // default Result comes back, so the caller's own checks go on without reading an empty
    // optional.
    ConversationIdExchange::Result exchange(Kind kind, const Value& record,
                                            const std::string& msgType) {
        std::optional<ConversationIdExchange::Result> result;
        ConversationIdExchange::start(kind, record, msgType,
                                      [&](const ConversationIdExchange::Result& r) { result = r; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(ConversationIdExchange::Result{});
    }
};

// destId is a comma-separated id list that normally ends in a comma, as in "105,98,".
Value record(const std::string& destId, const std::string& destUserType) {
    return {{"destId", destId}, {"destUserType", destUserType}};
}

TEST_F(ConversationIdExchangeTest, ObjectTypes) {
    struct Case {
        std::string msgType, destUserType, type;
    };
    // For "gg" the user type has no influence: "2" and "x" both give BJ. For "cc" it picks the
    // code; an empty type counts like "0" and gives JS, while the unlisted 5 gives an empty code.
    const std::vector<Case> cases = {
        {"gg", "2", "BJ"}, {"gg", "x", "BJ"}, {"cc", "-1", "NO"}, {"cc", "0", "JS"},
        {"cc", "1", "XS"}, {"cc", "2", "JZ"}, {"cc", "3", "GL"},  {"cc", "99", "FK"},
        {"cc", "5", ""},   {"cc", "", "JS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msgType + "/" + c.destUserType);
        EXPECT_EQ(ConversationIdExchange::objectType(c.msgType, c.destUserType), c.type);
    }
    // The trailing comma is dropped, so a lone comma leaves an empty list.
    EXPECT_EQ(ConversationIdExchange::objectIds("105,98,"), "105,98");
    EXPECT_EQ(ConversationIdExchange::objectIds(","), "");
}

TEST_F(ConversationIdExchangeTest, QueryKeepsDigitsAndCommasAndEncodesTheRest) {
    // Space, & and = are percent-encoded so that an id cannot open a parameter of its own:
    // "105,98&x=1," loses its last comma and becomes 105,98%26x%3D1. Empty entries inside the list
    // stay, as in "1 2,,3,".
    const struct {
        const char* destId;
        const char* query;
    } cases[] = {
        {"105,98,", "?objectIds=105,98&objectType=JZ"},
        {"105,98&x=1,", "?objectIds=105,98%26x%3D1&objectType=JZ"},
        {"1 2,,3,", "?objectIds=1%202,,3&objectType=JZ"},
        {",", "?objectIds=&objectType=JZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destId);
        const std::string url = ConversationIdExchange::requestUrl(record(c.destId, "2"), "cc");
        // A substring search, because whatever precedes the path is not part of this check.
        EXPECT_NE(url.find(kPath + c.query), std::string::npos) << url;
    }
}

TEST_F(ConversationIdExchangeTest, Replies) {
    struct Case {
        const char* name;
        Kind kind;
        std::optional<standin::Reply> reply;  // the stand-in's own answer when absent
        Outcome outcome;
        std::string msgGroupId;
        // The ids go out as "105,105,98," and are read back as "98,105,105,", so the read order
        // differs from the sent order while the duplicate survives.
        std::string stored;  // recipients of the id afterwards
        std::string result;  // the outcome record's result
        // Text the record must contain. When this and result are both empty, the record must not
        // contain "error="; when just this is empty, the content is not checked.
        std::string content;
    };
    const auto json = [](const Value& v) { return standin::Reply::json(v); };
    // A null groupId becomes "" for the recipient chooser but "<null>" for the forward chooser,
    // and a missing one becomes "(null)". These and 0 mean no conversation, yet the record says
    // SUCCESS because the request itself succeeded. Without _rc the reply is NoRc even though it
    // carries the id 5.
    const std::vector<Case> cases = {
        {"the stand-in names a conversation", Kind::Recipient, std::nullopt, Outcome::Usable,
         "990001", "98,105,105,", "SUCCESS", ""},
        {"an id as text", Kind::Forward, json({{"_rc", "success"}, {"groupId", "777"}}),
         Outcome::Usable, "777", "98,105,105,", "SUCCESS", ""},
        {"id 0", Kind::Recipient, json({{"_rc", "success"}, {"groupId", 0}}),
         Outcome::NoConversation, "0", "", "SUCCESS", ""},
        {"id null, recipient chooser", Kind::Recipient,
         json({{"_rc", "success"}, {"groupId", nullptr}}), Outcome::NoConversation, "", "",
         "SUCCESS", ""},
        {"id null, forward chooser", Kind::Forward,
         json({{"_rc", "success"}, {"groupId", nullptr}}), Outcome::NoConversation, "<null>", "",
         "SUCCESS", ""},
        {"no id", Kind::Recipient, json({{"_rc", "success"}}), Outcome::NoConversation, "(null)",
         "", "SUCCESS", ""},
        {"refused", Kind::Recipient, json({{"_rc", "fail"}}), Outcome::Refused, "", "",
         "Server Response Data Error", "error=服务端返回结果失败, resString="},
        {"no _rc", Kind::Recipient, json({{"groupId", 5}}), Outcome::NoRc, "", "", "",
         "error=服务端返回数据中不包含rc,解析出错，responseStr="},
        {"no _rc, forward chooser", Kind::Forward, json({{"groupId", 5}}), Outcome::NoRc, "", "",
         "", ""},
        {"not JSON", Kind::Recipient, standin::Reply::text("<html/>", "text/html"),
         Outcome::FormatError, "", "", "Response Data Format Error", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A reply scripted for an earlier case would otherwise answer a case that has none of its
        // own.
        service().clearScripts();
        if (c.reply) service().script(kPath, *c.reply);
        // Made anew for each case, so that the count of two records below covers one exchange.
        testsupport::LogCapture log;
        const auto result = exchange(c.kind, record("105,105,98,", "2"), "cc");
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.msgGroupId, c.msgGroupId);
        // An empty id is not looked up. For "0", "<null>" and "(null)" the lookup does run and
        // must find no recipients, which shows that nothing was stored under them.
        if (!c.msgGroupId.empty()) {
            EXPECT_EQ(BektMsgGroupDB::getBektDBInstance().getDestIdWithMsgGroupId(c.msgGroupId),
                      c.stored);
        }
        // The start record and one outcome record, no more.
        const auto records = log.runRecords(ConversationIdExchange::kPageId);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].text("rn"), "获取发信息的groupId");
        EXPECT_EQ(records.back().text("re"), c.result);
        // The cases without _rc have an empty result text and are logged as WARNING too.
        EXPECT_EQ(records.back().text("le"), c.result == "SUCCESS" ? "INFO" : "WARNING");
        // The record's content as written (wrapped as {"content": ...}).
        const std::string content = records.back().text("co").value_or("");
        if (c.content.empty() && c.result.empty()) {
            EXPECT_EQ(content.find("error="), std::string::npos) << content;
        } else if (!c.content.empty()) {
            EXPECT_NE(content.find(c.content), std::string::npos) << content;
        }
    }
    // The loop sends the same ids and user type each time, so the first request can stand for the
    // rest.
    const auto request = service().requestsTo(kPath).front();
    EXPECT_EQ(request.query.find("objectIds")->second, "105,105,98");
    EXPECT_EQ(request.rawQuery, "objectIds=105,105,98&objectType=JZ");
    EXPECT_EQ(request.query.find("objectType")->second, "JZ");
    EXPECT_TRUE(request.body.empty());
}

// SQLite's file change counter (header bytes 24 to 27): one more for every write transaction.
uint32_t changeCounter(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Zeroed, so an unreadable file gives 0 instead of stray memory.
    unsigned char bytes[4] = {};
    in.seekg(24);
    in.read(reinterpret_cast<char*>(bytes), 4);
    // The counter is big-endian: bytes 0, 0, 1, 2 make 258.
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// A usable id replaces the conversation's old set in one transaction: every id in order, a
// repeated one twice, with the delete's two records and none for the rows.
TEST_F(ConversationIdExchangeTest, AUsableIdReplacesTheSetInOneTransaction) {
    using Rows = std::vector<std::vector<std::string>>;
    auto& store = BektMsgGroupDB::getBektDBInstance();
    store.replaceGroupInfo("990001", {"7", "8"});
    store.replaceGroupInfo("990002", {"1"});
    const std::string file = BektMsgGroupDB::filePath();
    // Read after the seeding writes, which would otherwise count towards the difference.
    const uint32_t before = changeCounter(file);
    testsupport::LogCapture log;
    const auto result = exchange(Kind::Recipient, record("105,105,98,21001,", "2"), "cc");
    ASSERT_EQ(result.outcome, Outcome::Usable);
    ASSERT_EQ(result.msgGroupId, "990001");
    // A delete and four inserts committed one by one would raise the counter by 5 instead of 1.
    EXPECT_EQ(changeCounter(file) - before, 1u);
    const auto setOf = [](const std::string& group) {
        return msgstoretest::groupRows(
            "select dest_id from group_info_table where msg_group_id=? order by rowid", {group});
    };
    EXPECT_EQ(setOf("990001"), (Rows{{"105"}, {"105"}, {"98"}, {"21001"}}));
    EXPECT_EQ(setOf("990002"), (Rows{{"1"}}));
    msgstoretest::expectRecipientDeleteRecords(log.runRecords(BektMsgGroupDB::kPageId));
}

TEST_F(ConversationIdExchangeTest, NoConnection) {
    auto settings = Settings::current();
    // Nothing is expected to listen on this port, so connecting fails. The change is made on a
    // copy of the current settings, which leaves the other hosts as they were.
    settings.hosts["groupMessage"] = "http://127.0.0.1:1";
    Settings::install(settings);
    testsupport::LogCapture log;
    const auto result = exchange(Kind::Recipient, record("3102,", "2"), "gg");
    EXPECT_EQ(result.outcome, Outcome::ConnectFailed);
    EXPECT_EQ(ConversationIdExchange::toastOf(result.outcome), "加载失败，请检查网络连接并重试");
    EXPECT_TRUE(log.hasRunRecord(ConversationIdExchange::kPageId, "Connect Server Failed"));
}

}  // namespace

}  // namespace idexchangetest
