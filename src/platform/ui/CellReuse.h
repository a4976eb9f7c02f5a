#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace platform::ui {

// The reuse of cells that tables and collection views share: the prototype of each reuse
// identifier, the pool of cells that left the screen, and the cells shown by index path.
template <class Cell>
class CellReuse {
  public:
    using Factory = std::function<std::shared_ptr<Cell>()>;

    void registerFactory(const std::string& identifier, Factory factory) {
        factories_[identifier] = std::move(factory);
    }

    // A pooled cell of the identifier, told that it is handed out again; nullptr when none.
    std::shared_ptr<Cell> fromPool(const std::string& identifier) {
        auto& list = pool_[identifier];
        if (list.empty()) return nullptr;
        auto cell = list.back();
        list.pop_back();
        cell->prepareForReuse();
        return cell;
    }

    // The identifier's prototype; nullptr when none is registered.
    const Factory* factory(const std::string& identifier) const {
        const auto it = factories_.find(identifier);
        return it == factories_.end() || !it->second ? nullptr : &it->second;
    }

    // The cells shown, by index path.
    std::map<IndexPath, std::shared_ptr<Cell>>& cells() { return cells_; }
    const std::map<IndexPath, std::shared_ptr<Cell>>& cells() const { return cells_; }

    std::shared_ptr<Cell> shown(const IndexPath& ip) const {
        const auto it = cells_.find(ip);
        return it == cells_.end() ? nullptr : it->second;
    }

    std::optional<IndexPath> indexPathOf(const Cell* cell) const {
        for (const auto& [ip, c] : cells_) {
            if (c.get() == cell) return ip;
        }
        return std::nullopt;
    }

    // Takes the cell off its index path; unless it is still shown at another one, it leaves the
    // screen and goes to the pool of its identifier.
    void recycle(const IndexPath& ip) {
        const auto it = cells_.find(ip);
        if (it == cells_.end()) return;
        auto cell = it->second;
        cells_.erase(it);
        for (const auto& [other, c] : cells_) {
            if (c == cell) return;  // still shown for another index path
        }
        cell->removeFromSuperview();
        if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
    }

    void recycleAll() {
        while (!cells_.empty()) recycle(cells_.begin()->first);
    }

    // Recycles the cells shown outside `visible` (sorted).
    void recycleOutside(const std::vector<IndexPath>& visible) {
        std::vector<IndexPath> gone;
        for (const auto& [ip, cell] : cells_) {
            if (!std::binary_search(visible.begin(), visible.end(), ip)) gone.push_back(ip);
        }
        for (const auto& ip : gone) recycle(ip);
    }

  private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> pool_;
    std::map<IndexPath, std::shared_ptr<Cell>> cells_;
};

// How many rows (or items) each section has, as the data source last said: `sections`
// sections, `items(s)` in each; a negative answer counts as none.
template <class Items>
std::vector<long> askSectionCounts(long sections, Items items) {
    std::vector<long> counts;
    for (long s = 0; s < std::max(0L, sections); ++s) counts.push_back(std::max(0L, items(s)));
    return counts;
}

// The count of `section`; 0 outside the sections.
inline long sectionCount(const std::vector<long>& counts, long section) {
    if (section < 0 || section >= static_cast<long>(counts.size())) return 0;
    return counts[static_cast<size_t>(section)];
}

inline bool holdsIndexPath(const std::vector<long>& counts, const IndexPath& ip) {
    return ip.section >= 0 && ip.section < static_cast<long>(counts.size()) && ip.row >= 0 &&
           ip.row < counts[static_cast<size_t>(ip.section)];
}

}  // namespace platform::ui
