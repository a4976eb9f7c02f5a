/*
 * Orders dictionaries by one field, found by a lookup that gives a null pointer when it is absent.
 * The kind of value is compared first and its content only within the same kind, so values of
 * mixed types still have a defined order. The sort uses the public comparison with its arguments
 * swapped, so both follow the same rules.
 */
#include "core/NSDictionaryCompare.h"

#include <algorithm>
#include <compare>

namespace {

// The pointer refers into the dictionary itself and is valid only while that dictionary lives
// unchanged.
const platform::Value* sortNo(const platform::Value& dictionary) {
    if (!dictionary.is_object()) return nullptr;
    const auto it = dictionary.find("sort_no");
    return it == dictionary.end() ? nullptr : &*it;
}

int rank(const platform::Value* v) {
    if (v == nullptr || v->is_null()) return 0;
    if (v->is_number() || v->is_boolean()) return 1;
    if (v->is_string()) return 2;
    return 3;
}

// Whole numbers exactly (signed and unsigned 64-bit alike); anything with a fraction as doubles.
std::strong_ordering compareNumbers(const platform::Value& a, const platform::Value& b) {
    if (a.is_number_float() || b.is_number_float()) {
        const double x = platform::doubleValue(a);
        const double y = platform::doubleValue(b);
        if (x < y) return std::strong_ordering::less;
        if (x > y) return std::strong_ordering::greater;
        return std::strong_ordering::equal;
    }
    const auto negative = [](const platform::Value& v) {
        return v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0;
    };
    const auto magnitude = [](const platform::Value& v) -> uint64_t {
        if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
        return v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
    };
    const bool na = negative(a);
    const bool nb = negative(b);
    // Signs must be settled first: as an unsigned magnitude, -1 becomes 2^64 - 1 and would sort
    // above 5. Between negatives, -2 becomes 2^64 - 2 and stays below -1.
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    // Two negatives order by their two's complement the same way as by value.
    return magnitude(a) <=> magnitude(b);
}

std::strong_ordering compareSortNo(const platform::Value* a, const platform::Value* b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) return ra <=> rb;
    if (ra == 1) return compareNumbers(*a, *b);
    if (ra == 2) return a->get_ref<const std::string&>() <=> b->get_ref<const std::string&>();
    return std::strong_ordering::equal;
}

}  // namespace

int64_t NSDictionaryCompare::compare(const platform::Value& a, const platform::Value& b) {
    return compareSortNo(sortNo(a), sortNo(b)) > 0 ? 1 : 0;
}

std::vector<platform::Value> NSDictionaryCompare::sortedArray(
    std::vector<platform::Value> dictionaries) {
    // True only when y is strictly greater, so equal elements give false both ways, as a stable
    // sort requires.
    std::stable_sort(
        dictionaries.begin(), dictionaries.end(),
        [](const platform::Value& x, const platform::Value& y) { return compare(y, x) == 1; });
    return dictionaries;
}
