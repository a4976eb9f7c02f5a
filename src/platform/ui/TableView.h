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
#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

// A row's view. The default labels and image view are made on first use, inside the content view.
class TableViewCell : public View {
  public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = "");

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle cellStyle() const { return style_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    std::shared_ptr<Label> textLabel();
    // nullptr for the default style, as on the platform.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();
    // The default views made so far (nullptr when never asked for).
    const std::shared_ptr<Label>& textLabelIfMade() const { return textLabel_; }
    const std::shared_ptr<Label>& detailTextLabelIfMade() const { return detailTextLabel_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type) { accessoryType_ = type; }
    // What a reading of the screen says of the row besides its texts and pictures, as a screen
    // reader would ("received", "voice 3''", "checked"); empty says nothing.
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view) {
        selectedBackgroundView_ = std::move(view);
    }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);

    // Called when the table hands the cell out again from its reuse pool.
    virtual void prepareForReuse();

    // The storyboard segue this prototype performs when its row is selected ("" for none).
    const std::string& selectionSegue() const { return selectionSegue_; }
    void setSelectionSegue(std::string identifier) { selectionSegue_ = std::move(identifier); }

    // Places the content view, the accessory and the default labels.
    void layoutSubviews() override;

  private:
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::string accessibilityValue_;
    std::shared_ptr<View> accessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    std::string selectionSegue_;
};

// The table's data source. Operations are named after the platform's without their leading
// `tableView:` keyword; numberOfRowsInSection and cellForRowAtIndexPath are required.
class TableViewDataSource : public virtual LifeToken {
  public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView*) { return 1; }
    virtual long numberOfRowsInSection(TableView*, long section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*,
                                                                 const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView*, long) {
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForFooterInSection(TableView*, long) {
        return std::nullopt;
    }
    // Swipe-to-delete needs this to answer true; the default false stands for a data source
    // that does not commit edits.
    virtual bool canEditRowAtIndexPath(TableView*, const IndexPath&) { return false; }
    virtual void commitEditingStyle(TableView*, TableViewCellEditingStyle, const IndexPath&) {}
};

// The table's delegate; every operation is optional. Heights default to the table's own.
class TableViewDelegate : public virtual ScrollViewDelegate {
  public:
    virtual double heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    virtual double heightForHeaderInSection(TableView* tableView, long section);
    virtual double heightForFooterInSection(TableView* tableView, long section);
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView*, long) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView*, long) { return nullptr; }
    virtual void willDisplayCell(TableView*, TableViewCell*, const IndexPath&) {}
    // Answers the row to select instead, or nothing to select none.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView*, const IndexPath& ip) {
        return ip;
    }
    virtual void didSelectRowAtIndexPath(TableView*, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView*, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView*, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView*,
                                                                          const IndexPath&) {
        return "删除";
    }
};

// A table of sections and rows. It asks its data source for counts and heights when its layout
// is needed, and for a cell only when somebody looks at the row (visibleCells, cellAt, a tap).
// Cells that leave the visible rows go back to the reuse pool.
class TableView : public ScrollView {
  public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);

    struct Update {
        enum class Kind { Reload, Insert, Delete, ReloadSections };
        Kind kind;
        std::vector<IndexPath> indexPaths;  // sections as {section, 0} for ReloadSections
        TableViewRowAnimation animation;
    };

    TableViewStyle style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_.get(); }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TableViewDelegate* delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    // Above 0, the table asks the delegate for a row's height only when the row is needed (in
    // view, scrolled to, given a cell) and counts the others with this height until then; a
    // correction of a row that starts above the rows in view moves the content offset with it,
    // so what is in view stays put. 0 (the default): every height is asked at each layout.
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double h);
    // A negative height means automatic: 22 points (grouped: 28) when the section has a title,
    // else 0 (grouped: 18 for headers, 0 for footers without a title).
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    const std::optional<Color>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> c) { separatorColor_ = c; }
    const EdgeInsets& separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& insets) { separatorInset_ = insets; }
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view) { backgroundView_ = std::move(view); }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }

    // ---- reuse ----
    // The prototype of a reuse identifier (the storyboard's prototype cells, or a class).
    void registerCellFactory(const std::string& identifier,
                             std::function<std::shared_ptr<TableViewCell>()> factory);
    template <class T>
    void registerClass(const std::string& identifier) {
        registerCellFactory(identifier, [identifier] {
            return std::make_shared<T>(TableViewCellStyle::Default, identifier);
        });
    }
    // A cell from the reuse pool, else a new one from the registered prototype, else nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The same, but raises platform::Exception when the identifier has no prototype.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     const IndexPath& indexPath);

    // ---- data ----
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                TableViewRowAnimation animation);
    void reloadSections(const std::vector<long>& sections, TableViewRowAnimation animation);
    // Row changes check the data source's new counts as the platform does and raise
    // platform::Exception ("NSInternalInconsistencyException") when they do not add up.
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                TableViewRowAnimation animation);
    void beginUpdates();
    void endUpdates();
    const std::vector<Update>& updateLog() const { return updateLog_; }

    long numberOfSections();
    long numberOfRowsInSection(long section);

    // ---- cells and geometry ----
    // The cell shown for the row, nullptr when the row has none now (the platform's call).
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    // The row's cell, asked of the data source when the row has none; nullptr for a row that
    // does not exist.
    std::shared_ptr<TableViewCell> cellAt(const IndexPath& indexPath);
    // The rows within the bounds (every row while the table has no height); their cells are
    // made as needed and the other cells go back to the pool.
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    Rect rectForHeaderInSection(long section);
    // The delegate's header view of the section (asked once per reload), nullptr when none.
    std::shared_ptr<View> headerViewForSection(long section);
    std::shared_ptr<View> footerViewForSection(long section);
    std::optional<std::string> titleForHeaderInSection(long section);
    Size contentSize() const override;

    // ---- selection and scrolling ----
    // From code: no delegate calls. nullopt deselects everything.
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // Raises platform::Exception ("NSRangeException") for a row that does not exist.
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position,
                                bool animated);
    const std::optional<IndexPath>& lastScrolledIndexPath() const { return lastScrolled_; }

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    // ---- the user's side ----
    // A tap on the row: will-select, deselection of the others, selection, the prototype's
    // segue (before didSelectRow, as on the platform), then didSelectRowAtIndexPath.
    bool tapRow(const IndexPath& indexPath);
    // The title of the delete button a swipe on the row shows, nothing when it cannot be deleted.
    std::optional<std::string> deleteConfirmationTitle(const IndexPath& indexPath);
    // Swipe, then the delete button: commitEditingStyle(Delete). Answers whether it committed.
    bool swipeToDelete(const IndexPath& indexPath);

    void layoutSubviews() override;

  private:
    struct Geometry {
        std::vector<double> headerHeights;
        std::vector<double> footerHeights;
        std::vector<std::vector<double>> rowHeights;
        std::vector<std::vector<double>> rowTops;  // content coordinates
        // Rows whose height is the delegate's (all of them unless estimating).
        std::vector<std::vector<bool>> rowMeasured;
        std::vector<double> sectionTops;
        double headerViewHeight = 0;
        double footerViewHeight = 0;
        double total = 0;
    };

    bool isValid(const IndexPath& ip);
    void ensureCounts();
    const Geometry& geometry() const;
    // The tops of the sections and rows and the total, from the heights.
    static void placeRows(Geometry& g);
    bool estimating() const { return estimatedRowHeight_ > 0; }
    // Asks the delegate for the heights of rows [from, to) of the section still counted with the
    // estimate; answers whether any was asked. Changes of rows that start above `anchor` (the
    // top of the view when none) move the content offset with them.
    bool measureRows(long section, long from, long to, std::optional<double> anchor = {});
    // The first row of the section whose bottom lies below y (the row count when none).
    long firstRowEndingBelow(size_t section, double y) const;
    // The rows of the section that meet [top, bottom), as [first, end).
    std::pair<long, long> rowsBetween(size_t section, double top, double bottom) const;
    // Rows from `row` upward (-1) or downward (+1) measured until they fill `height`.
    void measureToFill(const IndexPath& ip, int direction, double height);
    std::vector<IndexPath> rowsInBounds();
    void invalidateGeometry() { geometryValid_ = false; }
    void recycle(const IndexPath& ip);
    void recycleAll();
    void invalidateAll();
    void commitUpdates();
    [[noreturn]] void inconsistency(const std::string& reason);

    TableViewStyle style_;
    WeakRef<TableViewDataSource> dataSource_;
    WeakRef<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double estimatedRowHeight_ = 0;
    double sectionHeaderHeight_ = -1;
    double sectionFooterHeight_ = -1;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    std::optional<Color> separatorColor_;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;

    CellReuse<TableViewCell> reuse_;

    bool countsLoaded_ = false;
    std::vector<long> counts_;
    mutable bool geometryValid_ = false;
    mutable Geometry geometry_;
    std::map<long, std::shared_ptr<View>> headerViews_;
    std::map<long, std::shared_ptr<View>> footerViews_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> lastScrolled_;

    int updateDepth_ = 0;
    std::vector<IndexPath> pendingDeletes_;
    std::vector<IndexPath> pendingInserts_;
    std::vector<IndexPath> pendingReloads_;
    TableViewRowAnimation pendingAnimation_ = TableViewRowAnimation::Automatic;
    std::vector<Update> updateLog_;
};

// A screen that is a table: its view is a TableView with the screen as data source and delegate.
// On each appearance (subclasses call this class's viewWillAppear) it loads the table on first
// appearance and clears the selection when `clearsSelectionOnViewWillAppear`.
class TableViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate {
  public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain) : style_(style) {}

    std::shared_ptr<TableView> tableView();
    void setTableView(std::shared_ptr<TableView> tableView);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }
    RefreshControl* refreshControl();
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    long numberOfRowsInSection(TableView*, long) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath&) override {
        return nullptr;
    }

  private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
};

}  // namespace platform::ui
