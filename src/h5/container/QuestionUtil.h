#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// Answering an exam paper on the client, over lists its caller owns: answer fields for the
// placeholders "[#N#]" of a question's markup, answer records made from a paper record, look-ups
// and writes per question and sub-question, completion counts and the submit text.
//
// An answer record is {"questId", "subList": [{"questSubId", "answer", "userScore", "useTime"}]};
// a question entry is {"questId", "judgeType", "questSubList"}. Ids of records and entries are
// compared as values (the text "1" is not the number 1); a question entry's id by its text form.
// Nothing here fails: values of the wrong shape count as absent, and a paper record's lists too
// short for the elements read are skipped. Stateless and thread-safe.
class QuestionUtil {
  public:
    QuestionUtil() = delete;

    // Every placeholder replaced by an input field (judged automatically) or an underlined blank
    // identified by "lomix_<questId>_<N>"; the id is HTML-escaped and taken literally. The markup
    // is returned unchanged when it is not UTF-8.
    static std::string getNewContentByReplacingPlaceHolder(const std::string& content,
                                                           const platform::Value& questId,
                                                           bool shouldAutoJudge);
    // One answer record per question of the paper record, in its order.
    static platform::Value dealPaperRecord(const platform::Value& paperRecord);

    static std::optional<std::string> getAnswerWithQuestIdAndQuestSubId(
        const platform::Value& questId, const platform::Value& questSubId,
        const platform::Value& recordArray);
    // "-1" when no record holds another score.
    static std::string getScoreWithQuestIdAndQuestSubId(const platform::Value& questId,
                                                        const platform::Value& questSubId,
                                                        const platform::Value& recordArray);
    static void setAnswerAndScoreWithQuestIdAndQuestSubId(const platform::Value& questId,
                                                          const platform::Value& questSubId,
                                                          platform::Value& recordArray,
                                                          const std::string& answer,
                                                          const std::string& userScore,
                                                          const std::string& useTime);

    // False for an index outside the question list.
    static bool isQuestComplete(const platform::Value& questionArray, long index,
                                const platform::Value& recordArray);
    static bool shouldAutoJudge(const std::string& questId, const platform::Value& questionArray);
    static long getCompleteRecordNum(const platform::Value& recordArray,
                                     const platform::Value& questionArray);
    static long getFirstUnCompleteIndex(const platform::Value& recordArray,
                                        const platform::Value& questionArray);
    // JSON text: {questId: {questSubId: [answer, useTime] or ["", -1, score]}}, in the records'
    // order.
    static std::string getAnswerStringForSubmitPaper(const platform::Value& recordArray,
                                                     const platform::Value& questionArray);
};
