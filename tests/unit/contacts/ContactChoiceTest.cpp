/*
 * Exercises the contact choice model without a screen: choosing units and persons, searching, and
 * building the record handed to a conversation. Cases are lists of actions run on a freshly loaded
 * choice, and the outcome is flattened to names so that it can be compared as text. Actions
 * address units by their position in one fixed directory, so moving an entry there changes the
 * meaning of the cases. A choice holds one unit type at a time, and the other type stays blocked
 * until the choice is empty again.
 */
#include "contacts/ContactChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Value;
using Tap = ContactChoice::Tap;

// A missing contact is the text "<null>", not a JSON null. Such an id must not end up in a
// hand-off record.
Value stu(const std::string& id, const std::string& name, const std::string& conId,
          const std::string& con2Id = "<null>") {
    return {{"stuId", id}, {"stuName", name}, {"conId", conId}, {"con2Id", con2Id}};
}
Value tea(const std::string& id, const std::string& name) {
    return {{"teaId", id}, {"teaName", name}};
}
Value header(const std::string& type, const std::string& name) {
    return {{"unitType", type}, {"unitName", name}, {"isHeader", "true"}};
}
Value unit(const std::string& id, const std::string& name, const std::string& type, Value people) {
    return {{"unitId", id},
            {"unitName", name},
            {"unitType", type},
            {"unitPersonList", std::move(people)}};
}

// 0 header, 1 三年级二班, 2 三年级一班, 3 header, 4 语文组, 5 数学组.
Value directory() {
    // The data carries the edge cases. Contact 30002 belongs to two students, 张子涵 has two contacts
    // and 无家长 has none. Teacher 21002 sits in both groups, unit 3102 comes before 3101, and the
    // ids 98 and 105 sort differently as text and as numbers.
    return Value::array(
        {header("1", "学生联系录"),
         unit(
             "3102", "三年级二班", "1",
             Value::array({stu("4101", "李小雨", "30002"), stu("4102", "张子涵", "5102", "5202")})),
         unit("3101", "三年级一班", "1",
              Value::array({stu("4104", "赵子轩", "5104"), stu("4106", "王小明", "30002"),
                            stu("4107", "无家长", "<null>")})),
         header("2", "同事联系录"),
         unit("2101", "语文组", "2",
              Value::array({tea("21001", "张老师"), tea("21002", "刘老师")})),
         unit("2102", "数学组", "2",
              Value::array({tea("21002", "刘老师"), tea("98", "钱老师"), tea("105", "孙老师"),
                            tea("106", "Amy")}))});
}

// One user action.
struct Action {
    enum Kind { Check, Expand, Person, Strip, Search, Result } kind;
    // The meaning depends on the kind: a is a unit index, a strip position or a result section,
    // and b is a member of the unit or a row of the section.
    long a = 0;
    long b = 0;
    std::string text;
};
Action check(long u) {
    return {Action::Check, u};
}
Action expand(long u) {
    return {Action::Expand, u};
}
Action person(long u, long m) {
    return {Action::Person, u, m};
}
Action strip(long i) {
    return {Action::Strip, i};
}
Action search(const std::string& t) {
    return {Action::Search, 0, 0, t};
}
Action result(long s, long r) {
    return {Action::Result, s, r};
}

// Returns the answer of the last action that gives one. A search gives none and leaves the earlier
// answer, and an empty list ends as Ignored.
Tap run(ContactChoice& choice, const std::vector<Action>& actions) {
    Tap last = Tap::Ignored;
    for (const auto& a : actions) {
        switch (a.kind) {
            case Action::Check:
                last = choice.checkUnit(a.a);
                break;
            case Action::Expand:
                last = choice.expandUnit(a.a);
                break;
            case Action::Person:
                last = choice.choosePerson(a.a, a.b);
                break;
            case Action::Strip:
                last = choice.removeChosen(a.a);
                break;
            case Action::Search:
                choice.search(a.text);
                break;
            case Action::Result:
                last = choice.chooseSearchResult(a.a, a.b);
                break;
        }
    }
    return last;
}

// The chosen items as the strip names them.
std::vector<std::string> strip(const ContactChoice& choice) {
    // Shares its name with the action builder above; the argument type tells them apart. Items
    // that aren't persons are taken as units.
    std::vector<std::string> names;
    for (const Value& item : choice.choosedArray()) {
        names.push_back(item["type"] == "person" ? item["personName"].get<std::string>()
                                                 : item["unitName"].get<std::string>());
    }
    return names;
}

ContactChoice loaded() {
    ContactChoice choice;
    choice.setContacts(directory());
    return choice;
}

// Covers how units and their members turn into each other. With classes 2 and 1 checked, tapping
// member 0 of class 1 removes that class and adds its other member, so the strip reads 三年级一班, 张子涵.
// Choosing the missing member later would join them into the class again.
TEST(ContactChoiceTest, ActionSequences) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::vector<std::string> chosen;
        // An empty choice reports 99, which is kNoType.
        int64_t type;
        // The answer to the final action only, so a case with several odd indexes checks the
        // answer of its last one and, through the strip, that none had an effect.
        Tap last;
    };
    // Strip positions move up after each removal: with a class and a person chosen, strip(0) twice
    // removes both. The choice is then empty, so the colleague group that would have been blocked
    // is accepted and the type becomes 2.
    const std::vector<Case> cases = {
        {"a whole class", {check(1)}, {"三年级二班"}, 1, Tap::Changed},
        {"two classes", {check(1), check(2)}, {"三年级二班", "三年级一班"}, 1, Tap::Changed},
        {"a class checked twice", {check(1), check(1)}, {}, 99, Tap::Changed},
        {"every member one by one becomes the unit",
         {person(1, 0), person(1, 1)},
         {"三年级二班"},
         1,
         Tap::Changed},
        {"a member of a chosen unit splits it into the others",
         {check(2), check(1), person(1, 0)},
         {"三年级一班", "张子涵"},
         1,
         Tap::Changed},
        {"checking a unit replaces its chosen members",
         {person(2, 0), check(1), check(2)},
         {"三年级二班", "三年级一班"},
         1,
         Tap::Changed},
        {"a person chosen twice", {person(4, 1), person(4, 1)}, {}, 99, Tap::Changed},
        {"colleagues after a class are blocked",
         {check(1), check(4)},
         {"三年级二班"},
         1,
         Tap::Blocked},
        {"a colleague row after a class is blocked",
         {check(1), person(4, 0)},
         {"三年级二班"},
         1,
         Tap::Blocked},
        {"expanding leaves the choice", {check(1), expand(1)}, {"三年级二班"}, 1, Tap::Changed},
        {"a header changes nothing", {check(0), check(3)}, {}, 99, Tap::Ignored},
        {"the strip removes items and frees the type",
         {check(1), person(2, 0), strip(0), strip(0), check(4)},
         {"语文组"},
         2,
         Tap::Changed},
        {"the strip never splits or joins a unit",
         {person(1, 0), check(2), strip(1)},
         {"李小雨"},
         1,
         Tap::Changed},
        {"indexes that point nowhere",
         {check(99), check(-1), person(1, 9), strip(5)},
         {},
         99,
         Tap::Ignored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactChoice choice = loaded();
        EXPECT_EQ(run(choice, c.actions), c.last);
        EXPECT_EQ(strip(choice), c.chosen);
        EXPECT_EQ(choice.choosedUnitType(), c.type);
    }
}

TEST(ContactChoiceTest, ChecksExpansionAndBlockedUnits) {
    ContactChoice choice = loaded();
    EXPECT_EQ(choice.expandUnit(1), Tap::Changed);
    EXPECT_TRUE(choice.isExpanded(1));
    ASSERT_EQ(choice.checkUnit(1), Tap::Changed);
    EXPECT_EQ(choice.unitCheck(1), ContactChoice::Check::Whole);
    // The member was never tapped itself; it counts as checked because its whole unit is chosen.
    EXPECT_TRUE(choice.isPersonChecked(1, 1));
    ASSERT_EQ(choice.choosePerson(1, 0), Tap::Changed);
    // Tapping one member of a whole unit takes that member out, and the one left keeps the unit at
    // Part.
    EXPECT_EQ(choice.unitCheck(1), ContactChoice::Check::Part);
    EXPECT_FALSE(choice.isPersonChecked(1, 0));
    // A blocked unit's label area neither expands nor collapses it.
    EXPECT_TRUE(choice.isBlocked(4));
    // Blocked because a class is chosen, and the unit must stay collapsed as well.
    EXPECT_EQ(choice.expandUnit(4), Tap::Blocked);
    EXPECT_FALSE(choice.isExpanded(4));
    // Reloading the directory drops the choice.
    choice.setContacts(directory());
    // Everything derived from the choice goes with it: the type returns to kNoType and the
    // colleague group is free again.
    EXPECT_TRUE(choice.choosedArray().empty());
    EXPECT_EQ(choice.choosedUnitType(), ContactChoice::kNoType);
    EXPECT_FALSE(choice.isBlocked(4));
}

// Whole units alone give gg with unit ids. A single person in the choice, or user type "2", turns
// the message into cc with the contact ids of persons. Class 1 and 赵子轩 give 30002, 5102 and 5202
// plus 5104, sorted to "30002,5102,5104,5202," with a count of 4.
TEST(ContactChoiceTest, HandOffRecord) {
    struct Case {
        const char* name;
        std::string userType;
        std::vector<Action> actions;
        // Ids are sorted as text and end with a comma, so "105," comes before "98," and no id at
        // all leaves a lone ",". Names keep the order of choosing, and the count is that of ids,
        // not of names: a student without contacts adds a name but leaves the count at 0.
        std::string destId, destCount, destInfo, destUserType, msgType;
    };
    const std::vector<Case> cases = {
        {"whole classes",
         "0",
         {check(1), check(2)},
         "3101,3102,",
         "2",
         "三年级二班,三年级一班",
         "2",
         "gg"},
        {"a class and a person: the members' contact ids",
         "0",
         {check(1), person(2, 0)},
         "30002,5102,5104,5202,",
         "4",
         "三年级二班,赵子轩",
         "2",
         "cc"},
        {"one parent of two students counts twice",
         "0",
         {person(1, 0), person(2, 1)},
         "30002,30002,",
         "2",
         "李小雨,王小明",
         "2",
         "cc"},
        {"text order, not numeric",
         "0",
         {person(5, 1), person(5, 2)},
         "105,98,",
         "2",
         "钱老师,孙老师",
         "0",
         "cc"},
        {"a colleague group", "0", {check(5)}, "2102,", "1", "数学组", "0", "gg"},
        {"a parent always gets persons' ids",
         "2",
         {check(4)},
         "21001,21002,",
         "2",
         "语文组",
         "0",
         "cc"},
        {"a student without parents adds a name and no id",
         "0",
         {person(2, 2)},
         ",",
         "0",
         "无家长",
         "2",
         "cc"},
        {"nothing chosen", "0", {}, ",", "0", "", "0", "gg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactChoice choice = loaded();
        run(choice, c.actions);
        const Value record = choice.getInfoSegueNeeded(c.userType, std::nullopt);
        // Compared as a whole, so an additional or missing key fails too. Without a forward text
        // the key is still there, with an empty string.
        EXPECT_EQ(record, (Value{{"destId", c.destId},
                                 {"destCount", c.destCount},
                                 {"destInfo", c.destInfo},
                                 {"destUserType", c.destUserType},
                                 {"sourceType", "2"},
                                 {"msgType", c.msgType},
                                 {"forwardText", ""}}));
        // Asked after the record is built, because the user type that decides between gg and cc is
        // passed only to getInfoSegueNeeded().
        EXPECT_EQ(choice.msgType(), c.msgType);
    }
    ContactChoice choice = loaded();
    choice.checkUnit(1);
    EXPECT_EQ(choice.getInfoSegueNeeded("0", "转发的话")["forwardText"], "转发的话");
}

// Sections as "header:name,name", matched names as "unitId=name,name".
std::vector<std::string> sections(const ContactChoice& choice) {
    std::vector<std::string> out;
    for (const Value& s : choice.searchResultArray()) {
        std::string line = s[0]["headerName"].get<std::string>() + ":";
        // Element 0 of a section is its header, so the rows start at 1. Row 0 of
        // chooseSearchResult() is therefore element 1 here.
        for (size_t i = 1; i < s.size(); ++i) {
            line += (i > 1 ? "," : "") +
                    (s[i]["type"] == "person" ? s[i]["personName"] : s[i]["unitName"])
                        .get<std::string>();
        }
        out.push_back(line);
    }
    return out;
}

// A unit is found by its own name or by that of a member, and only member hits show up in
// matchedNames(). For 张 the class 三年级二班 is listed because of 张子涵; for 三年级 it is listed with no
// matched names. A teacher in two groups appears once for each.
TEST(ContactChoiceTest, Search) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::vector<std::string> sections;
        std::string matchedIn3102;
    };
    const std::vector<Case> cases = {
        {"a name in a class and in a group",
         {search("张")},
         {"学生联系录:张子涵", "同事联系录:张老师", "群组:三年级二班,语文组"},
         "张子涵"},
        {"units by their own names, in pinyin order",
         {search("三年级")},
         {"群组:三年级二班,三年级一班"},
         ""},
        {"a teacher in two groups",
         {search("刘")},
         {"同事联系录:刘老师,刘老师", "群组:数学组,语文组"},
         ""},
        {"nothing found", {search("xyz")}, {}, ""},
        {"case-sensitive", {search("amy")}, {}, ""},
        {"an empty text keeps the results and empties the matched names",
         {search("张"), search("")},
         {"学生联系录:张子涵", "同事联系录:张老师", "群组:三年级二班,语文组"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactChoice choice = loaded();
        run(choice, c.actions);
        EXPECT_EQ(sections(choice), c.sections);
        EXPECT_EQ(choice.matchedNames("3102"), c.matchedIn3102);
    }
}

// Result rows follow the same rules as directory rows. With 数学组 and 语文组 chosen, 张老师 in the results
// splits only 语文组, which leaves 刘老师 as a person. 数学组 stays whole although she belongs to it too.
TEST(ContactChoiceTest, ChoosingInTheResults) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::vector<std::string> chosen;
        Tap last;
    };
    const std::vector<Case> cases = {
        {"a person of a chosen unit splits it; other units stay",
         {check(5), check(4), search("张"), result(1, 0)},
         {"数学组", "刘老师"},
         Tap::Changed},
        {"the last member in the results becomes the unit",
         {person(1, 0), search("张"), result(0, 0)},
         {"三年级二班"},
         Tap::Changed},
        {"a unit result replaces its chosen members",
         {person(1, 1), search("三年级"), result(0, 0)},
         {"三年级二班"},
         Tap::Changed},
        {"another unit type is blocked",
         {check(1), search("张"), result(1, 0)},
         {"三年级二班"},
         Tap::Blocked},
        {"a row past the end", {search("张"), result(0, 5), result(7, 0)}, {}, Tap::Ignored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactChoice choice = loaded();
        EXPECT_EQ(run(choice, c.actions), c.last);
        EXPECT_EQ(strip(choice), c.chosen);
    }
}

TEST(ContactChoiceTest, ResultsFollowAReloadedDirectory) {
    ContactChoice choice = loaded();
    choice.search("赵");
    ASSERT_EQ(sections(choice), (std::vector<std::string>{"学生联系录:赵子轩", "群组:三年级一班"}));
    // The class is gone from the new directory: its results go with it.
    Value smaller = directory();
    // Entry 2 is the class of 赵子轩. Removing it moves the later entries up by one, so 语文组 goes from
    // 4 to 3.
    smaller.erase(2);
    choice.setContacts(smaller);
    EXPECT_EQ(sections(choice), std::vector<std::string>{});
    // The old row must not be chosen through a stale index, which would now point at another unit.
    EXPECT_EQ(choice.chooseSearchResult(0, 0), Tap::Ignored);
    // Results made again point at the units' new places.
    choice.search("张");
    ASSERT_EQ(choice.chooseSearchResult(1, 0), Tap::Changed);
    // The index is kept as text and belongs to the directory loaded last.
    EXPECT_EQ(choice.choosedArray()[0]["unitIndex"], "3");
}

}  // namespace
