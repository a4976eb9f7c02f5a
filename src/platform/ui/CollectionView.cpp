/*
 * Shows a data source's items as cells laid out in lines, working lazily through three stages:
 * section counts, then item frames, then cells for the items in view. Counts and frames are cached
 * behind flags, and a change drops the stages it affects so that the next question rebuilds them.
 * Cells that leave the screen go to a pool from which the data source can dequeue them again.
 * Selection is kept by index path apart from the cells, and is written onto a cell when it is
 * placed. Taps report to the delegate, while selection from code does not.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/foundation/Exception.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// ---- cell ----

CollectionViewCell::CollectionViewCell(const Rect& frame)
    : View(frame), contentView_(std::make_shared<View>(Rect{0, 0, frame.width(), frame.height()})) {
    addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
    // The old view has to leave before its pointer is overwritten, or it would stay in the cell
    // with nothing here to remove it by. Index 0 puts the new one behind the content view.
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) insertSubview(backgroundView_, 0);
}

// Writes the fields directly, so overrides of setSelected and setHighlighted do not run here;
// cellAt calls setSelected once the cell has its new item.
void CollectionViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

// ---- flow layout delegate defaults ----

Size CollectionViewDelegateFlowLayout::sizeForItemAtIndexPath(CollectionView*,
                                                              CollectionViewFlowLayout* layout,
                                                              const IndexPath&) {
    // These defaults read the layout, so a delegate that overrides just some of the questions gets
    // the layout's values for the rest.
    return layout->itemSize();
}

EdgeInsets CollectionViewDelegateFlowLayout::insetForSectionAtIndex(
    CollectionView*, CollectionViewFlowLayout* layout, long) {
    return layout->sectionInset();
}

double CollectionViewDelegateFlowLayout::minimumLineSpacingForSectionAtIndex(
    CollectionView*, CollectionViewFlowLayout* layout, long) {
    return layout->minimumLineSpacing();
}

double CollectionViewDelegateFlowLayout::minimumInteritemSpacingForSectionAtIndex(
    CollectionView*, CollectionViewFlowLayout* layout, long) {
    return layout->minimumInteritemSpacing();
}

// ---- collection view ----

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame),
      layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {
    setBackgroundColor(Color::blackColor());
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout) {
    // A null layout is replaced by a default one, because ensureFrames uses layout_ without a
    // check. Counts and cells stay, since a new layout moves the items but does not change them.
    layout_ = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
    framesValid_ = false;
    setNeedsLayout();
}

void CollectionView::setDataSource(CollectionViewDataSource* dataSource) {
    dataSource_.reset(dataSource);
    invalidateAll();
}

void CollectionView::setDelegate(CollectionViewDelegate* delegate) {
    delegate_.reset(delegate);
    // The same object also serves as the scroll delegate. The frames are dropped because item
    // sizes, insets and spacings may come from the delegate.
    setScrollDelegate(delegate);
    framesValid_ = false;
}

void CollectionView::registerCellFactory(
    const std::string& identifier, std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    reuse_.registerFactory(identifier, std::move(factory));
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const IndexPath& ip) {
    // A pooled cell still has the frame of its former item; cellAt gives it the new one after the
    // data source returns it.
    if (auto cell = reuse_.fromPool(identifier)) return cell;
    const auto* factory = reuse_.factory(identifier);
    if (!factory) {
        throw platform::Exception(
            "NSInternalInconsistencyException",
            "could not dequeue a view of kind: UICollectionElementKindCell with identifier " +
                identifier +
                " - must register a nib or a class for the identifier or connect a prototype "
                "cell in a storyboard");
    }
    auto cell = (*factory)();
    if (cell) {
        // Without the identifier, recycle would take the cell off the screen but not put it in a
        // pool.
        cell->reuseIdentifier_ = identifier;
        // The size is set early so that the data source can already fill the cell at its final
        // size; the origin follows in cellAt.
        cell->setFrame({cell->frame().origin, frameForItemAtIndexPath(ip).size});
    }
    return cell;
}

void CollectionView::ensureCounts() {
    if (countsLoaded_) return;
    // Set before the data source is asked, so that a data source calling back for a count meets
    // the still empty list instead of starting the question over.
    countsLoaded_ = true;
    counts_.clear();
    auto* ds = dataSource_.get();
    if (!ds) return;
    counts_ = askSectionCounts(ds->numberOfSectionsInCollectionView(this),
                               [&](long s) { return ds->numberOfItemsInSection(this, s); });
}

long CollectionView::numberOfSections() {
    ensureCounts();
    return static_cast<long>(counts_.size());
}

long CollectionView::numberOfItemsInSection(long section) {
    ensureCounts();
    return sectionCount(counts_, section);
}

bool CollectionView::isValid(const IndexPath& ip) {
    ensureCounts();
    return holdsIndexPath(counts_, ip);
}

// Walks the items once, placing them along a line until one no longer fits, then starts the next
// line. For a vertical layout 320 wide, with 50 by 50 items, spacings of 10 and zero insets, five
// items start at x = 0, 60, 120, 180 and 240. The sixth would run from 300 to 350, so it goes to x
// = 0, y = 60, and six items make the content 110 high.
void CollectionView::ensureFrames() const {
    if (framesValid_) return;
    // The method is const because contentSize is, but the counts may still need loading and the
    // delegate takes a non-const view.
    auto* self = const_cast<CollectionView*>(this);
    self->ensureCounts();
    frames_.clear();
    CollectionViewDelegateFlowLayout fallback;
    // A delegate that is not a flow layout delegate, or none at all, leaves the questions to the
    // fallback, which answers with the layout's own values.
    auto* flow = dynamic_cast<CollectionViewDelegateFlowLayout*>(delegate_.get());
    CollectionViewDelegateFlowLayout* ask = flow ? flow : &fallback;
    CollectionViewFlowLayout* layout = layout_.get();
    const bool vertical = layout->scrollDirection() == CollectionViewScrollDirection::Vertical;
    // Along: the direction items follow each other in a line; across: the direction lines stack.
    const double lineLength = vertical ? frame().width() : frame().height();
    double across = 0;
    double maxAlong = 0;
    for (size_t s = 0; s < counts_.size(); ++s) {
        const long section = static_cast<long>(s);
        const EdgeInsets in = ask->insetForSectionAtIndex(self, layout, section);
        const double lineSpacing = ask->minimumLineSpacingForSectionAtIndex(self, layout, section);
        const double itemSpacing =
            ask->minimumInteritemSpacingForSectionAtIndex(self, layout, section);
        const double startAlong = vertical ? in.left : in.top;
        const double endAlong = lineLength - (vertical ? in.right : in.bottom);
        across += vertical ? in.top : in.left;
        double along = startAlong;
        double lineThickness = 0;
        bool lineEmpty = true;
        for (long i = 0; i < counts_[s]; ++i) {
            const IndexPath ip{section, i};
            const Size size = ask->sizeForItemAtIndexPath(self, layout, ip);
            const double len = vertical ? size.width : size.height;
            const double thick = vertical ? size.height : size.width;
            // An empty line takes its first item whatever its length, so an item longer than the
            // line gets a line of its own instead of leaving a blank one before it. With no line
            // length at all, a section stays on one line. The small tolerance keeps rounding from
            // pushing out an item that fits exactly, such as the third of three that are 320/3
            // wide.
            if (!lineEmpty && lineLength > 0 && along + len > endAlong + 1e-9) {
                // The thickest item decides how far down, or right, the next line starts.
                across += lineThickness + lineSpacing;
                along = startAlong;
                lineThickness = 0;
                lineEmpty = true;
            }
            frames_[ip] = vertical ? Rect{along, across, size.width, size.height}
                                   : Rect{across, along, size.width, size.height};
            along += len + itemSpacing;
            maxAlong = std::max(maxAlong, along - itemSpacing);
            lineThickness = std::max(lineThickness, thick);
            lineEmpty = false;
        }
        // The last line adds its thickness but no line spacing; a section without items adds just
        // its insets.
        across += lineThickness + (vertical ? in.bottom : in.right);
    }
    contentSize_ = vertical ? Size{frame().width(), across} : Size{across, frame().height()};
    (void)maxAlong;
    // Set last, so the cache counts as valid once both frames and content size are complete.
    framesValid_ = true;
}

Rect CollectionView::frameForItemAtIndexPath(const IndexPath& ip) {
    ensureFrames();
    auto it = frames_.find(ip);
    return it == frames_.end() ? Rect{} : it->second;
}

Size CollectionView::contentSize() const {
    ensureFrames();
    return contentSize_;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(
    const IndexPath& ip) const {
    return reuse_.shown(ip);
}

std::shared_ptr<CollectionViewCell> CollectionView::cellAt(const IndexPath& ip) {
    if (!isValid(ip)) return nullptr;
    if (auto it = reuse_.cells().find(ip); it != reuse_.cells().end()) return it->second;
    auto* ds = dataSource_.get();
    if (!ds) return nullptr;
    // Holds the view, if it is shared, through the calls below, since the data source or delegate
    // might release its last owner.
    auto keep = weak_from_this().lock();
    auto cell = ds->cellForItemAtIndexPath(this, ip);
    if (!cell) {
        throw platform::Exception("NSInternalInconsistencyException",
                                  "the collection view's data source did not return a valid cell "
                                  "from -collectionView:cellForItemAtIndexPath: for index path " +
                                      ip.toString());
    }
    // The data source may have reloaded the view while making the cell. If the item is gone, the
    // cell is returned without being stored or shown.
    if (!isValid(ip)) return cell;
    // Stored before the delegate is called, so that asking for the same item from willDisplayCell
    // finds this cell instead of making a second one.
    reuse_.cells()[ip] = cell;
    cell->setFrame(frameForItemAtIndexPath(ip));
    if (cell->superview() != this) addSubview(cell);
    // A reused cell carries no selection over from its former item; the set of selected paths
    // decides.
    cell->setSelected(selected_.count(ip) > 0);
    // Comes after frame and selection are set but before layout, so changes the delegate makes to
    // the cell are laid out with it.
    if (auto* d = delegate_.get()) d->willDisplayCell(this, cell.get(), ip);
    cell->layoutIfNeeded();
    return cell;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    ensureFrames();
    std::vector<IndexPath> out;
    const Rect visible = bounds();
    for (const auto& [ip, f] : frames_) {
        // With empty bounds every item counts as visible, and so does an item with an empty frame,
        // which could not intersect anything. The paths come out in the map's order, which
        // recycleOutside needs for its binary search.
        if (visible.isEmpty() || f.intersects(visible) || f.isEmpty()) out.push_back(ip);
    }
    return out;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    const auto items = indexPathsForVisibleItems();
    // Recycling comes first so that cells that have just left the screen can be dequeued for the
    // items that have come into view.
    reuse_.recycleOutside(items);
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (const auto& ip : items) {
        if (auto cell = cellAt(ip)) out.push_back(cell);
    }
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
    return reuse_.indexPathOf(cell);
}

void CollectionView::recycle(const IndexPath& ip) {
    reuse_.recycle(ip);
}

// Sends the shown cells to the pool and drops counts and frames together, since the frames are
// built from the counts. It leaves the selection alone; callers clear it where index paths may now
// mean other items.
void CollectionView::invalidateAll() {
    reuse_.recycleAll();
    countsLoaded_ = false;
    counts_.clear();
    framesValid_ = false;
    setNeedsLayout();
}

void CollectionView::reloadData() {
    selected_.clear();
    invalidateAll();
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths) {
    // The counts are not asked again, so this suits items that changed in place. Their selection
    // stays and is put on the new cells by cellAt.
    for (const auto& ip : indexPaths) recycle(ip);
    framesValid_ = false;
    setNeedsLayout();
}

// The given paths are not used: the whole view is invalidated, and the counts are asked again when
// next needed.
void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>&) {
    selected_.clear();
    invalidateAll();
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>&) {
    selected_.clear();
    invalidateAll();
}

void CollectionView::layoutSubviews() {
    // Line length depends on the view's frame, which may have changed, so the first lookup below
    // recomputes the frames and the others use the cache. No cells are created here.
    framesValid_ = false;
    for (auto& [ip, cell] : reuse_.cells()) cell->setFrame(frameForItemAtIndexPath(ip));
}

void CollectionView::selectItemAtIndexPath(std::optional<IndexPath> ip, bool animated,
                                           CollectionViewScrollPosition position) {
    if (!ip) {
        // Loops over a copy, because deselecting erases from selected_ and would invalidate the
        // iterator.
        for (const auto& s : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            deselectItemAtIndexPath(s, animated);
        return;
    }
    if (!isValid(*ip)) return;
    if (!allowsMultipleSelection_) {
        for (const auto& s : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (s != *ip) deselectItemAtIndexPath(s, animated);
        }
    }
    selected_.insert(*ip);
    // An item without a cell is not given one here; cellAt reads the selection when it makes the
    // cell.
    if (auto cell = cellForItemAtIndexPath(*ip)) cell->setSelected(true);
    if (position != CollectionViewScrollPosition::None)
        scrollToItemAtIndexPath(*ip, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
    selected_.erase(ip);
    if (auto cell = cellForItemAtIndexPath(ip)) cell->setSelected(false);
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& ip,
                                             CollectionViewScrollPosition position, bool animated) {
    if (!isValid(ip)) return;
    lastScrolled_ = ip;
    const Rect f = frameForItemAtIndexPath(ip);
    const Rect b = bounds();
    const Size content = contentSize();
    Point offset = contentOffset();
    // Each position sets one axis and leaves the other. For an item from y = 600 to 650 in a view
    // 480 high, Top asks for 600, CenteredVertically for 385 and Bottom for 170.
    switch (position) {
        case CollectionViewScrollPosition::Top:
            offset.y = f.minY();
            break;
        case CollectionViewScrollPosition::CenteredVertically:
            offset.y = f.midY() - b.height() / 2;
            break;
        case CollectionViewScrollPosition::Bottom:
            offset.y = f.maxY() - b.height();
            break;
        case CollectionViewScrollPosition::Left:
            offset.x = f.minX();
            break;
        case CollectionViewScrollPosition::CenteredHorizontally:
            offset.x = f.midX() - b.width() / 2;
            break;
        case CollectionViewScrollPosition::Right:
            offset.x = f.maxX() - b.width();
            break;
        case CollectionViewScrollPosition::None:
            break;
    }
    offset.x = std::clamp(offset.x, 0.0, std::max(0.0, content.width - b.width()));
    // With content 900 high in that view, the offset ends at 420, so a request for 600 becomes
    // 420. The inner max keeps the upper limit from going below the lower one, which std::clamp
    // does not allow, when the content is smaller than the view.
    offset.y = std::clamp(offset.y, 0.0, std::max(0.0, content.height - b.height()));
    setContentOffset(offset, animated);
}

bool CollectionView::tapItem(const IndexPath& ip) {
    if (!allowsSelection_ || !isValid(ip)) return false;
    auto keep = weak_from_this().lock();
    auto cell = cellAt(ip);
    // The delegate is fetched anew for each call, as an earlier callback may have replaced or
    // released it.
    if (auto* d = delegate_.get(); d && !d->shouldSelectItemAtIndexPath(this, ip)) return false;
    // With multiple selection, a tap on a selected item turns it off and still counts as handled.
    // With single selection, such a tap goes on and reports the selection again.
    if (allowsMultipleSelection_ && selected_.count(ip)) {
        deselectItemAtIndexPath(ip, false);
        if (auto* d = delegate_.get()) d->didDeselectItemAtIndexPath(this, ip);
        return true;
    }
    if (!allowsMultipleSelection_) {
        for (const auto& s : std::vector<IndexPath>(selected_.begin(), selected_.end())) {
            if (s == ip) continue;
            deselectItemAtIndexPath(s, false);
            if (auto* d = delegate_.get()) d->didDeselectItemAtIndexPath(this, s);
        }
    }
    selected_.insert(ip);
    if (cell) cell->setSelected(true);
    // The segue is triggered before didSelectItemAtIndexPath, so the delegate hears of the
    // selection after it.
    if (cell && !cell->selectionSegue().empty()) {
        if (ViewController* vc = enclosingViewController())
            vc->triggerSegue(cell->selectionSegue(), cell.get());
    }
    if (auto* d = delegate_.get()) d->didSelectItemAtIndexPath(this, ip);
    return true;
}

}  // namespace platform::ui
