/*
 * Implements table cells that lay out their own parts, a table view that fills itself from a data
 * source, and a controller that acts as data source and delegate of its own table. The table
 * caches section counts, row geometry and the cells in use by index path; changes drop these
 * caches, and later queries rebuild them. Asking for the visible cells determines the rows in
 * view, recycles the other cells and gets the missing ones from the data source. Inserted and
 * deleted rows are queued until the outermost update ends and are then checked against the data
 * source's new counts, so the data source must change before the update is committed.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/foundation/Exception.h"

namespace platform::ui {

// ---- TableViewCell ----

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(Rect{0, 0, 320, 44})) {
    setBackgroundColor(Color::whiteColor());
    addSubview(contentView_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    // Made on first use, so a cell that shows no text has no label. The new label gets its frame
    // in layoutSubviews, hence the layout request.
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::systemFontOfSize(18));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // The Default style has no detail label, so callers must expect null.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(
            Font::systemFontOfSize(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(Color::grayColor());
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        // Index 0 puts the image behind the labels, whichever was asked for first.
        contentView_->insertSubview(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    // Added to the cell itself, not to the content view, which layoutSubviews narrows to leave
    // room for the accessory.
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 keeps it behind the content view.
        insertSubview(backgroundView_, 0);
    }
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
}

void TableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
}

void TableViewCell::prepareForReuse() {
    // Clears only the state flags. Texts, image and accessory of the previous row stay, so a data
    // source has to set them again for each row.
    selected_ = false;
    highlighted_ = false;
    editing_ = false;
}

void TableViewCell::layoutSubviews() {
    const double w = frame().width();
    const double h = frame().height();
    double contentWidth = w;
    if (accessoryView_) {
        const Rect a = accessoryView_->frame();
        // In a cell 320 wide, an accessory 20 wide starts at 285 and leaves 270 for the content:
        // 15 points of margin on either side of it.
        accessoryView_->setFrame({w - a.width() - 15, (h - a.height()) / 2, a.width(), a.height()});
        contentWidth = w - a.width() - 30;
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        contentWidth = w - 33;
    }
    contentView_->setFrame({0, 0, contentWidth, h});
    if (backgroundView_) backgroundView_->setFrame({0, 0, w, h});
    double x = 15;
    // An image view without an image takes no room, so the text starts at 15.
    if (imageView_ && imageView_->image()) {
        const double iw = imageView_->image()->width();
        const double ih = imageView_->image()->height();
        imageView_->setFrame({15, (h - ih) / 2, iw, ih});
        x = 15 + iw + 15;
    }
    // With a standard accessory and an image 30 wide in a cell of 320, the content is 287 wide,
    // the text starts at 60 and gets 212. The clamp keeps very narrow cells from producing a
    // negative width.
    const double textWidth = std::max(0.0, contentWidth - x - 15);
    if (style_ == TableViewCellStyle::Subtitle && detailTextLabel_) {
        // The two lines are placed around the middle: in a cell 44 high the title spans 2 to 24
        // and the detail 24 to 40.
        if (textLabel_) textLabel_->setFrame({x, h / 2 - 20, textWidth, 22});
        detailTextLabel_->setFrame({x, h / 2 + 2, textWidth, 16});
    } else if (detailTextLabel_) {
        // The other styles with a detail label share the line, one half each, with the detail
        // aligned to the right edge.
        if (textLabel_) textLabel_->setFrame({x, 0, textWidth / 2, h});
        detailTextLabel_->setFrame({x + textWidth / 2, 0, textWidth / 2, h});
        detailTextLabel_->setTextAlignment(TextAlignment::Right);
    } else if (textLabel_) {
        textLabel_->setFrame({x, 0, textWidth, h});
    }
}

// ---- TableView ----

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setBackgroundColor(Color::whiteColor());
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_.reset(dataSource);
    // Cells and counts came from the previous data source, so all of them are dropped.
    invalidateAll();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    delegate_.reset(delegate);
    // The same object also receives the scroll callbacks. Row positions are dropped with the old
    // delegate, while cells and counts stay.
    setScrollDelegate(delegate);
    invalidateGeometry();
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    invalidateGeometry();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        // The header keeps its own height but takes the table's width. Later changes to its height
        // need another call here to reach the geometry.
        tableHeaderView_->setFrame({0, 0, frame().width(), f.height()});
        addSubview(tableHeaderView_);
    }
    invalidateGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    // Placed by layoutSubviews, because its position depends on the height of everything above it.
    if (tableFooterView_) addSubview(tableFooterView_);
    invalidateGeometry();
    setNeedsLayout();
}

// ---- reuse ----

void TableView::registerCellFactory(const std::string& identifier,
                                    std::function<std::shared_ptr<TableViewCell>()> factory) {
    reuse_.registerFactory(identifier, std::move(factory));
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
    // A pooled cell is preferred to a new one. Null means that the pool is empty and no factory is
    // registered, which callers of this overload must handle.
    if (auto cell = reuse_.fromPool(identifier)) return cell;
    if (const auto* factory = reuse_.factory(identifier)) return (*factory)();
    return nullptr;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier, const IndexPath&) {
    auto cell = dequeueReusableCellWithIdentifier(identifier);
    // This overload raises instead of returning null; the index path does not affect which cell is
    // chosen.
    if (!cell) {
        throw platform::Exception(
            "NSInternalInconsistencyException",
            "unable to dequeue a cell with identifier " + identifier +
                " - must register a nib or a class for the identifier or connect a prototype "
                "cell in a storyboard");
    }
    return cell;
}

// ---- cells ----

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    // Looks only among the cells in use and does not ask the data source, unlike cellAt.
    return reuse_.shown(ip);
}

std::shared_ptr<TableViewCell> TableView::cellAt(const IndexPath& ip) {
    if (!isValid(ip)) return nullptr;
    if (auto it = reuse_.cells().find(ip); it != reuse_.cells().end()) return it->second;
    auto* ds = dataSource_.get();
    if (!ds) return nullptr;
    // Holds the table while the data source and delegate run, since they may release it.
    auto keep = weak_from_this().lock();
    auto cell = ds->cellForRowAtIndexPath(this, ip);
    if (!cell) {
        throw platform::Exception(
            "NSInternalInconsistencyException",
            "UITableView (" + description() + ") failed to obtain a cell from its dataSource");
    }
    if (!isValid(ip)) return cell;  // the data source changed the table while asked
    // Stored before the delegate is told, so that cellForRowAtIndexPath already finds the cell
    // from within willDisplayCell.
    reuse_.cells()[ip] = cell;
    cell->setFrame(rectForRowAtIndexPath(ip));
    if (cell->superview() != this) addSubview(cell);
    // Selection and editing belong to the table, so they are copied onto every cell newly put in
    // use, whatever state it brings along.
    cell->setSelected(selected_.count(ip) > 0);
    cell->setEditing(editing_);
    if (auto* d = delegate_.get()) d->willDisplayCell(this, cell.get(), ip);
    cell->layoutIfNeeded();
    return cell;
}

std::vector<IndexPath> TableView::rowsInBounds() {
    ensureCounts();
    std::vector<IndexPath> rows;
    const Rect visible = bounds();
    for (size_t s = 0; s < counts_.size(); ++s) {
        // A table without height counts all its rows as in view, so its cells can be had before it
        // is given a size. The row range excludes its end.
        const auto [first, end] = visible.height() <= 0
                                      ? std::pair<long, long>{0, counts_[s]}
                                      : rowsBetween(s, visible.minY(), visible.maxY());
        for (long r = first; r < end; ++r) rows.push_back({static_cast<long>(s), r});
    }
    return rows;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    // Rows that come into view get their own heights, which may bring other rows into view or
    // take some out: until every row in view is measured. The first row in view that was
    // measured before keeps its place; without one, the top of the view does.
    while (true) {
        const auto rows = rowsInBounds();
        if (!estimating()) return rows;
        const Geometry& g = geometry();
        std::optional<double> anchor;
        std::optional<IndexPath> first;
        for (const auto& ip : rows) {
            const auto s = static_cast<size_t>(ip.section);
            const auto r = static_cast<size_t>(ip.row);
            if (g.rowMeasured[s][r]) {
                // The anchor is the top of the first measured row in view, the row that must not
                // shift while others get their heights.
                if (!anchor) anchor = g.rowTops[s][r];
            } else if (!first) {
                first = ip;
            }
        }
        // Every row in view is measured, so the list is final.
        if (!first) return rows;
        // One pass measures one section, from its first unmeasured row to its last row in view. If
        // rows 8 and 9 of section 0 and row 0 of section 1 are unmeasured, the first pass takes 8
        // and 9, and section 1 follows in a later one if still in view.
        long end = first->row;
        for (const auto& ip : rows) {
            if (ip.section == first->section) end = std::max(end, ip.row + 1);
        }
        (void)measureRows(first->section, first->row, end, anchor);
    }
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    const auto rows = indexPathsForVisibleRows();
    // Done before new cells are requested, so the data source can dequeue the ones that have just
    // left the view.
    reuse_.recycleOutside(rows);
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (const auto& ip : rows) {
        if (auto cell = cellAt(ip)) out.push_back(cell);
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    return reuse_.indexPathOf(cell);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureCounts();
    for (size_t s = 0; s < counts_.size(); ++s) {
        while (true) {
            // Only the vertical position counts. Without such a row in this section, the search
            // goes on to the next one.
            const long row = firstRowEndingBelow(s, p.y);
            if (row >= counts_[s]) break;
            // Its own height may put the point in another row.
            if (measureRows(static_cast<long>(s), row, row + 1)) continue;
            // A row that starts below the point means the point lies in a gap above it, not in a
            // row.
            if (geometry().rowTops[s][static_cast<size_t>(row)] <= p.y)
                return IndexPath{static_cast<long>(s), row};
            break;
        }
    }
    return std::nullopt;
}

void TableView::recycle(const IndexPath& ip) {
    reuse_.recycle(ip);
}

void TableView::recycleAll() {
    reuse_.recycleAll();
}

void TableView::invalidateAll() {
    // Removes cells and section views and forgets counts and geometry, so the data source is asked
    // afresh at the next look. The selection is left alone; callers that need it gone clear it
    // themselves.
    recycleAll();
    for (auto& [s, v] : headerViews_) {
        if (v) v->removeFromSuperview();
    }
    for (auto& [s, v] : footerViews_) {
        if (v) v->removeFromSuperview();
    }
    headerViews_.clear();
    footerViews_.clear();
    countsLoaded_ = false;
    counts_.clear();
    invalidateGeometry();
    setNeedsLayout();
}

void TableView::layoutSubviews() {
    for (auto& [ip, cell] : reuse_.cells()) {
        // Moves only the cells already in use and creates none; visibleCells does that.
        if (isValid(ip)) cell->setFrame(rectForRowAtIndexPath(ip));
    }
    for (auto& [s, v] : headerViews_) {
        if (v) v->setFrame(rectForHeaderInSection(s));
    }
    if (tableFooterView_) {
        const Rect f = tableFooterView_->frame();
        const double h = f.height();
        // The total includes the footer itself: with a total of 500 and a footer 40 high, it
        // starts at 460.
        tableFooterView_->setFrame({0, geometry().total - h, frame().width(), h});
    }
}

// ---- data changes ----

void TableView::reloadData() {
    // Selected index paths may mean other rows in the new data, so they are not carried over.
    selected_.clear();
    invalidateAll();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                       TableViewRowAnimation animation) {
    if (updateDepth_ > 0) {
        // Inside a batch the reload waits for commitUpdates, which recycles these cells under
        // their old row numbers before any row moves.
        pendingReloads_.insert(pendingReloads_.end(), indexPaths.begin(), indexPaths.end());
        return;
    }
    // Recycling is enough to reload: the next look finds no cell for the row and asks the data
    // source.
    for (const auto& ip : indexPaths) recycle(ip);
    invalidateGeometry();
    updateLog_.push_back({Update::Kind::Reload, indexPaths, animation});
    setNeedsLayout();
}

void TableView::reloadSections(const std::vector<long>& sections, TableViewRowAnimation animation) {
    std::vector<IndexPath> logged;
    for (long s : sections) {
        // The log holds index paths, so row 0 stands for the whole section.
        logged.push_back({s, 0});
        // Collected first because recycling changes the map being walked.
        std::vector<IndexPath> drop;
        for (const auto& [ip, c] : reuse_.cells()) {
            if (ip.section == s) drop.push_back(ip);
        }
        for (const auto& ip : drop) recycle(ip);
        if (auto it = headerViews_.find(s); it != headerViews_.end()) {
            if (it->second) it->second->removeFromSuperview();
            headerViews_.erase(it);
        }
        // Counts that are not loaded yet need no correction, since they will be read later anyway.
        // A negative answer is taken as 0.
        if (countsLoaded_ && dataSource_ && s >= 0 && s < static_cast<long>(counts_.size())) {
            counts_[static_cast<size_t>(s)] =
                std::max(0L, dataSource_->numberOfRowsInSection(this, s));
        }
        std::set<IndexPath> kept;
        // The section's rows may have changed entirely, so its selection goes while that of other
        // sections stays.
        for (const auto& ip : selected_) {
            if (ip.section != s) kept.insert(ip);
        }
        selected_ = std::move(kept);
    }
    invalidateGeometry();
    updateLog_.push_back({Update::Kind::ReloadSections, logged, animation});
    setNeedsLayout();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                       TableViewRowAnimation animation) {
    pendingInserts_.insert(pendingInserts_.end(), indexPaths.begin(), indexPaths.end());
    pendingAnimation_ = animation;
    updateLog_.push_back({Update::Kind::Insert, indexPaths, animation});
    // Outside a batch the change is committed at once, so the data source must already contain the
    // new rows.
    if (updateDepth_ == 0) commitUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                       TableViewRowAnimation animation) {
    pendingDeletes_.insert(pendingDeletes_.end(), indexPaths.begin(), indexPaths.end());
    pendingAnimation_ = animation;
    updateLog_.push_back({Update::Kind::Delete, indexPaths, animation});
    // Outside a batch the data source must already have dropped these rows.
    if (updateDepth_ == 0) commitUpdates();
}

void TableView::beginUpdates() {
    // Batches nest: only the endUpdates that brings the depth back to 0 commits.
    ++updateDepth_;
}

void TableView::endUpdates() {
    // An endUpdates without a matching beginUpdates is ignored, so the depth cannot go below 0.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) commitUpdates();
}

void TableView::inconsistency(const std::string& reason) {
    // Everything is reset before the exception leaves, so a caller that catches it has a table
    // that reads its data source afresh, without leftover changes. Does not return.
    pendingDeletes_.clear();
    pendingInserts_.clear();
    pendingReloads_.clear();
    selected_.clear();
    invalidateAll();
    throw platform::Exception("NSInternalInconsistencyException", reason);
}

void TableView::commitUpdates() {
    auto deletes = std::move(pendingDeletes_);
    auto inserts = std::move(pendingInserts_);
    auto reloads = std::move(pendingReloads_);
    // A vector that was moved from has no specified content, so the queues are cleared explicitly.
    // They must be empty before the data source is called below, because it may queue new changes.
    pendingDeletes_.clear();
    pendingInserts_.clear();
    pendingReloads_.clear();
    if (!countsLoaded_) {
        // Never shown: nothing to move, the next look asks the data source afresh.
        invalidateAll();
        return;
    }
    // Must precede the moves below, since reloads are given in the old row numbers.
    for (const auto& ip : reloads) recycle(ip);
    const std::vector<long> old = counts_;
    std::vector<long> now;
    // Without a data source the new state has no sections, which passes the next check only if
    // there were none before.
    if (auto* ds = dataSource_.get()) {
        const long sections = std::max(0L, ds->numberOfSectionsInTableView(this));
        for (long s = 0; s < sections; ++s)
            now.push_back(std::max(0L, ds->numberOfRowsInSection(this, s)));
    }
    if (now.size() != old.size()) {
        inconsistency(
            "Invalid update: invalid number of sections. The number of sections "
            "contained in the table view after the update (" +
            std::to_string(now.size()) +
            ") must be equal to the number of sections contained in the table view "
            "before the update (" +
            std::to_string(old.size()) + ").");
    }
    // Sorting serves three needs: duplicates become neighbours and count once, the binary search
    // on the deletes works, and the inserts are applied in ascending order.
    std::sort(deletes.begin(), deletes.end());
    deletes.erase(std::unique(deletes.begin(), deletes.end()), deletes.end());
    std::sort(inserts.begin(), inserts.end());
    inserts.erase(std::unique(inserts.begin(), inserts.end()), inserts.end());
    for (size_t s = 0; s < old.size(); ++s) {
        const long section = static_cast<long>(s);
        long deleted = 0;
        long inserted = 0;
        for (const auto& ip : deletes) {
            if (ip.section != section) continue;
            // Deletes are numbered as before the update and inserts as after it, so they are
            // checked against different counts.
            if (ip.row < 0 || ip.row >= old[s])
                inconsistency("attempt to delete row " + std::to_string(ip.row) + " from section " +
                              std::to_string(section) + " which only contains " +
                              std::to_string(old[s]) + " rows before the update");
            ++deleted;
        }
        for (const auto& ip : inserts) {
            if (ip.section != section) continue;
            if (ip.row < 0 || ip.row >= now[s])
                inconsistency("attempt to insert row " + std::to_string(ip.row) + " into section " +
                              std::to_string(section) + ", but there are only " +
                              std::to_string(now[s]) + " rows in section " +
                              std::to_string(section) + " after the update");
            ++inserted;
        }
        // A section of 5 rows with 2 deleted and 1 inserted must now report 4.
        if (now[s] != old[s] - deleted + inserted) {
            inconsistency(
                "Invalid update: invalid number of rows in section " + std::to_string(section) +
                ".  The number of rows contained in an existing section after the update (" +
                std::to_string(now[s]) +
                ") must be equal to the number of rows contained in that section before the "
                "update (" +
                std::to_string(old[s]) +
                "), plus or minus the number of rows inserted or deleted from that section (" +
                std::to_string(inserted) + " inserted, " + std::to_string(deleted) + " deleted).");
        }
    }
    // Cells are touched only after all sections have passed the checks.
    for (const auto& ip : deletes) recycle(ip);
    // Old row -> new row within each section: drop the deleted rows, then make room for the
    // inserted ones.
    auto moved = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        // With row 1 deleted and rows 0 and 2 inserted, old row 3 first becomes 2, then 3 for the
        // insert at 0, then 4 for the insert at 2. Each insert is compared with the row as already
        // shifted, which is right only in ascending order.
        if (std::binary_search(deletes.begin(), deletes.end(), ip)) return std::nullopt;
        long row = ip.row;
        for (const auto& d : deletes) {
            if (d.section == ip.section && d.row < ip.row) --row;
        }
        for (const auto& i : inserts) {
            if (i.section == ip.section && i.row <= row) ++row;
        }
        return IndexPath{ip.section, row};
    };
    // Built as a new map because old and new positions overlap: moving in place could overwrite a
    // cell that has yet to move.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> cells;
    for (auto& [ip, cell] : reuse_.cells()) {
        if (auto to = moved(ip)) cells[*to] = cell;
    }
    reuse_.cells() = std::move(cells);
    std::set<IndexPath> selected;
    for (const auto& ip : selected_) {
        // The selection follows its rows to their new numbers, and deleted rows drop out of it.
        if (auto to = moved(ip)) selected.insert(*to);
    }
    selected_ = std::move(selected);
    counts_ = now;
    invalidateGeometry();
    // The surviving cells still have their old frames until the next layout.
    setNeedsLayout();
}

// ---- selection ----

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated,
                                     TableViewScrollPosition position) {
    if (!ip) {
        // Walks a copy, because deselectRowAtIndexPath erases from selected_.
        for (const auto& s : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            deselectRowAtIndexPath(s, animated);
        return;
    }
    if (!isValid(*ip)) return;
    if (!allowsMultipleSelection_) {
        for (const auto& s : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            // Without multiple selection the other rows are deselected first. From code the
            // delegate hears of neither change, unlike in tapRow.
            if (s != *ip) deselectRowAtIndexPath(s, animated);
        }
    }
    selected_.insert(*ip);
    // A row without a cell is only recorded; cellAt passes the selection on when its cell is made.
    if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    selected_.erase(ip);
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // The set is ordered, so with several rows selected this is the topmost one, not the latest.
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return {selected_.begin(), selected_.end()};
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position,
                                       bool animated) {
    if (!isValid(ip)) {
        throw platform::Exception("NSRangeException",
                                  "-[UITableView _contentOffsetForScrollingToRowAtIndexPath:"
                                  "atScrollPosition:]: row (" +
                                      std::to_string(ip.row) + ") beyond bounds (" +
                                      std::to_string(numberOfRowsInSection(ip.section)) +
                                      ") for section (" + std::to_string(ip.section) + ").");
    }
    lastScrolled_ = ip;
    const double h = bounds().height();
    if (estimating()) {
        // The rows that will be in view get their own heights first.
        const double rowHeight = rectForRowAtIndexPath(ip).height();
        switch (position) {
            case TableViewScrollPosition::Top:
                // Fills downwards from the row for Top and upwards for Bottom, because the rest of
                // the view lies on that side.
                measureToFill(ip, 1, h);
                break;
            case TableViewScrollPosition::Bottom:
                measureToFill(ip, -1, h);
                break;
            case TableViewScrollPosition::Middle:
                // A centred row needs half the view plus half of itself in each direction: 222 for
                // a view 400 high and a row of 44.
                measureToFill(ip, -1, (h + rowHeight) / 2);
                measureToFill(ip, 1, (h + rowHeight) / 2);
                break;
            case TableViewScrollPosition::None:
                break;
        }
        // Checked again because the table may have changed while rows were being measured.
        if (!isValid(ip)) return;
    }
    // Read after the measuring, which may have moved the row.
    const Rect row = rectForRowAtIndexPath(ip);
    // Content shorter than the view gives 0, so the table stays at its top.
    const double maxOffset = std::max(0.0, contentSize().height - h);
    double y = contentOffset().y;
    switch (position) {
        case TableViewScrollPosition::Top:
            y = row.minY();
            break;
        case TableViewScrollPosition::Middle:
            y = row.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = row.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            // None scrolls the shortest distance that shows the row, and not at all when it is
            // fully in view.
            if (row.minY() < y)
                y = row.minY();
            else if (row.maxY() > y + h)
                y = row.maxY() - h;
            break;
    }
    // Rows near the end cannot reach the requested place: with content of 1000 and a view of 400,
    // a row at 900 asked to the top stops at offset 600.
    y = std::clamp(y, 0.0, maxOffset);
    setContentOffset({contentOffset().x, y}, animated);
}

void TableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    for (auto& [ip, cell] : reuse_.cells()) cell->setEditing(editing, animated);
}

// ---- the user's side ----

bool TableView::tapRow(const IndexPath& ip) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return false;
    if (!isValid(ip)) return false;
    // Holds the table through the delegate calls and the segue below.
    auto keep = weak_from_this().lock();
    cellAt(ip);
    std::optional<IndexPath> target = ip;
    // The delegate can refuse the tap by returning nothing or redirect it to another row. The
    // answer is checked again, since the call may have changed the table.
    if (auto* d = delegate_.get()) target = d->willSelectRowAtIndexPath(this, ip);
    if (!target || !isValid(*target)) return false;
    // With multiple selection, a tap on a selected row deselects it and ends there.
    if (allowsMultipleSelection_ && selected_.count(*target)) {
        deselectRowAtIndexPath(*target, false);
        if (auto* d = delegate_.get()) d->didDeselectRowAtIndexPath(this, *target);
        return true;
    }
    if (!allowsMultipleSelection_) {
        // A copy, since both the deselection and the delegate may change selected_ during the
        // loop. A second tap on the only selected row skips the deselection but still reports
        // didSelectRowAtIndexPath.
        for (const auto& s : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (s == *target) continue;
            deselectRowAtIndexPath(s, false);
            if (auto* d = delegate_.get()) d->didDeselectRowAtIndexPath(this, s);
        }
    }
    selected_.insert(*target);
    auto cell = cellAt(*target);
    if (cell) cell->setSelected(true, false);
    // The segue is triggered when the row is already selected but before the delegate hears of the
    // selection.
    if (cell && !cell->selectionSegue().empty()) {
        if (ViewController* vc = enclosingViewController())
            vc->triggerSegue(cell->selectionSegue(), cell.get());
    }
    if (auto* d = delegate_.get()) d->didSelectRowAtIndexPath(this, *target);
    return true;
}

std::optional<std::string> TableView::deleteConfirmationTitle(const IndexPath& ip) {
    if (!isValid(ip)) return std::nullopt;
    auto* ds = dataSource_.get();
    if (!ds || !ds->canEditRowAtIndexPath(this, ip)) return std::nullopt;
    // Supplies the default answers when no delegate is set, so the checks below need no separate
    // branch.
    TableViewDelegate fallback;
    TableViewDelegate* d = delegate_.get() ? delegate_.get() : &fallback;
    if (d->editingStyleForRowAtIndexPath(this, ip) != TableViewCellEditingStyle::Delete)
        return std::nullopt;
    return d->titleForDeleteConfirmationButtonForRowAtIndexPath(this, ip);
}

bool TableView::swipeToDelete(const IndexPath& ip) {
    if (!deleteConfirmationTitle(ip)) return false;
    auto keep = weak_from_this().lock();
    if (auto* ds = dataSource_.get()) {
        // The table removes nothing itself: the data source is expected to delete its item and
        // report the row through deleteRowsAtIndexPaths.
        ds->commitEditingStyle(this, TableViewCellEditingStyle::Delete, ip);
        return true;
    }
    return false;
}

// ---- TableViewController ----

std::shared_ptr<TableView> TableViewController::tableView() {
    // Loads the view if needed; null when the view has been replaced by one that is not a table.
    return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::setTableView(std::shared_ptr<TableView> tableView) {
    setView(std::move(tableView));
}

void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(Rect{}, style_);
    // The base call makes a plain view whose frame the table takes over before replacing it.
    ViewController::loadView();
    table->setFrame(viewIfLoaded()->frame());
    table->setDataSource(this);
    table->setDelegate(this);
    setView(table);
}

RefreshControl* TableViewController::refreshControl() {
    auto table = tableView();
    return table ? table->refreshControl() : nullptr;
}

void TableViewController::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    auto table = tableView();
    if (!table) return;
    // The old control goes first, so the table does not hold two. Null only removes it.
    if (RefreshControl* old = table->refreshControl()) old->removeFromSuperview();
    if (control) table->addSubview(control);
}

void TableViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    if (!table) return;
    if (!loadedOnce_) {
        loadedOnce_ = true;
        // The first appearance loads the data; later ones keep it and, if clearsSelection_ is set,
        // deselect the rows chosen earlier.
        table->reloadData();
    } else if (clearsSelection_) {
        for (const auto& ip : table->indexPathsForSelectedRows())
            table->deselectRowAtIndexPath(ip, animated);
    }
}

}  // namespace platform::ui
