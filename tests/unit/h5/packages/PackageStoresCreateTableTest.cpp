/*
 * Runs the same four table-creation checks against three package stores. packageStores() describes
 * each store by its name, createTable function, page id and expected tables with their column
 * types, and the schematest helpers do the actual checking. The test parameter is just an index
 * into that list, which the fixture turns back into a case.
 */
#include <gtest/gtest.h>

#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/ModuleInfoDB.h"
#include "h5/packages/NewH5PackDB.h"
#include "support/ClientTest.h"
#include "unit/core/SchemaTestSupport.h"

namespace {

// Positions matter here: the suite is instantiated with the indexes 0, 1 and 2. A fourth entry
// would stay untested until 3u is added there, and removing one would make at(2) throw
// std::out_of_range.
std::vector<schematest::StoreCase> packageStores() {
    return {
        {"ModuleInfoDB",
         &ModuleInfoDB::createTable,
         ModuleInfoDB::kPageId,
         {{"module_info_table",
           {{"module_id", "integer"},
            {"module_seq", "integer"},
            {"module_name", "text"},
            {"module_desc", "text"},
            {"module_logo_url", "text"},
            {"module_type", "integer"},
            {"module_entrance", "text"}}}}},
        {"CurrentH5PackDB",
         &CurrentH5PackDB::createTable,
         CurrentH5PackDB::kPageId,
         {{"current_h5_info_table",
           {{"module_id", "integer"},
            {"pack_version", "text"},
            {"pack_type", "integer"},
            {"pack_url", "text"},
            {"url_prefix", "text"},
            {"download_tip", "integer"}}}}},
        {"NewH5PackDB",
         &NewH5PackDB::createTable,
         NewH5PackDB::kPageId,
         {{"new_h5_info_table",
           {{"module_id", "integer"},
            {"pack_version", "text"},
            {"pack_type", "integer"},
            {"pack_url", "text"},
            {"download_tip", "integer"},
            {"md5_for_pack", "text"}}}}},
    };
}

class PackageStoresCreateTableTest : public testsupport::ClientTest,
                                     public ::testing::WithParamInterface<size_t> {
  protected:
    schematest::StoreCase store() const { return packageStores().at(GetParam()); }
};

TEST_P(PackageStoresCreateTableTest, MakesItsTable) {
    schematest::expectCreatesTables(store());
}

TEST_P(PackageStoresCreateTableTest, AgainAnswersYesAndKeepsRows) {
    schematest::expectRepeatable(store());
}

TEST_P(PackageStoresCreateTableTest, FailsWhenTheNameIsTaken) {
    schematest::expectBlockedTableFails(store());
}

TEST_P(PackageStoresCreateTableTest, FailsWhenTheFileCannotBeOpened) {
    schematest::expectUnopenableFileFails(store());
}

// The store field becomes the suffix of the test name, so it must be unique and hold only
// characters GoogleTest accepts, with no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Stores, PackageStoresCreateTableTest, ::testing::Values(0u, 1u, 2u),
                         [](const auto& info) { return packageStores().at(info.param).store; });

}  // namespace
