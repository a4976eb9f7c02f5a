#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// The choice and search logic shared by the recipient chooser and the forward chooser, without
// any view: the loaded directory (`contactArray`, contact unit records with header elements), the
// chosen items in the order of choosing, the one unit type they share (99 when nothing is
// chosen), the search results and the recipient hand-off record built from the choice.
//
// Chosen items are dictionaries of texts that compare equal by their keys and values:
//   unit   {unitId, unitName, type "unit", unitIndex, unitType}
//   person {unitId, personId, personName, type "person", index, unitIndex, unitType, unitName}
// A unit is chosen either whole or through some of its members, never both; choosing its last
// unchosen member one by one turns the members' items into the unit's item. Every index from a
// view or a search result is checked against the loaded directory; one that points nowhere is
// ignored. Reloading the directory drops the choice and runs the last search again.
class ContactChoice {
  public:
    static constexpr int64_t kNoType = 99;
    static inline const std::string kMixedTypesToast = "暂不支持同时联系家长和同事";

    // What an action did.
    enum class Tap {
        Changed,  // the choice (or an expansion) changed: reload the views
        Blocked,  // another unit type is chosen: nothing changed
        Ignored,  // a header, an index that points nowhere: nothing changed
    };
    enum class Check { None, Part, Whole };

    // showContacts: the directory as the store returned it (nothing: no units).
    void setContacts(const std::optional<platform::Value>& contacts);
    const platform::Value& contactArray() const { return contactArray_; }
    const platform::Value& choosedArray() const { return choosedArray_; }
    int64_t choosedUnitType() const { return choosedUnitType_; }
    const std::string& msgType() const { return msgType_; }

    // --- the unit list ------------------------------------------------------------------------
    // The element at `unitIndex`; nullptr when there is none.
    const platform::Value* element(long unitIndex) const;
    bool isHeader(long unitIndex) const;
    // The unit's members (empty for a header or an unknown index).
    const platform::Value& members(long unitIndex) const;
    bool isExpanded(long unitIndex) const;
    // True when another unit type than this unit's is chosen.
    bool isBlocked(long unitIndex) const;
    Check unitCheck(long unitIndex) const;
    // The member's own item or its whole unit is chosen.
    bool isPersonChecked(long unitIndex, long memberIndex) const;

    // The check area of a unit header.
    Tap checkUnit(long unitIndex);
    // The label area of a unit header: expands or collapses the unit.
    Tap expandUnit(long unitIndex);
    // A person row of the unit list.
    Tap choosePerson(long unitIndex, long memberIndex);
    // An item of a chosen-items strip: removed, nothing else.
    Tap removeChosen(long itemIndex);

    // --- search -------------------------------------------------------------------------------
    // Filters the directory by `text` (literal, case-sensitive, anywhere in a name). An absent or
    // empty text empties the matched names and keeps the previous results.
    void search(const std::optional<std::string>& text);
    // Sections of [ {isHeader "true", headerName}, items... ] in the order "教师联系录",
    // "学生联系录", "同事联系录", "群组", without the empty ones.
    const platform::Value& searchResultArray() const { return searchResultArray_; }
    // {unitId, personName: [matched names]} per unit with matches.
    const platform::Value& searchReaultUnitPersonNameArray() const {
        return searchReaultUnitPersonNameArray_;
    }
    // The result at `row` of `section` (row 0 is the first item after the header).
    const platform::Value* searchResult(long section, long row) const;
    // The names of the unit's members that matched ("" when none).
    std::string matchedNames(const std::string& unitId) const;
    // Choosing a result row.
    Tap chooseSearchResult(long section, long row);
    bool isChosen(const platform::Value& item) const;

    // --- the hand-off record ------------------------------------------------------------------
    // Builds the recipient hand-off record ("destId", "destCount", "destInfo", "destUserType",
    // "sourceType", "msgType", "forwardText") for an identity of `bektUserType`; sets msgType.
    platform::Value getInfoSegueNeeded(const std::string& bektUserType,
                                       const std::optional<std::string>& forwardText);
    // "2" when classes are chosen (the recipients are parents), else "0".
    std::string getDestUserType() const;

    // The items as a view builds them.
    platform::Value unitItem(long unitIndex) const;
    platform::Value personItem(long unitIndex, long memberIndex) const;

  private:
    bool blockedByType(int64_t unitType) const;
    void recomputeType(const platform::Value* unit);
    Tap toggleUnit(long unitIndex);
    Tap togglePerson(long unitIndex, long memberIndex);
    void erase(const platform::Value& item);

    platform::Value contactArray_ = platform::Value::array();
    platform::Value choosedArray_ = platform::Value::array();
    int64_t choosedUnitType_ = kNoType;
    std::string msgType_ = "gg";
    platform::Value searchResultArray_ = platform::Value::array();
    platform::Value searchReaultUnitPersonNameArray_ = platform::Value::array();
    std::optional<std::string> searchText_;
};
