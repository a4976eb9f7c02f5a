#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Value.h"

// The one ordering of dictionaries in the client: by their "sort_no" values. Values of different
// kinds never fail to compare: a missing or null "sort_no" sorts first, then numbers (by value),
// then texts (by code point), then anything else (all equal). Stateless and thread-safe.
class NSDictionaryCompare {
  public:
    NSDictionaryCompare() = delete;

    // 1 when a's "sort_no" is the greater, else 0.
    static int64_t compare(const platform::Value& a, const platform::Value& b);
    // The dictionaries in ascending "sort_no" order; equal ones keep their order.
    static std::vector<platform::Value> sortedArray(std::vector<platform::Value> dictionaries);
};
