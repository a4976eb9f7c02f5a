#include <gtest/gtest.h>

#include "h5/container/QuestionUtil.h"

namespace {

using platform::Value;

std::string input(const std::string& id, const std::string& n) {
    return "<input type='text' size='5' name='lomix' id='lomix_" + id + "_" + n + "' seq='" + n +
           "' style='border:none; border-bottom:1px #000000 solid; text-align:center;' "
           "onkeydown='this.size=(this.value.length > 1)?this.value.length + 5 : 5' />";
}

std::string blank(const std::string& id, const std::string& n) {
    return "&nbsp;<u name='lomix' id='lomix_" + id + "_" + n + "' seq='" + n +
           "'>&nbsp;&nbsp;&nbsp;&nbsp;</u>&nbsp;";
}

struct PlaceholderCase {
    const char* name;
    std::string content;
    Value questId;
    bool autoJudge;
    std::string expected;
};

TEST(QuestionUtilTest, PlaceholdersBecomeAnswerFields) {
    const std::vector<PlaceholderCase> cases = {
        {"judged automatically", "1+1=[#1#], 2+2=[#12#].", "57", true,
         "1+1=" + input("57", "1") + ", 2+2=" + input("57", "12") + "."},
        {"judged by a teacher", "1+1=[#1#], 2+2=[#12#].", "57", false,
         "1+1=" + blank("57", "1") + ", 2+2=" + blank("57", "12") + "."},
        {"a number id", "[#3#]", 57, true, input("57", "3")},
        {"no placeholders", "<p>[#a#] [# 1#] [1] #1#</p>", "57", true,
         "<p>[#a#] [# 1#] [1] #1#</p>"},
        {"an id holding $1", "[#3#]", "q$1", false, blank("q$1", "3")},
        {"an id holding a backslash", "[#3#]", "q\\1", false, blank("q\\1", "3")},
        {"an id holding a quote", "[#3#]", "o'k\"<x>&", true,
         input("o&#39;k&quot;&lt;x&gt;&amp;", "3")},
        {"markup that is not UTF-8", "\xff[#1#]", "57", true, "\xff[#1#]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            QuestionUtil::getNewContentByReplacingPlaceHolder(c.content, c.questId, c.autoJudge),
            c.expected);
    }
}

TEST(QuestionUtilTest, APaperRecordBecomesAnswerRecordsSkippingShortLists) {
    const Value paper = {
        {"a", Value::array({"57", 0, 0, {{"x", Value::array({"1", 0, "B", "-1", 12})}}})},
        {"b",
         Value::array(
             {58, 0, 0, {{"x", Value::array({2, 0, "C", 5, "30"})}, {"y", Value::array({3, 0})}}})},
        {"c", Value::array({"59", 1})},
        {"d", Value::array({"60", 0, 0, "not a dictionary"})},
        {"e", "not a list"},
    };
    const Value expected = Value::array(
        {{{"questId", "57"},
          {"subList",
           Value::array(
               {{{"questSubId", "1"}, {"answer", "B"}, {"userScore", "-1"}, {"useTime", "12"}}})}},
         {{"questId", "58"},
          {"subList",
           Value::array(
               {{{"questSubId", "2"}, {"answer", "C"}, {"userScore", "5"}, {"useTime", "30"}}})}}});
    EXPECT_EQ(QuestionUtil::dealPaperRecord(paper), expected);
    EXPECT_EQ(QuestionUtil::dealPaperRecord(Value::array()), Value::array());
}

TEST(QuestionUtilTest, WritesAndLooksUpAnswersAndScores) {
    Value records = Value::array();
    EXPECT_FALSE(QuestionUtil::getAnswerWithQuestIdAndQuestSubId("57", "1", records));
    EXPECT_EQ(QuestionUtil::getScoreWithQuestIdAndQuestSubId("57", "1", records), "-1");

    QuestionUtil::setAnswerAndScoreWithQuestIdAndQuestSubId("57", "1", records, "A", "-1", "3");
    QuestionUtil::setAnswerAndScoreWithQuestIdAndQuestSubId("57", "1", records, "B", "2", "12");
    QuestionUtil::setAnswerAndScoreWithQuestIdAndQuestSubId("57", "2", records, "C", "-1", "4");
    QuestionUtil::setAnswerAndScoreWithQuestIdAndQuestSubId("58", "1", records, "D", "-1", "5");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["subList"].size(), 2u) << "one entry per sub-question";

    struct LookUp {
        const char* name;
        Value questId;
        Value questSubId;
        std::optional<std::string> answer;
        std::string score;
    };
    const std::vector<LookUp> cases = {
        {"written twice keeps the later values", "57", "1", "B", "2"},
        {"unscored", "57", "2", "C", "-1"},
        {"another question", "58", "1", "D", "-1"},
        {"no such sub-question", "57", "9", std::nullopt, "-1"},
        {"no such question", "59", "1", std::nullopt, "-1"},
        {"a number is not the text", 57, "1", std::nullopt, "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionUtil::getAnswerWithQuestIdAndQuestSubId(c.questId, c.questSubId, records),
                  c.answer);
        EXPECT_EQ(QuestionUtil::getScoreWithQuestIdAndQuestSubId(c.questId, c.questSubId, records),
                  c.score);
    }

    // An earlier record scored "-1" does not hide a later one's score.
    Value two = Value::array(
        {{{"questId", "7"},
          {"subList", Value::array({{{"questSubId", "1"}, {"answer", "x"}, {"userScore", "-1"}}})}},
         {{"questId", "7"},
          {"subList",
           Value::array({{{"questSubId", "1"}, {"answer", "y"}, {"userScore", "4"}}})}}});
    EXPECT_EQ(QuestionUtil::getScoreWithQuestIdAndQuestSubId("7", "1", two), "4");
    EXPECT_EQ(QuestionUtil::getAnswerWithQuestIdAndQuestSubId("7", "1", two), "x");

    // A record without its list gets one.
    Value bare = Value::array({{{"questId", "9"}}});
    QuestionUtil::setAnswerAndScoreWithQuestIdAndQuestSubId("9", "1", bare, "E", "-1", "1");
    EXPECT_EQ(bare[0]["subList"].size(), 1u);
}

Value question(const Value& id, int judgeType, size_t subs) {
    Value list = Value::array();
    for (size_t i = 0; i < subs; ++i) list.push_back({{"questSubId", std::to_string(i + 1)}});
    return {{"questId", id}, {"judgeType", judgeType}, {"questSubList", list}};
}

Value record(const std::string& id, size_t subs) {
    Value list = Value::array();
    for (size_t i = 0; i < subs; ++i)
        list.push_back({{"questSubId", std::to_string(i + 1)},
                        {"answer", "A"},
                        {"userScore", "-1"},
                        {"useTime", "1"}});
    return {{"questId", id}, {"subList", list}};
}

TEST(QuestionUtilTest, CountsCompleteQuestions) {
    const Value questions =
        Value::array({question(10, 1, 2), question("11", 2, 1), question(12, 1, 1)});
    struct CompletionCase {
        const char* name;
        Value records;
        std::vector<bool> complete;
        long completeCount;
        long firstIncomplete;
    };
    const std::vector<CompletionCase> cases = {
        {"none answered", Value::array(), {false, false, false}, 0, 0},
        {"first in part, third not answered",
         Value::array({record("10", 1), record("11", 1)}),
         {false, true, false},
         1,
         0},
        {"first two complete",
         Value::array({record("10", 2), record("11", 1)}),
         {true, true, false},
         2,
         2},
        {"all complete",
         Value::array({record("12", 1), record("10", 2), record("11", 1)}),
         {true, true, true},
         3,
         0},
        {"a record of no question does not count",
         Value::array({record("99", 0)}),
         {false, false, false},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.complete.size(); ++i)
            EXPECT_EQ(QuestionUtil::isQuestComplete(questions, static_cast<long>(i), c.records),
                      c.complete[i])
                << "question " << i;
        EXPECT_FALSE(QuestionUtil::isQuestComplete(questions, 3, c.records));
        EXPECT_FALSE(QuestionUtil::isQuestComplete(questions, -1, c.records));
        EXPECT_EQ(QuestionUtil::getCompleteRecordNum(c.records, questions), c.completeCount);
        EXPECT_EQ(QuestionUtil::getFirstUnCompleteIndex(c.records, questions), c.firstIncomplete);
    }
    EXPECT_EQ(QuestionUtil::getFirstUnCompleteIndex(Value::array(), Value::array()), 0);
    EXPECT_TRUE(QuestionUtil::shouldAutoJudge("10", questions));
    EXPECT_FALSE(QuestionUtil::shouldAutoJudge("11", questions));
    EXPECT_FALSE(QuestionUtil::shouldAutoJudge("13", questions));
}

Value entry(const std::string& sub, const std::string& answer, const std::string& score,
            const std::string& time) {
    return {{"questSubId", sub}, {"answer", answer}, {"userScore", score}, {"useTime", time}};
}

TEST(QuestionUtilTest, SubmitTextHoldsEveryAnswerAndParsesBack) {
    const Value questions =
        Value::array({question("57", 1, 1), question("58", 2, 2), question("59", 1, 1)});
    struct SubmitCase {
        const char* name;
        Value records;
        std::string expected;
    };
    const std::vector<SubmitCase> cases = {
        {"no records", Value::array(), "{}"},
        {"judged automatically",
         Value::array(
             {{{"questId", "57"}, {"subList", Value::array({entry("1", "B", "-1", "12")})}}}),
         R"({"57":{"1":["B",12]}})"},
        {"scored by a teacher",
         Value::array(
             {{{"questId", "58"}, {"subList", Value::array({entry("2", "x", "5", "3")})}}}),
         R"({"58":{"2":["",-1,"5"]}})"},
        {"unscored is left out",
         Value::array(
             {{{"questId", "58"}, {"subList", Value::array({entry("2", "x", "-1", "3")})}}}),
         "{}"},
        {"in the records' order",
         Value::array(
             {{{"questId", "59"}, {"subList", Value::array({entry("1", "C", "-1", "7")})}},
              {{"questId", "57"}, {"subList", Value::array({entry("1", "B", "-1", "12")})}}}),
         R"({"59":{"1":["C",7]},"57":{"1":["B",12]}})"},
        {"quotes, backslashes and line breaks",
         Value::array(
             {{{"questId", "57"},
               {"subList", Value::array({entry("1", "say \"hi\"\\\n\tend", "-1", "2")})}}}),
         R"({"57":{"1":["say \"hi\"\\\n\tend",2]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = QuestionUtil::getAnswerStringForSubmitPaper(c.records, questions);
        EXPECT_EQ(text, c.expected);
        EXPECT_TRUE(platform::parseJson(text)) << text;
    }

    // Odd ids and answers come back as they went in.
    const std::string answer = "a\"b\\c\nd\re\x01 中";
    const std::string oddId = "q\"1\\";
    const Value oddQuestions = Value::array({question(oddId, 1, 1)});
    const Value records = Value::array(
        {{{"questId", oddId}, {"subList", Value::array({entry("s\"1", answer, "-1", "9")})}}});
    const auto parsed =
        platform::parseJson(QuestionUtil::getAnswerStringForSubmitPaper(records, oddQuestions));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)[oddId]["s\"1"][0], answer);
    EXPECT_EQ((*parsed)[oddId]["s\"1"][1], 9);
}

}  // namespace
