#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace platform::ui {

class SearchBar;
class SearchDisplayController;

// Operations named after the platform's without the leading `searchBar:` keyword.
class SearchBarDelegate : public virtual LifeToken {
  public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar*) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar*) {}
    virtual bool searchBarShouldEndEditing(SearchBar*) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar*) {}
    virtual void textDidChange(SearchBar*, const std::string& /*searchText*/) {}
    virtual bool shouldChangeTextInRange(SearchBar*, Range, const std::string&) { return true; }
    virtual void searchBarSearchButtonClicked(SearchBar*) {}
    virtual void searchBarCancelButtonClicked(SearchBar*) {}
};

// A search field: its text input is a TextField subview, so typing into it (by the typing helpers
// or the screen inspector) reaches the search bar's delegate and its search display.
class SearchBar : public View {
  public:
    explicit SearchBar(const Rect& frame = {});
    ~SearchBar() override;

    std::string text() const;
    // From code: no delegate calls.
    void setText(std::string text);
    const std::optional<std::string>& placeholder() const;
    void setPlaceholder(std::optional<std::string> placeholder);
    SearchBarDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(SearchBarDelegate* delegate) { delegate_.reset(delegate); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    const std::optional<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
    KeyboardType keyboardType() const;
    void setKeyboardType(KeyboardType type);
    void setInputAccessoryView(std::shared_ptr<View> view);
    // The field that takes the typing.
    const std::shared_ptr<TextField>& searchField() const { return field_; }

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const;

    // ---- the user's side ----
    bool insertText(const std::string& text);
    bool replaceText(Range range, const std::string& text);
    bool tapSearchButton();
    bool tapCancelButton();

  private:
    friend class SearchDisplayController;
    class Field;
    class Forwarder;

    std::shared_ptr<TextField> field_;
    std::unique_ptr<Forwarder> forwarder_;
    WeakRef<SearchBarDelegate> delegate_;
    WeakRef<SearchDisplayController> display_;
    bool showsCancel_ = false;
    std::optional<Color> barTint_;
};

// `searchDisplayController:...` operations without their leading keyword; all optional.
class SearchDisplayDelegate : public virtual LifeToken {
  public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController*) {}
    virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController*) {}
    virtual void searchDisplayControllerWillEndSearch(SearchDisplayController*) {}
    virtual void searchDisplayControllerDidEndSearch(SearchDisplayController*) {}
    virtual void didShowSearchResultsTableView(SearchDisplayController*, TableView*) {}
    virtual void didHideSearchResultsTableView(SearchDisplayController*, TableView*) {}
    virtual bool shouldReloadTableForSearchString(SearchDisplayController*, const std::string&) {
        return true;
    }
};

// The search display: while its search bar is being edited it is active; while the search text
// is not empty its results table lies over the contents controller's view.
class SearchDisplayController : public Object {
  public:
    SearchDisplayController(const std::shared_ptr<SearchBar>& searchBar,
                            ViewController* contentsController);

    SearchBar* searchBar() const { return searchBar_.get(); }
    ViewController* searchContentsController() const { return contents_.get(); }
    const std::shared_ptr<TableView>& searchResultsTableView() const { return resultsTable_; }
    void setSearchResultsDataSource(TableViewDataSource* dataSource) {
        resultsTable_->setDataSource(dataSource);
    }
    void setSearchResultsDelegate(TableViewDelegate* delegate) {
        resultsTable_->setDelegate(delegate);
    }
    SearchDisplayDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(SearchDisplayDelegate* delegate) { delegate_.reset(delegate); }
    bool isActive() const { return active_; }
    void setActive(bool active, bool animated = false);
    bool isShowingResults() const { return showingResults_; }

  private:
    friend class SearchBar;
    void searchTextChanged(const std::string& text);
    void showResults(bool show);

    WeakRef<SearchBar> searchBar_;
    WeakRef<ViewController> contents_;
    std::shared_ptr<TableView> resultsTable_;
    WeakRef<SearchDisplayDelegate> delegate_;
    bool active_ = false;
    bool showingResults_ = false;
};

}  // namespace platform::ui
