/*
 * Keeps the chosen recipients of a contact directory, searches that directory and turns the choice
 * into a hand-off record. Units and people are addressed by their index in the loaded directory,
 * and each choice is stored as a small item rebuilt from those indexes, so that equality of whole
 * items decides what is chosen. Taps pass the checks for range, header and type before a toggle
 * changes the list, which keeps the choice to one unit type. Search results are the same kind of
 * item, so a tap on one ends in the same toggles. Loading a new directory drops the choice.
 */
#include "contacts/ContactChoice.h"

#include <algorithm>
#include <vector>

#include "core/StringUtil.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Text.h"

namespace {

using platform::Value;

// A member's id and name by its unit's type: students by their own id and name, teachers and
// colleagues by theirs; nothing for any other type.
std::pair<std::string, std::string> personOf(const Value& member, const std::string& unitType) {
    if (unitType == "1")
        return {StringUtil::stringOf(member, "stuId"), StringUtil::stringOf(member, "stuName")};
    if (unitType == "2" || unitType == "0")
        return {StringUtil::stringOf(member, "teaId"), StringUtil::stringOf(member, "teaName")};
    return {"", ""};
}

// The sort key of a search result: the person's name for a person item, the unit's name for
// anything else.
std::string displayName(const Value& item) {
    return StringUtil::stringOf(item, "type") == "person" ? StringUtil::stringOf(item, "personName")
                                                          : StringUtil::stringOf(item, "unitName");
}

// The first three places match unitType 0, 1 and 2, because search uses the type as the index; the
// fourth takes units. Another order would file people under the wrong heading.
const char* kSectionNames[] = {"教师联系录", "学生联系录", "同事联系录", "群组"};

// A section starts with its header as element 0; sorting and row lookup both skip that element.
Value section(const char* headerName) {
    return Value::array({Value{{"isHeader", "true"}, {"headerName", headerName}}});
}

bool contains(const Value& list, const Value& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void ContactChoice::setContacts(const std::optional<Value>& contacts) {
    contactArray_ = contacts && contacts->is_array() ? *contacts : Value::array();
    // Chosen items carry indexes into the old directory, so they can't outlive it; the type lock
    // goes with them.
    choosedArray_ = Value::array();
    choosedUnitType_ = kNoType;
    // Results point into the directory by index: they are made again from the new one.
    if (searchText_) {
        search(searchText_);
    } else {
        searchResultArray_ = Value::array();
        searchReaultUnitPersonNameArray_ = Value::array();
    }
}

// --- the unit list -------------------------------------------------------------------------------

const Value* ContactChoice::element(long unitIndex) const {
    // The sign is tested first, since a negative index cast to size_t would become a huge number.
    // The pointer leads into contactArray_ and is good only until the directory is replaced.
    if (unitIndex < 0 || static_cast<size_t>(unitIndex) >= contactArray_.size()) return nullptr;
    const Value& e = contactArray_[static_cast<size_t>(unitIndex)];
    return e.is_object() ? &e : nullptr;
}

bool ContactChoice::isHeader(long unitIndex) const {
    const Value* e = element(unitIndex);
    return e != nullptr && StringUtil::stringOf(*e, "isHeader") == "true";
}

const Value& ContactChoice::members(long unitIndex) const {
    // Static, so that the returned reference stays valid when there is no unit, the row is a
    // header or its list is not an array.
    static const Value kNone = Value::array();
    const Value* e = element(unitIndex);
    if (e == nullptr || isHeader(unitIndex)) return kNone;
    const auto it = e->find("unitPersonList");
    return it != e->end() && it->is_array() ? *it : kNone;
}

bool ContactChoice::isExpanded(long unitIndex) const {
    const Value* e = element(unitIndex);
    if (e == nullptr) return false;
    const auto it = e->find("isExpand");
    // Only a real boolean counts here, unlike "isHeader", which is compared as the text "true"; a
    // text "true" in "isExpand" reads as collapsed.
    return it != e->end() && it->is_boolean() && it->get<bool>();
}

bool ContactChoice::blockedByType(int64_t unitType) const {
    // With nothing chosen no type is blocked; after the first choice only units of that same type
    // stay open.
    return choosedUnitType_ != kNoType && choosedUnitType_ != unitType;
}

bool ContactChoice::isBlocked(long unitIndex) const {
    const Value* e = element(unitIndex);
    return e != nullptr && blockedByType(platform::integerValue(e->value("unitType", Value(""))));
}

// The identity of a unit in the choice. The index is part of it, so one unitId listed at two
// places makes two different items. "isExpand" is left out: otherwise folding a unit would make
// its stored item unequal and the choice would seem lost.
Value ContactChoice::unitItem(long unitIndex) const {
    const Value* e = element(unitIndex);
    if (e == nullptr) return Value::object();
    return {{"unitId", StringUtil::stringOf(*e, "unitId")},
            {"unitName", StringUtil::stringOf(*e, "unitName")},
            {"type", "unit"},
            {"unitIndex", std::to_string(unitIndex)},
            {"unitType", StringUtil::stringOf(*e, "unitType")}};
}

Value ContactChoice::personItem(long unitIndex, long memberIndex) const {
    const Value* e = element(unitIndex);
    const Value& people = members(unitIndex);
    // An empty object equals no stored item, so a bad index reads as not chosen.
    if (e == nullptr || memberIndex < 0 || static_cast<size_t>(memberIndex) >= people.size()) {
        return Value::object();
    }
    const std::string unitType = StringUtil::stringOf(*e, "unitType");
    const auto [id, name] = personOf(people[static_cast<size_t>(memberIndex)], unitType);
    return {{"unitId", StringUtil::stringOf(*e, "unitId")},
            {"personId", id},
            {"personName", name},
            {"type", "person"},
            {"index", std::to_string(memberIndex)},
            {"unitIndex", std::to_string(unitIndex)},
            {"unitType", unitType},
            {"unitName", StringUtil::stringOf(*e, "unitName")}};
}

bool ContactChoice::isChosen(const Value& item) const {
    return contains(choosedArray_, item);
}

ContactChoice::Check ContactChoice::unitCheck(long unitIndex) const {
    // The whole unit is tested first because its members are not listed one by one while it is
    // chosen; looking only for members would give None.
    if (isChosen(unitItem(unitIndex))) return Check::Whole;
    const long count = static_cast<long>(members(unitIndex).size());
    for (long m = 0; m < count; ++m) {
        if (isChosen(personItem(unitIndex, m))) return Check::Part;
    }
    return Check::None;
}

bool ContactChoice::isPersonChecked(long unitIndex, long memberIndex) const {
    // A member also counts as checked through its unit, although no item of its own is stored
    // then.
    return isChosen(personItem(unitIndex, memberIndex)) || isChosen(unitItem(unitIndex));
}

void ContactChoice::erase(const Value& item) {
    const auto it = std::find(choosedArray_.begin(), choosedArray_.end(), item);
    // An item that isn't in the list is simply passed over, which lets callers erase each member
    // without asking first whether it was chosen.
    if (it != choosedArray_.end()) choosedArray_.erase(it);
}

// Called after each toggle with the unit just tapped. Its type can stand for the whole list
// because taps on other types were turned away before; an empty list lifts the lock.
void ContactChoice::recomputeType(const Value* unit) {
    choosedUnitType_ = choosedArray_.empty() || unit == nullptr
                           ? kNoType
                           : platform::integerValue(unit->value("unitType", Value("")));
}

ContactChoice::Tap ContactChoice::toggleUnit(long unitIndex) {
    const Value unit = unitItem(unitIndex);
    if (isChosen(unit)) {
        erase(unit);
    } else {
        choosedArray_.push_back(unit);
        const long count = static_cast<long>(members(unitIndex).size());
        // The unit item replaces its members' items. Leaving them in would count those people
        // twice in the record.
        for (long m = 0; m < count; ++m) erase(personItem(unitIndex, m));
    }
    recomputeType(element(unitIndex));
    return Tap::Changed;
}

// Keeps a unit either as one item or as some of its members, never both. With members A, B and C
// and the whole unit chosen, tapping B leaves A and C; tapping B again completes the set, and the
// three items fold back into the unit.
ContactChoice::Tap ContactChoice::togglePerson(long unitIndex, long memberIndex) {
    const Value person = personItem(unitIndex, memberIndex);
    const Value unit = unitItem(unitIndex);
    const long count = static_cast<long>(members(unitIndex).size());
    if (isChosen(person)) {
        erase(person);
    } else if (isChosen(unit)) {
        // The unit splits into its other members.
        erase(unit);
        const std::string tappedId = StringUtil::stringOf(person, "personId");
        for (long m = 0; m < count; ++m) {
            Value other = personItem(unitIndex, m);
            // The comparison is by id, so members that share the tapped person's id are left out
            // together. In a unit of one, nothing is added and the choice becomes empty.
            if (StringUtil::stringOf(other, "personId") != tappedId)
                choosedArray_.push_back(std::move(other));
        }
    } else {
        choosedArray_.push_back(person);
        bool all = true;
        // Stops at the first member not chosen. In a unit of one the person just added already
        // completes it, so the unit is stored at once.
        for (long m = 0; m < count && all; ++m) all = isChosen(personItem(unitIndex, m));
        if (all) {
            for (long m = 0; m < count; ++m) erase(personItem(unitIndex, m));
            choosedArray_.push_back(unit);
        }
    }
    recomputeType(element(unitIndex));
    return Tap::Changed;
}

ContactChoice::Tap ContactChoice::checkUnit(long unitIndex) {
    if (element(unitIndex) == nullptr) return Tap::Ignored;
    if (isBlocked(unitIndex)) return Tap::Blocked;
    if (isHeader(unitIndex)) return Tap::Ignored;
    return toggleUnit(unitIndex);
}

// Folding obeys the type lock too: a unit of a blocked type can't be opened. Only the directory
// entry changes, not the choice.
ContactChoice::Tap ContactChoice::expandUnit(long unitIndex) {
    if (element(unitIndex) == nullptr) return Tap::Ignored;
    if (isBlocked(unitIndex)) return Tap::Blocked;
    if (isHeader(unitIndex)) return Tap::Ignored;
    contactArray_[static_cast<size_t>(unitIndex)]["isExpand"] = !isExpanded(unitIndex);
    return Tap::Changed;
}

ContactChoice::Tap ContactChoice::choosePerson(long unitIndex, long memberIndex) {
    // The range test also covers a missing unit, whose member list is empty.
    if (isHeader(unitIndex) || memberIndex < 0 ||
        static_cast<size_t>(memberIndex) >= members(unitIndex).size()) {
        return Tap::Ignored;
    }
    if (isBlocked(unitIndex)) return Tap::Blocked;
    return togglePerson(unitIndex, memberIndex);
}

ContactChoice::Tap ContactChoice::removeChosen(long itemIndex) {
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= choosedArray_.size()) {
        return Tap::Ignored;
    }
    choosedArray_.erase(choosedArray_.begin() + itemIndex);
    // The remaining items share the type already held, so it needs changing only when the last one
    // goes.
    if (choosedArray_.empty()) choosedUnitType_ = kNoType;
    return Tap::Changed;
}

// --- search --------------------------------------------------------------------------------------

void ContactChoice::search(const std::optional<std::string>& searchText) {
    Value sections[4] = {section(kSectionNames[0]), section(kSectionNames[1]),
                         section(kSectionNames[2]), section(kSectionNames[3])};
    searchReaultUnitPersonNameArray_ = Value::array();
    if (!searchText || searchText->empty()) return;
    searchText_ = searchText;
    Value& units = sections[3];
    for (long u = 0; u < static_cast<long>(contactArray_.size()); ++u) {
        const Value* e = element(u);
        if (e == nullptr || isHeader(u)) continue;
        const Value unit = unitItem(u);
        const std::string unitType = StringUtil::stringOf(*e, "unitType");
        Value names = Value::array();
        if (StringUtil::isStr(StringUtil::stringOf(*e, "unitName"), *searchText))
            units.push_back(unit);
        const long count = static_cast<long>(members(u).size());
        for (long m = 0; m < count; ++m) {
            const std::string name = personOf(members(u)[static_cast<size_t>(m)], unitType).second;
            if (!StringUtil::isStr(name, *searchText)) continue;
            // A member's match brings in the unit as well, even if the unit's own name doesn't
            // match. The test prevents a second row when the name or an earlier member has already
            // added it.
            if (!contains(units, unit)) units.push_back(unit);
            const int64_t type = platform::integerValue(Value(unitType));
            // Keeps the index within the three person sections; 3 would land among the units.
            if (!unitType.empty() && type >= 0 && type <= 2) {
                sections[type].push_back(personItem(u, m));
            }
            names.push_back(name);
        }
        // Units found by their own name alone get no entry, so matchedNames answers with an empty
        // text for them.
        if (!names.empty()) {
            searchReaultUnitPersonNameArray_.push_back(
                {{"unitId", StringUtil::stringOf(*e, "unitId")}, {"personName", std::move(names)}});
        }
    }
    platform::text::Collator collator;
    searchResultArray_ = Value::array();
    for (Value& s : sections) {
        // A size of 1 is the bare header, so the section is dropped and later ones move up: when
        // only students and units match, students are section 0 and units section 1.
        if (s.size() < 2) continue;
        // Sorting starts after the header to keep it first; items with equal names stay in
        // directory order.
        std::stable_sort(s.begin() + 1, s.end(), [&](const Value& a, const Value& b) {
            return collator(displayName(a), displayName(b));
        });
        searchResultArray_.push_back(std::move(s));
    }
}

const Value* ContactChoice::searchResult(long section, long row) const {
    if (section < 0 || static_cast<size_t>(section) >= searchResultArray_.size()) return nullptr;
    const Value& s = searchResultArray_[static_cast<size_t>(section)];
    // Rows don't count the header. A section of three elements has rows 0 and 1, and row 1 is
    // element 2.
    if (row < 0 || static_cast<size_t>(row) + 1 >= s.size()) return nullptr;
    return &s[static_cast<size_t>(row) + 1];
}

std::string ContactChoice::matchedNames(const std::string& unitId) const {
    for (const Value& entry : searchReaultUnitPersonNameArray_) {
        if (StringUtil::stringOf(entry, "unitId") != unitId) continue;
        std::string joined;
        for (const Value& name : entry["personName"]) {
            if (!joined.empty()) joined += ",";
            joined += name.get<std::string>();
        }
        return joined;
    }
    return "";
}

ContactChoice::Tap ContactChoice::chooseSearchResult(long section, long row) {
    const Value* result = searchResult(section, row);
    if (result == nullptr) return Tap::Ignored;
    const long unitIndex = static_cast<long>(platform::integerValue((*result)["unitIndex"]));
    // A result that no longer matches the loaded directory points nowhere.
    const bool person = StringUtil::stringOf(*result, "type") == "person";
    const long memberIndex =
        person ? static_cast<long>(platform::integerValue((*result)["index"])) : -1;
    // The item is rebuilt from the stored indexes and compared as a whole, so a changed id, name
    // or type at that place is noticed, not just an index out of range.
    if (*result != (person ? personItem(unitIndex, memberIndex) : unitItem(unitIndex))) {
        return Tap::Ignored;
    }
    if (isBlocked(unitIndex)) return Tap::Blocked;
    return person ? togglePerson(unitIndex, memberIndex) : toggleUnit(unitIndex);
}

// --- the hand-off record -------------------------------------------------------------------------

std::string ContactChoice::getDestUserType() const {
    return choosedUnitType_ == 1 ? "2" : "0";
}

// Builds the record in one of two forms. "gg" lists unit ids and is used only for user type "0"
// with no single person chosen; "cc" lists the ids of the people, with a whole unit spread into
// its members. One chosen person therefore turns every chosen unit into its members' ids.
Value ContactChoice::getInfoSegueNeeded(const std::string& bektUserType,
                                        const std::optional<std::string>& forwardText) {
    msgType_ = "gg";
    if (bektUserType != "0") {
        msgType_ = "cc";
    } else {
        for (const Value& item : choosedArray_) {
            if (StringUtil::stringOf(item, "type") == "person") msgType_ = "cc";
        }
    }
    std::vector<std::string> ids;
    std::vector<std::string> names;
    for (const Value& item : choosedArray_) {
        if (msgType_ == "gg") {
            const std::string unitId = StringUtil::stringOf(item, "unitId");
            // The same unit may be chosen at two places in the directory; its id and name go in
            // once.
            if (std::find(ids.begin(), ids.end(), unitId) != ids.end()) continue;
            ids.push_back(unitId);
            names.push_back(StringUtil::stringOf(item, "unitName"));
            continue;
        }
        const long unitIndex = static_cast<long>(platform::integerValue(item["unitIndex"]));
        const Value* unit = element(unitIndex);
        // Skipped before the name is added, so a unit that can't be found leaves neither name nor
        // ids.
        if (unit == nullptr) continue;
        const std::string unitType = StringUtil::stringOf(*unit, "unitType");
        const Value& people = members(unitIndex);
        std::vector<const Value*> taken;
        if (StringUtil::stringOf(item, "type") == "person") {
            names.push_back(StringUtil::stringOf(item, "personName"));
            const int64_t index = platform::integerValue(item["index"]);
            if (index >= 0 && static_cast<size_t>(index) < people.size()) {
                taken.push_back(&people[static_cast<size_t>(index)]);
            }
        } else {
            // A whole unit gives one name but the ids of all its members, so destCount can be far
            // larger than the number of names.
            names.push_back(StringUtil::stringOf(item, "unitName"));
            for (const Value& member : people) taken.push_back(&member);
        }
        for (const Value* member : taken) {
            if (unitType == "1") {
                // A student is reached through up to two contacts. With conId "31" and con2Id
                // "<null>" only "31" is added; with two real ids the student counts twice in
                // destCount.
                for (const char* key : {"conId", "con2Id"}) {
                    const std::string id = StringUtil::stringOf(*member, key);
                    if (id != "<null>") ids.push_back(id);
                }
            } else if (unitType == "2" || unitType == "0") {
                ids.push_back(StringUtil::stringOf(*member, "teaId"));
            }
        }
    }
    // Plain text order on UTF-16 code units: 105 before 98.
    std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return platform::text::toUtf16(a) < platform::text::toUtf16(b);
    });
    std::string destId;
    // Each id is followed by a comma, the last one too: units 98 and 105 give "105,98," with
    // destCount "2". No ids give a lone comma and "0".
    for (const auto& id : ids) destId += id + ",";
    if (ids.empty()) destId = ",";
    std::string destInfo;
    // Names have commas only between them and keep the order of choosing, while ids are sorted, so
    // the two lists can't be matched by position.
    for (size_t i = 0; i < names.size(); ++i) destInfo += (i ? "," : "") + names[i];
    return {{"destId", destId},
            {"destCount", std::to_string(ids.size())},
            {"destInfo", destInfo},
            {"destUserType", getDestUserType()},
            {"sourceType", "2"},
            {"msgType", msgType_},
            {"forwardText", forwardText.value_or("")}};
}
