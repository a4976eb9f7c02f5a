/*
 * Fills placeholders in question markup and keeps answer records as JSON values. dealPaperRecord
 * makes a record list from a paper record, setAnswerAndScoreWithQuestIdAndQuestSubId changes such
 * a list in place, and the look-ups, completion counts and submit text read it. The helpers return
 * pointers into the caller's values, null for an absent member, so a wrong shape ends in a default
 * result. Completion rests on comparing list lengths, not on the answers themselves.
 */
#include "h5/container/QuestionUtil.h"

#include "core/NSStringJSON.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Text.h"

using platform::OrderedValue;
using platform::Value;

namespace {

const std::string kPlaceholder = "\\[\\#(\\d+)\\b\\#\\]";
// Filled in two steps: %@ takes the question id before matching starts, and $1 takes the
// placeholder's number during it. The field widens while typing: 3 characters give size 8, a
// single one keeps 5.
const std::string kInputField =
    "<input type='text' size='5' name='lomix' id='lomix_%@_$1' seq='$1' style='border:none; "
    "border-bottom:1px #000000 solid; text-align:center;' "
    "onkeydown='this.size=(this.value.length > 1)?this.value.length + 5 : 5' />";
const std::string kBlank =
    "&nbsp;<u name='lomix' id='lomix_%@_$1' seq='$1'>&nbsp;&nbsp;&nbsp;&nbsp;</u>&nbsp;";

// The id as attribute text that the replacement syntax copies literally.
std::string literalId(const std::string& id) {
    std::string html;
    for (char c : id) {
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                html += c;
        }
    }
    // This second pass stops the replacement syntax from reading the id: `a$1` becomes `a\$1`,
    // where a bare $1 would turn into the placeholder's number. The HTML entities contain neither
    // character, so they pass through intact.
    std::string out;
    for (char c : html) {
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

// The pointer refers into `object` and is valid only while that value lives unchanged. A key
// holding JSON null gives a non-null pointer, so callers that need a real value test is_null too.
const Value* member(const Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

size_t countOf(const Value* list) {
    return list && list->is_array() ? list->size() : 0;
}

std::string textOf(const Value* value) {
    return platform::describe(value);
}

// The first entry of the record's sub-answers whose id equals `questSubId`.
const Value* subEntry(const Value& record, const Value& questSubId) {
    const Value* list = member(record, "subList");
    if (!list || !list->is_array()) return nullptr;
    for (const Value& entry : *list) {
        const Value* id = member(entry, "questSubId");
        if (id && *id == questSubId) return &entry;
    }
    return nullptr;
}

bool sameQuest(const Value& record, const Value& questId) {
    const Value* id = member(record, "questId");
    return id && *id == questId;
}

// The first question whose id has the text `questId`.
const Value* questionWithId(const std::string& questId, const Value& questionArray) {
    if (!questionArray.is_array()) return nullptr;
    for (const Value& question : questionArray) {
        // The presence test keeps a question without an id from matching the text that an absent
        // id yields.
        if (member(question, "questId") && textOf(member(question, "questId")) == questId)
            return &question;
    }
    return nullptr;
}

// Compares texts, so a record's "7" finds a question numbered 7, which sameQuest would reject.
bool recordMatches(const Value& record, const Value& question) {
    return textOf(member(record, "questId")) == textOf(member(question, "questId"));
}

// Two entries against two sub-questions are complete even if an answer is empty. A missing list
// counts as 0.
bool isComplete(const Value& record, const Value& question) {
    return countOf(member(record, "subList")) == countOf(member(question, "questSubList"));
}

Value subAnswer(const Value& questSubId, const std::string& answer, const std::string& userScore,
                const std::string& useTime) {
    return Value{{"questSubId", questSubId},
                 {"answer", answer},
                 {"userScore", userScore},
                 {"useTime", useTime}};
}

}  // namespace

std::string QuestionUtil::getNewContentByReplacingPlaceHolder(const std::string& content,
                                                              const Value& questId,
                                                              bool shouldAutoJudge) {
    const std::string id = literalId(platform::describe(questId));
    // The id goes in while $1 is still plain template text. Question 7 with "[#2#]" ends up with
    // the element id "lomix_7_2".
    const std::string replacement =
        platform::text::replaceAll(shouldAutoJudge ? kInputField : kBlank, "%@", id);
    return platform::text::replaceMatches(content, kPlaceholder, replacement).value_or(content);
}

Value QuestionUtil::dealPaperRecord(const Value& paperRecord) {
    Value records = Value::array();
    if (!paperRecord.is_object()) return records;
    // Iterating an object visits its values, so the paper record's keys are dropped and each
    // question id comes from element 0. Ids become text, and later look-ups by value must
    // therefore pass text.
    for (const Value& question : paperRecord) {
        if (!question.is_array() || question.size() < 4 || !question[3].is_object()) continue;
        Value subList = Value::array();
        for (const Value& sub : question[3]) {
            // Element 1 is not used: ["3", "x", "B", "5", "20"] becomes sub-question 3 with answer
            // B, score 5 and time 20.
            if (!sub.is_array() || sub.size() < 5) continue;
            subList.push_back(Value{{"questSubId", platform::describe(sub[0])},
                                    {"answer", platform::describe(sub[2])},
                                    {"userScore", platform::describe(sub[3])},
                                    {"useTime", platform::describe(sub[4])}});
        }
        records.push_back(
            Value{{"questId", platform::describe(question[0])}, {"subList", std::move(subList)}});
    }
    return records;
}

std::optional<std::string> QuestionUtil::getAnswerWithQuestIdAndQuestSubId(
    const Value& questId, const Value& questSubId, const Value& recordArray) {
    if (!recordArray.is_array()) return std::nullopt;
    for (const Value& record : recordArray) {
        if (!sameQuest(record, questId)) continue;
        const Value* entry = subEntry(record, questSubId);
        const Value* answer = entry ? member(*entry, "answer") : nullptr;
        // A missing or null answer does not end the search, since a later record with the same id
        // may supply one. An empty text is returned as an answer.
        if (answer && !answer->is_null()) return textOf(answer);
    }
    return std::nullopt;
}

std::string QuestionUtil::getScoreWithQuestIdAndQuestSubId(const Value& questId,
                                                           const Value& questSubId,
                                                           const Value& recordArray) {
    if (!recordArray.is_array()) return "-1";
    for (const Value& record : recordArray) {
        if (!sameQuest(record, questId)) continue;
        const Value* entry = subEntry(record, questSubId);
        const Value* score = entry ? member(*entry, "userScore") : nullptr;
        // "-1" counts as no score, so the search goes on past it to later records of the question.
        if (score && !score->is_null() && textOf(score) != "-1") return textOf(score);
    }
    return "-1";
}

void QuestionUtil::setAnswerAndScoreWithQuestIdAndQuestSubId(
    const Value& questId, const Value& questSubId, Value& recordArray, const std::string& answer,
    const std::string& userScore, const std::string& useTime) {
    if (!recordArray.is_array()) recordArray = Value::array();
    const std::string subText = platform::describe(questSubId);
    for (Value& record : recordArray) {
        if (!sameQuest(record, questId)) continue;
        // sameQuest has shown that the record is an object, so indexing is valid here. A missing
        // subList is created as null and becomes a list on the next line.
        Value& list = record["subList"];
        if (!list.is_array()) list = Value::array();
        for (Value& entry : list) {
            // Sub-question ids are compared as text, so 3 updates an entry stored as "3" instead
            // of adding a second one. The entry keeps its stored id.
            if (!entry.is_object() || textOf(member(entry, "questSubId")) != subText) continue;
            entry["answer"] = answer;
            entry["userScore"] = userScore;
            entry["useTime"] = useTime;
            return;
        }
        list.push_back(subAnswer(questSubId, answer, userScore, useTime));
        return;
    }
    recordArray.push_back(
        Value{{"questId", questId},
              {"subList", Value::array({subAnswer(questSubId, answer, userScore, useTime)})}});
}

bool QuestionUtil::isQuestComplete(const Value& questionArray, long index,
                                   const Value& recordArray) {
    if (!questionArray.is_array() || index < 0 ||
        static_cast<size_t>(index) >= questionArray.size() || !recordArray.is_array())
        return false;
    const Value& question = questionArray[static_cast<size_t>(index)];
    for (const Value& record : recordArray) {
        // The first record of the question decides, whatever later duplicates hold.
        if (recordMatches(record, question)) return isComplete(record, question);
    }
    return false;
}

bool QuestionUtil::shouldAutoJudge(const std::string& questId, const Value& questionArray) {
    const Value* question = questionWithId(questId, questionArray);
    const Value* judge = question ? member(*question, "judgeType") : nullptr;
    return judge && platform::intValue(*judge) == 1;
}

// Counts records, not questions: two complete records of one question give 2, and a record whose
// question is not listed adds nothing.
long QuestionUtil::getCompleteRecordNum(const Value& recordArray, const Value& questionArray) {
    if (!recordArray.is_array()) return 0;
    long count = 0;
    for (const Value& record : recordArray) {
        const Value* question = questionWithId(textOf(member(record, "questId")), questionArray);
        if (question && isComplete(record, *question)) ++count;
    }
    return count;
}

// The result 0 covers an incomplete first question, a fully complete paper and an absent list, so
// the value alone does not tell them apart.
long QuestionUtil::getFirstUnCompleteIndex(const Value& recordArray, const Value& questionArray) {
    if (!questionArray.is_array()) return 0;
    for (size_t i = 0; i < questionArray.size(); ++i) {
        if (!isQuestComplete(questionArray, static_cast<long>(i), recordArray))
            return static_cast<long>(i);
    }
    return 0;
}

std::string QuestionUtil::getAnswerStringForSubmitPaper(const Value& recordArray,
                                                        const Value& questionArray) {
    OrderedValue paper = OrderedValue::object();
    if (recordArray.is_array()) {
        for (const Value& record : recordArray) {
            const std::string questId = textOf(member(record, "questId"));
            const bool autoJudge = shouldAutoJudge(questId, questionArray);
            OrderedValue answers = OrderedValue::object();
            // Static so that the reference below can bind to an empty list without copying the
            // real one in the other case.
            static const Value kNoEntries = Value::array();
            const Value* list = member(record, "subList");
            const Value& entries = list && list->is_array() ? *list : kNoEntries;
            for (const Value& entry : entries) {
                const std::string subId = textOf(member(entry, "questSubId"));
                const std::string score = textOf(member(entry, "userScore"));
                if (autoJudge) {
                    // Answer "B" with time "12" for sub-question 1 of question 7 gives {"7": {"1":
                    // ["B", 12]}}; the time is sent as a number.
                    answers[subId] = OrderedValue::array(
                        {textOf(member(entry, "answer")),
                         platform::leadingInteger(textOf(member(entry, "useTime")))});
                } else if (score != "-1") {
                    // Score "5" gives ["", -1, "5"], with the score still text. An entry at "-1"
                    // is left out.
                    answers[subId] = OrderedValue::array({"", -1, score});
                }
            }
            // A question with nothing to send is omitted. A second record of the same question
            // replaces the first one's answers instead of merging with them.
            if (!answers.empty()) paper[questId] = std::move(answers);
        }
    }
    return NSStringJSON::jsonStringWithObject(paper);
}
