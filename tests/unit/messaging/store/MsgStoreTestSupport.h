#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <optional>
#include <string>
#include <vector>

#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/RecommendMsgDb.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "support/BuildPaths.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"

// Looks at the message stores' files the way a person with the sqlite3 shell would.
namespace msgstoretest {

using platform::Value;

// Every row of a query as texts (NULL as "<NULL>"), one vector per row.
inline std::vector<std::vector<std::string>> rows(const std::string& file, const std::string& sql,
                                                  const std::vector<std::string>& params = {}) {
    std::vector<std::vector<std::string>> out;
    platform::db::Connection db;
    if (db.open(file, SQLITE_OPEN_READONLY) != SQLITE_OK) return out;
    auto [rc, st] = db.prepare(sql);
    EXPECT_EQ(rc, SQLITE_OK) << sql << " " << db.errorMessage();
    if (rc != SQLITE_OK) return out;
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(st.bindText(static_cast<int>(i + 1), params[i]), SQLITE_OK) << sql;
    }
    while (st.step() == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < st.columnCount(); ++c) {
            row.push_back(st.columnIsNull(c) ? "<NULL>" : st.columnText(c));
        }
        out.push_back(std::move(row));
    }
    return out;
}

inline std::vector<std::vector<std::string>> groupRows(
    const std::string& sql, const std::vector<std::string>& params = {}) {
    return rows(BektMsgGroupDB::filePath(), sql, params);
}

inline std::vector<std::vector<std::string>> recRows(const std::string& sql,
                                                     const std::vector<std::string>& params = {}) {
    return rows(RecommendMsgDb::filePath(), sql, params);
}

// "table(column,...)" of each index made by the store (not the keys' automatic ones), sorted.
inline std::vector<std::string> indexesOf(const std::string& file) {
    std::vector<std::string> out;
    for (const auto& r : rows(file,
                              "select m.tbl_name || '(' || group_concat(i.name, ',') || ')' from "
                              "sqlite_master m, pragma_index_info(m.name) i where m.type='index' "
                              "and m.name not like 'sqlite_autoindex_%' group by m.name "
                              "order by 1")) {
        out.push_back(r[0]);
    }
    return out;
}

// Runs fixed SQL on a store's file.
inline int exec(const std::string& file, const std::string& sql) {
    platform::db::Connection db;
    const int rc = db.open(file);
    if (rc != SQLITE_OK) return rc;
    return db.exec(sql);
}

// SQLite's storage class of one value ("integer", "text", "null").
inline std::string typeOf(const std::string& file, const std::string& sql,
                          const std::vector<std::string>& params = {}) {
    const auto r = rows(file, "select typeof(x) from (" + sql + ")", params);
    return r.empty() ? std::string("<none>") : r.front().front();
}

// The content text of a run record (records wrap a plain content as {"content": text}).
inline std::string contentOf(const testsupport::CapturedRecord& record) {
    const std::string co = record.text("co").value_or("");
    try {
        const Value v = Value::parse(co);
        if (v.is_object() && v.contains("content") && v["content"].is_string()) {
            return v["content"].get<std::string>();
        }
    } catch (const Value::exception&) {
    }
    return co;
}

// The contents of a page's run records with this result.
inline std::vector<std::string> contents(testsupport::LogCapture& log, const std::string& pageId,
                                         const std::string& result) {
    std::vector<std::string> out;
    for (const auto& r : log.runRecords(pageId, result)) out.push_back(contentOf(r));
    return out;
}

// The two progress records of a recipient set's delete: its start, then its success.
inline void expectRecipientDeleteRecords(const std::vector<testsupport::CapturedRecord>& records) {
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(contentOf(r), "delete from group_info_table where msg_group_id=?");
        EXPECT_EQ(r.text("rn"), "删除数据表记录");
        EXPECT_EQ(r.text("le"), "INFO");
    }
    EXPECT_EQ(records[0].text("re"), "");
    EXPECT_EQ(records[0].text("et"), "");
    EXPECT_EQ(records[1].text("re"), "Delete Record Success");
    EXPECT_EQ(records[1].text("bt"), records[0].text("bt"));
}

// A fixture with both message stores created and the bundle's resources in place.
class MsgStoreTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        ASSERT_TRUE(BektMsgGroupDB::createTable());
        ASSERT_TRUE(RecommendMsgDb::createTable());
    }

    static BektMsgGroupDB& store() { return BektMsgGroupDB::getBektDBInstance(); }
    static RecommendMsgDb& recStore() { return RecommendMsgDb::recommendMsgDbInstance(); }

    // A group row as the conversation screen creates it.
    static void addGroup(const std::string& id, const std::string& webId,
                         const std::string& msgType = "cc",
                         const std::string& date = "2024-05-10 09:00:00",
                         const std::string& count = "0") {
        store().insertMsgGroupTable(id, webId, "收件人", "1", msgType, "2", "摘要", date, 0, count);
    }

    // A message row with the usual defaults.
    struct Msg {
        std::string groupId = "501";
        std::string msgId = "1";
        std::string fileType = "0";
        std::string content = "text";
        std::string dataSource = "1";
        std::string sendStatus = "0";
        std::string createdate = "2024-05-10 09:00:00";
        std::string filePath = "";
        std::string templateId = "";
    };
    static bool addMsg(const Msg& m) {
        return store().insertMsgInfoTableWithMsgGroupId(
            m.groupId, m.msgId, m.fileType, "0", "", m.filePath, "0", m.content, "1", m.dataSource,
            m.sendStatus, m.createdate, m.templateId, "", "");
    }

    // Makes every open of a store's file fail: a folder stands where the file would be.
    static void blockFile(const std::string& path) {
        std::filesystem::remove(path);
        std::filesystem::create_directories(path);
    }
};

}  // namespace msgstoretest
