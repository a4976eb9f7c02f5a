/*
 * Turns raw student-list entries into the records that the roster sorts and shows. order() passes
 * each object through derive(), which works on a copy, and then sorts by the key derive() wrote.
 * isLocked() reads the derived attach_flag, so it needs a record that has been through derive()
 * first.
 */
#include "classes/StudentRecord.h"

#include <algorithm>
#include <vector>

#include "core/StringUtil.h"
#include "core/ZamAESUtil.h"

using platform::Value;

namespace {

const Value* recordMember(const Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool holdsValue(const Value* value) {
    // Only null and the empty string count as nothing; a number 0 or false is a value.
    return value && !value->is_null() && !(value->is_string() && value->get<std::string>().empty());
}

void decipher(Value& record, const char* key) {
    const auto plain = ZamAESUtil::decrypt(platform::describe(recordMember(record, key)));
    if (plain) {
        record[key] = *plain;
    } else {
        // Removing the key keeps undeciphered text from being shown or dialled as a number.
        record.erase(key);
    }
}

int rank(const Value& record) {
    const Value* key = recordMember(record, "sort_no");
    if (!key || !key->is_string()) return 4;
    const std::string k = key->get<std::string>();
    // "d" and any unlisted string share rank 3; a missing or non-string key comes last with 4.
    return k == "a" ? 0 : k == "b" ? 1 : k == "c" ? 2 : 3;
}

}  // namespace

bool StudentRecord::lacksContact(const Value& record, const char* nameKey) {
    const Value* name = recordMember(record, nameKey);
    return !name || name->is_null();
}

std::string StudentRecord::text(const Value& record, const char* key) {
    return StringUtil::checkStringisNull(recordMember(record, key));
}

bool StudentRecord::isLocked(const Value& record) {
    const std::string state = text(record, "con_zamflag");
    return state == "2" || state == "3" || text(record, "attach_flag") == "1";
}

Value StudentRecord::derive(const Value& entry) {
    Value record = entry;
    if (!record.is_object()) return record;
    decipher(record, "con_mobile");
    decipher(record, "con2_mobile");
    record["attach_flag"] = holdsValue(recordMember(record, "attach_conid")) ||
                                    holdsValue(recordMember(record, "old_conid"))
                                ? "1"
                                : "0";
    // A missing first contact outweighs con_zamflag, whatever state the entry carries.
    if (lacksContact(record, "con_name")) {
        record["sort_no"] = "b";
    } else {
        const std::string state = platform::describe(recordMember(record, "con_zamflag"));
        if (state == "1") record["sort_no"] = "a";
        if (state == "2" || state == "3") record["sort_no"] = "c";
        if (state == "0") record["sort_no"] = "d";
    }
    return record;
}

Value StudentRecord::order(const Value* stuList, int64_t* validCount) {
    std::vector<Value> records;
    int64_t valid = 0;
    if (stuList && stuList->is_array()) {
        for (const Value& entry : *stuList) {
            if (!entry.is_object()) continue;
            records.push_back(derive(entry));
            if (rank(records.back()) == 0) ++valid;
        }
    }
    // The sort must be stable to keep the reply's order within a group: c1, a1, c2, a2 becomes a1,
    // a2, c1, c2, with a valid count of 2.
    std::stable_sort(records.begin(), records.end(),
                     [](const Value& a, const Value& b) { return rank(a) < rank(b); });
    if (validCount) *validCount = valid;
    Value out = Value::array();
    for (auto& record : records) out.push_back(std::move(record));
    return out;
}
