/*
 * Checks the translations between grade codes, ids, names and the grade numbers of the home page
 * and the online tests, and those between the codes, ids and names of book editions. The grade
 * look-ups read a JSON list from the bundle's resources, so the tests steer them by the resources
 * path: the real directory, an empty one or one with a small list of their own. An unknown entry
 * or a missing list is not reported as an error; each look-up has a default for it.
 */
#include "account/GradeUtil.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/Bundle.h"
#include "support/ClientTest.h"

namespace {

class GradeUtilTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR); }
    // The resources path is shared by the whole process. Two tests point it at a temporary
    // directory, so it is set back for whatever runs next.
    void TearDown() override { platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR); }
};

TEST_F(GradeUtilTest, TheBundleListHasItsFiveKeysInEveryEntry) {
    const auto list = GradeUtil::getGradeInfoArray();
    ASSERT_TRUE(list.has_value());
    ASSERT_FALSE(list->empty());
    for (const auto& entry : *list) {
        for (const char* key : {"value", "code", "ubrixGrade", "ubrixValue", "yulValue"}) {
            EXPECT_TRUE(entry.contains(key)) << entry.dump() << " lacks " << key;
        }
    }
}

TEST_F(GradeUtilTest, GradeCodesTranslateToIdsNamesAndNumbers) {
    struct Case {
        std::string code;
        std::string value;  // getValueByCode
        std::string name;   // getGradeNameById(value)
        int64_t vGrade;     // home page
        int64_t cGrade;     // online tests
    };
    // One row traced: C2 gives the text "18", the id 18 gives 八年级 and that name gives 18 again,
    // and both grade numbers are 8. ALL is an entry like the others, with the id 100 and the
    // number 0.
    const Case cases[] = {
        {"X1", "11", "一年级", 1, 1}, {"X3", "13", "三年级", 3, 3}, {"C1", "17", "七年级", 7, 7},
        {"C2", "18", "八年级", 8, 8}, {"C3", "19", "九年级", 9, 9}, {"G3", "22", "高三", 12, 12},
        {"ALL", "100", "不限", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GradeUtil::getValueByCode(c.code), c.value);
        // getValueByCode answers a text, while the look-ups below take a number.
        const int64_t id = std::stoll(c.value);
        EXPECT_EQ(GradeUtil::getGradeNameById(id), c.name);
        EXPECT_EQ(GradeUtil::getGradeIdByName(c.name), id);
        EXPECT_EQ(GradeUtil::getVGradeIdByGradeId(id), c.vGrade);
        EXPECT_EQ(GradeUtil::getCGradeIdByGradeId(id), c.cGrade);
    }
}

TEST_F(GradeUtilTest, UnknownGradesGiveTheDefaults) {
    // The defaults differ by question: a code gives "100", the id of 不限, an unknown id gives 九年级
    // and the number 9, and an unknown name gives 0.
    EXPECT_EQ(GradeUtil::getValueByCode("Z9"), "100");
    EXPECT_EQ(GradeUtil::getValueByCode(""), "100");
    EXPECT_EQ(GradeUtil::getGradeNameById(77), "九年级");
    EXPECT_EQ(GradeUtil::getGradeIdByName("幼儿园"), 0);
    EXPECT_EQ(GradeUtil::getVGradeIdByGradeId(77), 9);
    EXPECT_EQ(GradeUtil::getCGradeIdByGradeId(77), 9);
}

TEST_F(GradeUtilTest, EditionTable) {
    struct Case {
        std::optional<std::string> code;
        int64_t id;
        std::string name;
    };
    // Codes are compared with their case: "RJ" is edition 1, but "rj" falls to 0 like an unknown
    // or absent code.
    const Case cases[] = {
        {"RJ", 1, "人教版"}, {"BS", 2, "北师版"},         {"HS", 3, "华师版"}, {"LJ", 4, "鲁教版"},
        {"", 14, "人教A版"}, {std::nullopt, 0, "通用版"}, {"rj", 0, "通用版"}, {"XX", 0, "通用版"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("(none)"));
        // Each row goes round in a circle, from code to id to name and back to the id. The default
        // pair 0 and 通用版 closes it too.
        EXPECT_EQ(GradeUtil::getBookVersionIdBybvCodeName(c.code), c.id);
        EXPECT_EQ(GradeUtil::getBookVersionNameById(c.id), c.name);
        EXPECT_EQ(GradeUtil::getBookVersionIdByName(c.name), c.id);
    }
    EXPECT_EQ(GradeUtil::getBookVersionNameById(99), "通用版");
    EXPECT_EQ(GradeUtil::getBookVersionIdByName("外研版"), 0);
}

TEST_F(GradeUtilTest, WithoutTheBundleListEveryGradeLookUpGivesItsDefault) {
    testsupport::TempDir empty;
    platform::Bundle::setResourcesPath(empty.path());
    EXPECT_FALSE(GradeUtil::getGradeInfoArray().has_value());
    EXPECT_EQ(GradeUtil::getValueByCode("C3"), "100");
    // 九年级 is the default here, not a name found for 19. In the same way 17 gives 9 below, where
    // the bundle's list gives 7.
    EXPECT_EQ(GradeUtil::getGradeNameById(19), "九年级");
    EXPECT_EQ(GradeUtil::getGradeIdByName("九年级"), 0);
    EXPECT_EQ(GradeUtil::getVGradeIdByGradeId(17), 9);
    EXPECT_EQ(GradeUtil::getCGradeIdByGradeId(17), 9);
    // The editions do not depend on the bundle.
    EXPECT_EQ(GradeUtil::getBookVersionIdBybvCodeName(std::string("RJ")), 1);
}

// The last entry of a code wins; the first entry of an id or a name.
TEST_F(GradeUtilTest, DuplicateEntriesAreResolvedAsTheLookUpsSay) {
    testsupport::TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a look-up reads it. Numbers and texts are mixed on purpose: both forms have to be
    // read alike.
    std::ofstream(dir.path() / "gradeInfoList.json") << R"([
        {"value": 5, "code": "D", "ubrixGrade": "甲", "ubrixValue": 1, "yulValue": 2},
        {"value": "6", "code": "D", "ubrixGrade": "甲", "ubrixValue": "3", "yulValue": "4"},
        {"value": "5", "code": "E", "ubrixGrade": "乙", "ubrixValue": "5", "yulValue": "6"}
    ])";
    platform::Bundle::setResourcesPath(dir.path());
    // D and 甲 both stand in the first two entries. The code takes the later one and gives "6"; the
    // name takes the earlier one and gives 5.
    EXPECT_EQ(GradeUtil::getValueByCode("D"), "6");
    EXPECT_EQ(GradeUtil::getGradeIdByName("甲"), 5);
    // The id 5 matches the number in the first entry and the text in the third. The first one
    // answers: 甲, then its yulValue 2 as the home page number and its ubrixValue 1 as that of the
    // online tests.
    EXPECT_EQ(GradeUtil::getGradeNameById(5), "甲");
    EXPECT_EQ(GradeUtil::getVGradeIdByGradeId(5), 2);
    EXPECT_EQ(GradeUtil::getCGradeIdByGradeId(5), 1);
}

}  // namespace
