/*
 * Builds a search bar around a text field and runs the results table that goes with it. The field
 * holds the text and the focus, and the bar passes calls on to it. Field reports editing and
 * Forwarder relays the field's questions, both to the bar's delegate. Focus also activates the
 * SearchDisplayController, if one is attached; typed text then reaches searchTextChanged, which
 * shows or hides the table. Cancelling goes back through setActive, which clears the text.
 */
#include "platform/ui/SearchBar.h"

namespace platform::ui {

// The search bar's field tells the bar when editing begins and ends.
class SearchBar::Field : public TextField {
  public:
    Field(SearchBar* bar, const Rect& frame) : TextField(frame), bar_(bar) {}

  protected:
    // The display controller becomes active before the delegate hears that editing began, so the
    // delegate already finds the search under way.
    void didBecomeFirstResponder() override {
        TextField::didBecomeFirstResponder();
        SearchBar* bar = bar_.get();
        if (!bar) return;
        if (auto* display = bar->display_.get()) display->setActive(true);
        if (auto* d = bar->delegate_.get()) d->searchBarTextDidBeginEditing(bar);
    }
    void didResignFirstResponder() override {
        TextField::didResignFirstResponder();
        SearchBar* bar = bar_.get();
        if (!bar) return;
        if (auto* d = bar->delegate_.get()) d->searchBarTextDidEndEditing(bar);
    }

  private:
    // Weak because the field is shared and may outlive the bar; the callbacks then do nothing
    // more.
    WeakRef<SearchBar> bar_;
};

// The field's delegate: hands the field's questions to the search bar's delegate.
class SearchBar::Forwarder : public TextFieldDelegate {
  public:
    explicit Forwarder(SearchBar* bar) : bar_(bar) {}
    bool textFieldShouldBeginEditing(TextField*) override {
        SearchBar* bar = bar_.get();
        auto* d = bar ? bar->delegate_.get() : nullptr;
        // With no bar or no delegate the answer is yes, so a bar without a delegate can still be
        // edited.
        return !d || d->searchBarShouldBeginEditing(bar);
    }
    bool textFieldShouldEndEditing(TextField*) override {
        SearchBar* bar = bar_.get();
        auto* d = bar ? bar->delegate_.get() : nullptr;
        return !d || d->searchBarShouldEndEditing(bar);
    }
    bool shouldChangeCharactersInRange(TextField*, Range range,
                                       const std::string& replacement) override {
        SearchBar* bar = bar_.get();
        auto* d = bar ? bar->delegate_.get() : nullptr;
        return !d || d->shouldChangeTextInRange(bar, range, replacement);
    }
    bool textFieldShouldReturn(TextField*) override {
        // The keyboard's return key takes the same path as a tap on the search button, so the
        // delegate gets one kind of call for both.
        if (SearchBar* bar = bar_.get()) bar->tapSearchButton();
        return false;
    }

  private:
    WeakRef<SearchBar> bar_;
};

// The field is inset by 8 at the sides and 6 above and below: a 320 by 44 bar gets a 304 by 32
// field. The max calls keep a tiny bar from giving a negative size.
SearchBar::SearchBar(const Rect& frame)
    : View(frame),
      field_(std::make_shared<Field>(
          this, Rect{8, 6, std::max(0.0, frame.width() - 16), std::max(0.0, frame.height() - 12)})),
      forwarder_(std::make_unique<Forwarder>(this)) {
    field_->setDelegate(forwarder_.get());
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->addAction(
        [this](Control*) {
            // Taken before the delegate runs, so the display controller gets the text as typed
            // even if the delegate changes the field.
            const std::string t = field_->text();
            if (auto* d = delegate_.get()) d->textDidChange(this, t);
            if (auto* display = display_.get()) display->searchTextChanged(t);
        },
        ControlEvent::EditingChanged, this);
    addSubview(field_);
}

SearchBar::~SearchBar() = default;

std::string SearchBar::text() const {
    return field_->text();
}

void SearchBar::setText(std::string text) {
    field_->setText(std::move(text));
}

const std::optional<std::string>& SearchBar::placeholder() const {
    return field_->placeholder();
}

void SearchBar::setPlaceholder(std::optional<std::string> placeholder) {
    field_->setPlaceholder(std::move(placeholder));
}

void SearchBar::setShowsCancelButton(bool shows, bool) {
    showsCancel_ = shows;
}

KeyboardType SearchBar::keyboardType() const {
    return field_->keyboardType();
}

void SearchBar::setKeyboardType(KeyboardType type) {
    field_->setKeyboardType(type);
}

void SearchBar::setInputAccessoryView(std::shared_ptr<View> view) {
    field_->setInputAccessoryView(std::move(view));
}

bool SearchBar::becomeFirstResponder() {
    return field_->becomeFirstResponder();
}

bool SearchBar::resignFirstResponder() {
    return field_->resignFirstResponder();
}

bool SearchBar::isFirstResponder() const {
    return field_->isFirstResponder();
}

bool SearchBar::insertText(const std::string& text) {
    return field_->insertText(text);
}

bool SearchBar::replaceText(Range range, const std::string& text) {
    return field_->replaceText(range, text);
}

bool SearchBar::tapSearchButton() {
    // Keeps the bar alive through the call, as the delegate may drop the last reference to it.
    auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get()) d->searchBarSearchButtonClicked(this);
    return true;
}

bool SearchBar::tapCancelButton() {
    auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get()) d->searchBarCancelButtonClicked(this);
    // Comes after the delegate's call, so the delegate can still read the search text. When the
    // display is not active this returns early and the text stays.
    if (auto* display = display_.get()) display->setActive(false, true);
    return true;
}

// ---- SearchDisplayController ----

SearchDisplayController::SearchDisplayController(const std::shared_ptr<SearchBar>& searchBar,
                                                 ViewController* contentsController)
    : searchBar_(searchBar.get()),
      contents_(contentsController),
      resultsTable_(std::make_shared<TableView>()) {
    // The link back from the bar is what lets focus, typing and cancel reach this controller. A
    // bar has one such link, so a later controller replaces this one.
    if (searchBar) searchBar->display_.reset(this);
}

void SearchDisplayController::setActive(bool active, bool) {
    // Repeated calls with the same state send no delegate calls, so focusing the field again
    // during a search does not start it anew.
    if (active == active_) return;
    if (active) {
        if (auto* d = delegate_.get()) d->searchDisplayControllerWillBeginSearch(this);
        active_ = true;
        if (auto* d = delegate_.get()) d->searchDisplayControllerDidBeginSearch(this);
        // Text left in the bar from before brings the results up at once, without waiting for a
        // keystroke.
        if (SearchBar* bar = searchBar_.get(); bar && !bar->text().empty()) showResults(true);
        return;
    }
    if (auto* d = delegate_.get()) d->searchDisplayControllerWillEndSearch(this);
    // Cleared before the text is emptied, so that searchTextChanged ignores any change reported
    // while the search is closing.
    active_ = false;
    showResults(false);
    if (SearchBar* bar = searchBar_.get()) {
        bar->setText("");
        bar->resignFirstResponder();
    }
    if (auto* d = delegate_.get()) d->searchDisplayControllerDidEndSearch(this);
}

void SearchDisplayController::searchTextChanged(const std::string& text) {
    if (!active_) return;
    bool reload = true;
    // The delegate is asked before the table appears. Its answer governs the reload below;
    // showResults reloads by itself when the table comes up.
    if (auto* d = delegate_.get()) reload = d->shouldReloadTableForSearchString(this, text);
    showResults(!text.empty());
    if (reload) resultsTable_->reloadData();
}

void SearchDisplayController::showResults(bool show) {
    if (show == showingResults_) return;
    ViewController* contents = contents_.get();
    if (show) {
        if (contents) {
            auto v = contents->view();
            const double top = searchBar_ ? searchBar_->frame().maxY() : 0;
            // The table takes the space below the bar: with the bar's lower edge at 44 and a 320
            // by 480 view, its frame is 0, 44, 320, 436.
            resultsTable_->setFrame({0, top, v->bounds().width(), v->bounds().height() - top});
            v->addSubview(resultsTable_);
        }
        showingResults_ = true;
        resultsTable_->reloadData();
        if (auto* d = delegate_.get()) d->didShowSearchResultsTableView(this, resultsTable_.get());
    } else {
        resultsTable_->removeFromSuperview();
        // Updated before the delegate is told, so a showResults(false) that follows from the
        // callback stops at the check at the top.
        showingResults_ = false;
        if (auto* d = delegate_.get()) d->didHideSearchResultsTableView(this, resultsTable_.get());
    }
}

}  // namespace platform::ui
