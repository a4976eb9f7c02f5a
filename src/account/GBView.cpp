/*
 * Draws two linked grids, where the grade chosen in the first decides the editions listed in the
 * second, and stores the pair on confirm. initWithFrame builds the views and initGBView then fills
 * them, so it must be called second. One object is data source and delegate of both grids and
 * tells them apart by comparing the view pointer. Taps change only the selected ids and the lists
 * and then reload the grids; cell drawing reads that state, and btnConfirm writes it out.
 */
#include "account/GBView.h"

#include "account/GradeInfoDB.h"
#include "account/GradeUtil.h"
#include "account/IdentityRecord.h"
#include "core/Color.h"
#include "logging/ZamLog.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform::ui;

namespace {

std::shared_ptr<CollectionView> grid(const Rect& frame, long tag) {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setItemSize({60, 30});
    layout->setMinimumLineSpacing(10);
    layout->setMinimumInteritemSpacing(10);
    auto view = std::make_shared<CollectionView>(frame, layout);
    view->setTag(tag);
    view->setBackgroundColor(platform::ui::Color::whiteColor());
    return view;
}

}  // namespace

GBView::GBView(const Rect& frame) : View(frame) {}

std::shared_ptr<GBView> GBView::initWithFrame(const Rect& frame) {
    auto picker = std::make_shared<GBView>(frame);
    const double W = frame.size.width;
    picker->setBackgroundColor(platform::ui::Color::whiteColor());
    auto gradeTitle = std::make_shared<Label>(Rect{20, 40, W - 40, 24});
    gradeTitle->setText("选择年级");
    auto bookVersionTitle = std::make_shared<Label>(Rect{20, 250, W - 40, 24});
    bookVersionTitle->setText("选择教材版本");
    // The grid spans y 70 to 240, leaving 10 above the edition title at 250. With W = 320 it is
    // 280 wide, so four 60-wide cells with gaps of 10 (270) fit in a row, and eight grades take
    // two rows.
    picker->gradeCollectionView_ = grid({20, 70, W - 40, 170}, kGradeGridTag);
    picker->bookversionCollectionView_ = grid({20, 280, W - 40, 130}, kBookVersionGridTag);
    picker->confirmButton_ = std::make_shared<Button>(Rect{(W - 200) / 2, 430, 200, 40});
    picker->confirmButton_->setTitle("确定");
    picker->confirmButton_->addTarget(picker.get(), &GBView::btnConfirm,
                                      ControlEvent::TouchUpInside);
    // The explicit vector type converts labels, grids and button to View pointers; a bare braced
    // list of these different types would not compile. The order here is the order in which the
    // subviews are added.
    for (const std::shared_ptr<View>& view : std::vector<std::shared_ptr<View>>{
             gradeTitle, picker->gradeCollectionView_, bookVersionTitle,
             picker->bookversionCollectionView_, picker->confirmButton_}) {
        picker->addSubview(view);
    }
    return picker;
}

// Needs the grids made by initWithFrame, as it uses both pointers unchecked. The cell class is
// registered before the first reload because cellForItemAtIndexPath dequeues by that identifier.
void GBView::initGBView() {
    for (const auto& view : {gradeCollectionView_, bookversionCollectionView_}) {
        view->registerClass<CollectionViewCell>(kCellIdentifier);
    }
    const auto& catalogue = GradeInfoDB::gradeInfoDBInstance();
    selectedGrade_ = catalogue.getGradeIdByName("七年级");
    selectedBookVersion_ = GradeUtil::getBookVersionIdBybvCodeName(std::string("RJ"));
    for (const auto& view : {gradeCollectionView_, bookversionCollectionView_}) {
        view->setDataSource(this);
        view->setDelegate(this);
    }
    // Runs after selectedGrade_ is set, since loadBookVersions lists the editions of that grade.
    // Both lists are complete before the reloads ask for counts and cells.
    loadGrades();
    loadBookVersions();
    gradeCollectionView_->reloadData();
    bookversionCollectionView_->reloadData();
}

// Rebuilds names and ids together, so index i means the same grade in both vectors. Drawing and
// tapping rely on this: a cell takes its text from one and its id from the other.
void GBView::loadGrades() {
    const auto& catalogue = GradeInfoDB::gradeInfoDBInstance();
    gradeArray_ = catalogue.getGradeNameArray();
    gradeIds_.clear();
    for (const auto& name : gradeArray_) gradeIds_.push_back(catalogue.getGradeIdByName(name));
}

// Must be called again after each change of selectedGrade_, or the second grid would go on listing
// the previous grade's editions.
void GBView::loadBookVersions() {
    const auto& catalogue = GradeInfoDB::gradeInfoDBInstance();
    bookVersionArray_ = catalogue.getBVNameListByGradeId(selectedGrade_);
    bookVersionIds_.clear();
    for (const auto& name : bookVersionArray_) {
        bookVersionIds_.push_back(catalogue.getBookVersionIdByName(name));
    }
}

long GBView::numberOfItemsInSection(CollectionView* collectionView, long /*section*/) {
    const auto& names =
        collectionView == gradeCollectionView_.get() ? gradeArray_ : bookVersionArray_;
    return static_cast<long>(names.size());
}

std::shared_ptr<CollectionViewCell> GBView::cellForItemAtIndexPath(CollectionView* collectionView,
                                                                   const IndexPath& indexPath) {
    auto cell = collectionView->dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath);
    // A reused cell already holds its label, so one is created only when the tag finds none;
    // otherwise labels would pile up. The tag equals kGradeGridTag (both are 1), but the search
    // starts at the cell's content view, so it does not meet the grid.
    auto label = cell->contentView()->viewWithTag<Label>(kNameLabelTag);
    if (!label) {
        label = std::make_shared<Label>(Rect{0, 0, 60, 30});
        label->setTag(kNameLabelTag);
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFontOfSize(15));
        cell->contentView()->addSubview(label);
    }
    const bool grades = collectionView == gradeCollectionView_.get();
    const auto item = static_cast<size_t>(indexPath.item());
    label->setText((grades ? gradeArray_ : bookVersionArray_).at(item));
    const bool selected = (grades ? gradeIds_ : bookVersionIds_).at(item) ==
                          (grades ? selectedGrade_ : selectedBookVersion_);
    // The qualifier is needed: the using-directive also brings in platform::ui::Color, and a plain
    // Color would be ambiguous.
    const auto colour = ::Color::colorWithHexString(kSelectedColour);
    label->layer().setCornerRadius(10);
    // Both branches set border width, background and text colour, because a reused cell may still
    // carry the look of the other state.
    if (selected) {
        label->layer().setBorderWidth(0);
        label->setBackgroundColor(colour);
        label->setTextColor(platform::ui::Color::whiteColor());
    } else {
        label->layer().setBorderWidth(1);
        label->layer().setBorderColor(colour);
        label->setBackgroundColor(platform::ui::Color::whiteColor());
        label->setTextColor(colour);
    }
    return cell;
}

// A grade tap replaces the edition list, so the earlier edition may no longer be in it and the
// first one is selected instead. For a grade without stored rows the list is 通用版, 人教版, 北师版, and
// 通用版 becomes the choice. An edition tap leaves the grades as they are and redraws only its own
// grid.
void GBView::didSelectItemAtIndexPath(CollectionView* collectionView, const IndexPath& indexPath) {
    const auto row = static_cast<size_t>(indexPath.item());
    if (collectionView == gradeCollectionView_.get()) {
        if (row >= gradeIds_.size()) return;
        selectedGrade_ = gradeIds_[row];
        loadBookVersions();
        // The list is never empty: an unknown grade has the built-in editions.
        selectedBookVersion_ = bookVersionIds_.front();
        gradeCollectionView_->reloadData();
        bookversionCollectionView_->reloadData();
    } else {
        if (row >= bookVersionIds_.size()) return;
        selectedBookVersion_ = bookVersionIds_[row];
        bookversionCollectionView_->reloadData();
    }
}

void GBView::btnConfirm(Object* /*sender*/) {
    const std::string webId = IdentityRecord::storedText(IdentityRecord::kWebId);
    auto& defaults = platform::UserDefaults::standard();
    // The web id is part of both keys, so each identity keeps its own choice. The ids are written
    // as decimal text: 7 becomes "7".
    defaults.setString(IdentityRecord::kGradeIdPrefix + webId, std::to_string(selectedGrade_));
    defaults.setString(IdentityRecord::kBookVersionPrefix + webId,
                       std::to_string(selectedBookVersion_));
    platform::OrderedValue content = platform::OrderedValue::object();
    content["gradeId"] = std::to_string(selectedGrade_);
    content["bookVersion"] = std::to_string(selectedBookVersion_);
    ZamLog::LogGetLogEntity().ZamWriteClickLogContentDict("完成选择年级版本", kSourceTitle, kPageId,
                                                          content);
    // The superview owns the picker: keep it alive until this action has returned.
    const auto keep = shared_from_this();
    removeFromSuperview();
}
