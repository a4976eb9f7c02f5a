/*
 * Holds the two message stores with their own files to their exact schema and to the rules for the
 * saved version. The parameterised tests take a store from a list of descriptions, which pairs its
 * functions and keys with the expected columns and indexes, so each check runs on both. They cover
 * a fresh file, repeated creation, one table that fails and a path that cannot be opened. The
 * upgrade tests go through the start-up call instead. A version is saved only after a complete
 * creation, and its absence is what makes the next start try again.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/DBUpgrade.h"
#include "support/BuildPaths.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

namespace {

using msgstoretest::groupRows;
using msgstoretest::indexesOf;
using msgstoretest::recRows;
using msgstoretest::rows;

// One of the two stores with files of their own.
struct OwnFileStore {
    // Becomes part of the test's name, so it must be unique and consist of letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    // Static members of the store classes, held as plain function pointers so that one test body
    // can drive either store.
    std::string (*path)();
    bool (*createTable)();
    int64_t (*versionNow)();
    void (*updateDB)();
    std::string versionKey;
    std::string pageId;
    // table -> "name type notnull default pk" per column
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    // "table(column,...)" of each index of our own
    std::vector<std::string> indexes;
};

// The position in this list is the test parameter. The tests also rely on the order of the tables:
// the first needs an id column and must accept a row with nothing else set, the second is the one
// blocked from creation, and a third must exist to show that work goes on after the failure.
std::vector<OwnFileStore> stores() {
    return {
        {"BektMsgGroupDB",
         &BektMsgGroupDB::filePath,
         &BektMsgGroupDB::createTable,
         &BektMsgGroupDB::getDBVersionNOW,
         &BektMsgGroupDB::updateDB,
         BektMsgGroupDB::kVersionKey,
         BektMsgGroupDB::kPageId,
         {{"msg_group_table",
           {"id integer 0 <NULL> 1", "web_id integer 0 <NULL> 2", "dest_info text 0 <NULL> 0",
            "dest_user_type integer 0 <NULL> 0", "msg_type text 0 <NULL> 0",
            "dest_count integer 0 <NULL> 0", "last_msg_content text 0 <NULL> 0",
            "last_msg_createdate TimeStamp 0 <NULL> 0", "last_msg_send_status integer 0 0 0",
            "alias_name text 0 '' 0", "new_msg_count TEXT 0 '' 0"}},
          {"group_info_table", {"msg_group_id integer 0 <NULL> 0", "dest_id integer 0 <NULL> 0"}},
          {"msg_info_table",
           {"msg_group_id integer 0 <NULL> 0", "msg_id integer 0 <NULL> 0",
            "file_type integer 0 <NULL> 0", "file_id integer 0 <NULL> 0",
            "file_name text 0 <NULL> 0", "file_path text 0 <NULL> 0",
            "file_time_long integer 0 <NULL> 0", "content text 0 <NULL> 0",
            "msg_flag integer 0 <NULL> 0", "data_source integer 0 <NULL> 0",
            "createdate TimeStamp 1 datetime('now','localtime') 0",
            "msg_send_status integer 0 <NULL> 0", "msg_template_id integer 0 <NULL> 0",
            "msg_template_content text 0 <NULL> 0", "fixed_send_date TimeStamp 0 <NULL> 0",
            "delete_flag integer 0 0 0"}}},
         {"group_info_table(msg_group_id,dest_id)", "msg_info_table(msg_group_id)",
          "msg_info_table(msg_group_id,createdate)", "msg_info_table(msg_group_id,createdate)",
          "msg_info_table(msg_group_id,msg_id)"}},
        {"RecommendMsgDb",
         &RecommendMsgDb::filePath,
         &RecommendMsgDb::createTable,
         &RecommendMsgDb::getDBVersionNOW,
         &RecommendMsgDb::updateDB,
         RecommendMsgDb::kVersionKey,
         RecommendMsgDb::kPageId,
         {{"recommend_msg_table",
           {"id integer 0 <NULL> 0", "msg_group_id integer 0 <NULL> 0", "web_id integer 0 <NULL> 0",
            "msg_type text 0 <NULL> 0", "content text 0 <NULL> 0", "rec_type integer 0 0 0",
            "createdate TimeStamp 1 datetime('now','localtime') 0"}},
          {"rec_msg_extend_attr",
           {"id integer 0 <NULL> 0", "rec_sms_id integer 0 <NULL> 0", "attr_value text 0 <NULL> 0",
            "attr_type_id integer 0 <NULL> 0"}},
          {"rec_msg_extend_attr_type",
           {"id integer 0 <NULL> 0", "type integer 0 <NULL> 0", "rec_type integer 0 <NULL> 0"}}},
         {"rec_msg_extend_attr(rec_sms_id)", "recommend_msg_table(web_id,msg_type,id)"}},
    };
}

// Compared without regard to case: SQLite reports the common declared types in upper case.
std::vector<std::string> upper(std::vector<std::string> columns) {
    // Names and default expressions are raised as well as types, so a difference of case in those
    // passes too. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    for (auto& c : columns) {
        for (auto& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return columns;
}

// Builds one text per column in the form used by the expected lists. "id integer 0 <NULL> 1" is a
// column that may be null, has no default and stands first in the primary key; web_id with 2 at
// its end is the key's second column. A default of '' is an empty text, unlike <NULL>, which means
// none is declared. An unknown table gives an empty list.
std::vector<std::string> columnsOf(const std::string& file, const std::string& table) {
    std::vector<std::string> out;
    // The name notnull is quoted because it is also an SQL keyword.
    for (const auto& r :
         rows(file, "select name, type, \"notnull\", dflt_value, pk from pragma_table_info(?)",
              {table})) {
        out.push_back(r[0] + " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4]);
    }
    return out;
}

// There is no filter on the type, so index names are returned along with table names.
std::vector<std::string> tablesOf(const std::string& file) {
    std::vector<std::string> out;
    for (const auto& r : rows(file, "select name from sqlite_master order by name")) {
        out.push_back(r[0]);
    }
    return out;
}

// Unlike MsgStoreTest, this fixture creates no store, so every test starts without a file and
// without a saved version.
class OwnFileStoreTest : public testsupport::ClientTest,
                         public ::testing::WithParamInterface<size_t> {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    }
    // Builds the list anew and returns a copy; at() throws if the parameter has no entry.
    OwnFileStore s() const { return stores().at(GetParam()); }
};

TEST_P(OwnFileStoreTest, FreshInstallationCreatesExactlyItsTablesAndVersionOne) {
    const auto st = s();
    // Before anything is created, a version that was never saved reads as 0.
    EXPECT_EQ(st.versionNow(), 0);
    testsupport::LogCapture log;
    ASSERT_TRUE(st.createTable());
    EXPECT_EQ(defaults().string(st.versionKey), "1");
    EXPECT_EQ(st.versionNow(), 1);
    std::vector<std::string> names;
    for (const auto& [table, columns] : st.tables) {
        // A missing table yields no columns and fails here, while the loop over sqlite_master
        // below catches one too many.
        EXPECT_EQ(upper(columnsOf(st.path(), table)), upper(columns)) << table;
        names.push_back(table);
    }
    // Only the tables, the key's automatic index and the store's own indexes: no trigger or view.
    EXPECT_EQ(indexesOf(st.path()), st.indexes);
    for (const auto& r :
         rows(st.path(), "select name from sqlite_master where type != 'index' order by name")) {
        EXPECT_NE(std::find(names.begin(), names.end(), r[0]), names.end()) << r[0];
    }
    EXPECT_TRUE(log.runRecords(st.pageId, "Create Table Failed").empty());
    EXPECT_TRUE(log.runRecords(st.pageId, "Create Index Failed").empty());
}

TEST_P(OwnFileStoreTest, VersionThatIsNoNumberCountsAsZeroAndCreatingAgainKeepsRows) {
    const auto st = s();
    ASSERT_TRUE(st.createTable());
    const std::string& table = st.tables.front().first;
    // Setting id alone works because the first table's other columns may be null or have a
    // default.
    ASSERT_EQ(msgstoretest::exec(st.path(), "insert into " + table + " (id) values (7)"),
              SQLITE_OK);
    // Spoils the saved version while the file and its row stay as they are.
    defaults().setString(st.versionKey, "abc");
    EXPECT_EQ(st.versionNow(), 0);
    ASSERT_TRUE(st.createTable());
    // The row written above must survive, so creating again may neither drop nor rebuild an
    // existing table.
    EXPECT_EQ(rows(st.path(), "select count(*) from " + table)[0][0], "1");
    EXPECT_EQ(defaults().string(st.versionKey), "1");
}

TEST_P(OwnFileStoreTest, OneFailingTableLetsTheOthersBeCreatedAndSavesNoVersion) {
    const auto st = s();
    // The second of three tables is blocked, so the test sees both one created before the failure
    // and one created after it.
    const std::string blocked = st.tables[1].first;
    // Tables and indexes share one set of names in SQLite, so an index with the table's name makes
    // the creation of that table fail.
    ASSERT_EQ(msgstoretest::exec(st.path(), "create table blocker (x integer); create index " +
                                                blocked + " on blocker (x)"),
              SQLITE_OK);
    testsupport::LogCapture log;
    EXPECT_FALSE(st.createTable());
    // A saved version would mark the store as complete, and the missing table would not be tried
    // again.
    EXPECT_FALSE(defaults().contains(st.versionKey));
    const auto tables = tablesOf(st.path());
    EXPECT_NE(std::find(tables.begin(), tables.end(), st.tables[0].first), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), st.tables[2].first), tables.end());
    const auto failures = msgstoretest::contents(log, st.pageId, "Create Table Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("create table failed, sql="), std::string::npos);
    // The name followed by " (" ties the record to the statement that creates this table.
    EXPECT_NE(failures[0].find(blocked + " ("), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("execCode=1, error=there is already an index named " + blocked),
              std::string::npos)
        << failures[0];
}

TEST_P(OwnFileStoreTest, UnopenableFileIsReportedWithItsPath) {
    const auto st = s();
    // A folder stands where the file belongs, which SQLite cannot open as a database.
    std::filesystem::create_directories(st.path());
    testsupport::LogCapture log;
    EXPECT_FALSE(st.createTable());
    EXPECT_FALSE(defaults().contains(st.versionKey));
    const auto failures = msgstoretest::contents(log, st.pageId, "Open Database Failed");
    // One record in all: after a failed open the tables are not tried and reported one by one.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "open database failed, filepath=" + st.path() +
                               ",retCode=" + std::to_string(SQLITE_CANTOPEN));
}

TEST_P(OwnFileStoreTest, UpdateDBAtVersionOneTouchesNothing) {
    const auto st = s();
    defaults().setString(st.versionKey, "1");
    st.updateDB();
    // No file existed before the call, so its absence shows that nothing was created.
    EXPECT_FALSE(std::filesystem::exists(st.path()));
    EXPECT_EQ(defaults().string(st.versionKey), "1");
}

// The values must match the positions in stores(); a store added there is tested only once its
// index is added here. The last argument names each run after its store instead of its number.
INSTANTIATE_TEST_SUITE_P(Stores, OwnFileStoreTest, ::testing::Values(0u, 1u),
                         [](const auto& info) { return stores()[info.param].name; });

TEST(MsgStoreVersionTest, VersionsOfThisBuild) {
    EXPECT_EQ(BektMsgGroupDB::getDataBaseVersion(), 1);
}

// Creates neither store, because here that is the work of the start-up call under test.
class MsgStoreUpgradeTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    }
};

TEST_F(MsgStoreUpgradeTest, StartUpUpgradeCreatesBothFilesAndSeedsTheTypes) {
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(defaults().string(BektMsgGroupDB::kVersionKey), "1");
    EXPECT_EQ(defaults().string(RecommendMsgDb::kVersionKey), "1");
    EXPECT_EQ(groupRows("select count(*) from msg_info_table")[0][0], "0");
    // The recommendation store is not left empty: start-up fills its attribute types with seven
    // rows.
    EXPECT_EQ(recRows("select count(*) from rec_msg_extend_attr_type")[0][0], "7");
}

TEST_F(MsgStoreUpgradeTest, StoresWithAVersionAreNotCreatedAgain) {
    // The versions are set although no files exist, so the result depends on the saved version
    // alone and not on what is on disk.
    defaults().setString(BektMsgGroupDB::kVersionKey, "1");
    defaults().setString(RecommendMsgDb::kVersionKey, "1");
    DBUpgrade::dealDBUpgrade();
    EXPECT_FALSE(std::filesystem::exists(BektMsgGroupDB::filePath()));
    EXPECT_FALSE(std::filesystem::exists(RecommendMsgDb::filePath()));
}

TEST_F(MsgStoreUpgradeTest, AFailedCreationIsTriedAgainAtTheNextStart) {
    std::filesystem::create_directories(BektMsgGroupDB::filePath());
    DBUpgrade::dealDBUpgrade();
    EXPECT_FALSE(defaults().contains(BektMsgGroupDB::kVersionKey));
    // The failure of one store does not keep the other from being created in the same start.
    EXPECT_EQ(defaults().string(RecommendMsgDb::kVersionKey), "1");
    // Removing works because the folder is empty; the path is then free for the second attempt.
    std::filesystem::remove(BektMsgGroupDB::filePath());
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(defaults().string(BektMsgGroupDB::kVersionKey), "1");
}

}  // namespace
