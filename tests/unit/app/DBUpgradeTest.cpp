/*
 * Checks the database upgrade that runs at start-up: which tables it makes from which stored
 * version, and which version it records afterwards. A case stores a version or blocks a table name
 * to make a step fail, calls dealDBUpgrade and then reads both the schema and the version. The
 * recorded number decides what the next start does, as only the steps after it run. A second call
 * of dealDBUpgrade within a case plays the part of that next start.
 */
#include "app/DBUpgrade.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "logging/ConfigLogDB.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ClientTest.h"
#include "support/LogCapture.h"
#include "unit/core/SchemaTestSupport.h"

namespace {

using schematest::hasTable;

// Made at every start, whatever the stored version.
const std::vector<std::string> kEnsured = {"msg_file_table", "premission_unit_table", "unit_table",
                                           "unit_tea_table", "unit_stu_table"};
// Tables by the step that makes them. Steps 1 and 2 have no list; they are recorded even when the
// database file cannot be opened.
const std::vector<std::string> kStep3 = {"grade_info_table"};
const std::vector<std::string> kStep4 = {"config_log_table"};
const std::vector<std::string> kStep5 = {"module_info_table", "current_h5_info_table",
                                         "new_h5_info_table"};

class DBUpgradeTest : public testsupport::ClientTest {
  protected:
    // No value means that no version was ever stored. An empty text is a different state in the
    // defaults, but the upgrade must treat both as a fresh installation.
    std::optional<std::string> version() { return defaults().string(DBUpgrade::kVersionKey); }
    void setVersion(const std::string& v) { defaults().setString(DBUpgrade::kVersionKey, v); }

    // With present false, each table in the list must be missing. A failure names its table, and
    // the rest are still checked.
    static void expectTables(const std::vector<std::string>& tables, bool present) {
        for (const auto& t : tables) EXPECT_EQ(hasTable(t), present) << t;
    }
};

TEST_F(DBUpgradeTest, FreshInstallationCreatesEveryTableAndRecordsFive) {
    testsupport::LogCapture log;
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    for (const auto* tables : {&kEnsured, &kStep3, &kStep4, &kStep5}) expectTables(*tables, true);
    // No table existed at the start of this run, yet that is the normal case and must not be
    // logged as a warning.
    for (const auto& record : log.records()) {
        EXPECT_NE(record.text("le"), "WARNING") << record.text("co").value_or("");
    }
}

TEST_F(DBUpgradeTest, StoredEmptyTextIsAFreshInstallation) {
    setVersion("");
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    for (const auto* tables : {&kEnsured, &kStep3, &kStep4, &kStep5}) expectTables(*tables, true);
}

TEST_F(DBUpgradeTest, TextThatIsNoNumberCountsAsZero) {
    setVersion("abc");
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    expectTables(kStep3, true);
}

// From a stored version only the later steps run; the steps up to it made their tables in an
// earlier start (here: never, so they stay missing, which shows they did not run again).
class DBUpgradeFromVersionTest : public DBUpgradeTest, public ::testing::WithParamInterface<int> {};

TEST_P(DBUpgradeFromVersionTest, RunsOnlyTheLaterSteps) {
    const int from = GetParam();
    setVersion(std::to_string(from));
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    expectTables(kEnsured, true);
    // The tables of step n are expected only when from is below n. From 3, grade_info_table stays
    // missing while steps 4 and 5 make theirs; from 5 no step runs, and only the tables of
    // kEnsured appear.
    expectTables(kStep3, from < 3);
    expectTables(kStep4, from < 4);
    expectTables(kStep5, from < 5);
}

INSTANTIATE_TEST_SUITE_P(Versions, DBUpgradeFromVersionTest, ::testing::Values(1, 2, 3, 4, 5),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

TEST_F(DBUpgradeTest, FailedStepStopsTheUpgradeAndTheNextStartResumesThere) {
    // Step 3 cannot make its table, so the version must stop at 2 and steps 4 and 5 must not run.
    // A higher number would make the next start pass over step 3, and the table would stay
    // missing.
    schematest::blockTableName("grade_info_table");
    testsupport::LogCapture log;
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "2");
    // Reported by the store that failed, once.
    EXPECT_EQ(log.runRecords("grade_db_info.view", "Create Table Failed").size(), 1u);
    expectTables(kStep4, false);
    expectTables(kStep5, false);

    schematest::unblockTableName("grade_info_table");
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    for (const auto* tables : {&kStep3, &kStep4, &kStep5}) expectTables(*tables, true);
}

TEST_F(DBUpgradeTest, StepFiveTriesAllThreeTablesAndRecordsOnlyWhenAllAreThere) {
    setVersion("4");
    // Blocks the last table of the step. The two before it are made, yet the version stays at 4,
    // so the next start repeats the whole step over two tables that already exist.
    schematest::blockTableName("new_h5_info_table");
    DBUpgrade::dealDBUpgrade();
    EXPECT_TRUE(hasTable("module_info_table"));
    EXPECT_TRUE(hasTable("current_h5_info_table"));
    EXPECT_FALSE(hasTable("new_h5_info_table"));
    EXPECT_EQ(version(), "4");

    schematest::unblockTableName("new_h5_info_table");
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    expectTables(kStep5, true);
}

TEST_F(DBUpgradeTest, UnopenableFileRecordsOnlyTheEmptyStepsAndTheNextStartCatchesUp) {
    const std::filesystem::path file = Database::dataFilePath();
    // A directory at the path of the data file keeps SQLite from opening a database there.
    std::filesystem::create_directories(file);
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "2");

    std::filesystem::remove_all(file);
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    // The index and the directory were missed at the first start and are there now.
    for (const auto* tables : {&kEnsured, &kStep3, &kStep4, &kStep5}) expectTables(*tables, true);
}

// present and missing name only the tables whose fate depends on the stored version; what holds
// for all the rows is checked in the loop.
struct FailedCommitCase {
    const char* name;
    std::optional<std::string> storedBefore;
    const char* blockedTable;  // nullptr: none
    std::string versionAfter;
    std::vector<std::string> present, missing;
};

// The default configuration row of step 4 is refused with a trigger that rolls back the shared
// transaction, so its COMMIT fails. The trigger fires only while step 5 has not run yet: the
// pass without the shared transaction then inserts the row.
TEST_F(DBUpgradeTest, FailedCommitRecordsOnlyWhatThePassWithoutTheTransactionMade) {
    // From 3, step 3 is not due, so grade_info_table stays missing though the version ends at 5.
    // In the last row step 5 cannot make one of its tables, so only step 4 counts and the version
    // ends at 4.
    const std::vector<FailedCommitCase> cases = {
        {"fresh installation", std::nullopt, nullptr, "5", {"grade_info_table"}, {}},
        {"from three", "3", nullptr, "5", {}, {"grade_info_table"}},
        {"from three, step five failing", "3", "new_h5_info_table", "4", {}, {"grade_info_table"}},
    };
    for (const FailedCommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from nothing; the file and the version left by the row before would
        // change its outcome.
        std::filesystem::remove(Database::dataFilePath());
        defaults().remove(DBUpgrade::kVersionKey);
        ASSERT_TRUE(ConfigLogDB::createTable());
        // The table must exist before a trigger can be put on it. It is emptied because the
        // default row goes only into an empty table: with a row left there, nothing would be
        // inserted and the trigger would never fire.
        ASSERT_EQ(schematest::execShared(
                      "DELETE FROM config_log_table;"
                      "CREATE TRIGGER refuse_default BEFORE INSERT ON config_log_table WHEN NOT "
                      "EXISTS (SELECT 1 FROM sqlite_master WHERE name='module_info_table') BEGIN "
                      "SELECT raise(ROLLBACK, 'refused'); END"),
                  SQLITE_OK);
        if (c.blockedTable) schematest::blockTableName(c.blockedTable);
        if (c.storedBefore) setVersion(*c.storedBefore);

        DBUpgrade::dealDBUpgrade();

        EXPECT_EQ(version(), c.versionAfter);
        // The rollback took the directory and the index with it; the second pass made them.
        expectTables(kEnsured, true);
        expectTables(c.present, true);
        expectTables(c.missing, false);
        // Exactly one: the refused insert left nothing behind, and the second pass put the default
        // row in once.
        EXPECT_EQ(schematest::countRows("config_log_table"), 1);
        expectTables({"module_info_table", "current_h5_info_table"}, true);
        EXPECT_EQ(hasTable("new_h5_info_table"), c.blockedTable == nullptr);
    }
}

TEST_F(DBUpgradeTest, StepsRunAgainWithoutHarm) {
    DBUpgrade::dealDBUpgrade();
    // A row in the table of step 3 shows whether running the step again keeps the content; a table
    // dropped and made anew would count 0.
    ASSERT_EQ(schematest::execShared("INSERT INTO grade_info_table (grade_id, grade_name) "
                                     "VALUES (7, '七年级')"),
              SQLITE_OK);
    const int64_t configRows = schematest::countRows("config_log_table");
    EXPECT_GE(configRows, 1);

    // Makes steps 3, 4 and 5 due again while their tables already exist.
    setVersion("2");
    DBUpgrade::dealDBUpgrade();
    EXPECT_EQ(version(), "5");
    EXPECT_EQ(schematest::countRows("grade_info_table"), 1);
    // The default configuration row goes only into an empty table.
    EXPECT_EQ(schematest::countRows("config_log_table"), configRows);
}

TEST_F(DBUpgradeTest, VersionsOutsideTheStepsDoNothing) {
    // The steps run from 1 to 5, so 0 and 6 are the nearest numbers outside. A refused number must
    // neither store a version nor create the data file.
    for (int64_t v : {int64_t{0}, int64_t{6}, int64_t{-1}}) {
        EXPECT_FALSE(DBUpgrade::upgradeDBWithVersionCode(v)) << v;
    }
    EXPECT_FALSE(defaults().contains(DBUpgrade::kVersionKey));
    EXPECT_FALSE(std::filesystem::exists(Database::dataFilePath()));
}

TEST_F(DBUpgradeTest, EachStepRecordsItsOwnNumber) {
    for (int64_t v = 1; v <= 5; ++v) {
        EXPECT_TRUE(DBUpgrade::upgradeDBWithVersionCode(v));
        EXPECT_EQ(version(), std::to_string(v));
    }
}

}  // namespace
