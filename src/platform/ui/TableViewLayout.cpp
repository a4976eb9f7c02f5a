// The table's counts, heights and positions: the delegate's default heights, the rows' tops, the
// estimated heights and their measuring, and the section headers and footers placed by them.
#include <algorithm>

#include "platform/ui/TableView.h"

namespace platform::ui {

// ---- TableViewDelegate defaults ----

double TableViewDelegate::heightForRowAtIndexPath(TableView* tableView, const IndexPath&) {
    return tableView->rowHeight();
}

namespace {
// A height set on the table wins, and zero counts as set; only a negative one means automatic.
// Then the title decides: with one, 28 in a grouped table and 22 in a plain one. Without a title,
// or with an empty one, a grouped header still takes 18, while a grouped footer and both plain
// kinds take 0.
double automaticHeaderHeight(TableView* tableView, long section, bool header) {
    const double set = header ? tableView->sectionHeaderHeight() : tableView->sectionFooterHeight();
    if (set >= 0) return set;
    auto* ds = tableView->dataSource();
    std::optional<std::string> title;
    if (ds) {
        title = header ? ds->titleForHeaderInSection(tableView, section)
                       : ds->titleForFooterInSection(tableView, section);
    }
    const bool grouped = tableView->style() == TableViewStyle::Grouped;
    if (title && !title->empty()) return grouped ? 28 : 22;
    return grouped && header ? 18 : 0;
}
}  // namespace

double TableViewDelegate::heightForHeaderInSection(TableView* tableView, long section) {
    return automaticHeaderHeight(tableView, section, true);
}

double TableViewDelegate::heightForFooterInSection(TableView* tableView, long section) {
    return automaticHeaderHeight(tableView, section, false);
}

// ---- counts and geometry ----

void TableView::ensureCounts() {
    if (countsLoaded_) return;
    // Set before the data source is asked, so a data source that asks the table for its counts
    // while answering gets empty counts instead of starting the questions over without end.
    countsLoaded_ = true;
    counts_.clear();
    auto* ds = dataSource_.get();
    if (!ds) return;
    counts_ = askSectionCounts(ds->numberOfSectionsInTableView(this),
                               [&](long s) { return ds->numberOfRowsInSection(this, s); });
}

long TableView::numberOfSections() {
    ensureCounts();
    return static_cast<long>(counts_.size());
}

long TableView::numberOfRowsInSection(long section) {
    ensureCounts();
    return sectionCount(counts_, section);
}

bool TableView::isValid(const IndexPath& ip) {
    ensureCounts();
    return holdsIndexPath(counts_, ip);
}

// Builds the layout on the first call and keeps it while geometryValid_ stands. The const_cast is
// there because the delegate and ensureCounts() take a table they may change. The new layout is
// built in a local and moved into geometry_ only once its tops are placed.
const TableView::Geometry& TableView::geometry() const {
    if (geometryValid_) return geometry_;
    auto* self = const_cast<TableView*>(this);
    self->ensureCounts();
    Geometry g;
    auto* d = delegate_.get();
    // A plain TableViewDelegate answers with the table's own heights, so the loop below needs no
    // null checks.
    TableViewDelegate fallback;
    TableViewDelegate* heights = d ? d : &fallback;
    g.headerViewHeight = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    g.footerViewHeight = tableFooterView_ ? tableFooterView_->frame().height() : 0;
    const bool estimate = estimating();
    for (size_t s = 0; s < counts_.size(); ++s) {
        const long section = static_cast<long>(s);
        g.headerHeights.push_back(heights->heightForHeaderInSection(self, section));
        const auto rows = static_cast<size_t>(counts_[s]);
        // When estimating, the delegate is not asked for row heights here: each row gets the
        // estimate and is marked unmeasured, for measureRows() to replace later. Headers and
        // footers are asked for at once in both modes.
        if (estimate) {
            g.rowHeights.emplace_back(rows, estimatedRowHeight_);
            g.rowMeasured.emplace_back(rows, false);
        } else {
            std::vector<double> asked;
            asked.reserve(rows);
            for (long r = 0; r < counts_[s]; ++r)
                asked.push_back(heights->heightForRowAtIndexPath(self, {section, r}));
            g.rowHeights.push_back(std::move(asked));
            g.rowMeasured.emplace_back(rows, true);
        }
        g.footerHeights.push_back(heights->heightForFooterInSection(self, section));
    }
    placeRows(g);
    geometry_ = std::move(g);
    geometryValid_ = true;
    return geometry_;
}

// Stacks everything from the top down and needs a header and a footer height for each section in
// rowHeights. With a table header of 50, a section header of 22, two rows of 44 and no section
// footer, the section top is 50, the row tops are 72 and 116, and the next section starts at 160.
void TableView::placeRows(Geometry& g) {
    g.sectionTops.resize(g.rowHeights.size());
    g.rowTops.resize(g.rowHeights.size());
    double y = g.headerViewHeight;
    for (size_t s = 0; s < g.rowHeights.size(); ++s) {
        g.sectionTops[s] = y;
        y += g.headerHeights[s];
        auto& tops = g.rowTops[s];
        tops.resize(g.rowHeights[s].size());
        for (size_t r = 0; r < tops.size(); ++r) {
            tops[r] = y;
            y += g.rowHeights[s][r];
        }
        y += g.footerHeights[s];
    }
    g.total = y + g.footerViewHeight;
}

void TableView::setEstimatedRowHeight(double h) {
    estimatedRowHeight_ = std::max(0.0, h);
    invalidateGeometry();
    setNeedsLayout();
}

// Replaces the estimates of rows from `from` up to but not including `to` with the delegate's
// heights. Answers true when a row was asked for, even if its height came out equal to the
// estimate or the layout was dropped meanwhile; false when there was nothing to measure.
bool TableView::measureRows(long section, long from, long to, std::optional<double> anchor) {
    const Geometry& placed = geometry();
    if (!estimating() || section < 0 || static_cast<size_t>(section) >= placed.rowHeights.size())
        return false;
    const auto s = static_cast<size_t>(section);
    const long count = static_cast<long>(placed.rowHeights[s].size());
    from = std::max(0L, from);
    to = std::min(count, to);
    auto* d = delegate_.get();
    TableViewDelegate fallback;
    TableViewDelegate* heights = d ? d : &fallback;
    const double viewTop = contentOffset().y;
    // The content position that must not appear to move: the caller's anchor, or else the top of
    // the visible area.
    const double fixedY = anchor.value_or(viewTop);
    bool asked = false;
    double above = 0;
    for (long r = from; r < to; ++r) {
        const auto row = static_cast<size_t>(r);
        if (geometry_.rowMeasured[s][row]) continue;
        const double height = heights->heightForRowAtIndexPath(this, {section, r});
        // The delegate may have changed the table while asked.
        if (!geometryValid_) return true;
        asked = true;
        geometry_.rowMeasured[s][row] = true;
        const double change = height - geometry_.rowHeights[s][row];
        geometry_.rowHeights[s][row] = height;
        // The tops are still the old ones here, because placeRows() runs after the loop, so they
        // compare rightly with fixedY. A row at 88 that grows from 44 to 60 with fixedY at 100
        // adds 16 to the offset, although its bottom lies below the anchor.
        if (geometry_.rowTops[s][row] < fixedY) above += change;
    }
    if (!asked) return false;
    // One pass after the loop moves all later rows and sections, instead of one pass for each
    // measured row.
    placeRows(geometry_);
    // What was in view stays where it was.
    if (above != 0) setContentOffset({contentOffset().x, viewTop + above});
    setNeedsLayout();
    return true;
}

// Binary search for the first row whose bottom lies past y; the row count when there is none. With
// rows of 44 at 0, 44 and 88, y = 44 gives row 1, since row 0 ends exactly there and is passed
// over.
long TableView::firstRowEndingBelow(size_t s, double y) const {
    const Geometry& g = geometry();
    const auto& tops = g.rowTops[s];
    const auto& heights = g.rowHeights[s];
    // The rows' bottoms only grow down a section.
    long low = 0;
    long high = static_cast<long>(tops.size());
    // Rows before `low` end at or above y, and rows from `high` on end below it.
    while (low < high) {
        const long mid = low + (high - low) / 2;
        const auto r = static_cast<size_t>(mid);
        if (tops[r] + heights[r] <= y) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// The rows that overlap the band, as a half-open pair. Rows that merely touch an edge stay out:
// with rows of 44 from 0, the band 44 to 88 gives {1, 2}, which is row 1 alone.
std::pair<long, long> TableView::rowsBetween(size_t s, double top, double bottom) const {
    const auto& tops = geometry().rowTops[s];
    const long first = firstRowEndingBelow(s, top);
    long end = first;
    while (end < static_cast<long>(tops.size()) && tops[static_cast<size_t>(end)] < bottom) ++end;
    return {first, end};
}

// Measures rows from ip.row on, one at a time, until their heights reach `height` or the section
// ends; it does not go on into the next section. `direction` is the step, 1 for down or -1 for up.
// To fill 100 with rows of 44 it takes three rows.
void TableView::measureToFill(const IndexPath& ip, int direction, double height) {
    double filled = 0;
    for (long r = ip.row; r >= 0 && r < numberOfRowsInSection(ip.section) && filled < height;
         r += direction) {
        (void)measureRows(ip.section, r, r + 1);
        // The delegate may have dropped the layout while measuring, and the indices may no longer
        // fit geometry_.
        if (!geometryValid_) return;
        filled += geometry_.rowHeights[static_cast<size_t>(ip.section)][static_cast<size_t>(r)];
    }
}

// While rows are estimated the height is an estimate too, and it changes as measureRows() learns
// the real ones.
Size TableView::contentSize() const {
    return {frame().width(), geometry().total};
}

// Measures the row first so that its height is the delegate's, which may also shift the content
// offset. The top can still rest on estimates of rows above. A path outside the table gives an
// empty rectangle.
Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    if (!isValid(ip)) return {};
    (void)measureRows(ip.section, ip.row, ip.row + 1);
    // Checked again because the delegate may have changed the table during measuring, and the row
    // may be gone.
    if (!isValid(ip)) return {};
    const Geometry& g = geometry();
    const auto s = static_cast<size_t>(ip.section);
    const auto r = static_cast<size_t>(ip.row);
    return {0, g.rowTops[s][r], frame().width(), g.rowHeights[s][r]};
}

Rect TableView::rectForHeaderInSection(long section) {
    ensureCounts();
    if (section < 0 || section >= static_cast<long>(counts_.size())) return {};
    const Geometry& g = geometry();
    const auto s = static_cast<size_t>(section);
    return {0, g.sectionTops[s], frame().width(), g.headerHeights[s]};
}

std::optional<std::string> TableView::titleForHeaderInSection(long section) {
    auto* ds = dataSource_.get();
    return ds ? ds->titleForHeaderInSection(this, section) : std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(long section) {
    ensureCounts();
    if (section < 0 || section >= static_cast<long>(counts_.size())) return nullptr;
    if (auto it = headerViews_.find(section); it != headerViews_.end()) return it->second;
    std::shared_ptr<View> view;
    if (auto* d = delegate_.get()) view = d->viewForHeaderInSection(this, section);
    // A null answer is stored as well, so a section without a header view does not ask the
    // delegate each time.
    headerViews_[section] = view;
    if (view) {
        // The frame is set only when the view is first made; later calls return the stored view
        // without placing it again.
        view->setFrame(rectForHeaderInSection(section));
        addSubview(view);
    }
    return view;
}

std::shared_ptr<View> TableView::footerViewForSection(long section) {
    ensureCounts();
    if (section < 0 || section >= static_cast<long>(counts_.size())) return nullptr;
    if (auto it = footerViews_.find(section); it != footerViews_.end()) return it->second;
    std::shared_ptr<View> view;
    if (auto* d = delegate_.get()) view = d->viewForFooterInSection(this, section);
    footerViews_[section] = view;
    if (view) {
        const Geometry& g = geometry();
        const auto s = static_cast<size_t>(section);
        // The footer follows the header directly in an empty section, otherwise the bottom of the
        // last row. With the section at 50, a header of 22 and two rows of 44, that is 116 + 44 =
        // 160.
        double y = g.sectionTops[s] + g.headerHeights[s];
        if (!g.rowTops[s].empty()) y = g.rowTops[s].back() + g.rowHeights[s].back();
        view->setFrame({0, y, frame().width(), g.footerHeights[s]});
        addSubview(view);
    }
    return view;
}

}  // namespace platform::ui
