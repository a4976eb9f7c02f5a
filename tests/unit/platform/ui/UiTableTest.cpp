/*
 * Checks the table and collection views against small data sources whose rows, heights and
 * selections are easy to compute by hand. The data sources count or log what the views ask of
 * them, so the tests can check not only what is shown but also when cells and heights are
 * requested, how cells are reused and in which order callbacks arrive. Edits follow one rule
 * throughout: the data source changes its rows first, then tells the table, which compares the
 * two. The later tests cover estimated row heights and the placing of items by the flow layout.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/foundation/Exception.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;

namespace tabletest {
namespace {

// A list screen as the client writes them: rows from an array, cells by reuse identifier,
// swipe-to-delete for some rows.
class ListScreen : public TableViewController {
  public:
    // The model behind the table. Whoever changes it must report the same change to the table, or
    // the table's row count check raises.
    std::vector<std::string> rows{"张老师", "李老师", "王老师"};
    std::vector<std::string> calls;
    // Counts requests for a cell, whereas cellsMade counts new objects. The gap between the two is
    // the number of reused cells.
    int cellsAsked = 0;
    int cellsMade = 0;
    int prepared = 0;

    void viewDidLoad() override {
        // Runs only when the pool has no cell to offer for "Cell". It captures this, so the
        // controller must be alive whenever the table makes a cell.
        tableView()->registerCellFactory("Cell", [this] {
            ++cellsMade;
            auto cell = std::make_shared<Cell>(this);
            return cell;
        });
    }
    long numberOfRowsInSection(TableView*, long) override { return static_cast<long>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tv,
                                                         const IndexPath& ip) override {
        ++cellsAsked;
        auto cell = tv->dequeueReusableCellWithIdentifier("Cell", ip);
        // The text is set on each request, because a cell from the pool may have belonged to
        // another row before.
        cell->textLabel()->setText(rows[static_cast<size_t>(ip.row)]);
        return cell;
    }
    double heightForRowAtIndexPath(TableView*, const IndexPath&) override { return 65; }
    // Row 0 is the one row that cannot be swiped away, which gives the tests a refused and an
    // accepted case.
    bool canEditRowAtIndexPath(TableView*, const IndexPath& ip) override { return ip.row != 0; }
    void commitEditingStyle(TableView* tv, TableViewCellEditingStyle,
                            const IndexPath& ip) override {
        calls.push_back("commit " + ip.toString());
        // The row leaves the array before the table is told. The other way round, the table would
        // still count the old number of rows and raise.
        rows.erase(rows.begin() + ip.row);
        tv->deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath& ip) override {
        calls.push_back("didSelect " + ip.toString());
    }
    void prepareForSegue(StoryboardSegue& segue, Object* sender) override {
        // A segue started by a row passes its cell as sender, and the row is found from that cell.
        // With another sender, or a cell the table does not know, the log shows "?".
        auto* cell = dynamic_cast<TableViewCell*>(sender);
        auto ip = cell ? tableView()->indexPathForCell(cell) : std::nullopt;
        calls.push_back("prepare " + segue.identifier() + " " + (ip ? ip->toString() : "?"));
    }

    // A cell that reports its reuse to the screen. The "Cell" identifier given to the base must
    // match the one used for dequeuing, so that the cell returns to the right pool.
    struct Cell : TableViewCell {
        explicit Cell(ListScreen* owner)
            : TableViewCell(TableViewCellStyle::Default, "Cell"), owner(owner) {}
        void prepareForReuse() override {
            // The base does its own reset first; the count is added on top.
            TableViewCell::prepareForReuse();
            ++owner->prepared;
        }
        // Not owning: the cell relies on the screen outliving it.
        ListScreen* owner;
    };
};

class UiTableTest : public uitest::UiTest {};

TEST_F(UiTableTest, CellsAreAskedForOnlyWhenSomebodyLooks) {
    auto list = std::make_shared<ListScreen>();
    auto table = list->tableView();
    // Reloading reads the counts and leaves the cells for later, which is what the zero below
    // shows.
    table->reloadData();
    EXPECT_EQ(list->cellsAsked, 0);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(list->cellsAsked, 0);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), nullptr);  // not shown yet
    // cellAt makes the cell if it is missing, while cellForRowAtIndexPath above only returns one
    // that already exists.
    auto cell = table->cellAt({0, 1});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "李老师");
    EXPECT_EQ(list->cellsAsked, 1);
    EXPECT_EQ(table->cellAt({0, 1}), cell);  // asked once
    EXPECT_EQ(list->cellsAsked, 1);
    // The rows are 0 to 2, so a row past the end gives null rather than an exception.
    EXPECT_EQ(table->cellAt({0, 3}), nullptr);
    // Two rows of 65 lie above row 2, hence y = 130. Three rows make the content 195 high.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), (Rect{0, 130, 375, 65}));
    EXPECT_EQ(table->contentSize().height, 195);
}

TEST_F(UiTableTest, RowsOutsideTheBoundsGoBackToThePoolAndComeBackPrepared) {
    auto list = std::make_shared<ListScreen>();
    // With the three teachers in front this makes 23 rows, so row 10 is the eighth of the added
    // ones.
    for (int i = 0; i < 20; ++i) list->rows.push_back("家长" + std::to_string(i));
    auto table = list->tableView();
    table->setFrame({0, 0, 375, 130});  // two rows of 65
    auto cells = table->visibleCells();
    EXPECT_EQ(cells.size(), 2u);
    EXPECT_EQ(list->cellsMade, 2);
    // 650 / 65 = 10, so both rows shown before leave the view and two new ones enter.
    table->setContentOffset({0, 650});  // rows 10 and 11
    cells = table->visibleCells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->textLabel()->text(), list->rows[10]);
    EXPECT_EQ(list->cellsMade, 2);  // reused
    // Each of the two cells went through prepareForReuse once on its way to a new row. The first
    // use of a fresh cell is not counted.
    EXPECT_EQ(list->prepared, 2);
    EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<IndexPath>{{0, 10}, {0, 11}}));
}

TEST_F(UiTableTest, SwipeDeleteAsksCanEditAndCommits) {
    auto list = std::make_shared<ListScreen>();
    auto table = list->tableView();
    // Called for its effect: it lays the table out, so the rows have cells before one is swiped.
    table->visibleCells();
    EXPECT_EQ(table->deleteConfirmationTitle({0, 0}), std::nullopt);
    // The refusal leaves no trace: the log checked further down holds just the commit for row 1.
    EXPECT_FALSE(table->swipeToDelete({0, 0}));
    EXPECT_EQ(table->deleteConfirmationTitle({0, 1}), "删除");
    // Held before the deletion so that the same object can be looked for in its new place.
    auto lastCell = table->cellAt({0, 2});
    EXPECT_TRUE(table->swipeToDelete({0, 1}));
    EXPECT_EQ(list->calls, std::vector<std::string>{"commit 0.1"});
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    // Pointer equality shows that the cell was moved from row 2 to row 1 and not made again.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), lastCell);  // the row below moved up
    ASSERT_FALSE(table->updateLog().empty());
    EXPECT_EQ(table->updateLog().back().kind, TableView::Update::Kind::Delete);
    EXPECT_EQ(table->updateLog().back().animation, TableViewRowAnimation::Fade);
}

TEST_F(UiTableTest, AnUpdateThatDoesNotAddUpRaisesAsThePlatformDoes) {
    auto list = std::make_shared<ListScreen>();
    auto table = list->tableView();
    table->visibleCells();
    try {
        // The table had 3 rows and is told that 1 went, so it expects 2, but the data source still
        // answers 3.
        table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Automatic);  // rows kept
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
        EXPECT_NE(e.reason().find("invalid number of rows in section 0"), std::string::npos);
    }
    EXPECT_EQ(table->visibleCells().size(), 3u);  // still usable afterwards
    // Only rows 0 to 2 exist. Scrolling to a missing row raises, unlike cellAt, which returns
    // null.
    EXPECT_THROW(table->scrollToRowAtIndexPath({0, 5}, TableViewScrollPosition::Bottom, true),
                 platform::Exception);
}

TEST_F(UiTableTest, BatchedInsertAndDeleteMoveTheShownCells) {
    auto list = std::make_shared<ListScreen>();
    auto table = list->tableView();
    // Makes the cell of the last row, so there is a shown cell to follow through the batch.
    auto last = table->cellAt({0, 2});
    table->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);
    // The array goes from 张, 李, 王 to 李, 王, then to 李, 新老师, 王 and finally to 李, 新老师2, 新老师, 王. Both
    // insertions use index 1, so the second one ends up in front of the first.
    list->rows.erase(list->rows.begin());
    list->rows.insert(list->rows.begin() + 1, "新老师");
    list->rows.insert(list->rows.begin() + 1, "新老师2");
    // Within the batch the counts are compared once, at endUpdates: 3 - 1 + 2 = 4. Without it the
    // deletion alone would be checked against an array that already has 4 rows.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    // Deletions use the row numbers from before the batch, insertions those from after it. Old row
    // 2 therefore becomes 2 - 1 + 2 = 3.
    table->insertRowsAtIndexPaths({{0, 1}, {0, 2}}, TableViewRowAnimation::Fade);
    table->endUpdates();
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3}), last);
    // The selection belongs to the row's content and moves with it.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_EQ(table->cellAt({0, 1})->textLabel()->text(), "新老师2");
}

TEST_F(UiTableTest, ATapSelectsPerformsThePrototypeSegueThenTellsTheDelegate) {
    auto board = std::make_shared<Storyboard>("Test");
    board->registerScene("list", [] {
        auto list = std::make_shared<ListScreen>();
        return list;
    });
    board->registerScene("detail", [] { return std::make_shared<ViewController>(); });
    board->registerSegue("list", "ToDetail", SegueKind::Push, "detail");
    auto list = std::dynamic_pointer_cast<ListScreen>(
        board->instantiateViewControllerWithIdentifier("list"));
    auto nav = std::make_shared<NavigationController>(list);
    auto window = show(nav);
    // The segue hangs on this one cell, so tapping another row would only select it.
    list->tableView()->cellAt({0, 2})->setSelectionSegue("ToDetail");
    EXPECT_TRUE(list->tableView()->tapRow({0, 2}));
    // The segue is prepared before the delegate hears of the selection. The "0.2" in the first
    // entry was looked up from the cell passed as sender.
    EXPECT_EQ(list->calls, (std::vector<std::string>{"prepare ToDetail 0.2", "didSelect 0.2"}));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // The selection stays while the pushed screen covers the list.
    EXPECT_EQ(list->tableView()->indexPathForSelectedRow(), (IndexPath{0, 2}));
    // Gives the push time to finish before it is undone.
    run(0.5);
    nav->popViewControllerAnimated(false);  // appearing again clears the selection
    EXPECT_EQ(list->tableView()->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(UiTableTest, DequeueWithoutAPrototypeRaises) {
    TableView table;
    // The two overloads differ on purpose: without an index path a missing cell is an ordinary
    // answer, null, while with one the caller is promised a cell and so gets an exception.
    EXPECT_EQ(table.dequeueReusableCellWithIdentifier("Nope"), nullptr);
    EXPECT_THROW(table.dequeueReusableCellWithIdentifier("Nope", {0, 0}), platform::Exception);
}

TEST_F(UiTableTest, AReleasedDataSourceLeavesAnEmptyTable) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
    {
        // The table receives plain pointers and does not keep the list alive, so the list is
        // destroyed at the end of this block.
        auto list = std::make_shared<ListScreen>();
        table->setDataSource(list.get());
        table->setDelegate(list.get());
    }
    table->reloadData();
    // The table notices that its data source is gone and acts as if it had none: no sections, no
    // cells, and taps that are refused.
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_FALSE(table->tapRow({0, 0}));
}

// A long list whose rows are 20, 30 or 40 points high, counting the heights it is asked.
class LongList : public ViewController, public TableViewDataSource, public TableViewDelegate {
  public:
    long rows = 1000;
    // Row numbers in the order their heights were requested, repeats included, so a test can see
    // which rows were measured and when.
    std::vector<long> asked;
    // The height follows from the row number, so a test can compute it without asking the table:
    // row 998 has 998 % 3 = 2 and is 40 high, row 999 is 20 high.
    static double heightOf(long row) { return 20 + static_cast<double>(row % 3) * 10; }
    long numberOfRowsInSection(TableView*, long) override { return rows; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath&) override {
        return std::make_shared<TableViewCell>();
    }
    double heightForRowAtIndexPath(TableView*, const IndexPath& ip) override {
        asked.push_back(ip.row);
        return heightOf(ip.row);
    }
};

TEST_F(UiTableTest, EstimatedHeightsAreCorrectedAsRowsComeIntoView) {
    auto list = std::make_shared<LongList>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 100});
    // Set before the data source and delegate are attached, so that no height is asked: 1000 rows
    // at 25 give 25000.
    table->setEstimatedRowHeight(25);
    table->setDataSource(list.get());
    table->setDelegate(list.get());
    EXPECT_EQ(table->contentSize().height, 25000);
    EXPECT_TRUE(list->asked.empty()) << "no height before a row is needed";

    // Scrolling to the last row measures the rows that fill the view from the bottom up.
    table->scrollToRowAtIndexPath({0, 999}, TableViewScrollPosition::Bottom, false);
    // From the bottom, rows 999, 998 and 997 fill 20 + 40 + 30 = 90 of the 100 points, so row 996
    // is needed too and brings the sum to 110.
    EXPECT_EQ(list->asked, (std::vector<long>{999, 998, 997, 996}));
    const double total = table->contentSize().height;
    // Four estimates of 25 give way to the real heights: 25000 - 100 + 110 = 25010. The bottom
    // offset is then 24910.
    EXPECT_EQ(total, 25000 - 4 * 25 + 20 + 40 + 30 + 20);
    EXPECT_EQ(table->contentOffset().y, total - 100);
    EXPECT_EQ(table->indexPathsForVisibleRows(),
              (std::vector<IndexPath>{{0, 996}, {0, 997}, {0, 998}, {0, 999}}));
    EXPECT_EQ(list->asked.size(), 4u) << "the rows in view are measured already";

    struct Step {
        const char* name;
        double up;               // how far the view moves up
        std::vector<long> rows;  // in view afterwards
    };
    const Step steps[] = {
        // Row 996 starts 10 points above the view; 995 comes into view above it.
        {"a short scroll up", 30, {995, 996, 997, 998}},
        {"a page up", 100, {992, 993, 994, 995}},
    };
    for (const auto& step : steps) {
        // The first row in view before the scroll is `up` points lower on screen after it,
        // whatever the rows that came into view above it measured.
        const IndexPath kept = table->indexPathsForVisibleRows().front();
        const double keptAt = table->rectForRowAtIndexPath(kept).minY() - table->contentOffset().y;
        // In the first step the offset becomes 24910 - 30 = 24880. Row 995 then measures 40
        // instead of 25, so everything below it moves down by 15 and the offset follows to 24895.
        // Row 996 now starts at 24915, which is 20 points below the top edge; before the scroll it
        // was 10 above it.
        table->setContentOffset({0, table->contentOffset().y - step.up});
        const auto shown = table->indexPathsForVisibleRows();
        std::vector<long> rows;
        for (const auto& ip : shown) rows.push_back(ip.row);
        EXPECT_EQ(rows, step.rows) << step.name;
        EXPECT_EQ(table->rectForRowAtIndexPath(kept).minY() - table->contentOffset().y,
                  keptAt + step.up)
            << step.name;
        // Every row in view has its own height, and the rows touch.
        for (size_t i = 0; i < shown.size(); ++i) {
            const Rect rect = table->rectForRowAtIndexPath(shown[i]);
            EXPECT_EQ(rect.height(), LongList::heightOf(shown[i].row)) << step.name;
            if (i > 0) {
                // Touching edges show that a corrected height also moved the rows after it, with
                // no gap or overlap left.
                EXPECT_EQ(rect.minY(), table->rectForRowAtIndexPath(shown[i - 1]).maxY())
                    << step.name;
            }
        }
    }

    // A correction above the view moves the offset with it: what is in view stays put.
    const IndexPath first = table->indexPathsForVisibleRows().front();
    const double inView = table->rectForRowAtIndexPath(first).minY() - table->contentOffset().y;
    const double offset = table->contentOffset().y;
    // Asking for the rectangle measures row 1 alone. Row 0 keeps its estimate, otherwise its 20
    // instead of 25 would cancel the 5 points added here.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 30);
    EXPECT_EQ(table->contentOffset().y, offset + 30 - 25);
    EXPECT_EQ(table->rectForRowAtIndexPath(first).minY() - table->contentOffset().y, inView);

    // A reload asks again; a table without an estimate asks every height at once.
    list->asked.clear();
    table->setEstimatedRowHeight(0);
    // 999 rows form 333 groups of 20, 30 and 40, and the remaining row 999 is 20 high, 29990 in
    // all.
    EXPECT_EQ(table->contentSize().height, 333 * 20 + 333 * 30 + 333 * 40 + 20);
    EXPECT_EQ(list->asked.size(), 1000u);
}

// ---- collection ----

class Grid : public ViewController,
             public CollectionViewDataSource,
             public CollectionViewDelegateFlowLayout {
  public:
    long items = 7;
    std::vector<IndexPath> selected;
    long numberOfItemsInSection(CollectionView*, long) override {
        // Integer division rounds up to a multiple of three: (7 + 2) / 3 * 3 = 9. The count
        // therefore includes positions without an item of their own, and items stays 7.
        return (items + 2) / 3 * 3;  // whole rows of three
    }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView* cv,
                                                               const IndexPath& ip) override {
        // The identifier has to be registered with the collection view before its first cell is
        // requested.
        return cv->dequeueReusableCellWithReuseIdentifier("HomeModuleCell", ip);
    }
    Size sizeForItemAtIndexPath(CollectionView* cv, CollectionViewFlowLayout*,
                                const IndexPath&) override {
        // Subtracting a half before rounding brings the width down to whole points: 320 / 3 is
        // about 106.67, less 0.5 is 106.17, which rounds to 106. Three such items take 318 and fit
        // on a line, while 107 each would need 321 and push the third to the next line.
        const double w = std::round(cv->frame().width() / 3 - 0.5);
        return {w, w * 1.1};
    }
    double minimumLineSpacingForSectionAtIndex(CollectionView*, CollectionViewFlowLayout*,
                                               long) override {
        return 0;
    }
    double minimumInteritemSpacingForSectionAtIndex(CollectionView*, CollectionViewFlowLayout*,
                                                    long) override {
        return 0;
    }
    void didSelectItemAtIndexPath(CollectionView*, const IndexPath& ip) override {
        selected.push_back(ip);
    }
};

TEST_F(UiTableTest, FlowLayoutPlacesItemsInLinesAndTapsReachTheDelegate) {
    // Declared before the collection view, which holds plain pointers to it, so it is destroyed
    // after the view.
    Grid grid;
    auto cv = std::make_shared<CollectionView>(Rect{0, 0, 320, 600},
                                               std::make_shared<CollectionViewFlowLayout>());
    cv->registerClass<CollectionViewCell>("HomeModuleCell");
    cv->setDataSource(&grid);
    cv->setDelegate(&grid);
    EXPECT_EQ(cv->numberOfItemsInSection(0), 9);
    EXPECT_EQ(cv->frameForItemAtIndexPath({0, 0}), (Rect{0, 0, 106, 106 * 1.1}));
    EXPECT_EQ(cv->frameForItemAtIndexPath({0, 2}).x(), 212);
    // Item 3 opens the second line. With no line spacing it starts exactly one item height down.
    EXPECT_EQ(cv->frameForItemAtIndexPath({0, 3}), (Rect{0, 106 * 1.1, 106, 106 * 1.1}));
    // Three lines of about 116.6 points need 350 of the 600 available, so all nine items are in
    // view.
    EXPECT_EQ(cv->visibleCells().size(), 9u);
    EXPECT_TRUE(cv->tapItem({0, 4}));
    EXPECT_EQ(grid.selected, (std::vector<IndexPath>{IndexPath{0, 4}}));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 4}}));

    auto strip = std::make_shared<CollectionViewFlowLayout>();
    strip->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    strip->setItemSize({120, 32});
    strip->setMinimumInteritemSpacing(0);
    cv->setCollectionViewLayout(strip);
    cv->setFrame({0, 0, 200, 32});
    // The delegate's sizes and spacings take precedence over those of the layout, so it has to go
    // before the strip's own item size counts. The data source stays and still gives nine items.
    cv->setDelegate(nullptr);
    // In a strip 32 high each column holds one item, so neighbours are separated by the line
    // spacing, which keeps its default of 10, and not by the interitem spacing set to 0. Item 1
    // starts at 120 + 10 = 130.
    EXPECT_EQ(cv->frameForItemAtIndexPath({0, 1}), (Rect{130, 0, 120, 32}));
    // Nine steps of 130, less the gap that does not follow the last item.
    EXPECT_EQ(cv->contentSize().width, 9 * 130 - 10);
}

}  // namespace
}  // namespace tabletest
