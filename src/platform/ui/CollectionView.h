/*
 * Declares a scrolling view of items in sections, with its cells, its flow layout and the
 * interfaces it asks. The data source supplies counts and cells, the delegate rules on taps and
 * hears of them, and a delegate that is also a flow layout delegate can answer size and spacing
 * questions in place of the layout. The view caches the counts and the frames derived from them,
 * and creates cells when an item is looked at. Neither data source nor delegate is owned, so both
 * are checked before use.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/CellReuse.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

class CollectionView;
class CollectionViewFlowLayout;

// A view with a content view that fills it and an optional background view behind that. The
// collection view places it, sets its selected flag and takes it back for reuse, so state tied to
// one item has to be reset in prepareForReuse or when the data source fills the cell.
class CollectionViewCell : public View {
  public:
    explicit CollectionViewCell(const Rect& frame = {});
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view) {
        selectedBackgroundView_ = std::move(view);
    }
    bool isSelected() const { return selected_; }
    // Just records the flag; a subclass that overrides this to change its look should still call
    // it, or isSelected goes stale.
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    virtual void prepareForReuse();
    const std::string& selectionSegue() const { return selectionSegue_; }
    // A non-empty identifier makes a tap on the cell trigger that segue on the enclosing view
    // controller, if there is one.
    void setSelectionSegue(std::string identifier) { selectionSegue_ = std::move(identifier); }
    void layoutSubviews() override;

  private:
    // The collection view writes reuseIdentifier_, which has no public setter, when a registered
    // factory makes the cell.
    friend class CollectionView;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    std::string selectionSegue_;
};

// Operations named after the platform's without their leading `collectionView:` keyword.
class CollectionViewDataSource : public virtual LifeToken {
  public:
    virtual ~CollectionViewDataSource() = default;
    // A source with a single section need not override this; a negative answer is taken as no
    // sections.
    virtual long numberOfSectionsInCollectionView(CollectionView*) { return 1; }
    virtual long numberOfItemsInSection(CollectionView*, long section) = 0;
    // Has to return a cell: cellAt throws on nullptr. The cell usually comes from
    // dequeueReusableCellWithReuseIdentifier, and frame, parent and selection are set after it is
    // returned.
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView*,
                                                                       const IndexPath&) = 0;
};

// Every method has a default, so a delegate overrides what it needs. The view also installs it as
// its scroll delegate.
class CollectionViewDelegate : public virtual ScrollViewDelegate {
  public:
    // Returning false ends the tap before any selection changes; selection from code does not ask.
    virtual bool shouldSelectItemAtIndexPath(CollectionView*, const IndexPath&) { return true; }
    virtual void didSelectItemAtIndexPath(CollectionView*, const IndexPath&) {}
    virtual void didDeselectItemAtIndexPath(CollectionView*, const IndexPath&) {}
    // Called when a cell is placed for an item, not again while it stays there.
    virtual void willDisplayCell(CollectionView*, CollectionViewCell*, const IndexPath&) {}
};

// The flow layout's questions (`collectionView:layout:sizeForItemAtIndexPath:` ...); a delegate
// that is also one of these is asked them. Defaults come from the layout.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
  public:
    virtual Size sizeForItemAtIndexPath(CollectionView*, CollectionViewFlowLayout* layout,
                                        const IndexPath&);
    virtual EdgeInsets insetForSectionAtIndex(CollectionView*, CollectionViewFlowLayout* layout,
                                              long section);
    // Line spacing separates neighbouring lines and interitem spacing the items within one line,
    // so in a vertical layout the first runs down and the second across.
    virtual double minimumLineSpacingForSectionAtIndex(CollectionView*,
                                                       CollectionViewFlowLayout* layout, long);
    virtual double minimumInteritemSpacingForSectionAtIndex(CollectionView*,
                                                            CollectionViewFlowLayout* layout, long);
};

enum class CollectionViewScrollDirection { Vertical, Horizontal };
// Top, CenteredVertically and Bottom move the vertical offset, and Left, CenteredHorizontally and
// Right the horizontal one. None makes selectItemAtIndexPath select without scrolling.
enum class CollectionViewScrollPosition {
    None,
    Top,
    CenteredVertically,
    Bottom,
    Left,
    CenteredHorizontally,
    Right
};

// Items in lines: left to right and then down (vertical), or top to bottom and then right
// (horizontal), with the minimum spacings between them.
class CollectionViewFlowLayout : public Object {
  public:
    Size itemSize() const { return itemSize_; }
    // The setters change just this object and notify no view; a view picks the values up when it
    // next computes its frames, as after layoutSubviews.
    void setItemSize(Size s) { itemSize_ = s; }
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double s) { lineSpacing_ = s; }
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double s) { interitemSpacing_ = s; }
    const EdgeInsets& sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& insets) { sectionInset_ = insets; }
    CollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(CollectionViewScrollDirection d) { direction_ = d; }

  private:
    Size itemSize_{50, 50};
    double lineSpacing_ = 10;
    double interitemSpacing_ = 10;
    EdgeInsets sectionInset_;
    CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;
};

// A grid of items in sections; cells are asked for when somebody looks at an item.
class CollectionView : public ScrollView {
  public:
    // A null layout is replaced by a default one, so collectionViewLayout() does not return null.
    CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout);

    const std::shared_ptr<CollectionViewFlowLayout>& collectionViewLayout() const {
        return layout_;
    }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout);
    CollectionViewDataSource* dataSource() const { return dataSource_.get(); }
    void setDataSource(CollectionViewDataSource* dataSource);
    CollectionViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(CollectionViewDelegate* delegate);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

    void registerCellFactory(const std::string& identifier,
                             std::function<std::shared_ptr<CollectionViewCell>()> factory);
    template <class T>
    void registerClass(const std::string& identifier) {
        // T needs a constructor without arguments and has to derive from CollectionViewCell, or
        // the lambda does not convert to the factory type.
        registerCellFactory(identifier, [] { return std::make_shared<T>(); });
    }
    // From the pool, else the registered prototype; raises platform::Exception when none.
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(
        const std::string& identifier, const IndexPath& indexPath);

    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);
    void insertItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);
    long numberOfSections();
    long numberOfItemsInSection(long section);

    // Looks among the shown cells and returns nullptr for an item without one; unlike cellAt it
    // asks nobody and creates nothing.
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& ip) const;
    // The item's cell, asked of the data source when it has none; nullptr for no such item.
    std::shared_ptr<CollectionViewCell> cellAt(const IndexPath& ip);
    std::vector<IndexPath> indexPathsForVisibleItems();
    // Also recycles the cells that are out of view and creates those that are missing, so calling
    // it can reach the data source and the delegate.
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
    Rect frameForItemAtIndexPath(const IndexPath& ip);
    // Computes the frames first if they are out of date, which is why the frame cache is mutable.
    Size contentSize() const override;

    // From code: no delegate calls.
    void selectItemAtIndexPath(std::optional<IndexPath> ip, bool animated,
                               CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath& ip, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const {
        return {selected_.begin(), selected_.end()};
    }
    void scrollToItemAtIndexPath(const IndexPath& ip, CollectionViewScrollPosition position,
                                 bool animated);
    // Empty until the first scroll to an existing item; a request for an item that does not exist
    // leaves it unchanged.
    const std::optional<IndexPath>& lastScrolledIndexPath() const { return lastScrolled_; }

    // The user taps the item: should-select, selection, the prototype's segue, did-select.
    bool tapItem(const IndexPath& ip);

    void layoutSubviews() override;

  private:
    void ensureCounts();
    void ensureFrames() const;
    bool isValid(const IndexPath& ip);
    void recycle(const IndexPath& ip);
    void invalidateAll();

    std::shared_ptr<CollectionViewFlowLayout> layout_;
    WeakRef<CollectionViewDataSource> dataSource_;
    WeakRef<CollectionViewDelegate> delegate_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    CellReuse<CollectionViewCell> reuse_;
    // A flag of its own, because an empty counts_ is also a proper answer from a data source
    // without sections.
    bool countsLoaded_ = false;
    std::vector<long> counts_;
    // Has to be cleared whenever counts, layout, delegate or view size change, as the frames are
    // derived from all four.
    mutable bool framesValid_ = false;
    mutable std::map<IndexPath, Rect> frames_;
    mutable Size contentSize_;
    // Decides what is selected, while a cell's flag is a copy, so the selection of an item
    // outlasts the recycling of its cell.
    std::set<IndexPath> selected_;
    std::optional<IndexPath> lastScrolled_;
};

}  // namespace platform::ui
