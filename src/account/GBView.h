#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UI.h"

// The grade and textbook-edition picker: a full-screen overlay with a grid of grades, a grid of
// the selected grade's editions and a confirm button, its only way to close. Confirm stores the
// choice under "gradeId_"<webId> and "bookVersion_"<webId> and removes the overlay. Names become
// ids through the catalogue's own look-ups (which fall back to the bundle's grade list and the
// edition table). Its creator adds it over a view and does not wait for it. Main thread.
class GBView : public platform::ui::View,
               public platform::ui::CollectionViewDataSource,
               public platform::ui::CollectionViewDelegate {
  public:
    static inline const std::string kPageId = "gb_view.view";
    static inline const std::string kSourceTitle = "选择年级版本对话框";
    static inline const std::string kCellIdentifier = "cell";
    static inline const std::string kSelectedColour = "33a0b3";
    static constexpr long kGradeGridTag = 1;
    static constexpr long kBookVersionGridTag = 2;
    static constexpr long kNameLabelTag = 1;

    // The overlay laid out over `frame`, with its two grids and its confirm button.
    static std::shared_ptr<GBView> initWithFrame(const platform::ui::Rect& frame);
    explicit GBView(const platform::ui::Rect& frame);

    // Preselects "七年级" and the edition of code "RJ", and loads both grids.
    void initGBView();
    // Stores the choice for the current identity and removes the overlay.
    void btnConfirm(platform::ui::Object* sender);

    // ---- grids ----
    long numberOfItemsInSection(platform::ui::CollectionView* collectionView,
                                long section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(
        platform::ui::CollectionView* collectionView,
        const platform::ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView* collectionView,
                                  const platform::ui::IndexPath& indexPath) override;

    // ---- properties ----
    const std::vector<std::string>& gradeArray() const { return gradeArray_; }
    const std::vector<std::string>& bookVersionArray() const { return bookVersionArray_; }
    int64_t selectedGrade() const { return selectedGrade_; }
    int64_t selectedBookVersion() const { return selectedBookVersion_; }
    const std::shared_ptr<platform::ui::CollectionView>& gradeCollectionView() const {
        return gradeCollectionView_;
    }
    const std::shared_ptr<platform::ui::CollectionView>& bookversionCollectionView() const {
        return bookversionCollectionView_;
    }
    const std::shared_ptr<platform::ui::Button>& confirmButton() const { return confirmButton_; }

  private:
    // The grids' names with their ids, looked up once per load: a redraw reads the ids.
    void loadGrades();
    void loadBookVersions();

    std::vector<std::string> gradeArray_;
    std::vector<std::string> bookVersionArray_;
    std::vector<int64_t> gradeIds_;
    std::vector<int64_t> bookVersionIds_;
    int64_t selectedGrade_ = 0;
    int64_t selectedBookVersion_ = 0;
    std::shared_ptr<platform::ui::CollectionView> gradeCollectionView_;
    std::shared_ptr<platform::ui::CollectionView> bookversionCollectionView_;
    std::shared_ptr<platform::ui::Button> confirmButton_;
};
