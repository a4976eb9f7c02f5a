/*
 * Checks how StudentRecord turns a raw student entry into a record: the flag and sort key computed
 * from the contact fields, the deciphered mobiles, and the ordering and valid count of a whole
 * list. Entries are built in memory by one helper, and a test overrides just the fields it is
 * about.
 */
#include "classes/StudentRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/classes/ClassTestSupport.h"

namespace {

using platform::Value;

using StudentRecordTest = classtest::ClassTest;

// Contact name and state are Values so that a case can pass null or a number. Both conid fields
// start as null, which gives attach_flag "0" until a test overrides one.
Value student(const std::string& id, const Value& conName, const Value& state) {
    return {{"stu_id", id},         {"stu_name", "s" + id},    {"con_name", conName},
            {"con_zamflag", state}, {"attach_conid", nullptr}, {"old_conid", nullptr}};
}

TEST_F(StudentRecordTest, DerivedKeys) {
    struct Case {
        const char* name;
        Value entry;
        std::string attachFlag;
        // Absent means the record must have no sort_no key at all.
        std::optional<std::string> sortNo;
    };
    Value pendingAttach = student("1", "A", "1");
    pendingAttach["attach_conid"] = "88001";
    Value emptyOld = student("2", "A", "1");
    emptyOld["old_conid"] = "";
    // A numeric 0 still sets attach_flag to "1"; null and the empty string do not.
    Value numberOld = student("3", "A", "1");
    numberOld["old_conid"] = 0;
    const std::vector<Case> cases = {
        {"valid contact", student("1", "A", "1"), "0", "a"},
        {"state as a number", student("1", "A", 1), "0", "a"},
        {"no first contact", student("1", nullptr, nullptr), "0", "b"},
        {"awaiting confirmation 2", student("1", "A", "2"), "0", "c"},
        {"awaiting confirmation 3", student("1", "A", "3"), "0", "c"},
        {"closed contact", student("1", "A", "0"), "0", "d"},
        {"unknown state", student("1", "A", "7"), "0", std::nullopt},
        {"pending adjustment", pendingAttach, "1", "a"},
        {"empty old_conid, null attach_conid", emptyOld, "0", "a"},
        {"old_conid a number", numberOld, "1", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value record = StudentRecord::derive(c.entry);
        EXPECT_EQ(record["attach_flag"], c.attachFlag);
        if (c.sortNo) {
            EXPECT_EQ(record.value("sort_no", ""), *c.sortNo);
        } else {
            EXPECT_FALSE(record.contains("sort_no"));
        }
    }
}

TEST_F(StudentRecordTest, MobilesAreDeciphered) {
    Value entry = student("1", "A", "1");
    entry["con_mobile"] = cipher("13800000101");
    entry["con2_mobile"] = "not-a-cipher";
    const Value record = StudentRecord::derive(entry);
    EXPECT_EQ(record["con_mobile"], "13800000101");
    EXPECT_FALSE(record.contains("con2_mobile")) << "a mobile that does not decipher is dropped";
    // An empty mobile stays in the record, unlike one that fails to decipher.
    entry["con2_mobile"] = "";
    EXPECT_EQ(StudentRecord::derive(entry)["con2_mobile"], "");
}

TEST_F(StudentRecordTest, OrderAndValidCount) {
    // Apart from x, each id begins with its expected sort key: state "3" gives c, no contact gives
    // b. The equal keys of a and a2 keep their input order, x has no key and goes last, and the
    // two non-objects are dropped.
    Value list = Value::array();
    list.push_back(student("d", "A", "0"));
    list.push_back(student("a", "A", "1"));
    list.push_back("not an object");
    list.push_back(student("c", "A", "3"));
    list.push_back(student("x", "A", "9"));
    list.push_back(student("b", nullptr, nullptr));
    list.push_back(student("a2", "A", "1"));
    list.push_back(42);
    int64_t valid = -1;
    const Value ordered = StudentRecord::order(&list, &valid);
    std::string ids;
    for (const auto& r : ordered) ids += r["stu_id"].get<std::string>() + " ";
    EXPECT_EQ(ids, "a a2 b c d x ");
    EXPECT_EQ(valid, 2);

    // The count still holds 2 here, so reading 0 proves that a null list resets it.
    EXPECT_TRUE(StudentRecord::order(nullptr, &valid).empty());
    EXPECT_EQ(valid, 0);
    const Value notAList = Value::object();
    EXPECT_TRUE(StudentRecord::order(&notAList, &valid).empty());
}

}  // namespace
