#include "account/GradeInfoDB.h"

#include <gtest/gtest.h>

#include "support/ClientTest.h"
#include "unit/core/SchemaTestSupport.h"

namespace {

schematest::StoreCase gradeInfo() {
    return {"GradeInfoDB",
            &GradeInfoDB::createTable,
            GradeInfoDB::kPageId,
            {{"grade_info_table",
              {{"grade_id", "integer"},
               {"grade_name", "text"},
               {"book_version_id", "integer"},
               {"book_version_name", "text"}}}}};
}

class GradeInfoDBTest : public testsupport::ClientTest {};

TEST_F(GradeInfoDBTest, CreateTableMakesTheCatalogueTable) {
    schematest::expectCreatesTables(gradeInfo());
}

// The upgrade may run this step again after a failed start: an existing table is no failure.
TEST_F(GradeInfoDBTest, CreateTableAgainAnswersYesAndKeepsRows) {
    schematest::expectRepeatable(gradeInfo());
}

TEST_F(GradeInfoDBTest, CreateTableFailsWhenTheNameIsTaken) {
    schematest::expectBlockedTableFails(gradeInfo());
}

TEST_F(GradeInfoDBTest, CreateTableFailsWhenTheFileCannotBeOpened) {
    schematest::expectUnopenableFileFails(gradeInfo());
}

}  // namespace
