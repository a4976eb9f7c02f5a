#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

// The student record the roster keeps and hands to the editor: one entry of the student-list
// reply, copied, with the keys the roster derives from it. Stateless and thread-safe.
//
//   con_mobile, con2_mobile  the service's cipher text deciphered with the contact-data key
//                            ("" while no key is provisioned; the key is removed when the text
//                            does not decipher)
//   attach_flag              "1" when `attach_conid` or `old_conid` holds a value other than
//                            null or "", else "0"
//   sort_no                  "b" without a first contact; else by `con_zamflag`: "1" "a",
//                            "2" and "3" "c", "0" "d"; no key for any other state
class StudentRecord {
  public:
    StudentRecord() = delete;

    // The entry with its derived keys; a copy of anything that is not an object.
    static platform::Value derive(const platform::Value& entry);
    // The derived records of the objects of `stuList` (other entries skipped, a list that is not
    // an array counts as empty), ordered "a", "b", "c", "d", then those without a sort key, each
    // group in the order of the reply. `validCount` receives the number of "a" records.
    static platform::Value order(const platform::Value* stuList, int64_t* validCount);

    // The first contact is missing (its name is null or absent).
    static bool lacksContact(const platform::Value& record, const char* nameKey);
    // "" for a missing or null value, else its text form.
    static std::string text(const platform::Value& record, const char* key);
    // The record's locked state for the editor: a first contact in state "2" or "3", or a
    // pending adjustment.
    static bool isLocked(const platform::Value& record);
};
