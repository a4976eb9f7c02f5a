/*
 * Checks the two text helpers behind the package tables: the create statement built from a column
 * list, and the text form in which an entry's values are bound.
 */
#include "h5/packages/PackInfoTable.h"

#include <gtest/gtest.h>

#include "h5/packages/ModuleInfoDB.h"

namespace {

TEST(PackInfoTableTest, CreateStatementFillsTheFormatInColumnOrder) {
    EXPECT_EQ(PackInfoTable::createStatement(ModuleInfoDB::kTableName, ModuleInfoDB::columns()),
              "create table if not exists module_info_table (module_id integer, module_seq "
              "integer, module_name text, module_desc text, module_logo_url text, module_type "
              "integer, module_entrance text)");
}

TEST(PackInfoTableTest, ValuesAreBoundInTheirTextForm) {
    const platform::Value entry = {{"moduleId", 5},   {"moduleName", "作业"}, {"flag", true},
                                   {"none", nullptr}, {"seq", "007"},         {"ratio", 1.5}};
    // A key that holds null gives "<null>", while an absent key gives "(null)". True becomes "1",
    // and the text "007" keeps its zeros because it is not read as a number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"moduleId", "5"},  {"moduleName", "作业"}, {"flag", "1"},
        {"none", "<null>"}, {"missing", "(null)"},  {"seq", "007"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(PackInfoTable::textOf(entry, key), text) << key;
    // An array has no keys, so it is treated like a missing key instead of raising an error.
    EXPECT_EQ(PackInfoTable::textOf(platform::Value::array({1, 2}), "moduleId"), "(null)");
}

}  // namespace
