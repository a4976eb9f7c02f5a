#pragma once

#include <compare>
#include <string>

namespace platform::ui {

// A row of a table section, or an item of a collection section.
struct IndexPath {
    long section = 0;
    long row = 0;

    static IndexPath forRow(long row, long section) { return {section, row}; }
    static IndexPath forItem(long item, long section) { return {section, item}; }
    long item() const { return row; }
    // "section.row", as the console shows it.
    std::string toString() const { return std::to_string(section) + "." + std::to_string(row); }

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

}  // namespace platform::ui
