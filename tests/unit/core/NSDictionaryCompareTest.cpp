/*
 * Checks the ordering of dictionaries by their "sort_no" entry, first pair by pair through compare
 * and then over a whole list through sortedArray. The comparison yields 1 for greater and 0
 * otherwise, so 0 covers both less and equal. Values of different kinds are ranked by kind before
 * content.
 */
#include "core/NSDictionaryCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::Value;

Value withSortNo(const Value& v) {
    return Value{{"sort_no", v}};
}

// The uint64 maximum against -1 guards against a cast to a signed type, which would turn it into
// -1 and make the two equal. A receiver that isn't a dictionary ranks like one without the key.
TEST(NSDictionaryCompareTest, OneOnlyWhenTheReceiverIsGreater) {
    struct Case {
        Value a;
        Value b;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {withSortNo(2), withSortNo(1), 1},
        {withSortNo(1), withSortNo(2), 0},
        {withSortNo(2), withSortNo(2), 0},
        {withSortNo(10), withSortNo(9), 1},      // numbers by value
        {withSortNo("10"), withSortNo("9"), 0},  // texts by text
        {withSortNo("b"), withSortNo("a"), 1},
        {withSortNo(2), withSortNo(1.5), 1},
        {withSortNo(1.5), withSortNo(2), 0},
        {withSortNo(std::numeric_limits<uint64_t>::max()), withSortNo(-1), 1},
        {withSortNo(-1), withSortNo(std::numeric_limits<uint64_t>::max()), 0},
        {withSortNo(-5), withSortNo(-3), 0},
        // Mixed kinds: absent or null, then numbers, then texts.
        {withSortNo("1"), withSortNo(5), 1},
        {withSortNo(5), withSortNo("1"), 0},
        {withSortNo(0), Value::object(), 1},
        {Value::object(), withSortNo(0), 0},
        {withSortNo(Value()), withSortNo(-100), 0},
        {Value("not a dictionary"), withSortNo(1), 0},
        {withSortNo(Value::array({1})), withSortNo("z"), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSDictionaryCompare::compare(c.a, c.b), c.expected)
            << c.a.dump() << " vs " << c.b.dump();
    }
}

TEST(NSDictionaryCompareTest, SortsAscendingAndKeepsEqualOnesInOrder) {
    const std::vector<Value> students = {
        {{"sort_no", 3}, {"name", "c"}},  {{"sort_no", "2"}, {"name", "text"}},
        {{"sort_no", 1}, {"name", "a1"}}, {{"name", "none"}},
        {{"sort_no", 1}, {"name", "a2"}}, {{"sort_no", 2.5}, {"name", "b"}},
    };
    const auto sorted = NSDictionaryCompare::sortedArray(students);
    std::vector<std::string> names;
    for (const auto& s : sorted) names.push_back(s["name"].get<std::string>());
    // The text "2" comes after the number 3 because kind outranks value, and the entry without a
    // key leads. a1 and a2 share sort_no 1 and keep their input order.
    EXPECT_EQ(names, (std::vector<std::string>{"none", "a1", "a2", "b", "c", "text"}));
}

}  // namespace
