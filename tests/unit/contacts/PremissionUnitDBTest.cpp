#include "contacts/PremissionUnitDB.h"

#include <gtest/gtest.h>

#include "support/ClientTest.h"
#include "unit/core/SchemaTestSupport.h"

namespace {

schematest::StoreCase directory() {
    return {"PremissionUnitDB",
            &PremissionUnitDB::createTable,
            PremissionUnitDB::kPageId,
            {{"premission_unit_table",
              {{"web_id", "integer"},
               {"unit_id", "integer"},
               {"user_type", "integer"},
               {"msg_premission", "integer"},
               {"unit_poisition", "integer"}}},
             {"unit_table",
              {{"unit_id", "integer"},
               {"unit_name", "text"},
               {"unit_type", "integer"},
               {"org_id", "integer"},
               {"parent_id", "integer"},
               {"layer", "integer"},
               {"t_person_id", "integer"},
               {"leaf", "integer"},
               {"df_flag", "integer"}}},
             {"unit_tea_table",
              {{"unit_id", "integer"},
               {"tea_id", "integer"},
               {"tea_name", "text"},
               {"tea_mobile", "text"}}},
             {"unit_stu_table",
              {{"unit_id", "integer"},
               {"stu_id", "integer"},
               {"stu_num", "integer"},
               {"stu_name", "text"},
               {"con_id", "integer"},
               {"con_name", "text"},
               {"con_mobile", "text"},
               {"con_zam_flag", "integer"},
               {"con2_id", "integer"},
               {"con2_name", "text"},
               {"con2_mobile", "text"},
               {"con2_zam_flag", "integer"}}}}};
}

class PremissionUnitDBTest : public testsupport::ClientTest {};

TEST_F(PremissionUnitDBTest, CreateTableMakesTheFourDirectoryTables) {
    schematest::expectCreatesTables(directory());
}

TEST_F(PremissionUnitDBTest, CreateTableAgainAnswersYesAndKeepsRows) {
    schematest::expectRepeatable(directory());
}

// All four statements run even when the first fails.
TEST_F(PremissionUnitDBTest, CreateTableFailsWhenANameIsTakenAndStillMakesTheOthers) {
    schematest::expectBlockedTableFails(directory());
}

// The record names the statement that failed, not the first one.
TEST_F(PremissionUnitDBTest, FailureRecordNamesTheFailingStatement) {
    schematest::expectBlockedTableFails(directory(), 3);
}

TEST_F(PremissionUnitDBTest, CreateTableFailsWhenTheFileCannotBeOpened) {
    schematest::expectUnopenableFileFails(directory());
}

}  // namespace
